#include "monitor/rate_history.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "monitor/entity_view.h"

namespace {

// A slot with nothing in it: two NaNs.
constexpr uint32_t kEmpty = 0xffffffffu;
// Slots of a new endpoint's ring (half a minute of two-second buckets),
// doubled as its history grows, up to the window.
constexpr size_t kFirstSlots = 16;

// The upper half of a float, rounded to nearest even: float's range, an
// eight-bit mantissa.
uint16_t to_short_float(float value) {
  uint32_t bits = 0;
  memcpy(&bits, &value, sizeof bits);
  bits += 0x7fffu + ((bits >> 16) & 1u);
  return static_cast<uint16_t>(bits >> 16);
}

float from_short_float(uint16_t half) {
  const uint32_t bits = static_cast<uint32_t>(half) << 16;
  float value = 0;
  memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t slot_of(float samples, float bytes) {
  return (static_cast<uint32_t>(to_short_float(samples)) << 16) | to_short_float(bytes);
}

// count + change, kept within 0..65535 (a change below zero adds nothing).
uint32_t add_count(uint32_t count, int32_t change) {
  if (change <= 0) return count;
  const uint32_t sum = count + static_cast<uint32_t>(change < 0xffff ? change : 0xffff);
  return sum < 0xffffu ? sum : 0xffffu;
}

}  // namespace

RateHistory::RateHistory(int64_t window_ms, int64_t bucket_ms)
    : window_ms_(window_ms > 0 ? window_ms : 1),
      bucket_ms_(bucket_ms > 0 ? bucket_ms : 1),
      slot_count_(static_cast<size_t>((window_ms_ + bucket_ms_ - 1) / bucket_ms_)) {}

void RateHistory::grow(Track* track, size_t needed) const {
  const size_t from = track->ring;
  size_t to = from * 2 > needed ? from * 2 : needed;
  if (to > slot_count_) to = slot_count_;
  std::unique_ptr<uint32_t[]> slots(new (std::nothrow) uint32_t[to]);
  if (!slots) return;  // no memory: the ring stays as it is, and older buckets turn over sooner
  std::fill(slots.get(), slots.get() + to, kEmpty);
  std::unique_ptr<uint32_t[]> events;
  if (track->events) {
    events.reset(new (std::nothrow) uint32_t[to]());
    if (!events) return;  // no memory: the ring stays as it is, and older buckets turn over sooner
  }
  const int64_t oldest = std::max(track->first_bucket, track->newest_bucket - static_cast<int64_t>(from) + 1);
  for (int64_t b = oldest; b <= track->newest_bucket; ++b) {
    slots[static_cast<size_t>(b) % to] = track->slots[static_cast<size_t>(b) % from];
    if (events) events[static_cast<size_t>(b) % to] = track->events[static_cast<size_t>(b) % from];
  }
  track->slots = std::move(slots);
  track->ring = static_cast<uint32_t>(to);
  track->events = std::move(events);
}

RateHistory::Track& RateHistory::track_at(size_t at, const DDS::EntityKey_t& key) {
  Tracks::value_type*& entry = by_index_[at];
  if (entry == nullptr || !EntityKeyEqual()(entry->first, key)) entry = &*tracks_.try_emplace(key).first;
  return entry->second;
}

void RateHistory::add(Track& track, int64_t statistics_ms, uint64_t samples, uint64_t bytes, int32_t deadline_missed,
                      int32_t incompatible_qos) {
  if (track.last_statistics_ms == statistics_ms) return;
  track.last_statistics_ms = statistics_ms;
  const int64_t bucket = statistics_ms / bucket_ms_;
  if (!track.slots) {
    const size_t first = std::min(kFirstSlots, slot_count_);
    track.slots.reset(new (std::nothrow) uint32_t[first]);
    if (!track.slots) {
      // No memory: no history for it yet, and the track (of no bucket) is
      // forgotten at once.
      forget_after_ms_ = std::min(forget_after_ms_, track.newest_bucket * bucket_ms_ + window_ms_);
      return;
    }
    std::fill(track.slots.get(), track.slots.get() + first, kEmpty);
    track.ring = static_cast<uint32_t>(first);
    track.first_bucket = track.newest_bucket = bucket;
    forget_after_ms_ = std::min(forget_after_ms_, bucket * bucket_ms_ + window_ms_);
  } else if (bucket < track.newest_bucket) {
    return;  // statistics older than the newest bucket: out of order, left out
  } else if (bucket > track.newest_bucket) {
    // The ring holds what the endpoint has had time to report, up to the
    // window: it grows as its history does.
    const int64_t span = bucket - track.first_bucket + 1;
    const size_t needed = span < static_cast<int64_t>(slot_count_) ? static_cast<size_t>(span) : slot_count_;
    if (needed > track.ring) grow(&track, needed);
    const int64_t ring = static_cast<int64_t>(track.ring);
    // The buckets in between had nothing: empty them.
    const int64_t gap = bucket - track.newest_bucket;
    const int64_t cleared = gap < ring ? gap : ring;
    for (int64_t b = bucket - cleared + 1; b <= bucket; ++b) {
      track.slots[static_cast<size_t>(b % ring)] = kEmpty;
      if (track.events) track.events[static_cast<size_t>(b % ring)] = 0;
    }
    track.newest_bucket = bucket;
    track.sum_samples = track.sum_bytes = 0;
    track.count = 0;
  }
  const size_t ring = track.ring;
  track.sum_samples += static_cast<float>(samples);
  track.sum_bytes += static_cast<float>(bytes);
  ++track.count;
  const float n = static_cast<float>(track.count);
  track.slots[static_cast<size_t>(bucket) % ring] = slot_of(track.sum_samples / n, track.sum_bytes / n);
  if (deadline_missed <= 0 && incompatible_qos <= 0) return;
  if (!track.events) {
    track.events.reset(new (std::nothrow) uint32_t[ring]());
    if (!track.events) return;  // no memory: the rates are kept without the counts
  }
  uint32_t& events = track.events[static_cast<size_t>(bucket) % ring];
  events = (add_count(events >> 16, deadline_missed) << 16) | add_count(events & 0xffffu, incompatible_qos);
}

void RateHistory::sample(const Monitor* monitor, int64_t now_ms) {
  std::vector<RateSample> samples;
  gather(monitor, now_ms, &samples);
  add_gathered(samples, 0, now_ms, std::chrono::steady_clock::time_point::max());
}

bool RateHistory::sample_of(const DataWriterInfo* record, int64_t now_ms, RateSample* sample) {
  EntityRates rates{0, 0};
  if (writer_view_rates(record, false, now_ms, &rates) != RateStatus::ok) return false;
  *sample = RateSample{record->key, record->statistics_ms, rates.samples, rates.bytes,
                       record->statistics->offered_deadline_missed_status.total_count_change,
                       record->statistics->offered_incompatible_qos_status.total_count_change};
  return true;
}

bool RateHistory::sample_of(const DataReaderInfo* record, int64_t now_ms, RateSample* sample) {
  EntityRates rates{0, 0};
  if (reader_view_rates(record, false, now_ms, &rates) != RateStatus::ok) return false;
  *sample = RateSample{record->key, record->statistics_ms, rates.samples, rates.bytes,
                       record->statistics->requested_deadline_missed_status.total_count_change,
                       record->statistics->requested_incompatible_qos_status.total_count_change};
  return true;
}

void RateHistory::gather(const Monitor* monitor, int64_t now_ms, std::vector<RateSample>* samples) {
  samples->clear();
  // At most one sample for each writer and reader: room for exactly that
  // many, not the next power of two a vector grows to (the caller keeps
  // the vector between calls).
  samples->reserve(DDS::HashMap::size(monitor->writers) + DDS::HashMap::size(monitor->readers));
  RateSample sample{};
  registry_visit_ahead<DataWriterInfo, true>(monitor->writers, [&](DataWriterInfo* record) {
    if (sample_of(record, now_ms, &sample)) samples->push_back(sample);
  });
  registry_visit_ahead<DataReaderInfo, true>(monitor->readers, [&](DataReaderInfo* record) {
    if (sample_of(record, now_ms, &sample)) samples->push_back(sample);
  });
}

size_t RateHistory::add_gathered(const std::vector<RateSample>& samples, size_t from, int64_t now_ms,
                                 std::chrono::steady_clock::time_point until) {
  // The clock is read every few samples: a sample costs well under a
  // microsecond.
  constexpr size_t kBetweenClockReads = 256;
  // Tracks and their rings lie scattered on the heap: those of the samples
  // a few places ahead are fetched early, or each sample would wait for
  // memory in turn.
  constexpr size_t kAhead = 8;
  const size_t count = samples.size();
  if (by_index_.size() < count) by_index_.resize(count, nullptr);
  for (size_t i = from; i < count; ++i) {
    if (i > from && (i - from) % kBetweenClockReads == 0 && std::chrono::steady_clock::now() >= until) return i;
    if (i + kAhead < count && by_index_[i + kAhead] != nullptr) __builtin_prefetch(by_index_[i + kAhead]);
    if (i + kAhead / 2 < count && by_index_[i + kAhead / 2] != nullptr)
      __builtin_prefetch(by_index_[i + kAhead / 2]->second.slots.get());
    const RateSample& s = samples[i];
    add(track_at(i, s.key), s.statistics_ms, s.samples, s.bytes, s.deadline_missed, s.incompatible_qos);
  }
  by_index_.resize(count);
  forget_left(now_ms);
  return count;
}

void RateHistory::forget_left(int64_t now_ms) {
  if (now_ms <= forget_after_ms_) return;
  bool forgot = false;
  int64_t after = INT64_MAX;
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    const int64_t leaves = it->second.newest_bucket * bucket_ms_ + window_ms_;
    if (now_ms > leaves) {
      it = tracks_.erase(it);
      forgot = true;
    } else {
      after = std::min(after, leaves);
      ++it;
    }
  }
  forget_after_ms_ = after;
  if (forgot) by_index_.clear();
}

std::vector<RatePoint> RateHistory::points(const DDS::EntityKey_t& key, int64_t now_ms) const {
  std::vector<RatePoint> points;
  const auto found = tracks_.find(key);
  if (found == tracks_.end()) return points;
  const Track& track = found->second;
  const size_t ring = track.ring;
  if (ring == 0) return points;
  const int64_t oldest = std::max(track.first_bucket, track.newest_bucket - static_cast<int64_t>(ring) + 1);
  for (int64_t bucket = oldest < 0 ? 0 : oldest; bucket <= track.newest_bucket; ++bucket) {
    const uint32_t slot = track.slots[static_cast<size_t>(bucket) % ring];
    const int64_t ms = bucket * bucket_ms_;
    if (slot == kEmpty || now_ms - ms > window_ms_) continue;
    const uint32_t events = track.events ? track.events[static_cast<size_t>(bucket) % ring] : 0;
    points.push_back(RatePoint{ms, from_short_float(static_cast<uint16_t>(slot >> 16)),
                               from_short_float(static_cast<uint16_t>(slot & 0xffffu)),
                               static_cast<uint16_t>(events >> 16), static_cast<uint16_t>(events & 0xffffu)});
  }
  return points;
}

size_t RateHistory::bytes_held() const {
  // A node of the map: the key, the track, the next pointer and the cached
  // hash; a pointer to it by sample index.
  size_t bytes = tracks_.bucket_count() * sizeof(void*) + by_index_.capacity() * sizeof(Tracks::value_type*);
  for (const auto& entry : tracks_) {
    bytes += sizeof(entry) + 2 * sizeof(void*) + entry.second.ring * sizeof(uint32_t);
    if (entry.second.events) bytes += entry.second.ring * sizeof(uint32_t);
  }
  return bytes;
}

size_t RateHistory::bytes_held_when_full() const {
  size_t bytes = bytes_held();
  for (const auto& entry : tracks_) {
    const size_t missing = slot_count_ - entry.second.ring;
    bytes += missing * sizeof(uint32_t);
    if (entry.second.events) bytes += missing * sizeof(uint32_t);
  }
  return bytes;
}
