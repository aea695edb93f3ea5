/*
 * Writes the text for one problem by going through its failed rules in order. When both
 * descriptions are at hand, entity_compare runs once, and a rule that it explains gets its text;
 * the remaining rules get a block built from the values the analysis recorded. The status depends
 * only on which kinds of rule failed.
 */
#include "problem_diagnostic.h"

#include "qos_text.h"


namespace {

// The comparison's rule for an analysis rule; none for those it has no text for.
RxoRule rxo_rule_of(ProblemRule rule) {
  // A rule that falls to the default is never matched with the comparison's RxO text and gets a
  // block of its own.
  switch (rule) {
    case ProblemRule::reliability:
      return RxoRule::reliability;
    case ProblemRule::durability:
      return RxoRule::durability;
    case ProblemRule::deadline:
      return RxoRule::deadline;
    case ProblemRule::latency_budget:
      return RxoRule::latency_budget;
    case ProblemRule::liveliness:
      return RxoRule::liveliness;
    case ProblemRule::ownership:
      return RxoRule::ownership;
    case ProblemRule::destination_order:
      return RxoRule::destination_order;
    default:
      return RxoRule::none;
  }
}

std::string header_of(ProblemRule rule) {
  if (rule == ProblemRule::type) return "Cannot pass type check\n";
  if (rule == ProblemRule::partition) return "Cannot pass partition check\n";
  return std::string("Cannot pass RxO test on ") + problem_rule_name(rule) + " QoS\n";
}

// A value as one line: a multi-line value's breaks are shown, never broken.
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return line;
}

std::string block_of(const Problem& problem, const ProblemFailure& failure) {
  std::string text = header_of(failure.rule);
  // The first entity of a problem is shown as the offering side and the second as the requesting
  // side.
  text += "  offered: " + key_text(problem.first.key) + "\n";
  text += "  requested: " + key_text(problem.second.key) + "\n";
  text += "  offered value: " + one_line(failure.offered) + "\n";
  text += "  requested value: " + one_line(failure.requested) + "\n";
  if (!failure.reason.empty()) text += "  reason: " + one_line(failure.reason) + "\n";
  return text + "\n";
}

}  // namespace

ProblemDiagnostic problem_diagnostic(const Problem& problem, const void* first, const void* second,
                                     EntityComparison* comparison) {
  // comparison may still hold the result of an earlier call, so it is read only if this call has
  // filled it.
  bool compared = false;
  if (first != nullptr && second != nullptr) {
    entity_compare(first, second, comparison);
    compared = true;
  }
  ProblemDiagnostic diagnostic;
  bool type_failed = false, other_failed = false;
  for (const ProblemFailure& failure : problem.failures) {
    const bool type = failure.rule == ProblemRule::type;
    type_failed = type_failed || type;
    other_failed = other_failed || !type;
    // The comparison names a single failed RxO rule. If reliability and durability both fail and
    // it names reliability, durability gets a block. Without the test for none, a partition
    // failure would match a comparison that found no RxO failure.
    const RxoRule rxo = rxo_rule_of(failure.rule);
    if (compared && type && comparison->type_mismatch)
      diagnostic.text += std::string(comparison->type_check_text) + "\n";
    else if (compared && rxo != RxoRule::none && rxo == comparison->rxo_failed)
      diagnostic.text += std::string(comparison->rxo_text) + "\n";
    else
      diagnostic.text += block_of(problem, failure);
  }
  diagnostic.status = type_failed && other_failed ? "Topic type mismatched!\nInconsistent topic!"
                                                  : "Topic type mismatched!";
  return diagnostic;
}
