#include "middleware/dcps/codec_bridge.h"

#include <cstring>

namespace DDS::dcps::codec {

bool encode(TypeSupport* ts, const void* sample, int32_t representation, std::vector<uint8_t>* out) {
  if (ts == nullptr || sample == nullptr) return false;
  SerializedPayload payload;
  const ReturnCode_t rc = representation < 0 ? TypeSupport::serialize(ts, sample, &payload)
                                             : TypeSupport::serialize_w_repr_id(ts, sample, &payload, representation);
  if (rc != RETCODE_OK) return false;
  *out = std::move(payload.bytes);
  return true;
}

bool decode(TypeSupport* ts, const uint8_t* data, size_t size, void* sample) {
  if (ts == nullptr || sample == nullptr) return false;
  SerializedPayload payload;
  payload.bytes.assign(data, data + size);
  return TypeSupport::deserialize(ts, sample, &payload) == RETCODE_OK;
}

bool encode_key(TypeSupport* ts, const void* sample, std::vector<uint8_t>* out) {
  return encode(ts, sample, -1, out);
}

bool decode_key(TypeSupport* ts, const uint8_t* data, size_t size, void* sample) {
  return decode(ts, data, size, sample);
}

bool key_hash(TypeSupport* ts, const uint8_t* data, size_t size, bool key_only, uint8_t out[16]) {
  (void)key_only;
  std::memset(out, 0, 16);
  if (ts == nullptr || !TypeSupport::is_keyed(ts)) return true;
  for (size_t i = 4; i < size; ++i) out[i % 16] = static_cast<uint8_t>(out[i % 16] * 31 + data[i]);
  return true;
}

}  // namespace DDS::dcps::codec
