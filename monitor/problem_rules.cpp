/*
 * Decides whether two endpoints fit together and words each mismatch as a failure holding both
 * sides' values and a reason. rxo_failures compares QoS and partitions of a writer and a reader,
 * while type_failures also serves two endpoints of one kind; both append to the caller's vector
 * and leave earlier entries alone. The only state kept between calls is the caller's TypeCache.
 * The analysis in monitor/problems.cpp runs these rules on one member of each class and applies
 * the result to the whole class, so a rule that reads another Endpoint field needs that field
 * compared in same_profile there.
 */
#include "monitor/problem_rules.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

#include "monitor/compare.h"
#include "monitor/qos_names.h"

namespace problem_rules {

bool same_metastring(const Endpoint& a, const Endpoint& b) {
  // With at least one pointer null, pointer equality gives the answer: true for two nulls, false
  // for one. It also keeps null away from strcmp.
  if (a.metastring == nullptr || b.metastring == nullptr) return a.metastring == b.metastring;
  return a.metastring == b.metastring || strcmp(a.metastring, b.metastring) == 0;
}

namespace {

bool is_pattern(const char* name) { return strpbrk(name, "*?[") != nullptr; }

bool names_meet(const char* a, const char* b) {
  // Equal text meets before any matching, which matters for a name such as "a[1]": as a pattern it
  // matches "a1" but not itself.
  if (strcmp(a, b) == 0) return true;
  // Each pattern is matched against the other name's plain text. So "a*" meets "*", but "a*" and
  // "*b" do not meet, although "ab" would match both.
  return (is_pattern(a) && fnmatch(a, b, 0) == 0) || (is_pattern(b) && fnmatch(b, a, 0) == 0);
}

const char* const kDefaultPartition[] = {""};

}  // namespace

bool lists_meet(const char* const* offered, uint32_t offered_count, const char* const* requested,
                uint32_t requested_count) {
  // An empty list is replaced by a list of one name, so the loops below run at least once and two
  // endpoints without partitions meet.
  if (offered_count == 0) {
    offered = kDefaultPartition;
    offered_count = 1;
  }
  if (requested_count == 0) {
    requested = kDefaultPartition;
    requested_count = 1;
  }
  // One meeting pair of names is enough, so the search stops at the first.
  for (uint32_t i = 0; i < offered_count; ++i)
    for (uint32_t j = 0; j < requested_count; ++j)
      if (names_meet(offered[i] != nullptr ? offered[i] : "", requested[j] != nullptr ? requested[j] : "")) return true;
  return false;
}

namespace {

std::string partitions_text(char* const* names, uint32_t count) {
  if (count == 0) return "\"\"";
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += '"';
    text += names[i] != nullptr ? names[i] : "";
    text += '"';
  }
  return text;
}

std::string hash_text(const uint8_t hash[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // The high half of the octet goes first: 0x3f becomes "3f", and the whole hash 32 digits.
    text += kDigits[hash[i] >> 4];
    text += kDigits[hash[i] & 0x0f];
  }
  return text;
}

std::string type_text(const Endpoint& e, bool with_hash) {
  std::string text = e.type;
  if (with_hash) text += " (typehash " + hash_text(e.typehash) + ")";
  return text;
}

enum class TypeVerdict { same, differ, unknown };

// How the types of a writer and a reader (mutual: of two writers or two
// readers) compare: by metastrings when both parse, else by known hashes.
// with_hash tells that hashes decided.
TypeVerdict compare_types(const Endpoint& a, const Endpoint& b, bool mutual, TypeCache* types, std::string* reason,
                          bool* with_hash) {
  *with_hash = false;
  if (a.metastring != nullptr && b.metastring != nullptr) {
    // Equal texts settle the question without parsing either one.
    if (same_metastring(a, b)) return TypeVerdict::same;
    const DDS::TypeMeta* meta_a = types->parse(a);
    const DDS::TypeMeta* meta_b = types->parse(b);
    // When either text does not parse, control falls through to the hashes instead of reporting a
    // difference.
    if (meta_a != nullptr && meta_b != nullptr) {
      std::string why;
      // The first argument is taken as the writer. For a real writer and reader this one direction
      // decides; mutual pairs must also pass the reverse check below.
      if (!types->assignable(meta_a, meta_b, &why)) {
        *reason = mutual
                      ? "the first's data cannot be read as the second's type (writer = first, reader = second): " + why
                      : why;
        return TypeVerdict::differ;
      }
      if (mutual && !types->assignable(meta_b, meta_a, &why)) {
        *reason = "the second's data cannot be read as the first's type (writer = second, reader = first): " + why;
        return TypeVerdict::differ;
      }
      // This verdict means that the types fit, not that they are identical: differing hashes are
      // not looked at once both metastrings have parsed.
      return TypeVerdict::same;
    }
  }
  // An unknown hash proves nothing either way, so it must be ruled out before the octets are
  // compared.
  if (typehash_is_unknown(a.typehash) || typehash_is_unknown(b.typehash)) return TypeVerdict::unknown;
  if (memcmp(a.typehash, b.typehash, 16) == 0) return TypeVerdict::same;
  *with_hash = true;
  *reason = "the type hashes differ";
  return TypeVerdict::differ;
}

}  // namespace

void type_failures(const Endpoint& w, const Endpoint& r, bool mutual, TypeCache* types,
                   std::vector<ProblemFailure>* failures) {
  std::string reason;
  bool with_hash = false;
  // Only a proven difference counts; an unknown verdict adds no failure.
  const bool differ = compare_types(w, r, mutual, types, &reason, &with_hash) == TypeVerdict::differ;
  // The ids can be compared because one call numbers the type names of writers and readers from
  // the same table. Differing names are a failure even when the types themselves fit.
  const bool names_differ = w.type_id != r.type_id;
  if (!differ && !names_differ) return;
  // Both causes share one failure, so a pair gets at most one entry from the type rule.
  if (names_differ) reason = differ ? "the type names differ; " + reason : "the type names differ";
  failures->push_back({ProblemRule::type, type_text(w, with_hash), type_text(r, with_hash), std::move(reason)});
}

namespace {

void add(std::vector<ProblemFailure>* failures, ProblemRule rule, std::string offered, std::string requested,
         std::string reason) {
  failures->push_back({rule, std::move(offered), std::move(requested), std::move(reason)});
}

// Kind and lease are shown together because either can fail the liveliness rule.
std::string liveliness_text(const RxoValues& v) {
  return qos_enum_text(QosEnum::liveliness, v.liveliness) + ", " + qos_duration_text(v.lease);
}

std::string presentation_text(const Endpoint& e) {
  std::string text = qos_enum_text(QosEnum::presentation, e.access_scope);
  if (e.coherent) text += ", coherent";
  if (e.ordered) text += ", ordered";
  return text;
}

std::string representations_text(const RxoValues& v) {
  std::string text;
  for (uint32_t i = 0; i < v.representation_count; ++i) {
    if (i > 0) text += ", ";
    text += qos_enum_text(QosEnum::data_representation, v.representations[i]);
  }
  return text;
}

// Kinds compare as the unsigned numbers of their OMG values, as the entity
// tree's comparison does.
bool weaker(int32_t offered, int32_t requested) {
  // A negative kind becomes a large number: -1 turns into 4294967295 and is never weaker than a
  // request. Equal kinds are not weaker.
  return static_cast<uint32_t>(offered) < static_cast<uint32_t>(requested);
}

}  // namespace

// There is no early return, so a pair that breaks several rules gets a failure for each, in the
// order of the checks below.
void rxo_failures(const Endpoint& w, const Endpoint& r, std::vector<ProblemFailure>* failures) {
  const RxoValues& o = w.rxo;
  const RxoValues& q = r.rxo;
  if (weaker(o.reliability, q.reliability))
    add(failures, ProblemRule::reliability, qos_enum_text(QosEnum::reliability, o.reliability),
        qos_enum_text(QosEnum::reliability, q.reliability),
        "the writer offers less reliability than the reader requests");
  if (weaker(o.durability, q.durability))
    add(failures, ProblemRule::durability, qos_enum_text(QosEnum::durability, o.durability),
        qos_enum_text(QosEnum::durability, q.durability), "the writer offers less durability than the reader requests");
  // Periods run the other way from kinds: a larger offer is the worse one. A writer offering 2 s
  // fails a reader requesting 1 s, while equal periods pass.
  if (qos_duration_compare(o.deadline, q.deadline) > 0)
    add(failures, ProblemRule::deadline, qos_duration_text(o.deadline), qos_duration_text(q.deadline),
        "the writer's deadline period is longer than the reader's");
  if (qos_duration_compare(o.latency_budget, q.latency_budget) > 0)
    add(failures, ProblemRule::latency_budget, qos_duration_text(o.latency_budget), qos_duration_text(q.latency_budget),
        "the writer's latency budget is longer than the reader's");
  const bool liveliness_kind = weaker(o.liveliness, q.liveliness);
  const bool liveliness_lease = qos_duration_compare(o.lease, q.lease) > 0;
  // Kind and lease are tested separately but reported as one failure, whose reason names one or
  // both.
  if (liveliness_kind || liveliness_lease) {
    std::string reason;
    if (liveliness_kind) reason = "the writer's liveliness kind is weaker than the reader's";
    if (liveliness_lease)
      reason += std::string(reason.empty() ? "" : "; ") + "the writer's lease duration is longer than the reader's";
    add(failures, ProblemRule::liveliness, liveliness_text(o), liveliness_text(q), std::move(reason));
  }
  // Ownership has no stronger or weaker side here; the kinds must be equal.
  if (o.ownership != q.ownership)
    add(failures, ProblemRule::ownership, qos_enum_text(QosEnum::ownership, o.ownership),
        qos_enum_text(QosEnum::ownership, q.ownership), "the ownership kinds differ");
  if (weaker(o.destination_order, q.destination_order))
    add(failures, ProblemRule::destination_order, qos_enum_text(QosEnum::destination_order, o.destination_order),
        qos_enum_text(QosEnum::destination_order, q.destination_order),
        "the writer orders by reception, the reader asks for source timestamps");
  const bool scope = weaker(w.access_scope, r.access_scope);
  // A flag matters only when the reader asks for it; a writer offering more than requested passes.
  const bool coherent = r.coherent && !w.coherent;
  const bool ordered = r.ordered && !w.ordered;
  if (scope || coherent || ordered) {
    std::string reason;
    const auto join = [&reason](const char* part) { reason += std::string(reason.empty() ? "" : "; ") + part; };
    if (scope) join("the writer's access scope is narrower than the reader's");
    if (coherent) join("the reader asks for coherent access, the writer does not offer it");
    if (ordered) join("the reader asks for ordered access, the writer does not offer it");
    add(failures, ProblemRule::presentation, presentation_text(w), presentation_text(r), std::move(reason));
  }
  // Only the writer's first representation is compared. The slot is always filled, since
  // rxo_values stores a default when the writer lists none.
  const int16_t offered = o.representations[0];
  // The search ends at representation_count because the slots after it hold zeros, which would
  // wrongly match an offered 0.
  if (std::find(q.representations, q.representations + q.representation_count, offered) ==
      q.representations + q.representation_count)
    add(failures, ProblemRule::data_representation, representations_text(o), representations_text(q),
        "the reader does not accept the writer's data representation");
  if (!lists_meet(w.partitions, w.partition_count, r.partitions, r.partition_count))
    add(failures, ProblemRule::partition, partitions_text(w.partitions, w.partition_count),
        partitions_text(r.partitions, r.partition_count),
        "no partition of the writer's publisher meets one of the reader's subscriber");
}

}  // namespace problem_rules
