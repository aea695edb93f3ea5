// The writer and reader rows of one Type and Topic sorted into classes of
// one comparison profile (monitor/compare.h), so that the diagnostics of a
// new row compare it with one member of each class instead of with every
// row: a topic of thousands of alike endpoints costs a classification per
// refresh part, not a comparison of every pair.
//
// The classes are those of the descriptions as they were when they were
// built: the entity tree builds them again in each part of a refresh
// (epoch), and whenever the rows of the topic changed otherwise. Only
// used for topics of many rows; fewer are compared one by one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "monitor/compare.h"
#include "monitor/entity_key_hash.h"

struct Monitor;
struct PeerRow;

// Topics with fewer rows than this are compared row by row.
constexpr size_t PEER_CLASSES_FROM = 32;

class PeerClasses {
 public:
  // The indices into peers of the rows whose class conflicts with the
  // description `mine` (of the new row with key), ascending; notes the new
  // row's class for the next row of the topic. Caller holds
  // description_lock.
  std::vector<size_t> candidates(Monitor* monitor, const void* mine, const DDS::EntityKey_t& key,
                                 const std::vector<PeerRow>& peers, uint64_t epoch);

 private:
  struct Class {
    CompareProfile profile;
    DDS::EntityKey_t first;  // a member
  };
  void build(Monitor* monitor, const std::vector<PeerRow>& peers, uint64_t epoch);
  // The class of a profile, made when there is none.
  uint32_t class_of(const CompareProfile& profile, const DDS::EntityKey_t& member);

  uint64_t epoch_ = 0;
  size_t members_ = 0;  // rows classified, the new one noted included
  std::vector<Class> classes_;
  std::unordered_multimap<uint64_t, uint32_t> by_hash_;
  // Members by key; rows without a description have none.
  std::unordered_map<DDS::EntityKey_t, uint32_t, EntityKeyHash, EntityKeyEqual> member_class_;
};

