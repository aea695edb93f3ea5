// The classes of a topic's rows (peer_classes.h).
#include "ui/entity_tree/peer_classes.h"

#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// One comparison at a time: the GTK thread's (about 64 KB).
EntityComparison verdict;

}  // namespace

uint32_t PeerClasses::class_of(const CompareProfile& profile, const DDS::EntityKey_t& member) {
  const uint64_t hash = profile.hash();
  const auto range = by_hash_.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it)
    if (classes_[it->second].profile == profile) return it->second;
  const auto id = static_cast<uint32_t>(classes_.size());
  classes_.push_back(Class{profile, member});
  by_hash_.emplace(hash, id);
  return id;
}

void PeerClasses::build(Monitor* monitor, const std::vector<PeerRow>& peers, uint64_t epoch) {
  classes_.clear();
  by_hash_.clear();
  member_class_.clear();
  member_class_.reserve(peers.size() + 1);
  for (const PeerRow& peer : peers) {
    const void* description = get_description(monitor, &peer.key());
    if (description != nullptr) member_class_[peer.key()] = class_of(compare_profile_of(description), peer.key());
  }
  epoch_ = epoch;
  members_ = peers.size();
}

std::vector<size_t> PeerClasses::candidates(Monitor* monitor, const void* mine, const DDS::EntityKey_t& key,
                                            const std::vector<PeerRow>& peers, uint64_t epoch) {
  if (epoch != epoch_ || members_ != peers.size()) build(monitor, peers, epoch);
  // Each class by one member as it is now; one whose member has changed
  // since (or left the registry) means the classes are no longer current.
  std::vector<bool> conflicting;
  bool any = false;
  for (bool current = false; !current;) {
    current = true;
    conflicting.assign(classes_.size(), false);
    any = false;
    for (size_t c = 0; c < classes_.size() && current; ++c) {
      const void* theirs = get_description(monitor, &classes_[c].first);
      current = theirs != nullptr && compare_profile_of(theirs) == classes_[c].profile;
      if (current && entity_compare(mine, theirs, &verdict)) conflicting[c] = any = true;
    }
    // Built from the descriptions as they are now, under the caller's lock:
    // the second pass finds every class current.
    if (!current) build(monitor, peers, epoch);
  }
  std::vector<size_t> found;
  if (any) {
    for (size_t i = 0; i < peers.size(); ++i) {
      const auto member = member_class_.find(peers[i].key());
      if (member != member_class_.end() && conflicting[member->second]) found.push_back(i);
    }
  }
  // The new row joins the topic's rows once its insertion returns.
  member_class_[key] = class_of(compare_profile_of(mine), key);
  ++members_;
  return found;
}
