// The problems analysis. One call:
// 1. collects the alive, described writers and readers (built-in ones left
//    out unless asked for) with pointers into their records, valid while the
//    caller holds description_lock;
// 2. groups them by topic (names numbered as met, a counting sort; topics in
//    name order), and keeps the topics the pattern selects;
// 3. in each topic, sorts the writers and the readers into classes of
//    endpoints that every rule sees alike (the QoS values the rules read,
//    group QoS, type name, type hash and metastring), so that a verdict is
//    worked out once per pair of classes and only the members of failing
//    pairs are visited: a topic of thousands of alike endpoints costs a
//    classification, not a comparison of every pair;
// 4. lists the failing member pairs of different participants in key order
//    and builds their Problems.
// Metastrings are parsed at most once per call, and only for types whose
// metastrings differ; assignability is decided once per pair of types.
#include "monitor/problems.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "middleware/type_support.h"
#include "monitor/compare.h"
#include "monitor/entity_key.h"
#include "monitor/entity_view.h"
#include "monitor/qos_names.h"

namespace {

constexpr uint32_t kMaxRepresentations = 4;  // the bound of the policy's sequence

// The values the requested-versus-offered rules read of one endpoint.
struct RxoValues {
  int32_t reliability = 0;
  int32_t durability = 0;
  int32_t liveliness = 0;
  int32_t ownership = 0;
  int32_t destination_order = 0;
  DDS::Duration_t deadline{};
  DDS::Duration_t latency_budget{};
  DDS::Duration_t lease{};
  // A writer's first offered representation (XCDR1 when it offers none); a
  // reader's accepted ones (XCDR1 alone when it names none).
  int16_t representations[kMaxRepresentations] = {};
  uint32_t representation_count = 0;
};

bool same_duration(const DDS::Duration_t& a, const DDS::Duration_t& b) {
  return a.sec == b.sec && a.nanosec == b.nanosec;
}

bool operator==(const RxoValues& a, const RxoValues& b) {
  return a.reliability == b.reliability && a.durability == b.durability && a.liveliness == b.liveliness &&
         a.ownership == b.ownership && a.destination_order == b.destination_order &&
         same_duration(a.deadline, b.deadline) && same_duration(a.latency_budget, b.latency_budget) &&
         same_duration(a.lease, b.lease) && a.representation_count == b.representation_count &&
         std::equal(a.representations, a.representations + a.representation_count, b.representations);
}

template <typename Qos>
RxoValues rxo_values(const Qos& qos, bool writer) {
  RxoValues v;
  v.reliability = qos.reliability.kind;
  v.durability = qos.durability.kind;
  v.liveliness = qos.liveliness.kind;
  v.ownership = qos.ownership.kind;
  v.destination_order = qos.destination_order.kind;
  v.deadline = qos.deadline.period;
  v.latency_budget = qos.latency_budget.duration;
  v.lease = qos.liveliness.lease_duration;
  const DDS::Sequence<int16_t>* list = qos.data_representation.value;
  const uint32_t length = list != nullptr && list->buffer != nullptr ? list->length : 0;
  const uint32_t kept = std::min(writer ? std::min<uint32_t>(length, 1) : length, kMaxRepresentations);
  for (uint32_t i = 0; i < kept; ++i) v.representations[i] = list->buffer[i];
  v.representation_count = kept;
  if (kept == 0) {
    v.representations[0] = DDS::XCDR_DATA_REPRESENTATION;
    v.representation_count = 1;
  }
  return v;
}

// Any octet but zero is true (a peer may send 2).
bool flag(const bool& value) {
  unsigned char octet;
  memcpy(&octet, &value, 1);
  return octet != 0;
}

// One alive, described writer or reader: pointers into its record and
// description, valid for the call.
struct Endpoint {
  const DDS::EntityKey_t* key;
  bool writer;
  const char* topic;
  const char* type;  // "" when the description has none
  uint8_t typehash[16];
  const char* metastring;  // null when none
  uint32_t topic_id;       // equal ids, equal names (for this call)
  uint32_t type_id;
  char* const* partitions;
  uint32_t partition_count;
  int32_t access_scope;
  bool coherent;
  bool ordered;
  RxoValues rxo;
  uint64_t profile_hash;
  // The key as two big-endian numbers: their order is the octets' order.
  uint64_t key_high;
  uint64_t key_low;
};

uint64_t big_endian(const uint8_t* octets) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | octets[i];
  return value;
}

// Names given numbers in the order met: equal numbers, equal names.
class Names {
 public:
  uint32_t id(const char* name) {
    const auto found = ids_.try_emplace(std::string_view(name), static_cast<uint32_t>(names_.size()));
    if (found.second) names_.push_back(name);
    return found.first->second;
  }
  const char* name(uint32_t id) const { return names_[id]; }
  size_t size() const { return names_.size(); }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<const char*> names_;
};

template <typename Record>
Endpoint endpoint_of(const Record* record, bool writer, Names* topics, Names* types) {
  const auto* d = record->description;
  Endpoint e{};
  e.key = &record->key;
  e.writer = writer;
  e.topic = d->topic_name;
  e.type = d->type_name != nullptr ? d->type_name : "";
  memcpy(e.typehash, d->typehash, sizeof e.typehash);
  e.metastring = d->metastring;
  e.topic_id = topics->id(e.topic);
  e.type_id = types->id(e.type);
  e.partitions = record->partitions;
  e.partition_count = record->partitions != nullptr ? record->partition_count : 0;
  e.access_scope = record->presentation.access_scope;
  e.coherent = flag(record->presentation.coherent_access);
  e.ordered = flag(record->presentation.ordered_access);
  e.rxo = rxo_values(d->qos, writer);
  e.key_high = big_endian(record->key.value);
  e.key_low = big_endian(record->key.value + 8);
  return e;
}

bool same_text(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool same_metastring(const Endpoint& a, const Endpoint& b) {
  if (a.metastring == nullptr || b.metastring == nullptr) return a.metastring == b.metastring;
  return a.metastring == b.metastring || strcmp(a.metastring, b.metastring) == 0;
}

// For classes: one type. A known type hash is the type's identity (a
// metastring and a hash of one description describe one type); without
// one, the metastrings are compared.
bool same_type(const Endpoint& a, const Endpoint& b) {
  if (memcmp(a.typehash, b.typehash, 16) != 0) return false;
  if (!typehash_is_unknown(a.typehash)) return (a.metastring == nullptr) == (b.metastring == nullptr);
  return same_metastring(a, b);
}

bool same_partitions(const Endpoint& a, const Endpoint& b) {
  if (a.partition_count != b.partition_count) return false;
  for (uint32_t i = 0; i < a.partition_count; ++i)
    if (!same_text(a.partitions[i] != nullptr ? a.partitions[i] : "",
                   b.partitions[i] != nullptr ? b.partitions[i] : ""))
      return false;
  return true;
}

// Whether every rule sees the two alike.
bool same_profile(const Endpoint& a, const Endpoint& b) {
  return a.writer == b.writer && a.access_scope == b.access_scope && a.coherent == b.coherent &&
         a.ordered == b.ordered && a.rxo == b.rxo && a.type_id == b.type_id && same_partitions(a, b) && same_type(a, b);
}

void mix(uint64_t* hash, uint64_t value) { *hash ^= value + 0x9e3779b97f4a7c15ull + (*hash << 6) + (*hash >> 2); }

// A hash of what same_profile compares, but for the metastring's text,
// which is compared within a run of one hash, never hashed.
uint64_t profile_hash(const Endpoint& e) {
  uint64_t h = e.writer ? 1 : 2;
  const RxoValues& v = e.rxo;
  for (int64_t value : {int64_t{v.reliability}, int64_t{v.durability}, int64_t{v.liveliness}, int64_t{v.ownership},
                        int64_t{v.destination_order}, int64_t{v.deadline.sec}, int64_t{v.deadline.nanosec},
                        int64_t{v.latency_budget.sec}, int64_t{v.latency_budget.nanosec}, int64_t{v.lease.sec},
                        int64_t{v.lease.nanosec}, int64_t{e.access_scope}, int64_t{e.coherent}, int64_t{e.ordered},
                        int64_t{e.metastring != nullptr}})
    mix(&h, static_cast<uint64_t>(value));
  for (uint32_t i = 0; i < v.representation_count; ++i) mix(&h, static_cast<uint64_t>(v.representations[i]));
  uint64_t octets[2];
  memcpy(octets, e.typehash, 16);
  mix(&h, octets[0]);
  mix(&h, octets[1]);
  mix(&h, e.type_id);
  mix(&h, e.partition_count);
  for (uint32_t i = 0; i < e.partition_count; ++i)
    mix(&h, std::hash<std::string_view>()(e.partitions[i] != nullptr ? e.partitions[i] : ""));
  return h;
}

// Octets 0 to 11 differ.
bool different_participants(const Endpoint& a, const Endpoint& b) {
  return a.key_high != b.key_high || (a.key_low >> 32) != (b.key_low >> 32);
}

bool key_less(const Endpoint& a, const Endpoint& b) {
  return a.key_high != b.key_high ? a.key_high < b.key_high : a.key_low < b.key_low;
}

// ---- partitions ----

bool is_pattern(const char* name) { return strpbrk(name, "*?[") != nullptr; }

bool names_meet(const char* a, const char* b) {
  if (strcmp(a, b) == 0) return true;
  return (is_pattern(a) && fnmatch(a, b, 0) == 0) || (is_pattern(b) && fnmatch(b, a, 0) == 0);
}

const char* const kDefaultPartition[] = {""};

// Lists as announced; an empty list is the default partition {""}.
bool lists_meet(const char* const* offered, uint32_t offered_count, const char* const* requested,
                uint32_t requested_count) {
  if (offered_count == 0) {
    offered = kDefaultPartition;
    offered_count = 1;
  }
  if (requested_count == 0) {
    requested = kDefaultPartition;
    requested_count = 1;
  }
  for (uint32_t i = 0; i < offered_count; ++i)
    for (uint32_t j = 0; j < requested_count; ++j)
      if (names_meet(offered[i] != nullptr ? offered[i] : "", requested[j] != nullptr ? requested[j] : "")) return true;
  return false;
}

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

// ---- types ----

std::string hash_text(const uint8_t hash[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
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

// Parsed types and assignability verdicts of one call.
class TypeCache {
 public:
  TypeCache() = default;
  TypeCache(const TypeCache&) = delete;
  TypeCache& operator=(const TypeCache&) = delete;
  ~TypeCache() {
    for (auto& [text, meta] : parsed_) DDS::TypeMeta::free(meta);
  }

  // The parsed type of an endpoint's metastring, parsed at most once per
  // text; null when it has none or it does not parse.
  const DDS::TypeMeta* parse(const Endpoint& e) {
    if (e.metastring == nullptr) return nullptr;
    const std::string_view text(e.metastring);
    auto found = parsed_.find(text);
    if (found != parsed_.end()) return found->second;
    DDS::TypeMeta* meta = DDS::TypeMeta::parse(e.metastring);
    parsed_.emplace(text, meta);
    return meta;
  }

  // Whether the reader's type can be assigned from the writer's; the reason
  // when not.
  bool assignable(const DDS::TypeMeta* writer, const DDS::TypeMeta* reader, std::string* reason) {
    auto found = verdicts_.find({writer, reader});
    if (found == verdicts_.end()) {
      std::string why;
      const bool ok = DDS::TypeMeta::is_assignable(writer, reader, &why);
      found = verdicts_.emplace(std::make_pair(writer, reader), std::make_pair(ok, std::move(why))).first;
    }
    *reason = found->second.second;
    return found->second.first;
  }

 private:
  std::unordered_map<std::string_view, DDS::TypeMeta*> parsed_;
  std::map<std::pair<const DDS::TypeMeta*, const DDS::TypeMeta*>, std::pair<bool, std::string>> verdicts_;
};

enum class TypeVerdict { same, differ, unknown };

// How the types of a writer and a reader (mutual: of two writers or two
// readers) compare: by metastrings when both parse, else by known hashes.
// with_hash tells that hashes decided.
TypeVerdict compare_types(const Endpoint& a, const Endpoint& b, bool mutual, TypeCache* types, std::string* reason,
                          bool* with_hash) {
  *with_hash = false;
  if (a.metastring != nullptr && b.metastring != nullptr) {
    if (same_metastring(a, b)) return TypeVerdict::same;
    const DDS::TypeMeta* meta_a = types->parse(a);
    const DDS::TypeMeta* meta_b = types->parse(b);
    if (meta_a != nullptr && meta_b != nullptr) {
      std::string why;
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
      return TypeVerdict::same;
    }
  }
  if (typehash_is_unknown(a.typehash) || typehash_is_unknown(b.typehash)) return TypeVerdict::unknown;
  if (memcmp(a.typehash, b.typehash, 16) == 0) return TypeVerdict::same;
  *with_hash = true;
  *reason = "the type hashes differ";
  return TypeVerdict::differ;
}

// The type rule of a writer and a reader: different names, or types that
// do not fit.
void type_failures(const Endpoint& w, const Endpoint& r, bool mutual, TypeCache* types,
                   std::vector<ProblemFailure>* failures) {
  std::string reason;
  bool with_hash = false;
  const bool differ = compare_types(w, r, mutual, types, &reason, &with_hash) == TypeVerdict::differ;
  const bool names_differ = w.type_id != r.type_id;
  if (!differ && !names_differ) return;
  if (names_differ) reason = differ ? "the type names differ; " + reason : "the type names differ";
  failures->push_back({ProblemRule::type, type_text(w, with_hash), type_text(r, with_hash), std::move(reason)});
}

// ---- requested versus offered ----

void add(std::vector<ProblemFailure>* failures, ProblemRule rule, std::string offered, std::string requested,
         std::string reason) {
  failures->push_back({rule, std::move(offered), std::move(requested), std::move(reason)});
}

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
  return static_cast<uint32_t>(offered) < static_cast<uint32_t>(requested);
}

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
  if (qos_duration_compare(o.deadline, q.deadline) > 0)
    add(failures, ProblemRule::deadline, qos_duration_text(o.deadline), qos_duration_text(q.deadline),
        "the writer's deadline period is longer than the reader's");
  if (qos_duration_compare(o.latency_budget, q.latency_budget) > 0)
    add(failures, ProblemRule::latency_budget, qos_duration_text(o.latency_budget), qos_duration_text(q.latency_budget),
        "the writer's latency budget is longer than the reader's");
  const bool liveliness_kind = weaker(o.liveliness, q.liveliness);
  const bool liveliness_lease = qos_duration_compare(o.lease, q.lease) > 0;
  if (liveliness_kind || liveliness_lease) {
    std::string reason;
    if (liveliness_kind) reason = "the writer's liveliness kind is weaker than the reader's";
    if (liveliness_lease)
      reason += std::string(reason.empty() ? "" : "; ") + "the writer's lease duration is longer than the reader's";
    add(failures, ProblemRule::liveliness, liveliness_text(o), liveliness_text(q), std::move(reason));
  }
  if (o.ownership != q.ownership)
    add(failures, ProblemRule::ownership, qos_enum_text(QosEnum::ownership, o.ownership),
        qos_enum_text(QosEnum::ownership, q.ownership), "the ownership kinds differ");
  if (weaker(o.destination_order, q.destination_order))
    add(failures, ProblemRule::destination_order, qos_enum_text(QosEnum::destination_order, o.destination_order),
        qos_enum_text(QosEnum::destination_order, q.destination_order),
        "the writer orders by reception, the reader asks for source timestamps");
  const bool scope = weaker(w.access_scope, r.access_scope);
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
  const int16_t offered = o.representations[0];
  if (std::find(q.representations, q.representations + q.representation_count, offered) ==
      q.representations + q.representation_count)
    add(failures, ProblemRule::data_representation, representations_text(o), representations_text(q),
        "the reader does not accept the writer's data representation");
  if (!lists_meet(w.partitions, w.partition_count, r.partitions, r.partition_count))
    add(failures, ProblemRule::partition, partitions_text(w.partitions, w.partition_count),
        partitions_text(r.partitions, r.partition_count),
        "no partition of the writer's publisher meets one of the reader's subscriber");
}

// ---- one topic ----

// Endpoints of one kind in one topic sorted into classes of alike ones:
// runs of the members.
struct Class {
  uint32_t begin;  // into the members
  uint32_t end;
  bool in_key_order;  // made so once the class is in a failing pair
};

void classify(const std::vector<Endpoint>& all, std::vector<uint32_t>* members, std::vector<Class>* classes) {
  classes->clear();
  std::sort(members->begin(), members->end(), [&all](uint32_t a, uint32_t b) {
    return all[a].profile_hash != all[b].profile_hash ? all[a].profile_hash < all[b].profile_hash : a < b;
  });
  // Within a run of one hash, alike endpoints are made neighbours (a stable
  // partition per distinct profile; runs of more than one profile are rare).
  for (uint32_t run = 0; run < members->size();) {
    uint32_t run_end = run + 1;
    while (run_end < members->size() && all[(*members)[run_end]].profile_hash == all[(*members)[run]].profile_hash)
      ++run_end;
    for (uint32_t begin = run; begin < run_end;) {
      const Endpoint& head = all[(*members)[begin]];
      const auto alike = [&](uint32_t m) { return same_profile(all[m], head); };
      const auto first = members->begin() + begin + 1, last = members->begin() + run_end;
      const auto middle = std::all_of(first, last, alike) ? last : std::stable_partition(first, last, alike);
      const auto end = static_cast<uint32_t>(middle - members->begin());
      classes->push_back({begin, end, false});
      begin = end;
    }
    run = run_end;
  }
}

struct Pair {
  uint32_t first;
  uint32_t second;
  uint32_t verdict;  // index of its failures
};

class Analysis {
 public:
  Analysis(const Monitor* monitor, std::vector<Endpoint> endpoints, size_t max_problems)
      : monitor_(monitor), all_(std::move(endpoints)), max_problems_(max_problems), built_(all_.size(), -1) {}

  // The pairs of one topic, after those of the topics before it.
  void topic(const uint32_t* indices, size_t count) {
    // The endpoints of one participant alone have no problem.
    bool one_participant = true;
    for (size_t k = 1; k < count && one_participant; ++k)
      one_participant = !different_participants(all_[indices[0]], all_[indices[k]]);
    if (one_participant) return;
    writers_.clear();
    readers_.clear();
    for (size_t k = 0; k < count; ++k) {
      Endpoint& e = all_[indices[k]];
      e.profile_hash = profile_hash(e);
      (e.writer ? writers_ : readers_).push_back(indices[k]);
    }
    classify(all_, &writers_, &writer_classes_);
    classify(all_, &readers_, &reader_classes_);
    topic_begin_ = pairs_.size();
    for (Class& w : writer_classes_)
      for (Class& r : reader_classes_) {
        std::vector<ProblemFailure> failures;
        const Endpoint& writer = all_[writers_[w.begin]];
        const Endpoint& reader = all_[readers_[r.begin]];
        rxo_failures(writer, reader, &failures);
        type_failures(writer, reader, false, &types_, &failures);
        if (!failures.empty()) emit(writers_, w, readers_, r, false, std::move(failures));
      }
    same_kind(writers_, writer_classes_);
    same_kind(readers_, reader_classes_);
    finish_topic();
  }

  size_t total() const { return total_; }

  // The Problems of the pairs listed, in order.
  std::vector<Problem> problems() {
    std::vector<Problem> out;
    out.reserve(pairs_.size());
    for (const Pair& pair : pairs_) {
      out.emplace_back();
      Problem& problem = out.back();
      problem.first = problem_endpoint(pair.first);
      problem.second = problem_endpoint(pair.second);
      problem.failures = verdicts_[pair.verdict];
    }
    return out;
  }

 private:
  bool full() const { return max_problems_ != 0 && topic_begin_ >= max_problems_; }

  bool pair_less(const Pair& a, const Pair& b) const {
    const Endpoint& a1 = all_[a.first];
    const Endpoint& b1 = all_[b.first];
    if (a1.key_high != b1.key_high || a1.key_low != b1.key_low) return key_less(a1, b1);
    return key_less(all_[a.second], all_[b.second]);
  }

  // With a bound, only this topic's first pairs that still fit are kept.
  void trim() {
    if (max_problems_ == 0 || pairs_.size() <= max_problems_) return;
    const auto begin = pairs_.begin() + static_cast<std::ptrdiff_t>(topic_begin_);
    const auto keep = begin + static_cast<std::ptrdiff_t>(max_problems_ - topic_begin_);
    std::nth_element(begin, keep, pairs_.end(), [this](const Pair& a, const Pair& b) { return pair_less(a, b); });
    pairs_.erase(keep, pairs_.end());
  }

  // While pairs are listed, those beyond the bound go now and then, so that
  // a topic of millions of failing pairs holds a few thousand at a time.
  void push(const Pair& pair) {
    pairs_.push_back(pair);
    if (max_problems_ != 0 && pairs_.size() >= 2 * max_problems_ + 4096) trim();
  }

  // This topic's pairs in key order.
  void finish_topic() {
    trim();
    std::sort(pairs_.begin() + static_cast<std::ptrdiff_t>(topic_begin_), pairs_.end(),
              [this](const Pair& a, const Pair& b) { return pair_less(a, b); });
  }

  // Two writers or two readers of one type name: types that differ.
  void same_kind(std::vector<uint32_t>& members, std::vector<Class>& classes) {
    for (size_t i = 0; i < classes.size(); ++i)
      for (size_t j = i + 1; j < classes.size(); ++j) {
        const Endpoint& a = all_[members[classes[i].begin]];
        const Endpoint& b = all_[members[classes[j].begin]];
        if (a.type_id != b.type_id) continue;
        std::vector<ProblemFailure> failures;
        type_failures(a, b, true, &types_, &failures);
        if (!failures.empty()) emit(members, classes[i], members, classes[j], true, std::move(failures));
      }
  }

  // Every member pair of two classes of different participants is counted,
  // and the first of them in problem order are listed, as many as the bound
  // leaves room for (all without a bound; none once earlier topics filled
  // it): class members are in key order, so the pairs of one class pair come
  // in that order and the listing stops when the room is used up. For two of
  // one kind the smaller key comes first: the pairs where a's member is the
  // smaller, then those where b's is, whose failures are worked out that way
  // round (offered and requested, and the reason's direction, follow the
  // order).
  void emit(std::vector<uint32_t>& a_members, Class& a, std::vector<uint32_t>& b_members, Class& b, bool same_kind,
            std::vector<ProblemFailure> failures) {
    in_key_order(&a_members, &a);
    in_key_order(&b_members, &b);
    total_ += cross_count(a_members, a, b_members, b);
    if (full()) return;
    const size_t room = max_problems_ == 0 ? SIZE_MAX : max_problems_ - topic_begin_;
    const auto verdict = static_cast<uint32_t>(verdicts_.size());
    verdicts_.push_back(std::move(failures));
    list(a_members, a, b_members, b, same_kind, verdict, room);
    if (!same_kind) return;
    std::vector<ProblemFailure> other;
    type_failures(all_[b_members[b.begin]], all_[a_members[a.begin]], true, &types_, &other);
    if (other.empty()) {  // never expected: the mutual rule is symmetric
      other = verdicts_[verdict];
      for (ProblemFailure& failure : other) std::swap(failure.offered, failure.requested);
    }
    const auto reversed = static_cast<uint32_t>(verdicts_.size());
    verdicts_.push_back(std::move(other));
    list(b_members, b, a_members, a, true, reversed, room);
  }

  void in_key_order(std::vector<uint32_t>* members, Class* c) const {
    if (c->in_key_order) return;
    std::sort(members->begin() + c->begin, members->begin() + c->end,
              [this](uint32_t x, uint32_t y) { return key_less(all_[x], all_[y]); });
    c->in_key_order = true;
  }

  // The pairs (first of f, second of s) of different participants in key
  // order, at most room of them; with greater_only, only those whose second
  // has the greater key.
  void list(const std::vector<uint32_t>& firsts, const Class& f, const std::vector<uint32_t>& seconds, const Class& s,
            bool greater_only, uint32_t verdict, size_t room) {
    size_t listed = 0;
    for (uint32_t i = f.begin; i < f.end; ++i) {
      const Endpoint& first = all_[firsts[i]];
      auto j = seconds.begin() + s.begin;
      const auto end = seconds.begin() + s.end;
      if (greater_only)
        j = std::upper_bound(j, end, firsts[i], [this](uint32_t x, uint32_t y) { return key_less(all_[x], all_[y]); });
      for (; j != end; ++j) {
        if (!different_participants(first, all_[*j])) continue;
        push({firsts[i], *j, verdict});
        if (++listed == room) return;
      }
    }
  }

  // The member pairs of two classes (in key order) of different
  // participants: all pairs but those within one participant, whose members
  // are neighbours in key order.
  size_t cross_count(const std::vector<uint32_t>& a_members, const Class& a, const std::vector<uint32_t>& b_members,
                     const Class& b) const {
    const auto prefix_less = [this](uint32_t x, uint32_t y) {
      const Endpoint& p = all_[x];
      const Endpoint& q = all_[y];
      return p.key_high != q.key_high ? p.key_high < q.key_high : (p.key_low >> 32) < (q.key_low >> 32);
    };
    size_t within = 0;
    uint32_t i = a.begin, j = b.begin;
    while (i < a.end && j < b.end) {
      if (prefix_less(a_members[i], b_members[j])) {
        ++i;
      } else if (prefix_less(b_members[j], a_members[i])) {
        ++j;
      } else {
        uint32_t i_end = i + 1, j_end = j + 1;
        while (i_end < a.end && !different_participants(all_[a_members[i_end]], all_[a_members[i]])) ++i_end;
        while (j_end < b.end && !different_participants(all_[b_members[j_end]], all_[b_members[j]])) ++j_end;
        within += static_cast<size_t>(i_end - i) * (j_end - j);
        i = i_end;
        j = j_end;
      }
    }
    return static_cast<size_t>(a.end - a.begin) * (b.end - b.begin) - within;
  }

  const ProblemEndpoint& problem_endpoint(uint32_t index) {
    if (built_[index] >= 0) return endpoints_[static_cast<size_t>(built_[index])];
    const Endpoint& e = all_[index];
    ProblemEndpoint p;
    p.key = *e.key;
    p.participant_key = *e.key;
    memset(p.participant_key.value + ENTITY_KEY_PREFIX_LENGTH, 0, 16 - ENTITY_KEY_PREFIX_LENGTH);
    p.participant_label = label_of(p.participant_key);
    p.writer = e.writer;
    p.topic = e.topic;
    p.type = e.type;
    for (uint32_t i = 0; i < e.partition_count; ++i)
      p.partitions.emplace_back(e.partitions[i] != nullptr ? e.partitions[i] : "");
    built_[index] = static_cast<int32_t>(endpoints_.size());
    endpoints_.push_back(std::move(p));
    return endpoints_.back();
  }

  const std::string& label_of(const DDS::EntityKey_t& participant_key) {
    const std::string prefix(reinterpret_cast<const char*>(participant_key.value), ENTITY_KEY_PREFIX_LENGTH);
    auto found = labels_.find(prefix);
    if (found != labels_.end()) return found->second;
    std::string label = "Participant";
    const DomainParticipantInfo* participant = registry_find_participant(monitor_, &participant_key);
    char text[PARTICIPANT_LABEL_CAPACITY];
    if (participant != nullptr && participant->description != nullptr &&
        participant_label(&participant->description->qos.user_data, text, sizeof text))
      label = text;
    return labels_.emplace(prefix, std::move(label)).first->second;
  }

  const Monitor* monitor_;
  std::vector<Endpoint> all_;
  size_t max_problems_;
  size_t total_ = 0;
  size_t topic_begin_ = 0;
  std::vector<uint32_t> writers_, readers_;
  std::vector<Class> writer_classes_, reader_classes_;
  std::vector<Pair> pairs_;
  std::vector<std::vector<ProblemFailure>> verdicts_;
  TypeCache types_;
  std::vector<int32_t> built_;  // index into endpoints_ by endpoint; -1 until built
  std::deque<ProblemEndpoint> endpoints_;
  std::unordered_map<std::string, std::string> labels_;
};

// The alive, described records of a map; then their endpoints, with what
// those a few places ahead will read fetched early: records, descriptions
// and names lie scattered on the heap, and reading them one after the other
// costs a cache miss each (at 10,000 endpoints, most of the analysis).
template <typename Record>
void collect(const DDS::HashMap* map, bool writer, const ProblemOptions& options, Names* topics, Names* types,
             std::vector<Endpoint>* out) {
  using Description = std::remove_pointer_t<decltype(Record::description)>;
  std::vector<std::pair<const Record*, const Description*>> records;
  records.reserve(DDS::HashMap::size(map));
  registry_visit<Record>(map, [&](Record* record) {
    if (record->alive && record->description != nullptr) records.emplace_back(record, record->description);
  });
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < records.size() && i < kAhead; ++i) __builtin_prefetch(records[i].second);
  for (size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) {
      __builtin_prefetch(records[i + kAhead].first);
      __builtin_prefetch(records[i + kAhead].second);
      __builtin_prefetch(&records[i + kAhead].second->qos.data_representation);
    }
    if (i + kAhead / 2 < records.size()) {
      const Description* ahead = records[i + kAhead / 2].second;
      __builtin_prefetch(ahead->topic_name);
      __builtin_prefetch(ahead->type_name);
      __builtin_prefetch(ahead->qos.data_representation.value);
    }
    const Record* record = records[i].first;
    if (record->description->topic_name == nullptr) continue;
    if (!options.include_builtin && entity_is_view_builtin(&record->key, record->description->type_name)) continue;
    out->push_back(endpoint_of(record, writer, topics, types));
  }
}

}  // namespace

const char* problem_rule_name(ProblemRule rule) {
  switch (rule) {
    case ProblemRule::reliability:
      return "Reliability";
    case ProblemRule::durability:
      return "Durability";
    case ProblemRule::deadline:
      return "Deadline";
    case ProblemRule::latency_budget:
      return "LatencyBudget";
    case ProblemRule::liveliness:
      return "Liveliness";
    case ProblemRule::ownership:
      return "Ownership";
    case ProblemRule::destination_order:
      return "DestinationOrder";
    case ProblemRule::presentation:
      return "Presentation";
    case ProblemRule::data_representation:
      return "DataRepresentation";
    case ProblemRule::partition:
      return "Partition";
    case ProblemRule::type:
      return "Type";
  }
  return "Unknown";
}

bool partitions_meet(const std::vector<std::string>& offered, const std::vector<std::string>& requested) {
  std::vector<const char*> a, b;
  for (const std::string& name : offered) a.push_back(name.c_str());
  for (const std::string& name : requested) b.push_back(name.c_str());
  return lists_meet(a.data(), static_cast<uint32_t>(a.size()), b.data(), static_cast<uint32_t>(b.size()));
}

std::vector<Problem> problems_analyse(const Monitor* monitor, const ProblemOptions& options) {
  return problems_analyse(monitor, options, nullptr);
}

std::vector<Problem> problems_analyse(const Monitor* monitor, const ProblemOptions& options, size_t* total) {
  std::vector<Endpoint> endpoints;
  endpoints.reserve(DDS::HashMap::size(monitor->writers) + DDS::HashMap::size(monitor->readers));
  Names topics, types;
  collect<DataWriterInfo>(monitor->writers, true, options, &topics, &types, &endpoints);
  collect<DataReaderInfo>(monitor->readers, false, options, &topics, &types, &endpoints);

  // The endpoints of each topic together (a counting sort by topic number),
  // topics in name order; a topic needs two endpoints to have a problem.
  std::vector<uint32_t> starts(topics.size() + 1, 0);
  for (const Endpoint& e : endpoints) ++starts[e.topic_id + 1];
  for (size_t t = 0; t < topics.size(); ++t) starts[t + 1] += starts[t];
  std::vector<uint32_t> order(endpoints.size());
  {
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (uint32_t i = 0; i < endpoints.size(); ++i) order[next[endpoints[i].topic_id]++] = i;
  }
  std::vector<uint32_t> chosen;
  for (uint32_t t = 0; t < topics.size(); ++t)
    if (starts[t + 1] - starts[t] >= 2 &&
        (options.topic_pattern.empty() || fnmatch(options.topic_pattern.c_str(), topics.name(t), 0) == 0))
      chosen.push_back(t);
  std::sort(chosen.begin(), chosen.end(),
            [&topics](uint32_t a, uint32_t b) { return strcmp(topics.name(a), topics.name(b)) < 0; });

  Analysis analysis(monitor, std::move(endpoints), options.max_problems);
  for (uint32_t t : chosen) analysis.topic(order.data() + starts[t], starts[t + 1] - starts[t]);
  if (total != nullptr) *total = analysis.total();
  return analysis.problems();
}
