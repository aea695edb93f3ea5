/*
 * Merges two streams for one reader: the samples the user sample source fetches, and a queue of
 * injected ones. Injection refuses a sample whose 12-byte prefix has already been seen on a
 * fetched sample; a fetch first records the prefixes it finds and purges queued samples that share
 * them, then fills the room left from the queue. One mutex guards both queue and prefix set, and
 * the user source is called without it held. The queue owns its samples until a take hands them
 * over or they are freed.
 */
#include "middleware/monitoring/injected_source.h"

#include <cstring>

#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {
namespace {

constexpr size_t kMaxQueued = 20000;
constexpr size_t kMaxPrefixes = 100000;

// The explicit length keeps zero bytes inside the prefix from ending the string early.
std::string prefix_of(const void* sample) {
  // Every description type begins with the entity key.
  return std::string(static_cast<const char*>(sample), 12);
}

void fill_injected_info(bool read, SampleInfo* info) {
  *info = SampleInfo{};
  info->sample_state = read ? READ_SAMPLE_STATE : NOT_READ_SAMPLE_STATE;
  info->view_state = NEW_VIEW_STATE;
  info->instance_state = ALIVE_INSTANCE_STATE;
  // Stamped at fetch time, not injection; 1500000000 ns becomes 1 s and 500000000 ns.
  const dds_time_t now = dds_time();
  info->source_timestamp = Time_t{static_cast<int32_t>(now / 1000000000), static_cast<uint32_t>(now % 1000000000)};
  info->instance_handle = HANDLE_NIL;
  info->publication_handle = HANDLE_NIL;
  info->valid_data = true;
}

// Whether the Cyclone state mask of a read/take selects a sample in that state.
bool selected(uint32_t mask, bool read) {
  // A mask with neither sample-state bit selects both states, as does one with both bits.
  const uint32_t samples = mask & (DDS_READ_SAMPLE_STATE | DDS_NOT_READ_SAMPLE_STATE);
  return samples == 0 || (samples & (read ? DDS_READ_SAMPLE_STATE : DDS_NOT_READ_SAMPLE_STATE)) != 0;
}

}  // namespace

InjectedSource::~InjectedSource() {
  for (const Queued& q : queue_) TypeSupport::free_sample(ts_, q.sample);
}

bool InjectedSource::inject(void* sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (real_prefixes_.count(prefix_of(sample)) != 0) {
    TypeSupport::free_sample(ts_, sample);
    return false;
  }
  // Evicting before the push keeps the queue at 20000 samples or fewer.
  if (queue_.size() >= kMaxQueued) {
    TypeSupport::free_sample(ts_, queue_.front().sample);
    queue_.pop_front();
  }
  queue_.push_back(Queued{sample, false});
  return true;
}

bool InjectedSource::real_seen(const uint8_t prefix[12]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return real_prefixes_.count(std::string(reinterpret_cast<const char*>(prefix), 12)) != 0;
}

// After this, inject accepts samples with the prefix again.
void InjectedSource::forget(const uint8_t prefix[12]) {
  std::lock_guard<std::mutex> lock(mutex_);
  real_prefixes_.erase(std::string(reinterpret_cast<const char*>(prefix), 12));
}

void InjectedSource::note_real(const void* sample) const {
  const std::string prefix = prefix_of(sample);
  std::lock_guard<std::mutex> lock(mutex_);
  if (real_prefixes_.size() < kMaxPrefixes) real_prefixes_.insert(prefix);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (prefix_of(it->sample) == prefix) {
      TypeSupport::free_sample(ts_, it->sample);
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t InjectedSource::fetch(dcps::ReaderImpl* reader, const dcps::FetchArgs& args,
                              std::vector<dcps::Fetched>* out) const {
  // The caller's vector may already hold entries, so the scan below starts at the new ones.
  const size_t first = out->size();
  const int32_t got = dcps::user_sample_source()->fetch(reader, args, out);
  if (got < 0) return got;
  for (size_t i = first; i < out->size(); ++i) {
    if ((*out)[i].sample != nullptr) note_real((*out)[i].sample);
  }
  // Derived descriptions are keyless samples outside Cyclone: they answer
  // plain reads and takes, not instance or condition reads.
  if (static_cast<uint32_t>(got) >= args.max || args.instance != 0 || args.condition != 0) return got;
  int32_t added = 0;
  // Taken only now because note_real locks the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  // Oldest first: with max 10 and 7 already fetched, at most 3 are added.
  for (auto it = queue_.begin(); it != queue_.end() && static_cast<uint32_t>(got + added) < args.max;) {
    if (!selected(args.mask, it->read)) {
      ++it;
      continue;
    }
    dcps::Fetched f;
    fill_injected_info(it->read, &f.info);
    // A take moves the pointer out; a read must clone, since the queue still owns and may free the
    // original.
    if (args.take) {
      f.sample = it->sample;
      it = queue_.erase(it);
    } else {
      f.sample = TypeSupport::clone_sample(ts_, it->sample);
      it->read = true;
      ++it;
      if (f.sample == nullptr) continue;
    }
    out->push_back(f);
    ++added;
  }
  return got + added;
}

dcps::SampleReleaser InjectedSource::releaser(const dcps::ReaderImpl* reader) const {
  return dcps::user_sample_source()->releaser(reader);
}

bool InjectedSource::fetch_into(dcps::ReaderImpl* reader, bool take, void* destination, SampleInfo* info) const {
  return dcps::user_sample_source()->fetch_into(reader, take, destination, info);
}

bool InjectedSource::has_pending(const dcps::ReaderImpl*) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Samples already handed out by a read stay queued but no longer count.
  for (const Queued& q : queue_)
    if (!q.read) return true;
  return false;
}

}  // namespace monitoring
}  // namespace DDS
