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
#include "monitor/problem_rules.h"
#include "monitor/qos_names.h"

namespace {

using namespace problem_rules;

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
