/*
 * Gives Cyclone a sertype and serdata of its own whose content is an opaque byte string. RawWriter
 * registers the type and creates the writer; dds_write then calls s_from_sample, which copies the
 * caller's bytes into a RawSerdata, and Cyclone fetches them for sending through the s_to_ser
 * functions. Instances are told apart by a 16-octet key hash taken from the payload, or left zero.
 */
#include "raw_writer.h"

#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsrt/mh3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostile {
namespace {

// What dds_write takes: the payload to send as it is.
struct RawSample {
  const uint8_t* bytes;
  uint32_t size;
};

struct RawSerdata {
  // Must stay the first member: cast turns a pointer to it into a pointer to the whole struct and
  // back.
  ddsi_serdata c;
  uint8_t keyhash[16];
  uint32_t size;
  uint8_t* bytes;
};

RawSerdata* cast(ddsi_serdata* d) { return reinterpret_cast<RawSerdata*>(d); }
const RawSerdata* cast(const ddsi_serdata* d) { return reinterpret_cast<const RawSerdata*>(d); }

RawSerdata* make(const ddsi_sertype* type, ddsi_serdata_kind kind, const uint8_t* bytes, size_t size) {
  auto* d = static_cast<RawSerdata*>(calloc(1, sizeof(RawSerdata)));
  if (d == nullptr) return nullptr;
  // Cyclone reads the payload in whole 4-octet units.
  d->bytes = static_cast<uint8_t*>(calloc(1, (size + 3) / 4 * 4 + 4));
  if (d->bytes == nullptr) {
    free(d);
    return nullptr;
  }
  if (size > 0) memcpy(d->bytes, bytes, size);
  d->size = static_cast<uint32_t>(size);
  ddsi_serdata_init(&d->c, type, kind);
  // Octets 0 to 3 are the encapsulation header, so the key needs at least 20 octets. A shorter
  // payload, or one of a keyless type, keeps the zero key hash from calloc.
  if (type->typekind_no_key == 0 && size >= 20) memcpy(d->keyhash, bytes + 4, 16);
  // Computed after the key hash is filled in, so that payloads with equal keys also get equal
  // hashes.
  d->c.hash = ddsrt_mh3(d->keyhash, sizeof d->keyhash, type->serdata_basehash);
  return d;
}

bool s_eqkey(const ddsi_serdata* a, const ddsi_serdata* b) { return memcmp(cast(a)->keyhash, cast(b)->keyhash, 16) == 0; }
uint32_t s_get_size(const ddsi_serdata* d) { return cast(d)->size; }
// The writer never receives: these exist because Cyclone requires them.
ddsi_serdata* s_from_ser(const ddsi_sertype*, ddsi_serdata_kind, const nn_rdata*, size_t) { return nullptr; }
ddsi_serdata* s_from_ser_iov(const ddsi_sertype*, ddsi_serdata_kind, ddsrt_msg_iovlen_t, const ddsrt_iovec_t*, size_t) {
  return nullptr;
}
ddsi_serdata* s_from_keyhash(const ddsi_sertype* type, const ddsi_keyhash* keyhash) {
  RawSerdata* d = make(type, SDK_KEY, nullptr, 0);
  if (d != nullptr) memcpy(d->keyhash, keyhash->value, 16);
  return d != nullptr ? &d->c : nullptr;
}
ddsi_serdata* s_from_sample(const ddsi_sertype* type, ddsi_serdata_kind kind, const void* sample) {
  const auto* raw = static_cast<const RawSample*>(sample);
  RawSerdata* d = make(type, kind, raw->bytes, raw->size);
  return d != nullptr ? &d->c : nullptr;
}
void s_to_ser(const ddsi_serdata* d, size_t off, size_t sz, void* buf) { memcpy(buf, cast(d)->bytes + off, sz); }
ddsi_serdata* s_to_ser_ref(const ddsi_serdata* d, size_t off, size_t sz, ddsrt_iovec_t* ref) {
  ref->iov_base = cast(d)->bytes + off;
  ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
  // The iovec points into the serdata's own buffer, so a reference is held until s_to_ser_unref
  // drops it; without it the bytes could be freed while being sent.
  return ddsi_serdata_ref(d);
}
void s_to_ser_unref(ddsi_serdata* d, const ddsrt_iovec_t*) { ddsi_serdata_unref(d); }
bool s_to_sample(const ddsi_serdata*, void*, void**, void*) { return false; }
ddsi_serdata* s_to_untyped(const ddsi_serdata* d) {
  RawSerdata* u = make(d->type, SDK_KEY, cast(d)->bytes, cast(d)->size);
  if (u == nullptr) return nullptr;
  // Taken from the source, not from the payload: a serdata made from a key hash has no octets to
  // derive it from.
  memcpy(u->keyhash, cast(d)->keyhash, 16);
  u->c.hash = d->hash;
  return &u->c;
}
bool s_untyped_to_sample(const ddsi_sertype*, const ddsi_serdata*, void*, void**, void*) { return false; }
void s_free(ddsi_serdata* d) {
  free(cast(d)->bytes);
  free(d);
}
size_t s_print(const ddsi_sertype*, const ddsi_serdata* d, char* buf, size_t size) {
  const int n = snprintf(buf, size, "raw %u octets", static_cast<unsigned>(cast(d)->size));
  return n < 0 ? 0 : static_cast<size_t>(n);
}
void s_get_keyhash(const ddsi_serdata* d, ddsi_keyhash* buf, bool) { memcpy(buf->value, cast(d)->keyhash, 16); }

void t_free(ddsi_sertype* t) {
  ddsi_sertype_fini(t);
  free(t);
}
void t_zero_samples(const ddsi_sertype*, void* samples, size_t count) { memset(samples, 0, count * sizeof(RawSample)); }
void t_realloc_samples(void** ptrs, const ddsi_sertype*, void* old, size_t, size_t count) {
  // One element is requested even for count 0, because realloc with size zero may free the block
  // and return null.
  auto* block = static_cast<RawSample*>(realloc(old, (count == 0 ? 1 : count) * sizeof(RawSample)));
  for (size_t i = 0; i < count && block != nullptr; ++i) ptrs[i] = block + i;
}
void t_free_samples(const ddsi_sertype*, void** ptrs, size_t count, dds_free_op_t op) {
  // The samples lie in one block that starts at ptrs[0], so a single free releases them. Their
  // bytes pointers are borrowed and are left alone.
  if ((op & DDS_FREE_ALL_BIT) != 0 && count > 0) free(ptrs[0]);
}
// Identity, matched by t_hash hashing the pointer's value: two RawWriters have distinct types even
// under the same type name.
bool t_equal(const ddsi_sertype* a, const ddsi_sertype* b) { return a == b; }
uint32_t t_hash(const ddsi_sertype* t) { return ddsrt_mh3(&t, sizeof t, 0); }

const ddsi_sertype_ops RAW_SERTYPE_OPS = {
    ddsi_sertype_v0, nullptr, t_free, t_zero_samples, t_realloc_samples, t_free_samples, t_equal, t_hash,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// The entries are positional and must follow the order of Cyclone's struct.
const ddsi_serdata_ops RAW_SERDATA_OPS = {
    s_eqkey, s_get_size, s_from_ser, s_from_ser_iov, s_from_keyhash, s_from_sample, s_to_ser, s_to_ser_ref,
    s_to_ser_unref, s_to_sample, s_to_untyped, s_untyped_to_sample, s_free, s_print, s_get_keyhash,
#ifdef DDS_HAS_SHM
    nullptr, nullptr,
#endif
};

}  // namespace

RawWriter::RawWriter(dds_entity_t participant, const char* topic_name, const char* type_name, bool keyed) {
  auto* type = static_cast<ddsi_sertype*>(calloc(1, sizeof(ddsi_sertype)));
  if (type == nullptr) return;
  ddsi_sertype_init_flags(type, type_name, &RAW_SERTYPE_OPS, &RAW_SERDATA_OPS,
                          keyed ? 0u : DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
  // Both representations are allowed, so that the type itself does not rule out a reader that asks
  // for either.
  type->allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1 | DDS_DATA_REPRESENTATION_FLAG_XCDR2;
  // The call may replace this pointer with an already registered type, so type is kept apart for
  // the failure path. On success Cyclone takes over the reference; on failure it is still ours to
  // drop.
  ddsi_sertype* registered = type;
  topic_ = dds_create_topic_sertype(participant, topic_name, &registered, nullptr, nullptr, nullptr);
  if (topic_ < 0) {
    ddsi_sertype_unref(type);
    return;
  }
  dds_qos_t* qos = dds_create_qos();
  // The 10 seconds bound how long one dds_write blocks on a full history; write repeats after such
  // a timeout, up to 100 attempts.
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
  dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
  writer_ = dds_create_writer(participant, topic_, qos, nullptr);
  dds_delete_qos(qos);
}

bool RawWriter::write(const std::vector<uint8_t>& payload) {
  // Borrows the payload's memory, which is enough because s_from_sample copies it during
  // dds_write.
  const RawSample sample{payload.data(), static_cast<uint32_t>(payload.size())};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const dds_return_t rc = dds_write(writer_, &sample);
    if (rc == DDS_RETCODE_OK) return true;
    if (rc != DDS_RETCODE_TIMEOUT) return false;
  }
  return false;
}

}  // namespace hostile
