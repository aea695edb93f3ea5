// Rendering samples as text (what data capture shows).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "tests/middleware/typesys/all_kinds.h"

namespace {

using typesys_test::DynamicSupport;

// Renders one sample holding every member kind as indented text and as JSON, and compares both
// with fixed strings. The DumpSample fixture owns the type support and the filled sample; the text
// tests check whole output, truncation and refused arguments against kGolden, while the JSON test
// checks selected pieces. Two further tests pair a small local struct with a metastring to see how
// unusual octets are escaped. kGolden holds for an indentation of 2 and has to change together
// with the values fill_all_kinds sets.
const char* const kGolden =
    "i8: -5\n"
    "u8: fe\n"
    "flag: true\n"
    "ch: 'q'\n"
    "i16: -1234\n"
    "u16: 54321\n"
    "i32: -7\n"
    "u32: 3735928559\n"
    "i64: -1234567890123\n"
    "u64: 18364758544493064720\n"
    "f32: 1.5\n"
    "f64: -2.25\n"
    "color: BLUE\n"
    "count: 42\n"
    "text: \"hello \\\"world\\\"\\n\"\n"
    "short_text: \"12345678\"\n"
    "inners:\n"
    "  [0]:\n"
    "    a: 1\n"
    "    b: 0.5\n"
    "    label: \"first\"\n"
    "  [1]:\n"
    "    a: 2\n"
    "    b: 1e+300\n"
    "    label: NULL\n"
    "names: [\"ab\", \"\", \"12345\"]\n"
    "numbers: [1, -2, 3, 2147483647]\n"
    "inner_seq:\n"
    "  [0]:\n"
    "    a: 10\n"
    "    b: -1\n"
    "    label: \"x\"\n"
    "  [1]:\n"
    "    a: 11\n"
    "    b: 2\n"
    "    label: \"yz\"\n"
    "octets: 00 7f 80 ff\n"
    "inner:\n"
    "  a: -3\n"
    "  b: 3.25\n"
    "  label: \"key\"\n"
    "colors: [GREEN, 77]\n"
    "nested:\n"
    "  [0]: [1, 2, 3]\n"
    "  [1]: []\n"
    "  [2]: [-1]\n"
    "doubles: []\n";

class DumpSample : public ::testing::Test {
 protected:
  DumpSample() : type_(typesys_test::all_kinds_meta()), sample_(typesys_test::make_sample(type_.get())) {
    typesys_test::fill_all_kinds(static_cast<typesys_test::AllKinds*>(sample_.get()));
  }
  const DDS::TypeMeta* meta() const { return DDS::TypeSupport::get_type_meta(type_.get()); }

  // Declared before sample_ so that it is destroyed after it: the sample's deleter calls
  // free_sample with this type support.
  DynamicSupport type_;
  typesys_test::SamplePtr sample_;
};

TEST_F(DumpSample, RendersEveryMemberKind) {
  char buf[4096];
  int32_t n = DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf, sizeof buf, 2);
  EXPECT_EQ(std::string(buf), kGolden);
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(kGolden)));
}

TEST_F(DumpSample, NeverWritesPastTheBufferAndAlwaysTerminates) {
  const std::string full = kGolden;
  // Size 1 has room for the terminator alone, so 0 characters are expected; full.size() + 1 is the
  // first size that holds the whole text, and one more shows that spare room changes nothing.
  for (size_t size = 1; size <= full.size() + 2; ++size) {
    // The 16 guard octets lie beyond the size passed to the call, so a write past it changes a
    // '#'.
    std::vector<char> buf(size + 16, '#');
    int32_t n = DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf.data(), size, 2);
    size_t expect = std::min(size - 1, full.size());
    ASSERT_EQ(n, static_cast<int32_t>(expect)) << "size " << size;
    EXPECT_EQ(std::string(buf.data()), full.substr(0, expect)) << "size " << size;
    for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "wrote past " << size;
  }
}

TEST_F(DumpSample, IndentationWidthAndBadArguments) {
  char buf[4096];
  ASSERT_GT(DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf, sizeof buf, 4), 0);
  EXPECT_NE(std::string(buf).find("\ninner:\n    a: -3\n"), std::string::npos);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(nullptr, sample_.get(), buf, sizeof buf, 4), -1);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), nullptr, buf, sizeof buf, 4), -1);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), sample_.get(), nullptr, 10, 4), -1);
  // Size 0 leaves no room even for the terminator, so it is an error, not an empty result.
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf, 0, 4), -1);
}

TEST(DumpSampleText, EscapesControlCharactersAndKeepsOtherOctets) {
  DynamicSupport type("!a{(type=D::S,member=2)\n'(name=s)\nc(name=c)");
  // Members must follow the metastring in order and type, because the dump finds them through the
  // type's own layout.
  struct S {
    char* s;
    char c;
  } s{typesys_test::dup("a\tb\\c\x01\x7f\xc3\xa9"), '\''};
  char buf[256];
  DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(type.get()), &s, buf, sizeof buf, 4);
  EXPECT_STREQ(buf, "s: \"a\\tb\\\\c\\x01\\x7f\xc3\xa9\"\nc: '\\''\n");
  std::free(s.s);
}

// The same sample as one JSON line (zomlet-ls --echo): every member kind,
// strings as JSON strings, octets outside UTF-8 and control characters as
// \u00NN, reals NaN as null.
TEST_F(DumpSample, RendersEveryMemberKindAsJson) {
  std::string json;
  ASSERT_TRUE(DDS::TypeMeta::dump_sample_json(meta(), sample_.get(), &json));
  // rfind with position 0 matches only at the start, so this is a prefix test. The u8 that the
  // text form shows as fe is the number 254 here.
  EXPECT_EQ(json.rfind("{\"i8\":-5,\"u8\":254,\"flag\":true,\"ch\":\"q\",\"i16\":-1234,\"u16\":54321,\"i32\":-7,", 0), 0u)
      << json;
  EXPECT_NE(json.find("\"f32\":1.5,\"f64\":-2.25,\"color\":\"BLUE\",\"count\":42,\"text\":\"hello \\\"world\\\"\\u000a\""),
            std::string::npos)
      << json;
  // The second label is a null pointer: NULL in the text form, an empty string in JSON.
  EXPECT_NE(json.find("\"inners\":[{\"a\":1,\"b\":0.5,\"label\":\"first\"},{\"a\":2,\"b\":1e+300,\"label\":\"\"}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"doubles\":[]}"), std::string::npos) << json;
  EXPECT_FALSE(DDS::TypeMeta::dump_sample_json(nullptr, sample_.get(), &json));
  EXPECT_FALSE(DDS::TypeMeta::dump_sample_json(meta(), nullptr, &json));
}

TEST(DumpSampleJson, EscapesWhatIsNotUtf8AndLeavesNoInvalidNumber) {
  DynamicSupport type("!a{(type=D::S,member=3)\n'(name=s)\nd(name=d)\nc(name=c)");
  struct S {
    char* s;
    double d;
    // c3 a9 is a valid UTF-8 pair and stays as it is. ff can't occur in UTF-8, and ed a0 80 would
    // encode a surrogate, so each of those octets is escaped singly.
    char c;
  } s{typesys_test::dup("a\tb\\c\"\x01\x7f\xc3\xa9\xff\xed\xa0\x80"), std::nan(""), '\x80'};
  std::string json;
  ASSERT_TRUE(DDS::TypeMeta::dump_sample_json(DDS::TypeSupport::get_type_meta(type.get()), &s, &json));
  EXPECT_EQ(json, "{\"s\":\"a\\u0009b\\\\c\\\"\\u0001\\u007f\xc3\xa9\\u00ff\\u00ed\\u00a0\\u0080\",\"d\":null,"
                  "\"c\":\"\\u0080\"}");
  std::free(s.s);
}

}  // namespace
