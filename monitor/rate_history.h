// The recent rates of every writer and reader: samples and bytes per second
// (sent for a writer, received for a reader) as its statistics reported
// them, over a window of time (five minutes unless told), kept from the
// first statistics of an endpoint on, so that a view can show an
// endpoint's past as soon as it is asked for. Beside the rates, each bucket
// counts the deadlines missed and the incompatible-QoS events the
// statistics reported in it (offered for a writer, requested for a reader).
//
// Memory is bounded and small, since every endpoint has one: time is cut
// into buckets (two seconds unless told), each holding the mean of the
// rates reported in it in four octets (two 16-bit floats of float's range,
// about two and a half significant digits), in a ring that holds the
// buckets since the endpoint's first point: allocated small at that point
// and doubled as its history grows, up to window / bucket slots. An
// endpoint whose newest bucket has left the window is forgotten. The event
// counts (two 16-bit counts that stop at 65535) take a second ring of the
// same length, allocated only when an endpoint first reports an event, so
// an endpoint without any costs a pointer. Points are taken only from statistics the
// views call current (monitor/entity_view.h): an endpoint that left or
// went quiet leaves a gap, not zeros.
//
// Not thread-safe: one thread (the UI's) samples and reads.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "monitor/entity_key_hash.h"
#include "monitor/registry.h"

struct RatePoint {
  int64_t ms;     // registry clock at the start of the point's bucket
  float samples;  // per second
  float bytes;    // per second
  uint16_t deadline_missed;   // in the bucket, up to 65535
  uint16_t incompatible_qos;  // in the bucket, up to 65535
};

// One endpoint's current statistics as a sample reads them.
struct RateSample {
  DDS::EntityKey_t key;
  int64_t statistics_ms;
  uint64_t samples;
  uint64_t bytes;
  int32_t deadline_missed;
  int32_t incompatible_qos;
};

class RateHistory {
 public:
  explicit RateHistory(int64_t window_ms = 300000, int64_t bucket_ms = 2000);

  // Adds the statistics that arrived since the last call for every writer
  // and reader, and forgets endpoints with nothing in the window. Caller
  // holds description_lock and statistics_lock.
  void sample(const Monitor* monitor, int64_t now_ms);
  // sample in two halves, so that a caller can keep the locks short and
  // spread the work: gather reads the current statistics of every writer
  // and reader (caller holds description_lock and statistics_lock), and
  // add_gathered records them from index from on, without a lock, until
  // the clock passes `until`; it returns the index it reached, and once
  // every one is recorded (samples.size()) forgets the endpoints that left
  // the window.
  static void gather(const Monitor* monitor, int64_t now_ms, std::vector<RateSample>* samples);
  // The sample gather takes of one writer or reader: false when its
  // statistics are not current at now_ms (a gap, not a point). For a caller
  // that walks the registry anyway (the entity tree's reading), so that it
  // need not be walked twice. Caller holds description_lock and
  // statistics_lock.
  static bool sample_of(const DataWriterInfo* record, int64_t now_ms, RateSample* sample);
  static bool sample_of(const DataReaderInfo* record, int64_t now_ms, RateSample* sample);
  size_t add_gathered(const std::vector<RateSample>& samples, size_t from, int64_t now_ms,
                      std::chrono::steady_clock::time_point until);
  // The points of key still in the window at now_ms, oldest first.
  std::vector<RatePoint> points(const DDS::EntityKey_t& key, int64_t now_ms) const;

  int64_t window_ms() const { return window_ms_; }
  int64_t bucket_ms() const { return bucket_ms_; }
  size_t endpoints() const { return tracks_.size(); }
  // Memory held, in bytes (tracks, slots, the map's nodes and the index
  // by sample, roughly).
  size_t bytes_held() const;
  // The same once every ring spans the whole window, as it does after an
  // endpoint has reported for that long (the rings of the endpoints known
  // now, at their full length).
  size_t bytes_held_when_full() const;

 private:
  struct Track {
    int64_t last_statistics_ms = 0;
    int64_t first_bucket = 0;  // of the endpoint's first point
    int64_t newest_bucket = 0;
    // The mean of the newest bucket so far.
    float sum_samples = 0;
    float sum_bytes = 0;
    uint32_t count = 0;
    uint32_t ring = 0;  // slots in each ring
    // By bucket modulo ring; kEmpty where nothing came. Null until the
    // first point.
    std::unique_ptr<uint32_t[]> slots;
    // Deadlines missed (upper half) and incompatible-QoS events (lower
    // half) by bucket as slots; null until the first event.
    std::unique_ptr<uint32_t[]> events;
  };
  using Tracks = std::unordered_map<DDS::EntityKey_t, Track, EntityKeyHash, EntityKeyEqual>;
  // Makes the rings of track hold needed buckets (at most the window's):
  // doubled at least, the buckets kept where they belong.
  void grow(Track* track, size_t needed) const;
  // The track of the gathered sample at index `at`: the one the sample at
  // that index went to last time when it is of the same key, otherwise the
  // map's (made when there is none).
  Track& track_at(size_t at, const DDS::EntityKey_t& key);
  void add(Track& track, int64_t statistics_ms, uint64_t samples, uint64_t bytes, int32_t deadline_missed,
           int32_t incompatible_qos);
  // Forgets the endpoints whose newest bucket has left the window at now_ms.
  void forget_left(int64_t now_ms);

  int64_t window_ms_;
  int64_t bucket_ms_;
  size_t slot_count_;
  Tracks tracks_;
  // The track each gathered sample went to, by the sample's index. The
  // gather visits the registry in the same order while the domain stays as
  // it is, so a sample finds its track here instead of hashing its key once
  // a second; the entries are cleared whenever a track is forgotten (the
  // map's nodes, which they point to, stay put otherwise).
  std::vector<Tracks::value_type*> by_index_;
  // No track leaves the window before this registry time: the earliest
  // newest bucket's end of window as the last sweep found it, lowered for
  // every track since (a track's newest bucket only moves on).
  int64_t forget_after_ms_ = INT64_MAX;
};
