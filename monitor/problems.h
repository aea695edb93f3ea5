// Why two endpoints do not talk: the problems between alive writers and
// readers of different participants on one topic, worked out from the
// registry as it is now. One analysis for the window's Problems page, the
// entity tree's marks and zomlet-ls, so that they never disagree.
//
// A writer and a reader on one topic have a problem when DDS would not
// match them, or would match them with data that cannot be read:
// - each requested-versus-offered rule that fails, with the offered and the
//   requested value as text (reliability, durability, deadline, latency
//   budget, liveliness, ownership, destination order, presentation, data
//   representation); every failed rule is listed, not only one;
// - partitions that do not meet (no name of the writer's publisher matches
//   one of the reader's subscriber, wildcards as DDS applies them: "p*"
//   meets "p1"; no partition is the default partition "");
// - types: where both types are known (metastrings), whether the reader's
//   type can be assigned from the writer's as XTypes decides it, so that
//   types DDS matches are never a problem; where only type hashes are known,
//   different hashes (sixteen zero octets are unknown and differ from
//   nothing); different type names are a problem too.
// Two writers (or two readers) of different participants on one topic and
// type name with different types are a type problem as well: the data of
// one cannot be read as the other's.
//
// Plain functions and values; nothing here keeps a pointer into the
// registry past the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/registry.h"

enum class ProblemRule : uint8_t {
  reliability,
  durability,
  deadline,
  latency_budget,
  liveliness,
  ownership,
  destination_order,
  presentation,
  data_representation,
  partition,
  type,
};

// "Reliability", "Durability", "Deadline", "LatencyBudget", "Liveliness",
// "Ownership", "DestinationOrder", "Presentation", "DataRepresentation",
// "Partition", "Type".
const char* problem_rule_name(ProblemRule rule);

// One failed rule. For a type problem, offered and requested are the two
// type names (with the hash when only hashes were compared) and reason says
// what does not fit ("member 'extra' of the reader's type ...").
// The values as text (monitor/qos_names.h): kinds by their short names
// ("BEST_EFFORT", "TRANSIENT_LOCAL", "UNKNOWN(7)" for a value without one);
// durations "2.000 s", "INFINITE"; liveliness "AUTOMATIC, 2.000 s" (kind,
// lease); presentation "TOPIC, coherent, ordered" (scope, then what is
// asked or offered); data representation "XCDR2" offered, "XCDR1, XCDR2"
// accepted (a list that names none: "XCDR1"); partitions each in double
// quotes, joined by ", " (the default partition as two double quotes); a type
// by its name, "Probe::Fx (typehash 0a1b...)" when hashes decided. Failures
// of one problem come in the order of ProblemRule.
struct ProblemFailure {
  ProblemRule rule;
  std::string offered;    // the writer's value (first endpoint's for two writers or two readers)
  std::string requested;  // the reader's value (second endpoint's likewise)
  std::string reason;     // may be empty
};

struct ProblemEndpoint {
  DDS::EntityKey_t key;
  DDS::EntityKey_t participant_key;
  std::string participant_label;  // as the entity tree shows it ("Participant (/talker)")
  bool writer;
  std::string topic;
  std::string type;
  std::vector<std::string> partitions;  // of its publisher or subscriber, as announced
};

struct Problem {
  ProblemEndpoint first;   // the writer of a writer-reader pair
  ProblemEndpoint second;  // the reader of a writer-reader pair
  std::vector<ProblemFailure> failures;  // never empty
};

struct ProblemOptions {
  bool include_builtin = false;  // the middleware's built-in endpoints and rcl_interfaces types
  std::string topic_pattern;     // fnmatch pattern over topic names; empty: every topic
  // At most this many problems are listed, the first in order; 0: all. A
  // topic shared by thousands of endpoints can hold millions of failing
  // pairs, and each listed one costs its texts.
  size_t max_problems = 0;
};

// Every problem between alive, described endpoints of different
// participants, ordered by topic, then by the two keys (first, then
// second; keys in the order of their octets, as their texts sort). Caller
// holds description_lock.
std::vector<Problem> problems_analyse(const Monitor* monitor, const ProblemOptions& options);
// The same; *total (when given) receives the number of problems found,
// listed or beyond max_problems.
std::vector<Problem> problems_analyse(const Monitor* monitor, const ProblemOptions& options, size_t* total);

// Whether DDS partition lists meet (each list as announced; empty = {""}).
bool partitions_meet(const std::vector<std::string>& offered, const std::vector<std::string>& requested);
