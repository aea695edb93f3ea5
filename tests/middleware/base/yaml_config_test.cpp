// The YAML reader: paths, node types, and which integer types a scalar can
// be read as.
#include <gtest/gtest.h>

#include "capture.h"
#include "middleware/yaml_config.h"

namespace {

using DDS::YamlConfig;

constexpr uint32_t I32 = DDS::YAML_DATATYPE_INT32, U32 = DDS::YAML_DATATYPE_UINT32,
                   U64 = DDS::YAML_DATATYPE_UINT64, STR = DDS::YAML_DATATYPE_STRING;

// The expected mask is compared for equality, so a type reported in excess fails a case just as a
// missing one does.
struct DatatypeCase {
  const char* text;
  uint32_t expected;
  const char* why;
};

// Every row includes STR, since a scalar can be read as text whatever it holds. The integer bits
// change at the limits of each type: 4294967295 still has U32, 4294967296 keeps only U64, and one
// above the uint64 maximum leaves the string alone.
const DatatypeCase kDatatypes[] = {
    {"0", I32 | U32 | U64 | STR, "zero fits everything"},
    {"42", I32 | U32 | U64 | STR, "small positive"},
    {"-1", I32 | STR, "a negative number is not unsigned"},
    {"-2147483648", I32 | STR, "int32 minimum"},
    {"-2147483649", STR, "below int32"},
    {"2147483648", U32 | U64 | STR, "above int32, fits uint32"},
    {"4294967295", U32 | U64 | STR, "uint32 maximum"},
    {"4294967296", U64 | STR, "above uint32"},
    {"18446744073709551615", U64 | STR, "uint64 maximum"},
    {"18446744073709551616", STR, "above uint64"},
    {"0x10", I32 | U32 | U64 | STR, "hexadecimal"},
    {"12abc", STR, "trailing garbage"},
    {"abc", STR, "text that is not a number is only a string"},
    {"1.5", STR, "not an integer"},
    {"\"\"", STR, "empty string"},
};

TEST(YamlConfig, DatatypesOfScalars) {
  for (const DatatypeCase& c : kDatatypes) {
    // The text goes into the document unquoted, so YAML decides how to read it. The empty string
    // row brings its own quotes, because a bare "v:" would be a null node and not a scalar.
    std::string doc = std::string("v: ") + c.text + "\n";
    YamlConfig* yaml = YamlConfig::create_from_string(doc.c_str());
    ASSERT_NE(yaml, nullptr) << c.text;
    EXPECT_EQ(YamlConfig::get_datatypes(yaml, "/v"), c.expected) << c.text << ": " << c.why;
    YamlConfig::destroy(yaml);
  }
}

TEST(YamlConfig, ReadsValuesAlongPaths) {
  YamlConfig* yaml = YamlConfig::create_from_string(
      "A:\n  b:\n    c: -7\n    big: 18446744073709551615\n  list: [x, \"y z\"]\n  empty:\n");
  ASSERT_NE(yaml, nullptr);
  EXPECT_EQ(YamlConfig::get_int32(yaml, "/A/b/c"), -7);
  // A number outside the requested type reads as 0 and is not wrapped round. The result alone does
  // not tell this from a stored 0; get_datatypes does.
  EXPECT_EQ(YamlConfig::get_uint32(yaml, "/A/b/c"), 0u);
  EXPECT_EQ(YamlConfig::get_uint64(yaml, "/A/b/big"), 18446744073709551615ull);
  EXPECT_STREQ(YamlConfig::get(yaml, "/A/list/1"), "y z");
  EXPECT_EQ(YamlConfig::type(yaml, "/A/b"), DDS::YAML_TYPE_MAP);
  EXPECT_EQ(YamlConfig::type(yaml, "/A/list"), DDS::YAML_TYPE_SEQUENCE);
  EXPECT_EQ(YamlConfig::type(yaml, "/A/b/c"), DDS::YAML_TYPE_SCALAR);
  EXPECT_EQ(YamlConfig::type(yaml, "/A/empty"), DDS::YAML_TYPE_NULL);
  EXPECT_EQ(YamlConfig::type(yaml, "/A/none"), DDS::YAML_TYPE_UNDEFINED);
  // A path that goes on below a scalar is undefined, just like a missing key, and is no error.
  EXPECT_EQ(YamlConfig::type(yaml, "/A/b/c/deeper"), DDS::YAML_TYPE_UNDEFINED);
  EXPECT_EQ(YamlConfig::get(yaml, "/A/b"), nullptr) << "a map has no text";
  EXPECT_EQ(YamlConfig::get_datatypes(yaml, "/A/b"), 0u);
  // Looking up a missing key must not add it.
  EXPECT_EQ(YamlConfig::type(yaml, "/A/none"), DDS::YAML_TYPE_UNDEFINED);
  YamlConfig::destroy(yaml);
}

TEST(YamlConfig, TextStaysValidUntilDestroy) {
  YamlConfig* yaml = YamlConfig::create_from_string("a: first\nb: second\n");
  const char* a = YamlConfig::get(yaml, "/a");
  // Repeated reads of another key must not move or overwrite the text handed out for the first.
  // The test then asks for the same pointer again, not merely for equal text.
  for (int i = 0; i < 100; ++i) YamlConfig::get(yaml, "/b");
  EXPECT_STREQ(a, "first");
  EXPECT_EQ(YamlConfig::get(yaml, "/a"), a);
  YamlConfig::destroy(yaml);
}

TEST(YamlConfig, UnreadableInputGivesNull) {
  ScratchDir dir;
  // The bracket is never closed, so the file exists but does not parse; the next file is missing
  // altogether. Both end in a null result.
  dir.write("bad.yaml", "a: [unclosed\n");
  EXPECT_EQ(YamlConfig::create(dir.file("bad.yaml").c_str()), nullptr);
  EXPECT_EQ(YamlConfig::create(dir.file("missing.yaml").c_str()), nullptr);
  EXPECT_EQ(YamlConfig::create(nullptr), nullptr);
  EXPECT_EQ(YamlConfig::get(nullptr, "/a"), nullptr);
  YamlConfig::destroy(nullptr);
}

}  // namespace
