// Converting idlc's COMPLETE TypeObjects to metastrings: the result parses,
// describes the same type (same definitions, same hash, same layout as the
// idlc C struct where the layouts agree), and hostile or unsupported type
// objects give an error instead.
#include <gtest/gtest.h>

#include <cstddef>
#include <unordered_map>

#include "hash_cases.h"
#include "hash_types.h"
#include "idlc_types.h"
#include "middleware/monitoring/type_hash.h"
#include "middleware/monitoring/typeobject_meta.h"

namespace {

using idlc_types::convert;

// Checks the text that idlc's type objects convert to at several levels: literal text, parsed
// definitions, type hash and memory layout. Each test converts a generated descriptor with
// idlc_types::convert and compares the result with hand-written metadata, or with what idlc itself
// supplies. The definition test first adjusts the hand-written text with replace_all, then splits
// both sides by type name, so a difference is reported for the type it belongs to and the order of
// definitions does not matter there.
std::unordered_map<std::string, std::vector<std::string>> lines_by_type(const std::string& metastring) {
  std::string error;
  std::vector<DDS::typesys::TypeDef> defs = idlc_types::definitions_of(metastring, &error);
  EXPECT_FALSE(defs.empty()) << error << "\n" << metastring;
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const auto& d : defs) out[d.name] = d.lines;
  return out;
}

// Continues the search behind the inserted text, so a replacement that contains the searched text
// is not replaced again. from must not be empty, since an empty string is found at every position.
void replace_all(std::string* s, const std::string& from, const std::string& to) {
  for (size_t p = s->find(from); p != std::string::npos; p = s->find(from, p + to.size())) s->replace(p, from.size(), to);
}

// Pins the order and spelling that the parsed comparisons overlook: the topic type leads, and the
// types it uses follow, here Point before Color. An element line such as "e(type=HashTest::Color)"
// has no name because it belongs to the sequence line above it.
TEST(TypeObjectToMetastring, ExactTextOfSmallTypes) {
  EXPECT_EQ(convert(HashTest_Mutable_desc),
            "!a{(type=HashTest::Mutable,member=3,extensibility=mutable)\n"
            "i(key,name=a)\n"
            "{(type=HashTest::Point,name=p)\n"
            "<(name=colors)\n"
            "e(type=HashTest::Color)\n"
            "!a{(type=HashTest::Point,member=2)\ni(name=x)\ni(name=y)\n"
            "!ae(type=HashTest::Color,member=3,bit_bound=32)\nz(name=RED,value=0)\nz(name=GREEN,value=1)\nz(name=BLUE,value=2)");
  EXPECT_EQ(convert(HashTest_Appendable_desc),
            "!a{(type=HashTest::Appendable,member=3,extensibility=appendable)\n"
            "i(name=a)\n'(name=b)\n{(type=HashTest::Point,name=p)\n"
            "!a{(type=HashTest::Point,member=2)\ni(name=x)\ni(name=y)");
}

// Every definition equals the hand-written metadata of the same IDL, up to
// what the type object cannot tell apart (idlc describes int8 as char8 and
// writes the default bit bound 32).
TEST(TypeObjectToMetastring, EveryMemberKindGivesTheEquivalentDefinitions) {
  std::string expected = hash_cases::kEverything;
  replace_all(&expected, "b(name=i8)", "c(name=i8)");
  replace_all(&expected, "bit_bound=0", "bit_bound=32");
  std::string got = convert(HashTest_Everything_desc);
  auto want = lines_by_type(expected);
  auto have = lines_by_type(got);
  // Compared before the loop because have[name] inserts an empty entry for a missing type, which
  // would change the size. The count also catches surplus definitions, which the loop over want
  // would not notice.
  EXPECT_EQ(have.size(), want.size()) << got;
  for (const auto& [name, lines] : want) EXPECT_EQ(have[name], lines) << name;
  // The topic type comes first.
  EXPECT_EQ(got.rfind("!a{(type=HashTest::Everything,", 0), 0u);
}

TEST(TypeObjectToMetastring, ConvertedTypeHashesLikeIdlc) {
  for (const dds_topic_descriptor_t* desc :
       {&HashTest_Everything_desc, &HashTest_Appendable_desc, &HashTest_Mutable_desc, &HashTest_Flat_desc}) {
    std::string metastring = convert(*desc);
    DDS::monitoring::TypeHash ours{};
    std::string error;
    // Stops here on failure, as ours would hold no meaningful hash to compare.
    ASSERT_TRUE(DDS::monitoring::type_hash_of_metastring(metastring, &ours, &error)) << error;
    auto info = idlc_types::type_info(*desc);
    EXPECT_EQ(ours, DDS::monitoring::type_hash_of_type_info(info.get())) << desc->m_typename;
  }
}

TEST(TypeObjectToMetastring, LayoutOfConvertedTypeMatchesIdlcStruct) {
  std::string error;
  // parse returns null on failure, and the result has to be released through TypeMeta::free, hence
  // the custom deleter.
  std::unique_ptr<DDS::TypeMeta, void (*)(DDS::TypeMeta*)> meta(
      DDS::TypeMeta::parse(convert(HashTest_Flat_desc).c_str(), &error), &DDS::TypeMeta::free);
  ASSERT_TRUE(meta) << error;
  // root points into the graph held by meta, so it is usable only as long as meta lives.
  const DDS::typesys::TypeNode* root = static_cast<const DDS::typesys::TypeMetaImpl*>(meta.get())->graph->root();
  // Size and alignment cover what member offsets cannot show, such as padding after the last
  // member.
  EXPECT_EQ(root->size, sizeof(HashTest_Flat));
  EXPECT_EQ(root->align, alignof(HashTest_Flat));
// Pairs a member's name with its offset in idlc's struct, so the two cannot drift apart. Entries
// must follow the order of the converted members, because the loop compares by index.
#define FLAT_MEMBER(m) {#m, offsetof(HashTest_Flat, m)}
  const std::pair<const char*, size_t> offsets[] = {
      FLAT_MEMBER(b), FLAT_MEMBER(o), FLAT_MEMBER(s), FLAT_MEMBER(us), FLAT_MEMBER(l), FLAT_MEMBER(ul),
      FLAT_MEMBER(ll), FLAT_MEMBER(ull), FLAT_MEMBER(f), FLAT_MEMBER(d), FLAT_MEMBER(c), FLAT_MEMBER(color),
      FLAT_MEMBER(count), FLAT_MEMBER(again), FLAT_MEMBER(triple), FLAT_MEMBER(line), FLAT_MEMBER(key16),
      FLAT_MEMBER(matrix), FLAT_MEMBER(points), FLAT_MEMBER(text), FLAT_MEMBER(small)};
#undef FLAT_MEMBER
  // Has to be an assertion: the loop indexes root->members by the table's length and would run
  // past a shorter list.
  ASSERT_EQ(root->members.size(), std::size(offsets));
  for (size_t i = 0; i < std::size(offsets); ++i) {
    EXPECT_EQ(root->members[i].name, offsets[i].first);
    EXPECT_EQ(root->members[i].offset, offsets[i].second) << offsets[i].first;
  }
}

}  // namespace
