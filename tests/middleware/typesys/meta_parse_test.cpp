// Metastring and metadata-array parsing: what is accepted, what is refused
// and why, including hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/all_kinds.h"
#include "tests/middleware/typesys/typesys_test_util.h"

namespace {

using typesys_test::join;

// Feeds metastrings and metadata arrays to the parser and the type builders, and checks what they
// accept, what they refuse and with which message. The table tests go through parse_error, which
// turns a parse into a string that is empty on success. The metadata tests go through make, which
// creates a support, attaches its references and then finishes it, in that order. The remaining
// tests compare fingerprints of types that share a name, and check which roots can be built and
// which supports can be deleted.
std::string parse_error(const std::string& text) {
  std::string error;
  DDS::TypeMeta* meta = DDS::TypeMeta::parse(text.c_str(), &error);
  if (meta) {
    // A successful parse hands the description to the caller, who releases it with free.
    DDS::TypeMeta::free(meta);
    return "";
  }
  // A refusal without a message gets a placeholder, since an empty result would read as
  // acceptance.
  return error.empty() ? "(no message)" : error;
}

// A record nested `depth` levels deep: T0 { T1 m; }, T1 { T2 m; } ... Tn { int32 v; }.
std::string nested_records(int depth) {
  // Depth 2 gives six lines: T0 holding T1, T1 holding T2, and T2 holding the int32. A depth of n
  // therefore makes n + 1 records.
  std::vector<std::string> lines;
  for (int i = 0; i < depth; ++i) {
    lines.push_back("!a{(type=N::T" + std::to_string(i) + ",member=1)");
    // Names a record whose definition comes later in the text, so the parser has to resolve
    // references after reading all definitions.
    lines.push_back("{(type=N::T" + std::to_string(i + 1) + ",name=m)");
  }
  lines.push_back("!a{(type=N::T" + std::to_string(depth) + ",member=1)");
  lines.push_back("i(name=v)");
  return join(lines);
}

// The reason is printed when a case fails, as the metastring alone does not show what it was meant
// to exercise.
struct GoodCase {
  const char* why;
  std::string text;
};

TEST(MetaParse, AcceptsWellFormedMetastrings) {
  // The enumeration case mixes a positive and a negative value. The array case shows how element
  // types follow their container, one per line: the array line carries the name, while the
  // sequence and string lines below it carry only their bounds and do not count as members.
  const GoodCase cases[] = {
      {"every member kind, enumeration, alias", typesys_test::all_kinds_meta()},
      {"appendable records", typesys_test::all_kinds_meta("appendable")},
      {"mutable records", typesys_test::all_kinds_meta("mutable")},
      {"trailing newline", "!a{(type=A::B,member=1)\ni(name=x)\n"},
      {"CRLF line ends", "!a{(type=A::B,member=1)\r\ni(name=x)\r\n"},
      {"unscoped name", "!a{(type=Plain,member=1)\ni(name=x)"},
      {"key flag before name", "!a{(type=A::B,member=1)\ni(key,name=x)"},
      {"enumerator values need not start at 0",
       "!a{(type=A::B,member=1)\ne(type=A::K,name=k)\n!ae(type=A::K,member=2,bit_bound=0)\nz(name=ONE,value=1)\nz(name=TWO,value=-2)"},
      {"array of sequences of strings", "!a{(type=A::B,member=1)\n[(dimension=2,name=x)\n<(maximum=3)\n'(maximum=4)"},
      {"nesting at the limit", nested_records(30)},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure.
  for (const GoodCase& c : cases) EXPECT_EQ(parse_error(c.text), "") << c.why;
}

// Matching only a part of the message leaves the parser free to add details such as names around
// it.
struct BadCase {
  const char* why;
  std::string text;
  const char* message;  // part of the expected error text
};

TEST(MetaParse, RejectsMalformedAndHostileMetastrings) {
  const std::string huge_name(600, 'x');
  // Several cases sit just past a limit: label 4294967296 is 2^32, id 268435456 is 2^28, and flag
  // value 8 needs a ninth bit where bit_bound allows positions 0 to 7. Dimension 40000000000 does
  // not fit 32 bits, whereas 4000000000 does and is refused for its size. The nested arrays have
  // modest dimensions, but 65536 * 65536 is 2^32 octets, so the product must be checked too. In
  // the implicit id case the second member, y, gets id 1, which x has already claimed.
  const BadCase cases[] = {
      {"empty", "", "empty"},
      {"no header", "i(name=x)", "header"},
      {"truncated record", "!a{(type=A::B,member=2)\ni(name=x)", "ends in the middle"},
      {"truncated line", "!a{(type=A::B,member=1)\ni(name=", "closing parenthesis"},
      {"no closing parenthesis", "!a{(type=A::B,member=1\ni(name=x)", "closing parenthesis"},
      {"text after the parenthesis", "!a{(type=A::B,member=1)x\ni(name=x)", "after closing"},
      {"blank inside a line", "!a{(type=A::B, member=1)\ni(name=x)", "invalid character"},
      {"unknown member code", "!a{(type=A::B,member=1)\nQ(name=x)", "unknown type code"},
      {"unknown header kind", "!aq(type=A::B,member=1)\ni(name=x)", "unknown header"},
      {"union without discriminator line", "!au(type=A::U,member=1)\ni(name=x,labels=1)", "unexpected attribute 'name'"},
      {"union branch without label", "!au(type=A::U,member=1)\ni()\ni(name=x)", "has no label"},
      {"union with two defaults", "!au(type=A::U,member=2)\ni()\ni(name=x,default)\ni(name=y,default)", "two default"},
      {"float discriminator", "!au(type=A::U,member=1)\nf()\ni(name=x,labels=1)", "discriminator"},
      {"string discriminator", "!au(type=A::U,member=1)\n'()\ni(name=x,labels=1)", "discriminator"},
      {"malformed labels", "!au(type=A::U,member=1)\ni()\ni(name=x,labels=1||2)", "invalid value of attribute 'labels'"},
      {"label beyond 32 bits", "!au(type=A::U,member=1)\ni()\ni(name=x,labels=4294967296)", "invalid value"},
      {"mutable union", "!au(type=A::U,member=1,extensibility=mutable)\ni()\ni(name=x,labels=1)", "mutable union"},
      {"bitmask flag beyond the bit bound", "!ak(type=A::K,member=1,bit_bound=8)\nz(name=F,value=8)", "beyond the bit bound"},
      {"bitmask of 65 bits", "!ak(type=A::K,member=1,bit_bound=65)\nz(name=F,value=0)", "bit_bound out of range"},
      {"optional key", "!a{(type=A::B,member=1)\ni(key,optional,name=x)", "cannot be optional"},
      {"member id beyond 28 bits", "!a{(type=A::B,member=1)\ni(id=268435456,name=x)", "id out of range"},
      {"two members of one id", "!a{(type=A::B,member=2,extensibility=mutable)\ni(id=3,name=x)\ni(id=3,name=y)",
       "have id 3"},
      {"implicit id taken by an explicit one", "!a{(type=A::B,member=2,extensibility=mutable)\ni(id=1,name=x)\ni(name=y)",
       "have id 1"},
      {"map member", "!a{(type=A::B,member=1)\nm(name=x)", "unsupported type kind map"},
      {"bitset member", "!a{(type=A::B,member=1)\nt(name=x)", "unsupported type kind bitset"},
      {"attributes out of order", "!a{(member=1,type=A::B)\ni(name=x)", "missing attribute 'type'"},
      {"unknown attribute", "!a{(type=A::B,member=1)\ni(name=x,colour=red)", "unexpected attribute"},
      {"missing name", "!a{(type=A::B,member=1)\ni()", "missing attribute 'name'"},
      {"bad extensibility", "!a{(type=A::B,member=1,extensibility=loose)\ni(name=x)", "extensibility"},
      {"dimension beyond 32 bits", "!a{(type=A::B,member=1)\n[(dimension=40000000000,name=x)\nB()", "invalid value"},
      {"array too large", "!a{(type=A::B,member=1)\n[(dimension=4000000000,name=x)\nB()", "too large"},
      {"nested arrays too large",
       "!a{(type=A::B,member=1)\n[(dimension=65536,name=x)\n[(dimension=65536)\nB()", "too large"},
      {"missing referenced type", "!a{(type=A::B,member=1)\n{(type=A::C,name=x)", "missing definition of type A::C"},
      {"duplicate definition", "!a{(type=A::B,member=1)\ni(name=x)\n!a{(type=A::B,member=1)\ni(name=y)", "duplicate definition"},
      {"cycle", "!a{(type=A::B,member=1)\n{(type=A::C,name=x)\n!a{(type=A::C,member=1)\n{(type=A::B,name=y)",
       "refers to itself"},
      {"kind mismatch", "!a{(type=A::B,member=1)\ne(type=A::C,name=x)\n!a{(type=A::C,member=1)\ni(name=y)", "wrong kind"},
      {"duplicate member", "!a{(type=A::B,member=2)\ni(name=x)\ni(name=x)", "duplicate member"},
      {"record without members", "!a{(type=A::B,member=0)", "no members"},
      {"alias with two members", "!aa(type=A::B,member=2)\ni()", "member=1"},
      {"empty line", "!a{(type=A::B,member=1)\n\ni(name=x)", "empty line"},
      {"name too long", "!a{(type=A::" + huge_name + ",member=1)\ni(name=x)", "invalid value"},
      {"nesting 1000 deep", nested_records(1000), "nesting deeper"},
      {"1 MB input", "!a{(type=A::B,member=1)\n'(name=" + std::string(1 << 20, 'x') + ")", "too long"},
  };
  for (const BadCase& c : cases) {
    std::string error = parse_error(c.text);
    // An empty error means the metastring was accepted; checking this first tells that failure
    // apart from a refusal for the wrong reason.
    EXPECT_NE(error, "") << c.why;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
  }
}

TEST(MetaParse, NullTextAndNullErrorAreSafe) {
  // The error argument is left out here and in the next call, so a refusal must also work with
  // nowhere to put its message.
  EXPECT_EQ(DDS::TypeMeta::parse(nullptr), nullptr);
  EXPECT_EQ(DDS::TypeMeta::parse("garbage"), nullptr);
  DDS::TypeMeta::free(nullptr);
}

// Type supports made from metadata live for the process (there is no
// operation to delete them): keep them reachable so that leak checkers do
// not report them.
DDS::TypeSupport* keep(DDS::TypeSupport* ts) {
  static auto* kept = new std::vector<DDS::TypeSupport*>();  // never destroyed: reachable at exit
  // A failed creation is passed through without being recorded, so callers can wrap the call
  // directly and test the result.
  if (ts) kept->push_back(ts);
  return ts;
}

// Metadata arrays: one definition each, referenced types attached afterwards.
class MetadataArrays : public ::testing::Test {
 protected:
  // Returns null when creation or finishing fails. The results of refer_to_type are not looked at,
  // so a bad reference shows up only when finishing.
  static DDS::TypeSupport* make(const std::vector<const char*>& lines, const std::vector<DDS::TypeSupport*>& refs) {
    const auto count = static_cast<uint32_t>(lines.size());
    // Kept before finishing, so a support that later fails to finish also stays reachable.
    DDS::TypeSupport* ts = keep(DDS::TypeSupport::create_from_metadata(lines.data(), count));
    if (!ts) return nullptr;
    // References must be attached before finish_initialization, which resolves the type names used
    // in the lines.
    for (DDS::TypeSupport* r : refs) DDS::TypeSupport::refer_to_type(ts, r);
    return DDS::TypeSupport::finish_initialization(ts) == DDS::RETCODE_OK ? ts : nullptr;
  }
};

TEST_F(MetadataArrays, BuildsTypesFromTheirReferences) {
  // An array of 16 octets, so it has size 16 and alignment 1; the duration below is two 32-bit
  // integers, 8 octets in all.
  DDS::TypeSupport* key = make({"!a{(type=DDS::EntityKey_t,member=1)", "[(dimension=16,name=value)", "B()"}, {});
  DDS::TypeSupport* duration = make({"!a{(type=DDS::Duration_t,member=2)", "i(name=sec)", "I(name=nanosec)"}, {});
  ASSERT_NE(key, nullptr);
  ASSERT_NE(duration, nullptr);
  // member=3 although four lines follow: the last one describes the strings inside names and is
  // not a member of its own.
  DDS::TypeSupport* stats = make({"!a{(type=DDSMonitoring::SimpleTopicEntityStatistics,member=3)",
                                  "{(type=DDS::EntityKey_t,key,name=entity_key)", "{(type=DDS::Duration_t,name=period)",
                                  "<(maximum=4,name=names)", "'(maximum=255)"},
                                 {key, duration});
  ASSERT_NE(stats, nullptr);
  EXPECT_STREQ(DDS::TypeSupport::get_type_name(stats), "DDSMonitoring::SimpleTopicEntityStatistics");
  EXPECT_TRUE(DDS::TypeSupport::is_keyed(stats));
  EXPECT_FALSE(DDS::TypeSupport::is_keyed(duration));
  EXPECT_FALSE(DDS::TypeSupport::is_dynamic(stats));
  ASSERT_EQ(DDS::TypeSupport::get_member_count(stats), 3u);
  EXPECT_STREQ(DDS::TypeSupport::get_member_name(stats, 1), "period");
  // entity_key fills octets 0 to 15, period 16 to 23, and names is a pointer at 24 that ends the
  // sample at 32. The pointer also sets the alignment of 8, so no padding is needed.
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(stats, 1), 16u);
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(stats, 2), 24u);
  EXPECT_EQ(DDS::TypeSupport::get_sample_size(stats), 32u);
  EXPECT_EQ(DDS::TypeSupport::get_sample_alignment(stats), 8u);
  // The type's metastring names every type it uses once, itself first.
  EXPECT_EQ(DDS::typesys::metastring_of(stats),
            join({"!a{(type=DDSMonitoring::SimpleTopicEntityStatistics,member=3)",
                  "{(type=DDS::EntityKey_t,key,name=entity_key)", "{(type=DDS::Duration_t,name=period)",
                  "<(maximum=4,name=names)", "'(maximum=255)", "!a{(type=DDS::EntityKey_t,member=1)",
                  "[(dimension=16,name=value)", "B()", "!a{(type=DDS::Duration_t,member=2)", "i(name=sec)",
                  "I(name=nanosec)"}));
  // The metastring of a metadata-built type parses back into the same structure.
  typesys_test::DynamicSupport again(DDS::typesys::metastring_of(stats));
  ASSERT_NE(again.get(), nullptr);
  // One support comes from metadata and the other from a metastring, so equal fingerprints show
  // that the way a type was built does not enter into them.
  EXPECT_EQ(DDS::typesys::type_fingerprint(again.get()), DDS::typesys::type_fingerprint(stats));
}

TEST_F(MetadataArrays, RefusesBrokenArraysAndMissingReferences) {
  // The header announces one member and both lines are complete members, so the second is left
  // over. The next array has the opposite mismatch.
  const char* extra[] = {"!a{(type=A::B,member=1)", "i(name=x)", "i(name=y)"};
  EXPECT_EQ(DDS::TypeSupport::create_from_metadata(extra, 3), nullptr) << "more lines than members";
  const char* cut[] = {"!a{(type=A::B,member=2)", "i(name=x)"};
  EXPECT_EQ(DDS::TypeSupport::create_from_metadata(cut, 2), nullptr) << "fewer lines than members";
  // The count includes the null entry, so the pointer itself has to be checked before its text is
  // read.
  const char* null_line[] = {"!a{(type=A::B,member=1)", nullptr};
  EXPECT_EQ(DDS::TypeSupport::create_from_metadata(null_line, 2), nullptr);
  EXPECT_EQ(DDS::TypeSupport::create_from_metadata(nullptr, 0), nullptr);
  // A null reference is accepted when attached and makes finishing fail.
  EXPECT_EQ(make({"!a{(type=A::B,member=1)", "{(type=A::C,name=x)"}, {nullptr}), nullptr);
  // A support that never finished gives no samples and no layout.
  const char* lines[] = {"!a{(type=A::D,member=1)", "{(type=A::Missing,name=x)"};
  // Creation succeeds with A::Missing unresolved, because references may be attached later; only
  // finishing has to find them. The name is already known from the header.
  DDS::TypeSupport* ts = keep(DDS::TypeSupport::create_from_metadata(lines, 2));
  ASSERT_NE(ts, nullptr);
  EXPECT_STREQ(DDS::TypeSupport::get_type_name(ts), "A::D");
  EXPECT_NE(DDS::TypeSupport::finish_initialization(ts), DDS::RETCODE_OK);
  // After the failed finish the support still exists, but each query that depends on a layout
  // answers with null or 0.
  EXPECT_EQ(DDS::TypeSupport::alloc_sample(ts), nullptr);
  EXPECT_EQ(DDS::TypeSupport::get_sample_size(ts), 0u);
  EXPECT_EQ(DDS::TypeSupport::get_type_meta(ts), nullptr);
}

TEST(DynamicTypes, SameNameDifferentLayoutHasDifferentFingerprint) {
  // The four types share one name and differ in a single respect: b changes the type of y, c makes
  // y a key, and same only adds a trailing newline, which must not count.
  typesys_test::DynamicSupport a("!a{(type=A::B,member=2)\ni(name=x)\ni(name=y)");
  typesys_test::DynamicSupport b("!a{(type=A::B,member=2)\ni(name=x)\nl(name=y)");
  typesys_test::DynamicSupport c("!a{(type=A::B,member=2)\ni(name=x)\ni(key,name=y)");
  typesys_test::DynamicSupport same("!a{(type=A::B,member=2)\ni(name=x)\ni(name=y)\n");
  // Stops here if a type could not be built, as the comparisons below need all four supports.
  ASSERT_TRUE(a.get() && b.get() && c.get() && same.get());
  EXPECT_STREQ(DDS::TypeSupport::get_type_name(a.get()), DDS::TypeSupport::get_type_name(b.get()));
  EXPECT_NE(DDS::typesys::type_fingerprint(a.get()), DDS::typesys::type_fingerprint(b.get()));
  EXPECT_NE(DDS::typesys::type_fingerprint(a.get()), DDS::typesys::type_fingerprint(c.get()));
  EXPECT_EQ(DDS::typesys::type_fingerprint(a.get()), DDS::typesys::type_fingerprint(same.get()));
  EXPECT_TRUE(DDS::TypeSupport::is_dynamic(a.get()));
}

TEST(DynamicTypes, BuilderRefusesNonRecordRootsAndOnlyDynamicSupportsAreDeleted) {
  // An enumeration is a valid metastring on its own, so parsing succeeds and the refusal comes
  // from the builder, which needs a record as root.
  DDS::TypeMeta* meta = DDS::TypeMeta::parse("!ae(type=A::K,member=1,bit_bound=0)\nz(name=X,value=0)");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(DDS::DynamicTypeBuilder::create_from_meta(meta), nullptr);
  // The builder does not take over the description, so it is still released here after the
  // refusal.
  DDS::TypeMeta::free(meta);
  EXPECT_EQ(DDS::DynamicTypeBuilder::create_from_meta(nullptr), nullptr);
  EXPECT_EQ(DDS::DynamicTypeSupport::create_type_support(nullptr), nullptr);
  const char* lines[] = {"!a{(type=A::B,member=1)", "i(name=x)"};
  DDS::TypeSupport* fixed = keep(DDS::TypeSupport::create_from_metadata(lines, 2));
  ASSERT_NE(fixed, nullptr);
  // The refusal must leave the support alive, since keep still holds its pointer.
  EXPECT_EQ(DDS::DynamicTypeSupport::delete_type_support(fixed), DDS::RETCODE_PRECONDITION_NOT_MET);
}

}  // namespace
