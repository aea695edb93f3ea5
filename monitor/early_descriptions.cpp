/*
 * Keeps descriptions in a map by entity key, beside a queue of holds in time order and a count per
 * participant. A hold first expires old entries, then replaces or adds one; take and expire remove
 * through forget, which keeps the counts in step with the map. Taking or replacing leaves the
 * queue alone, so expire skips stale entries and compact clears them.
 */
#include "monitor/early_descriptions.h"

#include <algorithm>

#include "monitor/entity_key.h"

namespace {

// The last four octets stay zero, so entities that share the first 12 octets are counted under one
// key.
DDS::EntityKey_t participant_of(const DDS::EntityKey_t& key) {
  DDS::EntityKey_t participant{};
  std::copy(key.value, key.value + ENTITY_KEY_PREFIX_LENGTH, participant.value);
  return participant;
}

}  // namespace

EarlyDescriptions::~EarlyDescriptions() {
  for (auto& [key, held] : held_) DDS::TypeSupport::free_sample(held.support, held.copy);
}

bool EarlyDescriptions::hold(const DDS::EntityKey_t& key, void* copy, DDS::TypeSupport* support, int64_t now_ms,
                             const DescriptionDigest& digest) {
  expire(now_ms);
  const auto found = held_.find(key);
  if (found != held_.end()) {
    DDS::TypeSupport::free_sample(found->second.support, found->second.copy);
    found->second = Held{copy, support, now_ms, digest};
  } else {
    if (held_.size() >= kMaxHeld) return false;
    // A new counter starts at 0 and passes the check below, so a refusal leaves no empty counter
    // behind.
    uint32_t& of_participant = per_participant_[participant_of(key)];
    if (of_participant >= kMaxHeldPerParticipant) return false;
    ++of_participant;
    held_.emplace(key, Held{copy, support, now_ms, digest});
  }
  order_.emplace_back(key, now_ms);
  // Past 200000 entries at least half are stale, since the map holds at most 100000.
  if (order_.size() > 2 * kMaxHeld) compact();
  return true;
}

void* EarlyDescriptions::take(const DDS::EntityKey_t& key, DescriptionDigest* digest) {
  const auto found = held_.find(key);
  if (found == held_.end()) return nullptr;
  void* copy = found->second.copy;
  if (digest != nullptr) *digest = found->second.digest;
  forget(found);
  return copy;
}

void EarlyDescriptions::expire(int64_t now_ms) {
  // A hold made at 5000 goes at 15000. With nothing held, the whole queue is stale and is drained.
  while (!order_.empty() && (held_.empty() || now_ms - order_.front().second >= kMaxAgeMs)) {
    const auto found = held_.find(order_.front().first);
    // Only the hold the entry records: a key taken, or held again since,
    // has left it stale.
    if (found != held_.end() && found->second.at == order_.front().second) {
      DDS::TypeSupport::free_sample(found->second.support, found->second.copy);
      forget(found);
    }
    order_.pop_front();
  }
}

void EarlyDescriptions::forget(HeldMap::iterator entry) {
  const auto participant = per_participant_.find(participant_of(entry->first));
  if (participant != per_participant_.end() && --participant->second == 0) per_participant_.erase(participant);
  held_.erase(entry);
}

void EarlyDescriptions::compact() {
  order_.clear();
  for (const auto& [key, held] : held_) order_.emplace_back(key, held.at);
  // The map has no time order, and expire stops at the first entry that is still young.
  std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}
