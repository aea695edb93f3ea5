// Rendering samples as text (what data capture shows).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "tests/middleware/typesys/all_kinds.h"

namespace {

using typesys_test::DynamicSupport;

// The exact text expected from dump_sample at an indent width of 2, shared by the full rendering
// test and the truncation test. Sequences of plain values stay on one line, while structs and
// nested sequences get an indexed line per element. Octets print as bare hex, a null string prints
// NULL where an empty one prints "", and an enumeration value with no enumerator falls back to its
// number, as 77 does in colors.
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
  // The sample is allocated from the dynamic type but filled through a cast to the C++ struct, so
  // the offsets of the two must agree member by member.
  DumpSample() : type_(typesys_test::all_kinds_meta()), sample_(typesys_test::make_sample(type_.get())) {
    typesys_test::fill_all_kinds(static_cast<typesys_test::AllKinds*>(sample_.get()));
  }
  const DDS::TypeMeta* meta() const { return DDS::TypeSupport::get_type_meta(type_.get()); }

  // Keep type_ declared before sample_: the sample is allocated from it during construction, and
  // its deleter still needs the type support when members are destroyed in reverse order.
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
  // Size 1 has room only for the terminator, full.size() + 1 is the first size that holds the
  // whole text, and the last pass leaves one octet spare.
  for (size_t size = 1; size <= full.size() + 2; ++size) {
    std::vector<char> buf(size + 16, '#');
    int32_t n = DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf.data(), size, 2);
    // The result counts the characters stored, not the length needed as snprintf would report.
    // With size 5 the buffer holds "i8: " and the call returns 4.
    size_t expect = std::min(size - 1, full.size());
    ASSERT_EQ(n, static_cast<int32_t>(expect)) << "size " << size;
    EXPECT_EQ(std::string(buf.data()), full.substr(0, expect)) << "size " << size;
    // The 16 octets beyond the stated size were preset to '#', so an overrun into them shows up as
    // a changed mark.
    for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "wrote past " << size;
  }
}

TEST_F(DumpSample, IndentationWidthAndBadArguments) {
  char buf[4096];
  ASSERT_GT(DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf, sizeof buf, 4), 0);
  // The leading newline ties the match to the top-level member, and the four spaces show the
  // requested width replacing the golden text's two.
  EXPECT_NE(std::string(buf).find("\ninner:\n    a: -3\n"), std::string::npos);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(nullptr, sample_.get(), buf, sizeof buf, 4), -1);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), nullptr, buf, sizeof buf, 4), -1);
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), sample_.get(), nullptr, 10, 4), -1);
  // A zero size leaves no room even for the terminator, so it is an error and not an empty result.
  EXPECT_EQ(DDS::TypeMeta::dump_sample(meta(), sample_.get(), buf, 0, 4), -1);
}

TEST(DumpSampleText, EscapesControlCharactersAndKeepsOtherOctets) {
  DynamicSupport type("!a{(type=D::S,member=2)\n'(name=s)\nc(name=c)");
  // This struct stands in for the sample memory, so its members must keep the order and types the
  // metastring declares.
  struct S {
    char* s;
    char c;
  } s{typesys_test::dup("a\tb\\c\x01\x7f\xc3\xa9"), '\''};
  char buf[256];
  DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(type.get()), &s, buf, sizeof buf, 4);
  // Tab and backslash get short escapes, 0x01 and 0x7f become \x escapes, and the two octets of
  // the UTF-8 character pass through unchanged. The single quote is escaped because it is the
  // delimiter of a character value.
  EXPECT_STREQ(buf, "s: \"a\\tb\\\\c\\x01\\x7f\xc3\xa9\"\nc: '\\''\n");
  std::free(s.s);
}

// The caller writes every text of a JSON rendering (zomlet-ls --echo
// escapes it as its listing does). This one marks each text it is given,
// so the test sees which octets reached it: <t:...> with the length.
void marked_text(const char* text, size_t length, std::string* out) {
  *out += "\"<" + std::to_string(length) + ":";
  for (size_t i = 0; i < length; ++i) {
    // Going through unsigned char keeps octets from 0x80 up positive, so they fail the printable
    // test as intended and print as two hex digits. The percent sign is itself escaped, which
    // keeps the marks unambiguous.
    const auto c = static_cast<unsigned char>(text[i]);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%%%02x", c);
    *out += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%' ? std::string(1, text[i]) : std::string(hex);
  }
  *out += ">\"";
}

// The same sample as one JSON line: every member kind, every text (member
// and enumerator names, strings, characters) through the caller's writer
// with its length, reals NaN as null.
TEST_F(DumpSample, RendersEveryMemberKindAsJson) {
  std::string json;
  ASSERT_TRUE(DDS::TypeMeta::dump_sample_json(meta(), sample_.get(), marked_text, &json));
  // rfind with position 0 can match only at the start, so this is a prefix check. The octet that
  // the text form shows as fe is the number 254 here.
  EXPECT_EQ(json.rfind("{\"<2:i8>\":-5,\"<2:u8>\":254,\"<4:flag>\":true,\"<2:ch>\":\"<1:q>\",\"<3:i16>\":-1234,", 0), 0u)
      << json;
  EXPECT_NE(json.find("\"<3:f32>\":1.5,\"<3:f64>\":-2.25,\"<5:color>\":\"<4:BLUE>\",\"<5:count>\":42,"
                      "\"<4:text>\":\"<14:hello %22world%22%0a>\""),
            std::string::npos)
      << json;
  // The null label reaches the writer as a text of length 0, so unlike the text form, JSON does
  // not tell null from empty.
  EXPECT_NE(json.find("\"<6:inners>\":[{\"<1:a>\":1,\"<1:b>\":0.5,\"<5:label>\":\"<5:first>\"},"
                      "{\"<1:a>\":2,\"<1:b>\":1e+300,\"<5:label>\":\"<0:>\"}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"<7:doubles>\":[]}"), std::string::npos) << json;
  EXPECT_FALSE(DDS::TypeMeta::dump_sample_json(nullptr, sample_.get(), marked_text, &json));
  EXPECT_FALSE(DDS::TypeMeta::dump_sample_json(meta(), nullptr, marked_text, &json));
  EXPECT_FALSE(DDS::TypeMeta::dump_sample_json(meta(), sample_.get(), nullptr, &json));
}

// Octets reach the writer as they are, a NUL character too (its length
// says so); no real is written as an invalid JSON number.
TEST(DumpSampleJson, HandsTheWriterEveryOctetAndLeavesNoInvalidNumber) {
  DynamicSupport type("!a{(type=D::S,member=3)\n'(name=s)\nd(name=d)\nc(name=c)");
  struct S {
    char* s;
    double d;
    char c;
  } s{typesys_test::dup("a\tb\\c\"\x01\x7f\xc3\xa9\xff\xed\xa0\x80"), std::nan(""), '\0'};
  std::string json;
  ASSERT_TRUE(DDS::TypeMeta::dump_sample_json(DDS::TypeSupport::get_type_meta(type.get()), &s, marked_text, &json));
  EXPECT_EQ(json, "{\"<1:s>\":\"<14:a%09b%5cc%22%01%7f%c3%a9%ff%ed%a0%80>\",\"<1:d>\":null,\"<1:c>\":\"<1:%00>\"}");
  std::free(s.s);
}

}  // namespace
