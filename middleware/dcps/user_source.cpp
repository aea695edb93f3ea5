// Samples of readers on topics of our type supports: Cyclone hands over our
// serdata (raw CDR and key hash), the type support decodes it.
#include <cstdlib>
#include <cstring>

#include "middleware/dcps/codec_bridge.h"
#include "middleware/log_limit.h"
#include "middleware/logger.h"
#include "middleware/dcps/keys.h"
#include "middleware/dcps/sample_source.h"
#include "middleware/dcps/sertype.h"

namespace DDS::dcps {

namespace {

// Sizes the two stack arrays in fetch, so one call hands over at most 64 samples: with max 200 the
// caller gets up to 64 and has to call again for the rest.
constexpr uint32_t BATCH = 64;

// Samples our codec refuses are dropped; a peer that sends nothing else must
// not fill the log with one line each.
LogLimit drop_log(10, 10);

void log_dropped(const ReaderImpl* reader, const Serdata* d) {
  uint64_t suppressed = 0;
  if (!drop_log.admit(&suppressed)) return;
  Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
                "DataReader %s: dropped a sample of %u octets that does not decode as %s (%llu more dropped "
                "without a message before it)",
                reader->name.c_str(), d != nullptr ? static_cast<unsigned>(d->size) : 0u,
                reader->type != nullptr ? reader->type->type_name.c_str() : "?",
                static_cast<unsigned long long>(suppressed));
}

// arg is the type support that releaser stored, so it has to outlive each sample released this
// way.
void release_sample(const void* arg, void* sample) {
  TypeSupport::free_sample(static_cast<TypeSupport*>(const_cast<void*>(arg)), sample);
}
// Samples that own no memory (codec::plain_sample_size): released without
// their type support, so that a sequence may keep them past it.
void release_plain_sample(const void*, void* sample) { std::free(sample); }

// A condition replaces the reader as the entity to read from and brings its own states, so the
// mask passed beside it is 0 and a.mask is ignored.
dds_return_t cyclone_fetch(const FetchArgs& a, dds_entity_t reader, ddsi_serdata** buf, uint32_t n,
                           dds_sample_info_t* si) {
  const dds_entity_t from = a.condition != 0 ? a.condition : reader;
  const uint32_t mask = a.condition != 0 ? 0 : a.mask;
  if (a.instance != 0) {
    return a.take ? dds_takecdr_instance(from, buf, n, si, a.instance, mask)
                  : dds_readcdr_instance(from, buf, n, si, a.instance, mask);
  }
  return a.take ? dds_takecdr(from, buf, n, si, mask) : dds_readcdr(from, buf, n, si, mask);
}

// The reader's screen as set now.
struct Screen {
  DataReader::SampleScreen screen = nullptr;
  void* context = nullptr;

  // Copies function and context under one lock, so the two match. The screen itself runs after the
  // lock is released, so the context must stay valid until the fetch ends.
  explicit Screen(ReaderImpl* reader) {
    std::lock_guard<std::mutex> lock(reader->mutex);
    screen = reader->screen;
    context = reader->screen_context;
  }
  // False for a sample with data that the screen drops before decoding.
  bool passes(const dds_sample_info_t& si, const Serdata* d) const {
    // Only whole samples of ours reach the screen function; entries without valid data, foreign
    // serdata and bare keys pass unseen.
    return screen == nullptr || !si.valid_data || d == nullptr || d->key_only || screen(d->data, d->size, context);
  }
};

struct UserSource final : SampleSource {
  // Returns the number of entries appended to out, or a negative Cyclone code. Screened samples
  // count, refused ones do not: 10 fetched with 2 screened and 3 refused gives 7.
  int32_t fetch(ReaderImpl* reader, const FetchArgs& args, std::vector<Fetched>* out) const override {
    TypeSupport* ts = reader->type != nullptr ? reader->type->support() : nullptr;
    if (ts == nullptr) return DDS_RETCODE_PRECONDITION_NOT_MET;
    ddsi_serdata* buf[BATCH];
    dds_sample_info_t si[BATCH];
    const uint32_t n = args.max < BATCH ? args.max : BATCH;
    const Screen screen(reader);
    const size_t plain_size = codec::plain_sample_size(ts);
    const dds_return_t got = cyclone_fetch(args, reader->reader, buf, n, si);
    if (got < 0) return got;
    int32_t appended = 0;
    for (int32_t i = 0; i < got; ++i) {
      Fetched f;
      const Serdata* d = serdata_of(buf[i]);
      if (d != nullptr) std::memcpy(f.instance_key, d->keyhash, 16);
      f.cyclone_instance = si[i].instance_handle;
      fill_info(reader, si[i], &f.info);
      // Has to follow fill_info, which resets the handle to HANDLE_NIL.
      std::memcpy(f.info.instance_handle.value, f.instance_key, 16);
      bool keep = true;
      if (!screen.passes(si[i], d)) {
        // Taken (it counts as progress) but neither decoded nor delivered.
        f.screened = true;
      } else if (si[i].valid_data) {
        if (plain_size == 0) {
          f.sample = TypeSupport::alloc_sample(ts);
        } else {
          // A reused block may end in std::free below, so reuse must hand out memory from the
          // malloc family. Without one, calloc gives a zeroed block; a failed allocation makes
          // keep false.
          f.sample = args.into != nullptr ? args.into->reuse(plain_size) : nullptr;
          if (f.sample == nullptr) f.sample = std::calloc(1, plain_size);
        }
        // The tests run left to right: d is known to be ours before its size is read, and fewer
        // than 4 octets cannot hold the CDR header.
        keep = f.sample != nullptr && d != nullptr && d->size >= 4 &&
               (d->key_only ? codec::decode_key(ts, d->data, d->size, f.sample)
                            : codec::decode(ts, d->data, d->size, f.sample));
        if (!keep && f.sample != nullptr) {
          if (plain_size != 0) {
            release_plain_sample(nullptr, f.sample);
          } else {
            TypeSupport::free_sample(ts, f.sample);
          }
        }
        if (!keep) {
          log_dropped(reader, d);
          note_view_unnoted(reader);
        }
      }
      // Counts a sample the first time it is handed over: one that is read and later taken comes
      // back as already read and adds nothing. The decode tests have already ruled out a null d.
      if (keep && f.sample != nullptr && si[i].sample_state == DDS_SST_NOT_READ && reader->counted) {
        reader->received_samples.fetch_add(1, std::memory_order_relaxed);
        reader->received_bytes.fetch_add(d->size, std::memory_order_relaxed);
      }
      // Drops the reference Cyclone gave us, for refused samples too. d points to this serdata, so
      // nothing may use it afterwards.
      ddsi_serdata_unref(buf[i]);
      if (!keep) continue;  // a sample our codec refuses is dropped, never delivered half-decoded
      out->push_back(f);
      ++appended;
    }
    return appended;
  }

  // Makes the same plain_sample_size choice as fetch, so memory goes back to the allocator it came
  // from.
  SampleReleaser releaser(const ReaderImpl* reader) const override {
    TypeSupport* ts = reader->type != nullptr ? reader->type->support() : nullptr;
    const size_t plain_size = codec::plain_sample_size(ts);
    if (plain_size != 0) return SampleReleaser{release_plain_sample, nullptr, plain_size};
    return SampleReleaser{release_sample, ts, 0};
  }

  // Delivers one unread sample into the caller's memory, going on past screened and refused ones.
  // False means nothing was left or Cyclone reported an error. A true result with valid_data false
  // leaves destination untouched.
  bool fetch_into(ReaderImpl* reader, bool take, void* destination, SampleInfo* info) const override {
    TypeSupport* ts = reader->type != nullptr ? reader->type->support() : nullptr;
    if (ts == nullptr) return false;
    ddsi_serdata* buf[1];
    dds_sample_info_t si[1];
    // Reading marks a sample as read, so with this mask a skipped one does not come back and the
    // loop moves on even when take is false.
    const uint32_t mask = DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE;
    const Screen screen(reader);
    for (;;) {
      const dds_return_t got = take ? dds_takecdr(reader->reader, buf, 1, si, mask)
                                    : dds_readcdr(reader->reader, buf, 1, si, mask);
      if (got <= 0) return false;
      const Serdata* d = serdata_of(buf[0]);
      if (!screen.passes(si[0], d)) {
        ddsi_serdata_unref(buf[0]);
        continue;
      }
      fill_info(reader, si[0], info);
      if (d != nullptr) std::memcpy(info->instance_handle.value, d->keyhash, 16);
      bool ok = true;
      if (si[0].valid_data) {
        ok = d != nullptr && d->size >= 4 &&
             (d->key_only ? codec::decode_key(ts, d->data, d->size, destination)
                          : codec::decode(ts, d->data, d->size, destination));
        if (!ok) log_dropped(reader, d);
        if (ok && si[0].sample_state == DDS_SST_NOT_READ && reader->counted) {
          reader->received_samples.fetch_add(1, std::memory_order_relaxed);
          reader->received_bytes.fetch_add(d->size, std::memory_order_relaxed);
        }
      }
      ddsi_serdata_unref(buf[0]);
      if (ok) return true;
    }
  }
};

const UserSource USER_SOURCE;

}  // namespace

const SampleSource* user_sample_source() { return &USER_SOURCE; }

// Translates Cyclone's sample info to ours. Takes reader->mutex, which is not recursive, so
// callers must not hold it. The instance handle is left nil for the caller to fill from the key
// hash.
void fill_info(ReaderImpl* reader, const dds_sample_info_t& si, SampleInfo* out) {
  out->sample_state = si.sample_state == DDS_SST_READ ? READ_SAMPLE_STATE : NOT_READ_SAMPLE_STATE;
  out->view_state = si.view_state == DDS_VST_NEW ? NEW_VIEW_STATE : NOT_NEW_VIEW_STATE;
  switch (si.instance_state) {
    case DDS_IST_ALIVE: out->instance_state = ALIVE_INSTANCE_STATE; break;
    case DDS_IST_NOT_ALIVE_DISPOSED: out->instance_state = NOT_ALIVE_DISPOSED_INSTANCE_STATE; break;
    default: out->instance_state = NOT_ALIVE_NO_WRITERS_INSTANCE_STATE; break;
  }
  // Cyclone counts nanoseconds in one 64-bit value: 1500000007 becomes sec 1 and nanosec
  // 500000007. A negative time becomes the invalid time.
  if (si.source_timestamp < 0) {
    out->source_timestamp = Time_t{TIME_INVALID_SEC, TIME_INVALID_NSEC};
  } else {
    out->source_timestamp = Time_t{static_cast<int32_t>(si.source_timestamp / 1000000000),
                                   static_cast<uint32_t>(si.source_timestamp % 1000000000)};
  }
  out->instance_handle = HANDLE_NIL;
  out->publication_handle = HANDLE_NIL;
  // Cyclone's built-in readers have no matched publications to ask about.
  if (si.publication_handle != 0 && reader->topic != nullptr) {
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(reader->mutex);
      auto it = reader->publication_keys.find(si.publication_handle);
      if (it != reader->publication_keys.end()) {
        out->publication_handle = it->second;
        known = true;
      }
    }
    // No lock of ours is held across a call into Cyclone.
    dds_builtintopic_endpoint_t* ep =
        known ? nullptr : dds_get_matched_publication_data(reader->reader, si.publication_handle);
    // Null when the key was cached or Cyclone has no data for the writer; in the second case the
    // handle stays nil and nothing is cached, so a later sample asks again.
    if (ep != nullptr) {
      dds_guid_t guid;
      std::memcpy(guid.v, ep->key.v, 16);
      out->publication_handle = handle_from_key(key_from_guid(guid));
      dds_builtintopic_free_endpoint(ep);
      std::lock_guard<std::mutex> lock(reader->mutex);
      // Bounds the cache: at 4097 entries it is emptied before the new one goes in, and keys still
      // in use are looked up again.
      if (reader->publication_keys.size() > 4096) reader->publication_keys.clear();
      reader->publication_keys.emplace(si.publication_handle, out->publication_handle);
    }
  }
  out->disposed_generation_count = static_cast<int32_t>(si.disposed_generation_count);
  out->no_writers_generation_count = static_cast<int32_t>(si.no_writers_generation_count);
  out->sample_rank = static_cast<int32_t>(si.sample_rank);
  out->generation_rank = static_cast<int32_t>(si.generation_rank);
  out->absolute_generation_rank = static_cast<int32_t>(si.absolute_generation_rank);
  out->valid_data = si.valid_data;
}

}  // namespace DDS::dcps
