// The codec API of codec.h on top of the internal encoder and decoder.
#include "middleware/typesys/codec.h"

#include <dds/ddsrt/md5.h>

#include <cstring>
#include <new>

#include "middleware/typesys/sample_ops.h"
#include "middleware/typesys/type_support_impl.h"
#include "middleware/typesys/xcdr.h"

namespace DDS {
namespace typesys {
namespace {

// Puts a return-code interface over internal coding routines that report failure by throwing. A
// coding call looks up the type's root node, checks its arguments and runs the internal routine
// inside guarded, which hands a CodecError to code_of. Encoding writes through an OutBuffer over a
// vector or a caller's array; decoding empties the sample first, and again after a failure. Key
// functions walk the key list stored in TypeSupportImpl, and key_hash builds on serialize_key.
// Per-thread vectors let repeated size and hash calls reuse their memory.
ReturnCode_t code_of(CodecFailure f) {
  switch (f) {
    case CodecFailure::BadValue: return RETCODE_BAD_PARAMETER;
    case CodecFailure::Overflow: case CodecFailure::NoMemory: return RETCODE_OUT_OF_RESOURCES;
    case CodecFailure::Unsupported: return RETCODE_UNSUPPORTED;
    default: return RETCODE_ERROR;
  }
}

// The 0 that xcdr_version_of gives for an unknown id fails here, so passing its result straight to
// encode yields RETCODE_BAD_PARAMETER.
bool valid_version(uint32_t v) { return v == 1 || v == 2; }

// Runs f, turning codec failures and allocation failures into return codes.
template <typename F>
ReturnCode_t guarded(F&& f) {
  try {
    f();
    return RETCODE_OK;
  } catch (const CodecError& e) {
    return code_of(e.failure);
  } catch (const std::bad_alloc&) {
    return RETCODE_OUT_OF_RESOURCES;
  } catch (...) {
    return RETCODE_ERROR;
  }
}

}  // namespace

uint32_t xcdr_version_of(int32_t representation_id) {
  if (representation_id == XCDR_DATA_REPRESENTATION) return 1;
  if (representation_id == XCDR2_DATA_REPRESENTATION) return 2;
  return 0;
}

uint32_t default_xcdr_version(const TypeSupport* ts) {
  return root_of(ts) ? TypeSupportImpl::from(ts)->default_version : 1;
}

uint16_t encapsulation_id(const TypeSupport* ts, uint32_t version, bool big_endian) {
  const TypeNode* root = root_of(ts);
  return root ? encapsulation_for(root, version, big_endian) : 0;
}

ReturnCode_t encode(const TypeSupport* ts, const void* sample, uint32_t version, bool big_endian,
                    std::vector<uint8_t>* out) {
  const TypeNode* root = root_of(ts);
  if (!root || !sample || !out || !valid_version(version)) return RETCODE_BAD_PARAMETER;
  OutBuffer buf;
  buf.vec = out;
  // Growing to the capacity allocates nothing and offers the encoder all the memory the vector
  // already owns: size 10 with capacity 64 gives 64 octets. data and cap must be read after this
  // step.
  out->resize(out->capacity());
  buf.data = out->data();
  buf.cap = out->size();
  size_t size = 0;
  ReturnCode_t rc = guarded([&] { size = encode_payload(root, sample, version, big_endian, &buf); });
  // The vector still has its working size here, so it is cut to the octets written. After a
  // failure it becomes empty and no partial payload is left in it.
  out->resize(rc == RETCODE_OK ? size : 0);
  return rc;
}

ReturnCode_t encode_into(const TypeSupport* ts, const void* sample, uint32_t version, bool big_endian, uint8_t* data,
                         size_t cap, size_t* written) {
  const TypeNode* root = root_of(ts);
  if (!root || !sample || !data || !written || !valid_version(version)) return RETCODE_BAD_PARAMETER;
  OutBuffer buf;
  // No vector is attached, so the payload has to fit in cap octets. *written is assigned after
  // encode_payload returns and keeps its old value when that throws.
  buf.data = data;
  buf.cap = cap;
  return guarded([&] { *written = encode_payload(root, sample, version, big_endian, &buf); });
}

ReturnCode_t encoded_size(const TypeSupport* ts, const void* sample, uint32_t version, size_t* size) {
  if (!size) return RETCODE_BAD_PARAMETER;
  thread_local std::vector<uint8_t> scratch;
  ReturnCode_t rc = encode(ts, sample, version, false, &scratch);
  *size = scratch.size();
  // One sample above 1 MiB would otherwise hold that memory for the life of the thread. Swapping
  // with an empty vector gives it back, which clear() would not.
  if (scratch.capacity() > (1u << 20)) std::vector<uint8_t>().swap(scratch);
  return rc;
}

ReturnCode_t decode(const TypeSupport* ts, const uint8_t* data, size_t len, void* sample) {
  const TypeNode* root = root_of(ts);
  if (!root || !sample || (!data && len)) return RETCODE_BAD_PARAMETER;
  // The sample must be zeroed or hold valid contents on entry, because its owned memory is
  // released here. This has to precede the memset, which would overwrite the pointers and leak
  // what they own.
  release_value(root, sample);
  std::memset(sample, 0, root->size);
  ReturnCode_t rc = guarded([&] { decode_payload(root, data, len, sample); });
  if (rc != RETCODE_OK) {
    // A failure partway may leave strings or sequences already allocated, so they are released
    // before the pointers are zeroed.
    release_value(root, sample);
    std::memset(sample, 0, root->size);
  }
  return rc;
}

ReturnCode_t decode_key(const TypeSupport* ts, const uint8_t* data, size_t len, void* sample) {
  const TypeNode* root = root_of(ts);
  if (!root || !sample || (!data && len)) return RETCODE_BAD_PARAMETER;
  release_value(root, sample);
  std::memset(sample, 0, root->size);
  ReturnCode_t rc = guarded([&] { decode_key_payload(root, TypeSupportImpl::from(ts)->keys, data, len, sample); });
  if (rc != RETCODE_OK) {
    release_value(root, sample);
    std::memset(sample, 0, root->size);
  }
  return rc;
}

ReturnCode_t serialize_key(const TypeSupport* ts, const void* sample, uint32_t version, std::vector<uint8_t>* out) {
  const TypeNode* root = root_of(ts);
  if (!root || !sample || !out || !valid_version(version)) return RETCODE_BAD_PARAMETER;
  OutBuffer buf;
  buf.vec = out;
  out->resize(out->capacity());
  buf.data = out->data();
  buf.cap = out->size();
  size_t size = 0;
  ReturnCode_t rc = guarded([&] { size = encode_key(TypeSupportImpl::from(ts)->keys, sample, version, &buf); });
  out->resize(rc == RETCODE_OK ? size : 0);
  return rc;
}

size_t serialized_key_max_size(const TypeSupport* ts, uint32_t version) {
  if (!root_of(ts) || !valid_version(version)) return 0;
  uint64_t pos = 0;
  for (const KeyField& f : TypeSupportImpl::from(ts)->keys) {
    // pos carries over from field to field because padding depends on it: an octet followed by a
    // 4-octet integer ends at 1, then at 8.
    pos = max_wire_end(f.type, pos, version);
    if (pos == UINT64_MAX) return SIZE_MAX;
  }
  return static_cast<size_t>(pos);
}

ReturnCode_t key_hash(const TypeSupport* ts, const void* sample, uint32_t version, bool force_md5, uint8_t out[16]) {
  if (!out) return RETCODE_BAD_PARAMETER;
  // Zeroing first supplies the padding: a 5-octet key leaves 11 zero octets behind it. A key of
  // exactly 16 octets is copied whole, while 17 octets go through MD5.
  std::memset(out, 0, 16);
  thread_local std::vector<uint8_t> key;
  ReturnCode_t rc = serialize_key(ts, sample, version, &key);
  if (rc != RETCODE_OK) return rc;
  if (force_md5 || key.size() > 16) {
    ddsrt_md5_state_t md5;
    ddsrt_md5_init(&md5);
    ddsrt_md5_append(&md5, key.data(), static_cast<unsigned>(key.size()));
    ddsrt_md5_finish(&md5, out);
  } else if (!key.empty()) {
    std::memcpy(out, key.data(), key.size());
  }
  return RETCODE_OK;
}

bool keys_equal(const TypeSupport* ts, const void* a, const void* b) {
  const TypeNode* root = root_of(ts);
  if (!root || !a || !b) return false;
  // Fields are compared in place without serializing; f.offset counts from the start of the outer
  // sample, even for a field of a nested record.
  for (const KeyField& f : TypeSupportImpl::from(ts)->keys)
    if (!equal_value(f.type, static_cast<const char*>(a) + f.offset, static_cast<const char*>(b) + f.offset)) return false;
  return true;
}

bool samples_equal(const TypeSupport* ts, const void* a, const void* b) {
  const TypeNode* root = root_of(ts);
  return root && a && b && equal_value(root, a, b);
}

std::array<uint8_t, 16> type_fingerprint(const TypeSupport* ts) {
  const TypeSupportImpl* impl = ts ? TypeSupportImpl::from(ts) : nullptr;
  return impl && impl->graph ? impl->graph->fingerprint() : std::array<uint8_t, 16>{};
}

std::string metastring_of(const TypeSupport* ts) {
  const TypeSupportImpl* impl = ts ? TypeSupportImpl::from(ts) : nullptr;
  std::string out;
  if (!impl || !impl->graph) return out;
  for (const TypeDef& def : impl->graph->definitions())
    for (const std::string& line : def.lines) {
      // The separator goes before a line rather than after it, so the last line is not followed by
      // one.
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
  return out;
}

}  // namespace typesys
}  // namespace DDS
