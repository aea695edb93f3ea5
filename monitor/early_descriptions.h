// Descriptions that arrive before their entity's discovery. A peer's
// middleware publishes an entity's description as it creates the entity;
// on a large domain the description can overtake the entity's discovery
// announcement, which Cyclone delivers after those of many other entities.
// Dropped, it would leave the entity without its row until the peer sends
// the description again, a description period later; held here for a short
// while, it is stored the moment discovery makes the record.
//
// Bounded: at most kMaxHeld descriptions, kMaxHeldPerParticipant of one
// participant (a peer describing made-up entities by the thousand costs
// little), each for at most kMaxAgeMs (a description still unclaimed by
// then belongs to an entity the monitor does not see, or is overtaken by
// its next re-send). A newer description of a key replaces the one held.
// Guarded by the monitor's description_lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "middleware/type_support.h"
#include "monitor/description_digest.h"
#include "monitor/entity_key_hash.h"

class EarlyDescriptions {
 public:
  static constexpr size_t kMaxHeld = 100000;
  static constexpr uint32_t kMaxHeldPerParticipant = 2000;
  static constexpr int64_t kMaxAgeMs = 10000;

  EarlyDescriptions() = default;
  EarlyDescriptions(const EarlyDescriptions&) = delete;
  EarlyDescriptions& operator=(const EarlyDescriptions&) = delete;
  ~EarlyDescriptions();

  // Takes over copy (with its digest), released through support when it
  // expires or is replaced. False when there is no room: the caller keeps it.
  bool hold(const DDS::EntityKey_t& key, void* copy, DDS::TypeSupport* support, int64_t now_ms,
            const DescriptionDigest& digest = {});
  // The description held for key, handed over to the caller with its digest
  // (when digest is given); null when none.
  void* take(const DDS::EntityKey_t& key, DescriptionDigest* digest = nullptr);
  // Releases the descriptions held longer than kMaxAgeMs.
  void expire(int64_t now_ms);
  size_t size() const { return held_.size(); }

 private:
  struct Held {
    void* copy;
    DDS::TypeSupport* support;
    int64_t at;
    DescriptionDigest digest;
  };
  using HeldMap = std::unordered_map<DDS::EntityKey_t, Held, EntityKeyHash, EntityKeyEqual>;
  // Removes an entry; its copy is the caller's.
  void forget(HeldMap::iterator entry);
  // Rebuilds order_ from what is held, when stale entries (keys held again
  // or taken) have made it long.
  void compact();

  HeldMap held_;
  std::deque<std::pair<DDS::EntityKey_t, int64_t>> order_;  // holds in order of time; stale ones skipped
  // Descriptions held per participant, by the participant's key.
  std::unordered_map<DDS::EntityKey_t, uint32_t, EntityKeyHash, EntityKeyEqual> per_participant_;
};
