// The rules of the problems analysis for one pair of endpoints (requested
// versus offered, partitions, types) and the endpoint they read. Private to
// monitor/problems.cpp and monitor/problem_rules.cpp.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "middleware/type_support.h"
#include "monitor/problems.h"

namespace problem_rules {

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

// Equal metastrings (both none counts as equal).
bool same_metastring(const Endpoint& a, const Endpoint& b);

// Whether two partition lists meet, as announced: an empty list is the
// default partition {""}; a name with wildcards meets the names it matches.
bool lists_meet(const char* const* offered, uint32_t offered_count, const char* const* requested,
                uint32_t requested_count);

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

// Appends the requested-versus-offered failures of writer w and reader r,
// the partition rule among them.
void rxo_failures(const Endpoint& w, const Endpoint& r, std::vector<ProblemFailure>* failures);

// Appends the type rule's failure of w and r, if any: different names, or
// types that do not fit (mutual: two writers or two readers, each side
// checked both ways).
void type_failures(const Endpoint& w, const Endpoint& r, bool mutual, TypeCache* types,
                   std::vector<ProblemFailure>* failures);

}  // namespace problem_rules
