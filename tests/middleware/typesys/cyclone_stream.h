// Cyclone's own serializer (the code idlc's descriptors drive), for tests
// that compare our octets with it: encode an idlc sample, decode a body the
// way a Cyclone reader does, and the key as Cyclone computes key hashes.
#pragma once
#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_cdrstream.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cyclone_stream {

using Bytes = std::vector<uint8_t>;

// The body (no encapsulation header) Cyclone writes for an idlc sample.
inline Bytes encode(const void* sample, const dds_topic_descriptor_t& desc, uint32_t version, bool big_endian) {
  Bytes out;
  if (big_endian) {
    dds_ostreamBE_t os;
    dds_ostreamBE_init(&os, 0, version);
    dds_stream_writeBE(&os, static_cast<const char*>(sample), desc.m_ops);
    out.assign(os.x.m_buffer, os.x.m_buffer + os.x.m_index);
    dds_ostreamBE_fini(&os);
  } else {
    dds_ostream_t os;
    dds_ostream_init(&os, 0, version);
    dds_stream_write(&os, static_cast<const char*>(sample), desc.m_ops);
    out.assign(os.m_buffer, os.m_buffer + os.m_index);
    dds_ostream_fini(&os);
  }
  return out;
}

// Cyclone's key serialization (what its key hashes are computed from).
inline Bytes key(const void* sample, const dds_topic_descriptor_t& desc, uint32_t version) {
  std::vector<ddsi_sertype_default_desc_key_t> keys;
  for (uint32_t i = 0; i < desc.m_nkeys; ++i) keys.push_back({desc.m_keys[i].m_offset, desc.m_keys[i].m_idx});
  ddsi_sertype_default st;
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  st.type.size = desc.m_size;
  st.type.align = desc.m_align;
  st.type.flagset = desc.m_flagset;
  st.type.keys.nkeys = desc.m_nkeys;
  st.type.keys.keys = keys.data();
  st.type.ops.nops = desc.m_nops;
  st.type.ops.ops = const_cast<uint32_t*>(desc.m_ops);
  dds_ostreamBE_t os;
  dds_ostreamBE_init(&os, 0, version);
  dds_stream_write_keyBE(&os, static_cast<const char*>(sample), &st);
  Bytes out(os.x.m_buffer, os.x.m_buffer + os.x.m_index);
  dds_ostreamBE_fini(&os);
  return out;
}

// Cyclone validates (normalizes) a body and reads it into a fresh sample,
// then writes that sample again little-endian. False when it refuses the body.
inline bool decode_reencode(const Bytes& body, const dds_topic_descriptor_t& desc, uint32_t version, bool big_endian,
                            Bytes* reencoded) {
  Bytes copy = body;
  uint32_t off = 0;
  if (!dds_stream_normalize_data(reinterpret_cast<char*>(copy.data()), &off, static_cast<uint32_t>(copy.size()),
                                 big_endian, version, desc.m_ops))
    return false;
  std::vector<uint64_t> storage((desc.m_size + 7) / 8 + 1, 0);
  dds_istream_t is;
  dds_istream_init(&is, static_cast<uint32_t>(copy.size()), copy.data(), version);
  dds_stream_read(&is, reinterpret_cast<char*>(storage.data()), desc.m_ops);
  *reencoded = encode(storage.data(), desc, version, false);
  dds_stream_free_sample(storage.data(), desc.m_ops);
  return true;
}

inline std::string hex(const Bytes& bytes) {
  std::string out;
  char two[4];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x ", b);
    out += two;
  }
  return out;
}

}  // namespace cyclone_stream
