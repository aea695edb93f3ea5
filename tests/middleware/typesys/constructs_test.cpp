// Every construct of constructs.idl against the serializer idlc generates:
// a sample that idlc's code fills is written by Cyclone, decoded by our
// codec into the values it holds (checked through dump_sample), written
// again by our codec into the same octets, and Cyclone reads our octets
// back into the same sample. XCDR1 and XCDR2, both byte orders, where
// Cyclone writes them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/typesys/codec.h"
#include "tests/middleware/monitoring/idlc_types.h"
#include "tests/middleware/typesys/construct_cases.h"
#include "tests/middleware/typesys/cyclone_stream.h"
#include "tests/middleware/typesys/typesys_test_util.h"

namespace {

using cyclone_stream::Bytes;
using cyclone_stream::hex;
using typesys_test::DynamicSupport;
using typesys_test::make_sample;

using construct_cases::Case;
using construct_cases::Encoding;

std::string render(DDS::TypeSupport* ts, const void* sample) {
  std::vector<char> buf(1 << 16);
  int32_t n = DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(ts), sample, buf.data(), buf.size(), 2);
  return n < 0 ? std::string("<dump failed>") : std::string(buf.data(), static_cast<size_t>(n));
}

class Construct : public ::testing::TestWithParam<Case> {};

TEST_P(Construct, RoundTripsByteEqualWithIdlc) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.why);
  // The metastring converted from idlc's TypeObject, as the monitor gets it.
  const std::string converted = idlc_types::convert(*c.desc);
  if (!c.metastring.empty()) {
    EXPECT_EQ(converted, c.metastring);
  }
  DynamicSupport type(converted);
  ASSERT_NE(type.get(), nullptr);
  void* theirs = dds_alloc(c.desc->m_size);
  std::memset(theirs, 0, c.desc->m_size);
  c.fill(theirs);
  for (const Encoding& e : c.encodings) {
    SCOPED_TRACE("XCDR" + std::to_string(e.version) + (e.big_endian ? " BE" : " LE"));
    const Bytes cyclone = cyclone_stream::encode(theirs, *c.desc, e.version, e.big_endian);
    // Cyclone's octets decode into the values idlc's sample holds.
    const uint16_t id = DDS::typesys::encapsulation_id(type.get(), e.version, e.big_endian);
    Bytes payload{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0};
    payload.insert(payload.end(), cyclone.begin(), cyclone.end());
    const size_t padding = (4 - cyclone.size() % 4) % 4;
    payload[3] = static_cast<uint8_t>(padding);
    payload.resize(payload.size() + padding, 0);
    auto ours = make_sample(type.get());
    ASSERT_EQ(DDS::typesys::decode(type.get(), payload.data(), payload.size(), ours.get()), DDS::RETCODE_OK)
        << hex(cyclone);
    EXPECT_EQ(render(type.get(), ours.get()), c.dump);
    // Ours are the same octets.
    Bytes encoded;
    ASSERT_EQ(DDS::typesys::encode(type.get(), ours.get(), e.version, e.big_endian, &encoded), DDS::RETCODE_OK);
    EXPECT_EQ(encoded, payload) << "ours:    " << hex(encoded) << "\nCyclone: " << hex(payload);
    // Cyclone reads ours back into the sample it wrote.
    Bytes body(encoded.begin() + 4, encoded.end() - static_cast<std::ptrdiff_t>(encoded[3] & 3));
    Bytes reencoded;
    ASSERT_TRUE(cyclone_stream::decode_reencode(body, *c.desc, e.version, e.big_endian, &reencoded))
        << "Cyclone refuses our octets " << hex(body);
    EXPECT_EQ(reencoded, cyclone_stream::encode(theirs, *c.desc, e.version, false));
    // The key, as Cyclone computes key hashes from it.
    if (c.desc->m_nkeys > 0) {
      Bytes key;
      ASSERT_EQ(DDS::typesys::serialize_key(type.get(), ours.get(), e.version, &key), DDS::RETCODE_OK);
      EXPECT_EQ(key, cyclone_stream::key(theirs, *c.desc, e.version)) << hex(key);
    }
  }
  dds_sample_free(theirs, c.desc, DDS_FREE_ALL);
}

// Cut and damaged copies of Cyclone's octets decode or fail cleanly (the
// codec's bounds hold for every construct; ASan and the fuzzer watch the rest).
TEST_P(Construct, CutAndDamagedOctetsFailCleanly) {
  const Case& c = GetParam();
  DynamicSupport type(idlc_types::convert(*c.desc));
  ASSERT_NE(type.get(), nullptr);
  void* theirs = dds_alloc(c.desc->m_size);
  std::memset(theirs, 0, c.desc->m_size);
  c.fill(theirs);
  const Encoding e = c.encodings.back();
  const Bytes cyclone = cyclone_stream::encode(theirs, *c.desc, e.version, e.big_endian);
  dds_sample_free(theirs, c.desc, DDS_FREE_ALL);
  const uint16_t id = DDS::typesys::encapsulation_id(type.get(), e.version, e.big_endian);
  Bytes payload{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0};
  payload.insert(payload.end(), cyclone.begin(), cyclone.end());
  auto sample = make_sample(type.get());
  for (size_t cut = 0; cut < payload.size(); ++cut)
    DDS::typesys::decode(type.get(), payload.data(), cut, sample.get());
  for (size_t i = 4; i < payload.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xff}) {
      Bytes damaged = payload;
      damaged[i] ^= flip;
      if (DDS::typesys::decode(type.get(), damaged.data(), damaged.size(), sample.get()) == DDS::RETCODE_OK) {
        Bytes again;  // what decoded is a consistent sample
        EXPECT_NE(DDS::typesys::encode(type.get(), sample.get(), e.version, e.big_endian, &again), DDS::RETCODE_ERROR);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Idlc, Construct, ::testing::ValuesIn(construct_cases::cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
