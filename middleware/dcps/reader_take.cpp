// read/take and their variants, loans, the time-based filter.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "middleware/dcps/codec_bridge.h"
#include "middleware/dcps/reader_ops.h"
#include "middleware/dcps/sample_source.h"

namespace DDS::dcps {

namespace {

constexpr uint32_t BATCH = 64;
// Instances a reader remembers the handles of (a flood of made-up keys
// stops growing it here).
constexpr size_t kMaxInstances = 100000;

std::string key_string(const uint8_t key[16]) { return std::string(reinterpret_cast<const char*>(key), 16); }

int64_t nanoseconds(const Time_t& t) {
  if (t.sec == TIME_INVALID_SEC) return -1;
  return static_cast<int64_t>(t.sec) * 1000000000 + t.nanosec;
}

// True when the sample passes the reader's time-based filter (per instance,
// on source timestamps); only samples not read before are filtered.
bool passes_filter(ReaderImpl* r, const Fetched& f) {
  if (r->min_separation_ns <= 0 || f.sample == nullptr || f.info.sample_state != NOT_READ_SAMPLE_STATE) return true;
  const int64_t t = nanoseconds(f.info.source_timestamp);
  if (t < 0) return true;
  std::lock_guard<std::mutex> lock(r->mutex);
  auto [it, fresh] = r->last_delivery.emplace(key_string(f.instance_key), t);
  if (fresh) return true;
  if (t - it->second < r->min_separation_ns && t >= it->second) return false;
  it->second = t;
  return true;
}

}  // namespace

bool to_dds_mask(SampleStateMask s, ViewStateMask v, InstanceStateMask i, uint32_t* out) {
  s &= READ_SAMPLE_STATE | NOT_READ_SAMPLE_STATE;
  v &= NEW_VIEW_STATE | NOT_NEW_VIEW_STATE;
  i &= ALIVE_INSTANCE_STATE | NOT_ALIVE_INSTANCE_STATE;
  if (s == 0 || v == 0 || i == 0) return false;
  *out = s | (v << 2) | (i << 4);
  return true;
}

bool cyclone_instance(ReaderImpl* r, const InstanceHandle_t& handle, dds_instance_handle_t* out) {
  std::lock_guard<std::mutex> lock(r->mutex);
  auto it = r->instances.find(instance_key_of(handle.value));
  if (it == r->instances.end()) return false;
  *out = it->second;
  return true;
}

ReturnCode_t fetch_into_loan(ReaderImpl* r, LoanSeq* data, InfoSeq* infos, int32_t max_samples, FetchArgs args) {
  if (r == nullptr || data == nullptr || infos == nullptr) return RETCODE_BAD_PARAMETER;
  if (max_samples < 0 && max_samples != LENGTH_UNLIMITED) return RETCODE_BAD_PARAMETER;
  if (data->owner != nullptr || infos->owner != nullptr) return RETCODE_PRECONDITION_NOT_MET;
  uint32_t limit = max_samples == LENGTH_UNLIMITED ? UINT32_MAX : static_cast<uint32_t>(max_samples);
  if (data->capacity > 0) limit = std::min<uint32_t>(limit, static_cast<uint32_t>(data->capacity));
  if (infos->capacity > 0) limit = std::min<uint32_t>(limit, static_cast<uint32_t>(infos->capacity));
  data->samples.clear();
  infos->infos.clear();
  if (limit == 0) return RETCODE_NO_DATA;

  const SampleReleaser releaser = r->source->releaser(r);
  args.into = data;
  // A batch's worth of Fetched is some kilobytes, beyond the allocator's
  // per-thread cache: kept for the thread's next take (listener threads
  // take again and again) rather than allocated and freed each time.
  thread_local std::vector<Fetched> fetched;
  fetched.reserve(std::min<uint32_t>(BATCH, limit));
  data->samples.reserve(std::min<uint32_t>(BATCH, limit));
  infos->infos.reserve(std::min<uint32_t>(BATCH, limit));
  uint64_t consumed = 0;
  ReturnCode_t rc = RETCODE_OK;
  while (data->samples.size() < limit) {
    args.max = std::min<uint32_t>(BATCH, limit - static_cast<uint32_t>(data->samples.size()));
    fetched.clear();
    const int32_t got = r->source->fetch(r, args, &fetched);
    if (got < 0) {
      rc = from_dds(got);
      break;
    }
    consumed += fetched.size();
    if (r->notes_instances) {
      // Nearly every sample is of an alive instance met before, and its
      // view state says so without a lookup (ReaderImpl::views_unnoted);
      // any other is looked up by its Cyclone handle, not by a walk of
      // the ordered map. A handle not met yet is a new instance, or one
      // that Cyclone made again after dropping it: the key then names the
      // new handle.
      // A not-alive sample taken is the instance's last word (Cyclone
      // drops an instance once it is not alive and empty): it is
      // forgotten, so that a reader facing entities that come and go
      // does not remember every one it ever met. A sample of it that
      // comes later notes it again. One hold of the lock for the batch.
      std::lock_guard<std::mutex> lock(r->mutex);
      for (const Fetched& f : fetched) {
        if (args.take && f.info.instance_state != ALIVE_INSTANCE_STATE) {
          if (r->instance_handles.erase(f.cyclone_instance) != 0) {
            auto it = r->instances.find(instance_key_of(f.instance_key));
            if (it != r->instances.end() && it->second == f.cyclone_instance) r->instances.erase(it);
          }
        } else if (f.info.view_state == NEW_VIEW_STATE || f.info.instance_state != ALIVE_INSTANCE_STATE ||
                   r->views_unnoted) {
          if (r->instance_handles.size() >= kMaxInstances) {
            r->views_unnoted = true;
          } else if (r->instance_handles.insert(f.cyclone_instance).second) {
            r->instances[instance_key_of(f.instance_key)] = f.cyclone_instance;
          }
        }
      }
    }
    for (const Fetched& f : fetched) {
      if (f.screened) continue;
      if (!passes_filter(r, f)) {
        if (f.sample != nullptr) releaser.release(releaser.arg, f.sample);
        continue;
      }
      data->samples.push_back(f.sample);
      infos->infos.push_back(f.info);
    }
    if (static_cast<uint32_t>(got) < args.max) break;
  }
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->consumed += consumed;
  }
  if (rc != RETCODE_OK && data->samples.empty()) return rc;
  if (data->samples.empty()) return RETCODE_NO_DATA;
  data->releaser = releaser;
  data->owner = r;
  infos->owner = r;
  return RETCODE_OK;
}

ReturnCode_t fetch_masked(DataReader* reader, LoanSeq* data, InfoSeq* infos, int32_t max_samples, bool take,
                          SampleStateMask s, ViewStateMask v, InstanceStateMask i, const InstanceHandle_t* handle) {
  if (reader == nullptr) return RETCODE_BAD_PARAMETER;
  FetchArgs args;
  args.take = take;
  if (!to_dds_mask(s, v, i, &args.mask)) {
    if (data != nullptr) data->samples.clear();
    if (infos != nullptr) infos->infos.clear();
    return RETCODE_NO_DATA;
  }
  ReaderImpl* r = impl(reader);
  if (handle != nullptr) {
    if (!cyclone_instance(r, *handle, &args.instance)) return RETCODE_BAD_PARAMETER;
  }
  return fetch_into_loan(r, data, infos, max_samples, args);
}

ReturnCode_t fetch_next_instance(DataReader* reader, LoanSeq* data, InfoSeq* infos, int32_t max_samples, bool take,
                                 const InstanceHandle_t* previous, uint32_t mask, dds_entity_t condition) {
  if (reader == nullptr || data == nullptr || infos == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  // The instances this reader has met, in the order of their handles.
  std::vector<std::pair<InstanceKey, dds_instance_handle_t>> known;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    const InstanceKey after = previous != nullptr ? instance_key_of(previous->value) : InstanceKey{};
    for (auto it = r->instances.upper_bound(after); it != r->instances.end(); ++it) known.push_back(*it);
  }
  for (const auto& [key, iid] : known) {
    FetchArgs args;
    args.take = take;
    args.mask = mask;
    args.instance = iid;
    args.condition = condition;
    const ReturnCode_t rc = fetch_into_loan(r, data, infos, max_samples, args);
    if (rc != RETCODE_NO_DATA && rc != RETCODE_BAD_PARAMETER && rc != RETCODE_PRECONDITION_NOT_MET) return rc;
    if (rc == RETCODE_PRECONDITION_NOT_MET && data->owner != nullptr) return rc;
  }
  return RETCODE_NO_DATA;
}

ReturnCode_t return_loan_of(DataReader* reader, LoanSeq* data, InfoSeq* infos) {
  if (reader == nullptr || data == nullptr || infos == nullptr) return RETCODE_BAD_PARAMETER;
  if (data->owner == nullptr && infos->owner == nullptr) {
    data->samples.clear();
    infos->infos.clear();
    return RETCODE_OK;
  }
  if (data->owner != reader || infos->owner != reader) return RETCODE_PRECONDITION_NOT_MET;
  data->release_all();
  infos->infos.clear();
  infos->owner = nullptr;
  return RETCODE_OK;
}

ReturnCode_t fetch_next_sample(DataReader* reader, void* data, SampleInfo* info, bool take) {
  if (reader == nullptr || data == nullptr || info == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  if (!r->source->fetch_into(r, take, data, info)) return RETCODE_NO_DATA;
  std::lock_guard<std::mutex> lock(r->mutex);
  ++r->consumed;
  // The instance of a sample taken this way is not noted.
  r->views_unnoted = true;
  return RETCODE_OK;
}

void note_view_unnoted(ReaderImpl* r) {
  std::lock_guard<std::mutex> lock(r->mutex);
  r->views_unnoted = true;
}

}  // namespace DDS::dcps
