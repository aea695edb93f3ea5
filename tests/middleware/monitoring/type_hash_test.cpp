// Our type hashes against the COMPLETE type identifiers that idlc computes
// for the equivalent IDL (hash_types.idl and hash_cases.h).
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_map>

#include "hash_cases.h"
#include "hex.h"
#include "hash_types.h"
#include "idlc_types.h"
#include "middleware/monitoring/type_hash.h"
#include "middleware/monitoring/xtypes_builder.h"

namespace {

using DDS::monitoring::TypeHash;

// Computes type hashes from metastrings, from single type definitions and from type supports, and
// compares them with the identifiers idlc put into the generated descriptors. The topic tests and
// the nested type tests share one table that pairs each descriptor with its metastring, so the two
// must describe the same type down to names, member order and bounds. The later tests cover input
// that has no such hash: null pointers, other kinds of identifier and metastrings that must be
// refused with a message.
struct TopicCase {
  const char* name;
  const dds_topic_descriptor_t* desc;
  const char* metastring;
};

const TopicCase kTopics[] = {
    {"final struct with every member kind", &HashTest_Everything_desc, hash_cases::kEverything},
    {"appendable struct", &HashTest_Appendable_desc, hash_cases::kAppendable},
    {"mutable struct", &HashTest_Mutable_desc, hash_cases::kMutable},
};

TEST(TypeHash, TopicTypeEqualsIdlcCompleteIdentifier) {
  for (const TopicCase& c : kTopics) {
    auto info = idlc_types::type_info(*c.desc);
    ASSERT_TRUE(info) << c.name;
    const ddsi_typeid_t* id = ddsi_typeinfo_complete_typeid(info.get());
    ASSERT_NE(id, nullptr) << c.name;
    ASSERT_EQ(id->x._d, DDS_XTypes_EK_COMPLETE) << c.name;
    TypeHash expected = DDS::monitoring::type_hash_of_identifier(&id->x);

    TypeHash ours{};
    std::string error;
    ASSERT_TRUE(DDS::monitoring::type_hash_of_metastring(c.metastring, &ours, &error)) << c.name << ": " << error;
    // A TypeHash has 16 bytes but an equivalence hash only 14, so the last two must be zero. They
    // are checked on their own below because this comparison would also pass if both sides held
    // the same stray bytes.
    EXPECT_EQ(hex(ours.data(), 16), hex(expected.data(), 16)) << c.name;
    EXPECT_EQ(ours[14], 0);
    EXPECT_EQ(ours[15], 0);
    // The shortcut that starts from the type information must agree with going through its
    // complete identifier by hand.
    EXPECT_EQ(DDS::monitoring::type_hash_of_type_info(info.get()), expected) << c.name;
  }
}

// Every named type idlc describes (nested records, enumerations, aliases)
// gets the same hash from us, so that a mismatch points at its type.
TEST(TypeHash, EveryReferencedTypeEqualsIdlc) {
  for (const TopicCase& c : kTopics) {
    std::string error;
    std::vector<DDS::typesys::TypeDef> defs = idlc_types::definitions_of(c.metastring, &error);
    ASSERT_FALSE(defs.empty()) << error;
    std::unordered_map<std::string, const DDS::typesys::TypeDef*> by_name;
    // The map points into defs, so defs must stay unchanged and alive for as long as the builder
    // looks types up.
    for (const auto& d : defs) by_name[d.name] = &d;
    // The builder asks for a referenced type by name through this callback; null means that no
    // such definition exists.
    DDS::monitoring::CompleteTypeBuilder builder([&](const std::string& n) -> const DDS::typesys::TypeDef* {
      auto it = by_name.find(n);
      return it == by_name.end() ? nullptr : it->second;
    });

    auto map = idlc_types::type_map(*c.desc);
    ASSERT_TRUE(map) << c.name;
    const auto& pairs = map->x.identifier_object_pair_complete;
    size_t named = 0;
    for (uint32_t i = 0; i < pairs._length; ++i) {
      std::string name = idlc_types::type_name_of(pairs._buffer[i].type_object);
      // type_name_of gives an empty string for type objects other than structures, enumerations
      // and aliases, and those have no definition to look up by name.
      if (name.empty()) continue;
      ++named;
      uint8_t ours[14];
      ASSERT_TRUE(builder.hash(name, ours, &error)) << name << ": " << error;
      EXPECT_EQ(hex(ours, 14), hex(pairs._buffer[i].type_identifier._u.equivalence_hash, 14)) << c.name << ": " << name;
    }
    // The loop alone would not notice a definition that idlc's map lacks. For the mutable struct
    // the count is three: Mutable, Point and Color.
    EXPECT_EQ(named, defs.size()) << c.name;
  }
}

// Cyclone's hash of a type object (what we call) reproduces the identifiers
// in idlc's own type map: the serialization and digest are Cyclone's.
TEST(TypeHash, EquivalenceHashOfIdlcTypeObjectsIsItsIdentifier) {
  auto map = idlc_types::type_map(HashTest_Everything_desc);
  ASSERT_TRUE(map);
  const auto& pairs = map->x.identifier_object_pair_complete;
  // Guards against passing on a nearly empty map. Unlike the test above, the loop below takes type
  // objects without a name too.
  ASSERT_GT(pairs._length, 5u);
  for (uint32_t i = 0; i < pairs._length; ++i) {
    uint8_t h[14];
    DDS::monitoring::equivalence_hash(pairs._buffer[i].type_object, h);
    EXPECT_EQ(hex(h, 14), hex(pairs._buffer[i].type_identifier._u.equivalence_hash, 14));
  }
}

// A type support built from metadata arrays, as an application's type is.
TEST(TypeHash, TypeSupportFromMetadataEqualsIdlc) {
  // Here each metadata line is an array element of its own, without a newline, and the count
  // passed on creation is the number of lines, header included.
  const char* point[] = {"!a{(type=HashTest::Point,member=2)", "i(name=x)", "i(name=y)"};
  const char* line[] = {"!a{(type=HashTest::Line,member=2)", "{(type=HashTest::Point,name=from)",
                        "{(type=HashTest::Point,name=to)"};
  // Supports made from metadata live for the process (static: reachable).
  static DDS::TypeSupport* point_ts = DDS::TypeSupport::create_from_metadata(point, 3);
  static DDS::TypeSupport* line_ts = DDS::TypeSupport::create_from_metadata(line, 3);
  ASSERT_TRUE(point_ts && line_ts);
  // The order matters: Point is finished first, then Line is told which support its members from
  // and to refer to, and only then is Line finished.
  ASSERT_EQ(DDS::TypeSupport::finish_initialization(point_ts), DDS::RETCODE_OK);
  ASSERT_EQ(DDS::TypeSupport::refer_to_type(line_ts, point_ts), DDS::RETCODE_OK);
  ASSERT_EQ(DDS::TypeSupport::finish_initialization(line_ts), DDS::RETCODE_OK);

  TypeHash ours{};
  std::string error;
  ASSERT_TRUE(DDS::monitoring::type_hash_of_type_support(line_ts, &ours, &error)) << error;
  // Everything has a member of type Line, so its type map also holds idlc's identifier for Line.
  auto map = idlc_types::type_map(HashTest_Everything_desc);
  ASSERT_TRUE(map);
  const auto& pairs = map->x.identifier_object_pair_complete;
  bool found = false;
  for (uint32_t i = 0; i < pairs._length; ++i) {
    if (idlc_types::type_name_of(pairs._buffer[i].type_object) != "HashTest::Line") continue;
    found = true;
    EXPECT_EQ(hex(ours.data(), 14), hex(pairs._buffer[i].type_identifier._u.equivalence_hash, 14));
  }
  // Without this the test would pass with nothing compared if the map had no entry named
  // HashTest::Line.
  EXPECT_TRUE(found);
  EXPECT_FALSE(DDS::monitoring::type_hash_of_type_support(nullptr, &ours, &error));
}

TEST(TypeHash, UnknownIdentifiersGiveZeros) {
  const TypeHash zero{};
  EXPECT_EQ(DDS::monitoring::type_hash_of_identifier(nullptr), zero);
  EXPECT_EQ(DDS::monitoring::type_hash_of_type_info(nullptr), zero);
  DDS_XTypes_TypeIdentifier minimal;
  std::memset(&minimal, 0, sizeof(minimal));
  minimal._d = DDS_XTypes_EK_MINIMAL;
  // The hash bytes are filled in so that a zero result can only come from the identifier's kind,
  // not from copying an empty hash.
  std::memset(minimal._u.equivalence_hash, 0xab, 14);
  EXPECT_EQ(DDS::monitoring::type_hash_of_identifier(&minimal), zero);
  DDS_XTypes_TypeIdentifier plain;
  std::memset(&plain, 0, sizeof(plain));
  // A primitive type is identified by its kind alone and carries no equivalence hash.
  plain._d = DDS_XTypes_TK_INT32;
  EXPECT_EQ(DDS::monitoring::type_hash_of_identifier(&plain), zero);
}

struct BadCase {
  const char* what;
  const char* metastring;
  const char* message;  // part of the error
};

// Each of the first four cases breaks one rule: a reference needs a definition, a type may not
// contain itself even through a sequence, the letter of a reference must fit the definition ("e"
// names an enumeration, but A::P is a structure), and a name is defined once. An empty message
// leaves the wording open.
const BadCase kBad[] = {
    {"missing referenced type", "!a{(type=A::S,member=1)\n{(type=A::Missing,name=m)\n", "A::Missing"},
    {"recursive type", "!a{(type=A::S,member=1)\n<(name=m)\n{(type=A::S)\n", "refers to itself"},
    {"kind mismatch", "!a{(type=A::S,member=1)\ne(type=A::P,name=m)\n!a{(type=A::P,member=1)\ni(name=x)\n", "wrong kind"},
    {"defined twice", "!a{(type=A::S,member=1)\ni(name=x)\n!a{(type=A::S,member=1)\ni(name=x)\n", "duplicate definition"},
    {"not metadata", "hello", ""},
    {"empty", "", ""},
};

TEST(TypeHash, RejectsWhatCannotBeHashed) {
  for (const BadCase& c : kBad) {
    TypeHash h{};
    std::string error;
    EXPECT_FALSE(DDS::monitoring::type_hash_of_metastring(c.metastring, &h, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // Searching for an empty message succeeds at position 0 even in an empty error, so the last
    // two cases depend on this check to prove that a reason was given.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(TypeHash, MonitoringTypesHashAndDiffer) {
  TypeHash a{}, b{}, a2{};
  std::string error;
  ASSERT_TRUE(DDS::monitoring::type_hash_of_monitoring_type("DDSMonitoring::DataWriterDescription", &a, &error)) << error;
  ASSERT_TRUE(DDS::monitoring::type_hash_of_monitoring_type("DDSMonitoring::DataReaderDescription", &b, &error)) << error;
  ASSERT_TRUE(DDS::monitoring::type_hash_of_monitoring_type("DDSMonitoring::DataWriterDescription", &a2, &error));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, a2);
  // Two equal hashes could also both be zeros, the value that stands for an unknown type.
  EXPECT_NE(a, TypeHash{});
  EXPECT_FALSE(DDS::monitoring::type_hash_of_monitoring_type("DDS::NoSuchType", &a, &error));
}

}  // namespace
