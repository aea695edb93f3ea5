/*
 * Plugs our type supports into Cyclone as a sertype and serdata of our own: Cyclone carries
 * serialized octets, while encoding, decoding and key hashing go through the codec functions.
 * Received payloads and written samples become a Serdata, and finish gives it the key hash that
 * instance equality rests on. Cyclone calls the s_ and t_ functions through two operation tables,
 * whose addresses also tell our objects from foreign ones before a cast. A thread-local switch
 * reports the serialized size of the next sample encoded on the thread.
 */
#include "middleware/dcps/sertype.h"

#include <dds/ddsi/q_radmin.h>
#include <dds/ddsrt/mh3.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "middleware/dcps/codec_bridge.h"
#include "middleware/log_limit.h"
#include "middleware/logger.h"

namespace DDS::dcps {

namespace {

// Samples beyond this are refused on intake, whatever the transport allows.
constexpr size_t MAX_PAYLOAD = 64u << 20;

// The casts below need c to stay the first member. The shared pointer keeps the type support alive
// as long as Cyclone holds the sertype.
struct Sertype {
  ddsi_sertype c;
  std::shared_ptr<TypeSupportHandle> type;
};

extern const ddsi_sertype_ops SERTYPE_OPS;

// Per thread, so that writers on different threads do not see each other's sizes.
thread_local bool size_capture_armed = false;
thread_local uint32_t size_captured = 0;
extern const ddsi_serdata_ops SERDATA_OPS;

const Sertype* sertype_cast(const ddsi_sertype* t) { return reinterpret_cast<const Sertype*>(t); }
Serdata* serdata_cast(ddsi_serdata* d) { return reinterpret_cast<Serdata*>(d); }
const Serdata* serdata_cast(const ddsi_serdata* d) { return reinterpret_cast<const Serdata*>(d); }
TypeSupport* ts_of(const ddsi_sertype* t) { return sertype_cast(t)->type->support(); }

// A serdata with room for size octets (padded to 4, zero filled), in one
// block with its payload: one allocation per received sample.
Serdata* new_serdata(const ddsi_sertype* type, ddsi_serdata_kind kind, size_t size) {
  // The limit of 64 MiB also guarantees that size fits the 32-bit field set below.
  if (size > MAX_PAYLOAD) return nullptr;
  // Rounds the header up so that the payload starts at a fully aligned address: with an alignment
  // of 16, a header of 100 octets would take 112.
  constexpr size_t head = (sizeof(Serdata) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  // 5 octets become 8, and 0 becomes 4, so data points at real memory even when there is no
  // payload.
  const size_t padded = size == 0 ? 4 : (size + 3) & ~size_t{3};
  void* block = std::malloc(head + padded);
  if (block == nullptr) return nullptr;
  // Clearing has to come before ddsi_serdata_init, whose fields it would otherwise wipe.
  auto* d = static_cast<Serdata*>(std::memset(block, 0, sizeof(Serdata)));
  d->data = static_cast<uint8_t*>(block) + head;
  std::memset(d->data, 0, padded);
  ddsi_serdata_init(&d->c, type, kind);
  d->size = static_cast<uint32_t>(size);
  // A default taken from the kind alone; s_from_sample and s_to_untyped replace it where a KEY
  // serdata holds a whole sample.
  d->key_only = kind == SDK_KEY;
  return d;
}

// Header and payload are one block, so one free releases both.
void delete_serdata(Serdata* d) { std::free(d); }

// Must run after keyhash is set. For a type without a key keyhash stays zero, so all its samples
// fall into one instance.
void set_hash(Serdata* d) {
  d->c.hash = ddsrt_mh3(d->keyhash, sizeof d->keyhash, d->c.type->serdata_basehash);
}

// A peer that sends nothing but undecodable keys must not fill the log with
// one line each.
LogLimit key_drop_log(10, 10);

void log_undecodable_key(const TypeSupportHandle& type, uint32_t size) {
  uint64_t suppressed = 0;
  if (!key_drop_log.admit(&suppressed)) return;
  Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
                "Dropped a sample of %u octets whose key does not decode as %s (%llu more dropped without a "
                "message before it)",
                static_cast<unsigned>(size), type.type_name.c_str(), static_cast<unsigned long long>(suppressed));
}

// Computes the key hash; drops the serdata when the payload does not decode.
ddsi_serdata* finish(Serdata* d) {
  const TypeSupportHandle& type = *sertype_cast(d->c.type)->type;
  // Too short for the 4-octet encapsulation header. From here on finish owns d: it either returns
  // it or frees it.
  if (d->size < 4) {
    delete_serdata(d);
    return nullptr;
  }
  // The payload of a keyless type is not decoded here, so a malformed one shows up when a reader
  // decodes it.
  if (type.keyed && !codec::key_hash(type.support(), d->data, d->size, d->key_only, d->keyhash)) {
    log_undecodable_key(type, d->size);
    delete_serdata(d);
    return nullptr;
  }
  set_hash(d);
  return &d->c;
}

// ---- serdata operations ----

bool s_eqkey(const ddsi_serdata* a, const ddsi_serdata* b) {
  // The type is not compared, just the 16 octets that finish or s_from_keyhash stored.
  return std::memcmp(serdata_cast(a)->keyhash, serdata_cast(b)->keyhash, 16) == 0;
}

uint32_t s_get_size(const ddsi_serdata* d) { return serdata_cast(d)->size; }

ddsi_serdata* s_from_ser(const ddsi_sertype* type, ddsi_serdata_kind kind, const nn_rdata* fragchain, size_t size) {
  Serdata* d = new_serdata(type, kind, size);
  if (d == nullptr) return nullptr;
  uint32_t off = 0;
  while (fragchain != nullptr) {
    // Fragments may overlap, and off marks how far the payload is filled. After 0-1000, a fragment
    // 800-1500 adds its last 500 octets, read from 200 into it. The chain has to be ordered and
    // without gaps, or the source pointer would fall before the fragment.
    if (fragchain->maxp1 > off) {
      const unsigned char* payload = NN_RMSG_PAYLOADOFF(fragchain->rmsg, NN_RDATA_PAYLOAD_OFF(fragchain));
      const uint32_t end = fragchain->maxp1 > size ? static_cast<uint32_t>(size) : fragchain->maxp1;
      // off can pass size when a fragment runs beyond it; the test keeps the unsigned difference
      // from wrapping.
      if (end > off) std::memcpy(d->data + off, payload + off - fragchain->min, end - off);
      off = fragchain->maxp1;
    }
    fragchain = fragchain->nextfrag;
  }
  return finish(d);
}

ddsi_serdata* s_from_ser_iov(const ddsi_sertype* type, ddsi_serdata_kind kind, ddsrt_msg_iovlen_t niov,
                             const ddsrt_iovec_t* iov, size_t size) {
  Serdata* d = new_serdata(type, kind, size);
  if (d == nullptr) return nullptr;
  size_t off = 0;
  // Stops once size octets are filled; octets the vectors do not supply stay zero.
  for (ddsrt_msg_iovlen_t i = 0; i < niov && off < size; ++i) {
    size_t n = iov[i].iov_len;
    if (n > size - off) n = size - off;
    std::memcpy(d->data + off, iov[i].iov_base, n);
    off += n;
  }
  return finish(d);
}

// A dispose or unregister that names its instance by key hash only: there is
// no payload to decode, the key hash is all we know.
ddsi_serdata* s_from_keyhash(const ddsi_sertype* type, const ddsi_keyhash* keyhash) {
  // Does not go through finish, which refuses payloads under 4 octets. decode_into fails on such a
  // serdata for the same reason.
  Serdata* d = new_serdata(type, SDK_KEY, 0);
  if (d == nullptr) return nullptr;
  std::memcpy(d->keyhash, keyhash->value, 16);
  set_hash(d);
  return &d->c;
}

ddsi_serdata* s_from_sample(const ddsi_sertype* type, ddsi_serdata_kind kind, const void* sample) {
  std::vector<uint8_t> bytes;
  // A keyless type has no key to encode, so even kind KEY carries the whole sample; key_only is
  // corrected to match below.
  const bool ok = kind == SDK_KEY && sertype_cast(type)->type->keyed
                      ? codec::encode_key(ts_of(type), sample, &bytes)
                      : codec::encode(ts_of(type), sample, -1, &bytes);
  if (!ok) return nullptr;
  Serdata* d = new_serdata(type, kind, bytes.size());
  if (d == nullptr) return nullptr;
  d->key_only = kind == SDK_KEY && sertype_cast(type)->type->keyed;
  std::memcpy(d->data, bytes.data(), bytes.size());
  // Disarms itself, so the first sample encoded after begin_size_capture is the one measured.
  if (size_capture_armed) {
    size_capture_armed = false;
    size_captured = d->size;
  }
  return finish(d);
}

void s_to_ser(const ddsi_serdata* d, size_t off, size_t sz, void* buf) {
  // The range is not checked here: off + sz must stay within the padded payload.
  std::memcpy(buf, serdata_cast(d)->data + off, sz);
}

ddsi_serdata* s_to_ser_ref(const ddsi_serdata* d, size_t off, size_t sz, ddsrt_iovec_t* ref) {
  // Points into the payload without copying. The reference returned keeps the block alive until
  // s_to_ser_unref gives it back.
  ref->iov_base = serdata_cast(d)->data + off;
  ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
  return ddsi_serdata_ref(d);
}

void s_to_ser_unref(ddsi_serdata* d, const ddsrt_iovec_t*) { ddsi_serdata_unref(d); }

bool decode_into(const ddsi_sertype* type, const Serdata* d, void* sample) {
  if (d->size < 4) return false;
  // Chosen by key_only and not by kind, because a KEY serdata can hold a whole sample.
  return d->key_only ? codec::decode_key(ts_of(type), d->data, d->size, sample)
                     : codec::decode(ts_of(type), d->data, d->size, sample);
}

bool s_to_sample(const ddsi_serdata* d, void* sample, void**, void*) {
  return decode_into(d->type, serdata_cast(d), sample);
}

// The serialized key of a whole sample of a keyed type; empty when the
// payload does not decode.
std::vector<uint8_t> serialized_key_of(const ddsi_sertype* type, const Serdata* s) {
  std::vector<uint8_t> key;
  TypeSupport* ts = ts_of(type);
  void* sample = TypeSupport::alloc_sample(ts);
  if (sample == nullptr) return key;
  // Cleared on failure, so that a partly written key is never taken for a whole one.
  if (!codec::decode(ts, s->data, s->size, sample) || !codec::encode_key(ts, sample, &key)) key.clear();
  TypeSupport::free_sample(ts, sample);
  return key;
}

// The instance's representative in Cyclone's key map, kind KEY, which lives
// as long as the instance: of a keyed type only the serialized key (made
// once per instance), otherwise the same bytes.
ddsi_serdata* s_to_untyped(const ddsi_serdata* src) {
  // Already a representative: another reference is enough.
  if (src->kind == SDK_KEY) return ddsi_serdata_ref(src);
  const Serdata* s = serdata_cast(src);
  std::vector<uint8_t> key;
  if (sertype_cast(src->type)->type->keyed && !s->key_only) key = serialized_key_of(src->type, s);
  // When the sample did not decode the key is empty, and the whole payload is copied instead.
  // key_only follows what was copied, so decode_into picks the right decoder.
  const bool key_alone = !key.empty();
  const uint8_t* bytes = key_alone ? key.data() : s->data;
  const size_t size = key_alone ? key.size() : s->size;
  Serdata* d = new_serdata(src->type, SDK_KEY, size);
  if (d == nullptr) return nullptr;
  std::memcpy(d->data, bytes, size);
  d->key_only = key_alone || s->key_only;
  // Copied, not computed again, so the representative compares equal to the samples of its
  // instance.
  std::memcpy(d->keyhash, s->keyhash, 16);
  d->c.hash = s->c.hash;
  return &d->c;
}

bool s_untyped_to_sample(const ddsi_sertype* type, const ddsi_serdata* d, void* sample, void**, void*) {
  return decode_into(type, serdata_cast(d), sample);
}

void s_free(ddsi_serdata* d) { delete_serdata(serdata_cast(d)); }

size_t s_print(const ddsi_sertype* type, const ddsi_serdata* d, char* buf, size_t size) {
  const int n = std::snprintf(buf, size, "%s: %u octets", type != nullptr ? type->type_name : "?",
                              static_cast<unsigned>(serdata_cast(d)->size));
  // This is the length of the full text, which exceeds what was written when buf is too small.
  return n < 0 ? 0 : static_cast<size_t>(n);
}

void s_get_keyhash(const ddsi_serdata* d, ddsi_keyhash* buf, bool) {
  // The unnamed flag is ignored; the stored hash is handed out as it is.
  std::memcpy(buf->value, serdata_cast(d)->keyhash, 16);
}

// ---- sertype operations ----

void t_free(ddsi_sertype* t) {
  auto* st = reinterpret_cast<Sertype*>(t);
  // Releases what Cyclone's init set up in c, and so comes before the delete that frees c itself.
  ddsi_sertype_fini(&st->c);
  delete st;
}

// Cyclone's own sample path (dds_read/dds_take into arrays of samples) is
// not used: our readers take serdata and decode through the type support.
// These keep that path memory-safe should anything call it; contents of
// such samples are not released.
void t_zero_samples(const ddsi_sertype* type, void* samples, size_t count) {
  std::memset(samples, 0, count * TypeSupport::get_sample_size(ts_of(type)));
}
void t_realloc_samples(void** ptrs, const ddsi_sertype* type, void* old, size_t oldcount, size_t count) {
  const size_t size = TypeSupport::get_sample_size(ts_of(type));
  // Asks for at least one octet, since realloc to size 0 may free the block and return null. On
  // failure the old block and ptrs are left as they were.
  auto* block = static_cast<char*>(std::realloc(old, count * size == 0 ? 1 : count * size));
  if (block == nullptr) return;
  if (count > oldcount) std::memset(block + oldcount * size, 0, (count - oldcount) * size);
  // All pointers are set anew because realloc may have moved the block.
  for (size_t i = 0; i < count; ++i) ptrs[i] = block + i * size;
}
void t_free_samples(const ddsi_sertype*, void** ptrs, size_t count, dds_free_op_t op) {
  // t_realloc_samples puts all samples in one block, so its first pointer frees them all.
  if ((op & DDS_FREE_ALL_BIT) != 0 && count > 0) std::free(ptrs[0]);
}

// Two sertypes are equal when they share the same type support handle, not when their names match.
// t_hash uses the same pointer, so equal types hash alike.
bool t_equal(const ddsi_sertype* a, const ddsi_sertype* b) { return sertype_cast(a)->type == sertype_cast(b)->type; }

uint32_t t_hash(const ddsi_sertype* t) {
  const void* p = sertype_cast(t)->type.get();
  return ddsrt_mh3(&p, sizeof p, 0);
}

// Filled by position: entries must keep the order of Cyclone's struct, with null for each
// operation not offered.
const ddsi_sertype_ops SERTYPE_OPS = {
    ddsi_sertype_v0, nullptr, t_free, t_zero_samples, t_realloc_samples, t_free_samples, t_equal, t_hash,
    nullptr,  // type_id: no type information, endpoints match by type name
    nullptr,  // type_map
    nullptr,  // type_info
    nullptr,  // derive_sertype
    nullptr,  // get_serialized_size
    nullptr,  // serialize_into
};

const ddsi_serdata_ops SERDATA_OPS = {
    s_eqkey, s_get_size, s_from_ser, s_from_ser_iov, s_from_keyhash, s_from_sample, s_to_ser, s_to_ser_ref,
    s_to_ser_unref, s_to_sample, s_to_untyped, s_untyped_to_sample, s_free, s_print, s_get_keyhash,
#ifdef DDS_HAS_SHM
    nullptr,  // get_sample_size: no shared-memory transport for our types
    nullptr,  // from_iox_buffer
#endif
};

}  // namespace

ddsi_sertype* make_sertype(const std::shared_ptr<TypeSupportHandle>& type) {
  auto* st = new (std::nothrow) Sertype;
  if (st == nullptr) return nullptr;
  // Clears c alone; type is already a constructed shared_ptr and must not be overwritten.
  std::memset(&st->c, 0, sizeof st->c);
  st->type = type;
  ddsi_sertype_init_flags(&st->c, type->type_name.c_str(), &SERTYPE_OPS, &SERDATA_OPS,
                          type->keyed ? 0u : DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
  // Set after the init call so that this value stands: endpoints may use either encoding.
  st->c.allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1 | DDS_DATA_REPRESENTATION_FLAG_XCDR2;
  return &st->c;
}

// Null for a sertype that is not ours, such as those of Cyclone's built-in topics. The pointer is
// borrowed and valid while the sertype lives.
const TypeSupportHandle* handle_of(const ddsi_sertype* sertype) {
  if (sertype == nullptr || sertype->ops != &SERTYPE_OPS) return nullptr;
  return sertype_cast(sertype)->type.get();
}

// The check by table address matters because a cast of a foreign serdata would read fields it does
// not have.
const Serdata* serdata_of(const ddsi_serdata* d) {
  if (d == nullptr || d->ops != &SERDATA_OPS) return nullptr;
  return serdata_cast(d);
}

// Call this, write on the same thread, then call end_size_capture.
void begin_size_capture() {
  size_capture_armed = true;
  size_captured = 0;
}

// Returns 0 when no sample was encoded since begin_size_capture, and disarms so that a later write
// is not measured by accident.
uint32_t end_size_capture() {
  size_capture_armed = false;
  return size_captured;
}

}  // namespace DDS::dcps
