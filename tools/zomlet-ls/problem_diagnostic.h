// The status and diagnostic texts zomlet-ls gives both endpoints of a
// problem: the entity tree's comparison texts (monitor/compare.h) for the
// rules it explains, so that documented lines such as "Cannot pass RxO test
// on Reliability QoS" stay, and a block of the same shape for every further
// failed rule of the analysis (partitions, presentation, a second failed RxO
// rule, different type names), so that nothing the analysis found is left
// out.
#pragma once
#include <string>

#include "monitor/compare.h"
#include "monitor/problems.h"

struct ProblemDiagnostic {
  std::string status;  // "Topic type mismatched!", with "\nInconsistent topic!" for a type and another rule
  std::string text;    // one block per failed rule, each ended by a blank line
};

// first and second are the descriptions of problem.first and problem.second
// (null when not at hand: then only the analysis's values are shown).
// comparison is working space. Caller holds description_lock.
ProblemDiagnostic problem_diagnostic(const Problem& problem, const void* first, const void* second,
                                     EntityComparison* comparison);
