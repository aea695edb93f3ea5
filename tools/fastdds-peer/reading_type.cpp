/*
 * Converts Reading samples to and from plain CDR and derives their instance key, for Fast DDS to
 * call once the type is registered. serialize() writes little-endian into the caller's payload,
 * while deserialize() takes the byte order from the encapsulation header. Samples made by
 * createData() must go back through deleteData(), which restores the real type behind the void
 * pointer.
 */
#include "reading_type.h"

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/Exception.h>
#include <fastrtps/utils/md5.h>

#include <cstring>

namespace fastdds_peer {

namespace {

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;
using eprosima::fastrtps::rtps::SerializedPayload_t;

// Encapsulation header, long, padding to 8, double.
constexpr uint32_t SERIALIZED_SIZE = 4 + 4 + 4 + 8;

}  // namespace

ReadingType::ReadingType() {
  setName(READING_TYPE);
  // Both fields have a fixed size, so this maximum of 20 bytes is also the exact size of a sample.
  m_typeSize = SERIALIZED_SIZE;
  m_isGetKeyDefined = true;
}

bool ReadingType::serialize(void* data, SerializedPayload_t* payload) {
  const Reading* r = static_cast<const Reading*>(data);
  FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->max_size);
  Cdr cdr(buffer, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR);
  payload->encapsulation = CDR_LE;
  try {
    cdr.serialize_encapsulation();
    cdr << r->sensor << r->value;
  } catch (const eprosima::fastcdr::exception::Exception&) {
    return false;
  }
  payload->length = static_cast<uint32_t>(cdr.getSerializedDataLength());
  return true;
}

bool ReadingType::deserialize(SerializedPayload_t* payload, void* data) {
  Reading* r = static_cast<Reading*>(data);
  // Plain CDR only (encapsulation 00 00 or 00 01): a parameter list or an
  // XCDR2 stream is another type.
  if (payload->length < 4 || payload->data[0] != 0 || payload->data[1] > 1) return false;
  // Bounded by length, not max_size, so a truncated sample throws instead of being completed from
  // bytes beyond its end.
  FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->length);
  Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
  try {
    cdr.read_encapsulation();
    cdr >> r->sensor >> r->value;
  } catch (const eprosima::fastcdr::exception::Exception&) {
    return false;
  }
  payload->encapsulation = cdr.endianness() == Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
  return true;
}

std::function<uint32_t()> ReadingType::getSerializedSizeProvider(void*) {
  return [] { return SERIALIZED_SIZE; };
}

void* ReadingType::createData() { return new Reading{}; }

void ReadingType::deleteData(void* data) { delete static_cast<Reading*>(data); }

bool ReadingType::getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle, bool force_md5) {
  const Reading* r = static_cast<const Reading*>(data);
  unsigned char key[16] = {};
  const uint32_t sensor = static_cast<uint32_t>(r->sensor);
  // Shifts of 24, 16, 8 and 0 put the high byte first on any host: sensor 258 gives 00 00 01 02.
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(sensor >> (24 - 8 * i));
  if (force_md5) {
    MD5 md5;
    md5.init();
    // Only the four key bytes are hashed; the zero padding is left out.
    md5.update(key, 4);
    md5.finalize();
    std::memcpy(handle->value, md5.digest, 16);
  } else {
    std::memcpy(handle->value, key, 16);
  }
  return true;
}

}  // namespace fastdds_peer
