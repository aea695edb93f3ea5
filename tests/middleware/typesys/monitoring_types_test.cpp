// The 54 monitoring records through their type supports (built from their
// metadata arrays by the generated family): random samples survive every
// encoding, clones are deep and equal, keys are what the statistics topics
// need.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/random_fill.h"
#include "types/typesupport_family.h"

namespace {

// Runs each record of the generated table through its type support and checks encoding, cloning,
// keys and text rendering. The table supplies a name and an instance getter; the tests allocate
// samples from that support, fill them at random or by hand, and free them through the same
// support. The instances are shared between tests and not released here.
struct LayoutCase {
  const char* name;
  DDS::TypeSupport* (*get_instance)();
  size_t size;
  size_t alignment;
  std::vector<std::pair<const char*, size_t>> members;
};

const std::vector<LayoutCase>& records() {
  // Built on the first call and shared by later ones, so the returned reference stays valid for
  // the whole run.
  static const std::vector<LayoutCase> cases = {
#include "types_gen/layout_cases.inc"
  };
  return cases;
}

TEST(MonitoringTypes, RandomSamplesSurviveEveryEncoding) {
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const LayoutCase& c : records()) {
    SCOPED_TRACE(c.name);
    DDS::TypeSupport* ts = c.get_instance();
    ASSERT_NE(ts, nullptr);
    EXPECT_STREQ(DDS::TypeSupport::get_type_name(ts), c.name);
    const DDS::typesys::TypeNode* root = DDS::typesys::root_of(ts);
    // One target serves all 40 decodes of a record (10 rounds, 2 versions, 2 byte orders), so
    // decode must also replace the values left by the previous one.
    void* decoded = DDS::TypeSupport::alloc_sample(ts);
    for (int round = 0; round < 10; ++round) {
      void* sample = DDS::TypeSupport::alloc_sample(ts);
      typesys_test::random_fill(root, sample, &rng);
      for (uint32_t version : {1u, 2u})
        for (bool be : {false, true}) {
          std::vector<uint8_t> bytes;
          ASSERT_EQ(DDS::typesys::encode(ts, sample, version, be, &bytes), DDS::RETCODE_OK);
          // Neither version nor byte order is passed, so decode has to learn both from the octets
          // themselves.
          ASSERT_EQ(DDS::typesys::decode(ts, bytes.data(), bytes.size(), decoded), DDS::RETCODE_OK);
          ASSERT_TRUE(DDS::typesys::samples_equal(ts, sample, decoded)) << "XCDR" << version << (be ? " BE" : " LE");
        }
      void* clone = DDS::TypeSupport::clone_sample(ts, sample);
      EXPECT_TRUE(DDS::typesys::samples_equal(ts, sample, clone));
      // Clone and sample are freed separately; a string or sequence shared between them would be
      // released twice.
      DDS::TypeSupport::free_sample(ts, clone);
      DDS::TypeSupport::free_sample(ts, sample);
    }
    DDS::TypeSupport::free_sample(ts, decoded);
  }
}

TEST(MonitoringTypes, StatisticsAreKeyedByTheEntityKey) {
  for (const LayoutCase& c : records()) {
    std::string name = c.name;
    DDS::TypeSupport* ts = c.get_instance();
    // True only when the name begins with this prefix. Other records must have no key, and the
    // loop leaves them after that check.
    bool statistics = name.find("DDSMonitoring::Simple") == 0;
    EXPECT_EQ(DDS::TypeSupport::is_keyed(ts), statistics) << name;
    if (!statistics) continue;
    EXPECT_EQ(DDS::typesys::serialized_key_max_size(ts, 2), 16u) << name;
    // The 16 key octets are the key hash as they are.
    void* sample = DDS::TypeSupport::alloc_sample(ts);
    auto* key = static_cast<uint8_t*>(sample);  // entity_key is the first member
    // Sixteen different octets, a0 to af, so a swapped or dropped one would show in the hash.
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0xa0 + i);
    uint8_t hash[16];
    ASSERT_EQ(DDS::typesys::key_hash(ts, sample, 2, false, hash), DDS::RETCODE_OK);
    EXPECT_EQ(std::memcmp(hash, key, 16), 0) << name;
    DDS::TypeSupport::free_sample(ts, sample);
  }
}

TEST(MonitoringTypes, DescriptionsUseXcdr1AndRenderTheirMembers) {
  DDS::TypeSupport* ts = DDSMonitoring_DataWriterDescriptionTypeSupport_get_instance();
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(DDS::typesys::default_xcdr_version(ts), 1u);
  void* sample = DDS::TypeSupport::alloc_sample(ts);
  char buf[10240];
  ASSERT_GT(DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(ts), sample, buf, sizeof buf, 4), 0);
  std::string text = buf;
  // The sample is dumped as allocated, without filling, so its strings are still null.
  EXPECT_NE(text.find("type_name: NULL\n"), std::string::npos);
  EXPECT_NE(text.find("\n    reliability:\n        kind: 0\n"), std::string::npos) << "0 is no reliability kind";
  // Zero does name a durability kind, so the enumerator is printed where reliability shows the
  // bare number.
  EXPECT_NE(text.find("\n    durability:\n        kind: VOLATILE_DURABILITY_QOS\n"), std::string::npos);
  DDS::TypeSupport::free_sample(ts, sample);
}

}  // namespace
