/*
 * Adapts the type system's codec to the byte vectors and true or false results that the DCPS layer
 * works with. The encode and decode functions check the type support and sample for null, pass the
 * work to typesys and reduce its return code to a bool. Both key hash functions end in the same
 * typesys::key_hash call with the same settings, so a payload and an equal sample in memory name
 * the same instance.
 */
#include "middleware/dcps/codec_bridge.h"

#include <cstring>

#include "middleware/typesys/codec.h"
#include "middleware/typesys/type_support_impl.h"

namespace DDS::dcps::codec {

namespace {

// Instances are identified by the key hash of the XCDR2 key, whatever
// representation a writer chose, so that XCDR1 and XCDR2 writers of one
// instance meet in one instance.
constexpr uint32_t KEY_HASH_VERSION = 2;

// A sample of ts that releases itself.
struct ScratchSample {
  TypeSupport* ts;
  void* sample;
  explicit ScratchSample(TypeSupport* t) : ts(t), sample(TypeSupport::alloc_sample(t)) {}
  ~ScratchSample() {
    if (sample != nullptr) TypeSupport::free_sample(ts, sample);
  }
  // A copy would free the same sample a second time.
  ScratchSample(const ScratchSample&) = delete;
  ScratchSample& operator=(const ScratchSample&) = delete;
};

}  // namespace

bool encode(TypeSupport* ts, const void* sample, int32_t representation, std::vector<uint8_t>* out) {
  if (ts == nullptr || sample == nullptr) return false;
  const uint32_t version =
      representation < 0 ? typesys::default_xcdr_version(ts) : typesys::xcdr_version_of(representation);
  // Version 0 means that the requested representation maps to no XCDR version, so nothing is
  // encoded.
  if (version == 0) return false;
  return typesys::encode(ts, sample, version, false, out) == RETCODE_OK;
}

bool decode(TypeSupport* ts, const uint8_t* data, size_t size, void* sample) {
  if (ts == nullptr || sample == nullptr) return false;
  return typesys::decode(ts, data, size, sample) == RETCODE_OK;
}

bool encode_key(TypeSupport* ts, const void* sample, std::vector<uint8_t>* out) {
  if (ts == nullptr || sample == nullptr) return false;
  // The key is written in the type's default version, which need not be KEY_HASH_VERSION, so these
  // octets are not necessarily what the key hash is computed from.
  const uint32_t version = typesys::default_xcdr_version(ts);
  std::vector<uint8_t> key;
  if (typesys::serialize_key(ts, sample, version, &key) != RETCODE_OK) return false;
  const uint16_t id = typesys::encapsulation_id(ts, version, true);
  // Pads the key to a multiple of four; the header's last octet records the count. A 5-octet key
  // gives (4 - 1) % 4 = 3, so out holds 4 + 5 + 3 = 12 octets. The outer modulo turns 4 into 0 for
  // an 8-octet key.
  const size_t padding = (4 - key.size() % 4) % 4;
  out->clear();
  out->reserve(4 + key.size() + padding);
  out->push_back(static_cast<uint8_t>(id >> 8));
  out->push_back(static_cast<uint8_t>(id & 0xff));
  out->push_back(0);
  out->push_back(static_cast<uint8_t>(padding));
  out->insert(out->end(), key.begin(), key.end());
  out->insert(out->end(), padding, 0);
  return true;
}

bool decode_key(TypeSupport* ts, const uint8_t* data, size_t size, void* sample) {
  if (ts == nullptr || sample == nullptr) return false;
  return typesys::decode_key(ts, data, size, sample) == RETCODE_OK;
}

bool key_hash(TypeSupport* ts, const uint8_t* data, size_t size, bool key_only, uint8_t out[16]) {
  std::memset(out, 0, 16);
  if (ts == nullptr) return false;
  // A keyless type succeeds with the zeros set above, and its payload is not looked at.
  if (!TypeSupport::is_keyed(ts)) return true;
  ScratchSample scratch(ts);
  if (scratch.sample == nullptr) return false;
  const ReturnCode_t rc = key_only ? typesys::decode_key(ts, data, size, scratch.sample)
                                   : typesys::decode(ts, data, size, scratch.sample);
  if (rc != RETCODE_OK) return false;
  // Decided by the largest key the type can have, not by this key's size, so all instances of a
  // type use one form: a maximum of 16 selects no MD5, 17 selects it.
  const bool md5 = typesys::serialized_key_max_size(ts, KEY_HASH_VERSION) > 16;
  return typesys::key_hash(ts, scratch.sample, KEY_HASH_VERSION, md5, out) == RETCODE_OK;
}

// Needs no decoding, but must keep the version and MD5 test of key_hash, or a sample in memory and
// its payload would land in different instances.
bool sample_key_hash(TypeSupport* ts, const void* sample, uint8_t out[16]) {
  std::memset(out, 0, 16);
  if (ts == nullptr || sample == nullptr) return false;
  if (!TypeSupport::is_keyed(ts)) return true;
  const bool md5 = typesys::serialized_key_max_size(ts, KEY_HASH_VERSION) > 16;
  return typesys::key_hash(ts, sample, KEY_HASH_VERSION, md5, out) == RETCODE_OK;
}

std::array<uint8_t, 16> fingerprint(const TypeSupport* ts) { return typesys::type_fingerprint(ts); }

size_t plain_sample_size(const TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root != nullptr && root->plain && root->size > 0 ? root->size : 0;
}

}  // namespace DDS::dcps::codec
