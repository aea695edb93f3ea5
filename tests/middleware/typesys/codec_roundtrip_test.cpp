// Encoding and decoding samples of every member kind in each extensibility,
// XCDR version and byte order; clone, compare and free.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/all_kinds.h"

namespace {

using typesys_test::AllKinds;
using typesys_test::DynamicSupport;
using typesys_test::make_sample;

// One row of the round-trip table. ext goes into the metastrings of both records (empty means
// final), version and big_endian go to encode, and encapsulation is the id the payload must then
// begin with.
struct Config {
  const char* ext;
  uint32_t version;
  bool big_endian;
  // Compared as (bytes[0] << 8) | bytes[1] whatever the byte order of the body, so 0x0007 means
  // the octets 00 07 in a little-endian payload too.
  uint16_t encapsulation;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Config. A failing row then prints as, for example, "mutable XCDR2 BE" instead of a dump of its
// octets.
void PrintTo(const Config& c, std::ostream* os) {
  *os << (*c.ext ? c.ext : "final") << " XCDR" << c.version << (c.big_endian ? " BE" : " LE");
}

class AllKindsRoundTrip : public ::testing::TestWithParam<Config> {};

// Each row encodes a filled sample, decodes the result into a second one and compares the two,
// then re-encodes, clones and decodes again. The checks on single members rely on the values set
// by fill_all_kinds, such as the null label in inners[1] and the enumerator 77 in colors[1].
TEST_P(AllKindsRoundTrip, DecodesWhatItEncodes) {
  const Config c = GetParam();
  DynamicSupport type(typesys_test::all_kinds_meta(c.ext));
  DDS::TypeSupport* ts = type.get();
  ASSERT_NE(ts, nullptr);
  auto sample = make_sample(ts);
  auto* s = static_cast<AllKinds*>(sample.get());
  typesys_test::fill_all_kinds(s);

  std::vector<uint8_t> bytes;
  ASSERT_EQ(DDS::typesys::encode(ts, s, c.version, c.big_endian, &bytes), DDS::RETCODE_OK);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ((bytes[0] << 8) | bytes[1], c.encapsulation);
  EXPECT_EQ(bytes.size() % 4, 0u);
  // The low bits of the last options octet count the padding octets after the body. In the final
  // encoding the last member, doubles, is an empty sequence and so just a 4-octet count at an
  // aligned position, which leaves nothing to pad.
  EXPECT_EQ(bytes[3], 0u) << "a body of a multiple of 4 octets";

  auto decoded = make_sample(ts);
  ASSERT_EQ(DDS::typesys::decode(ts, bytes.data(), bytes.size(), decoded.get()), DDS::RETCODE_OK);
  // The samples are not identical in memory: inners[1].label is null in s and "" in decoded.
  // samples_equal has to treat the two as the same value for this to hold, and encode has to write
  // them alike for the octet comparison further down.
  EXPECT_TRUE(DDS::typesys::samples_equal(ts, s, decoded.get()));
  auto* d = static_cast<AllKinds*>(decoded.get());
  EXPECT_EQ(d->colors[1], 77) << "an out-of-range enumerator stays as it is";
  ASSERT_NE(d->inners[1].label, nullptr) << "a null string arrives as the empty string";
  EXPECT_STREQ(d->inners[1].label, "");
  EXPECT_STREQ(d->short_text, "12345678");

  // Re-encoding the decoded sample gives the same octets.
  std::vector<uint8_t> again;
  ASSERT_EQ(DDS::typesys::encode(ts, d, c.version, c.big_endian, &again), DDS::RETCODE_OK);
  EXPECT_EQ(again, bytes);

  // A clone is deep: changing the original does not change it.
  void* clone = DDS::TypeSupport::clone_sample(ts, s);
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(DDS::typesys::samples_equal(ts, s, clone));
  // Both edits go through pointers: "ab" becomes "Xb" in a string of its own, and a changes from
  // 11 to 99 inside a sequence buffer. A clone that had copied just the pointers would see the
  // same edits and still compare equal.
  s->names->buffer[0][0] = 'X';
  s->inner_seq->buffer[1].a = 99;
  EXPECT_FALSE(DDS::typesys::samples_equal(ts, s, clone));
  // The clone is a raw pointer with no owner, unlike the samples from make_sample, so it has to be
  // released by hand.
  DDS::TypeSupport::free_sample(ts, clone);

  // Decoding into a used sample replaces its contents (nothing leaks).
  ASSERT_EQ(DDS::typesys::decode(ts, bytes.data(), bytes.size(), decoded.get()), DDS::RETCODE_OK);
  EXPECT_TRUE(DDS::typesys::samples_equal(ts, d, decoded.get()));
}

// Odd ids are little-endian, and the even id one below is the same format in big-endian.
// Appendable records share 0x0001 with final ones in XCDR1, which has no delimiter header for
// them; in XCDR2 they get 0x0009 and 0x0008 of their own.
INSTANTIATE_TEST_SUITE_P(
    Encodings, AllKindsRoundTrip,
    ::testing::Values(Config{"", 1, false, 0x0001}, Config{"", 1, true, 0x0000}, Config{"", 2, false, 0x0007},
                      Config{"", 2, true, 0x0006}, Config{"appendable", 1, false, 0x0001},
                      Config{"appendable", 2, false, 0x0009}, Config{"appendable", 2, true, 0x0008},
                      Config{"mutable", 1, false, 0x0003}, Config{"mutable", 1, true, 0x0002},
                      Config{"mutable", 2, false, 0x000b}, Config{"mutable", 2, true, 0x000a}),
    [](const ::testing::TestParamInfo<Config>& p) {
      // Test names may hold only letters, digits and underscores and must be unique, so the empty
      // ext is spelled out: {"", 2, true} becomes final_xcdr2_be.
      std::string ext = *p.param.ext ? p.param.ext : "final";
      return ext + "_xcdr" + std::to_string(p.param.version) + (p.param.big_endian ? "_be" : "_le");
    });

// serialize picks the representation from the type's extensibility, while serialize_w_repr_id
// takes it from the caller. The checks look at bytes[1], the low octet of the encapsulation id,
// which is enough to tell these formats apart.
TEST(TypeSupportSerialize, ChoosesTheRepresentation) {
  DynamicSupport final_type(typesys_test::all_kinds_meta());
  DynamicSupport mutable_type(typesys_test::all_kinds_meta("mutable"));
  auto s = make_sample(final_type.get());
  auto m = make_sample(mutable_type.get());
  DDS::SerializedPayload out;
  ASSERT_EQ(DDS::TypeSupport::serialize(final_type.get(), s.get(), &out), DDS::RETCODE_OK);
  EXPECT_EQ(out.bytes[1], 0x01) << "final types go as XCDR1 little-endian";
  ASSERT_EQ(DDS::TypeSupport::serialize(mutable_type.get(), m.get(), &out), DDS::RETCODE_OK);
  EXPECT_EQ(out.bytes[1], 0x0b) << "mutable types go as XCDR2 parameter lists";
  ASSERT_EQ(DDS::TypeSupport::serialize_w_repr_id(final_type.get(), s.get(), &out, DDS::XCDR2_DATA_REPRESENTATION),
            DDS::RETCODE_OK);
  EXPECT_EQ(out.bytes[1], 0x07);
  auto back = make_sample(final_type.get());
  // No representation is passed here, so deserialize has to learn from the payload's own header
  // that this is XCDR2. It must run before out is filled with the payload of the mutable type
  // below.
  EXPECT_EQ(DDS::TypeSupport::deserialize(final_type.get(), back.get(), &out), DDS::RETCODE_OK);
  EXPECT_EQ(DDS::TypeSupport::serialize_w_repr_id(final_type.get(), s.get(), &out, DDS::XML_DATA_REPRESENTATION),
            DDS::RETCODE_UNSUPPORTED);
  ASSERT_EQ(DDS::TypeSupport::serialize_w_repr_id(mutable_type.get(), m.get(), &out, DDS::XCDR_DATA_REPRESENTATION),
            DDS::RETCODE_OK);
  EXPECT_EQ(out.bytes[1], 0x03) << "mutable types in XCDR1 are PL_CDR parameter lists";
  EXPECT_EQ(DDS::TypeSupport::serialize(nullptr, s.get(), &out), DDS::RETCODE_BAD_PARAMETER);
}

// The digest of a payload stands for what decoding it gives: the
// encapsulation options and zero padding up to a multiple of 4 after the
// body do not count; the encapsulation id, every body octet and the body's
// length beyond that padding do. sample_digest is that of serialize.
TEST(TypeSupportSerialize, PayloadDigestIgnoresOnlyOptionsAndPadding) {
  using Bytes = std::vector<uint8_t>;
  // Returns the 16 octets by value in an array, so that two digests can be compared and printed
  // directly by the EXPECT macros.
  auto digest = [](const Bytes& bytes) {
    std::array<uint8_t, 16> out{};
    DDS::TypeSupport::payload_digest(bytes.data(), bytes.size(), out.data());
    return out;
  };
  // A 4-octet header and a body of 5 octets. Padding to a multiple of 4 brings the body to 8, so
  // exactly three trailing zeros may be ignored.
  const Bytes body5 = {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5};
  // The second entry sets the options to 3 without any padding behind the body; the digest must
  // not change for that either.
  const std::vector<std::pair<const char*, Bytes>> same = {
      {"padded", {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 0, 0, 0}},
      {"options", {0x00, 0x01, 0x00, 0x03, 1, 2, 3, 4, 5}},
  };
  for (const auto& [what, bytes] : same) EXPECT_EQ(digest(bytes), digest(body5)) << what;
  // Each entry departs from body5 in one respect. In "beyond padding" the fourth zero makes the
  // body 9 octets long, past the 8 that padding can explain, and in "padding not zero" the final 1
  // makes the tail count as data.
  const std::vector<std::pair<const char*, Bytes>> other = {
      {"another id", {0x00, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}},
      {"another octet", {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 6}},
      {"beyond padding", {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 0, 0, 0, 0}},
      {"padding not zero", {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 0, 0, 1}},
      {"header only", {0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& [what, bytes] : other) EXPECT_NE(digest(bytes), digest(body5)) << what;

  DynamicSupport type(typesys_test::all_kinds_meta());
  auto sample = make_sample(type.get());
  DDS::SerializedPayload out;
  ASSERT_EQ(DDS::TypeSupport::serialize(type.get(), sample.get(), &out), DDS::RETCODE_OK);
  std::array<uint8_t, 16> of_sample{};
  ASSERT_EQ(DDS::TypeSupport::sample_digest(type.get(), sample.get(), of_sample.data()), DDS::RETCODE_OK);
  // digest is applied to the complete payload, header included, so this ties sample_digest to the
  // representation serialize chooses as well as to the body.
  EXPECT_EQ(of_sample, digest(out.bytes));
  EXPECT_EQ(DDS::TypeSupport::sample_digest(nullptr, sample.get(), of_sample.data()), DDS::RETCODE_BAD_PARAMETER);
}

// Allocation treats the two kinds of pointer differently: a sequence member gets an object of
// length 0, a string member stays null. Code that fills a record by hand may leave both null.
TEST(TypeSupportSamples, AllocGivesEmptySequencesAndNullSequencesAreAccepted) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  auto sample = make_sample(type.get());
  auto* s = static_cast<AllKinds*>(sample.get());
  ASSERT_NE(s->names, nullptr);
  EXPECT_EQ(s->names->length, 0u);
  EXPECT_EQ(s->text, nullptr);
  // A sample whose sequence pointers are null encodes like one with empty sequences.
  std::vector<uint8_t> with_objects, with_nulls;
  ASSERT_EQ(DDS::typesys::encode(type.get(), s, 2, false, &with_objects), DDS::RETCODE_OK);
  // Value-initialised on the stack, with every pointer null. It owns no memory and must not go to
  // free_sample; its clone, which is allocated, must.
  AllKinds bare{};
  ASSERT_EQ(DDS::typesys::encode(type.get(), &bare, 2, false, &with_nulls), DDS::RETCODE_OK);
  EXPECT_EQ(with_objects, with_nulls);
  EXPECT_TRUE(DDS::typesys::samples_equal(type.get(), s, &bare));
  void* clone = DDS::TypeSupport::clone_sample(type.get(), &bare);
  ASSERT_NE(clone, nullptr);
  DDS::TypeSupport::free_sample(type.get(), clone);
  DDS::TypeSupport::free_sample(type.get(), nullptr);
}

// The tests cast raw samples to AllKinds, which works only if the layout computed from the
// metastring equals the compiler's. Indices count members from 0 in declaration order and skip
// element lines such as "B()". Padding matters: with 8-octet pointers octets occupies offsets 144
// to 147, and inner, aligned to 8, starts at 152.
TEST(TypeSupportSamples, LayoutMatchesTheCxxRecord) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  DDS::TypeSupport* ts = type.get();
  EXPECT_EQ(DDS::TypeSupport::get_sample_size(ts), sizeof(AllKinds));
  EXPECT_EQ(DDS::TypeSupport::get_sample_alignment(ts), alignof(AllKinds));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 3), offsetof(AllKinds, ch));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 15), offsetof(AllKinds, short_text));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 16), offsetof(AllKinds, inners));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 20), offsetof(AllKinds, octets));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 21), offsetof(AllKinds, inner));
  EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, 24), offsetof(AllKinds, doubles));
}

TEST(Codec, EncodingRefusesValuesBeyondTheirBounds) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  auto sample = make_sample(type.get());
  auto* s = static_cast<AllKinds*>(sample.get());
  std::vector<uint8_t> bytes;
  // Nine characters against maximum=8. The bound does not count the terminating null, as the round
  // trip encodes "12345678" in the same member.
  s->short_text = typesys_test::dup("123456789");
  EXPECT_EQ(DDS::typesys::encode(type.get(), s, 1, false, &bytes), DDS::RETCODE_BAD_PARAMETER);
  std::free(s->short_text);
  // Back to null, a valid value, so that the next refusal can come from names alone.
  s->short_text = nullptr;
  // Five elements against maximum=4. The elements are null, which is accepted as the empty string,
  // so only the count is at fault.
  typesys_test::set_seq(&s->names, typesys_test::make_seq<char*>({nullptr, nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(DDS::typesys::encode(type.get(), s, 1, false, &bytes), DDS::RETCODE_BAD_PARAMETER);
  // The count is now within its bound and the one element is too long, six characters against
  // maximum=5. The other four entries are null, so shortening the length loses no string.
  s->names->length = 1;
  s->names->buffer[0] = typesys_test::dup("123456");
  EXPECT_EQ(DDS::typesys::encode(type.get(), s, 2, false, &bytes), DDS::RETCODE_BAD_PARAMETER) << "element bound";
  // A buffer that is too small is reported, not overrun.
  std::free(s->names->buffer[0]);
  // Cleared after the free so that neither the encoding below nor the release of the sample
  // touches the old string.
  s->names->buffer[0] = nullptr;
  ASSERT_EQ(DDS::typesys::encode(type.get(), s, 1, false, &bytes), DDS::RETCODE_OK);
  // One octet short of what encode has just produced, the smallest shortage there is; the exact
  // size below must then succeed.
  std::vector<uint8_t> small(bytes.size() - 1);
  size_t written = 0;
  EXPECT_EQ(DDS::typesys::encode_into(type.get(), s, 1, false, small.data(), small.size(), &written),
            DDS::RETCODE_OUT_OF_RESOURCES);
  std::vector<uint8_t> exact(bytes.size());
  ASSERT_EQ(DDS::typesys::encode_into(type.get(), s, 1, false, exact.data(), exact.size(), &written), DDS::RETCODE_OK);
  EXPECT_EQ(written, bytes.size());
  EXPECT_EQ(exact, bytes);
  size_t size = 0;
  // The size includes the 4-octet encapsulation header, since it equals that of the whole payload.
  // No byte order is passed because it does not affect the length.
  ASSERT_EQ(DDS::typesys::encoded_size(type.get(), s, 1, &size), DDS::RETCODE_OK);
  EXPECT_EQ(size, bytes.size());
}

TEST(Codec, AppendableRecordsToleratesFewerAndMoreMembers) {
  // A sender with one member more, and one with one member less.
  DynamicSupport ours("!a{(type=A::B,member=2,extensibility=appendable)\ni(name=x)\n'(name=s)");
  DynamicSupport longer("!a{(type=A::B,member=3,extensibility=appendable)\ni(name=x)\n'(name=s)\nL(name=extra)");
  DynamicSupport shorter("!a{(type=A::B,member=1,extensibility=appendable)\ni(name=x)");
  // These local records must match the layout of their metastrings member for member, as encode
  // and decode reach them through untyped pointers.
  struct Longer { int32_t x; char* s; uint64_t extra; } l{7, typesys_test::dup("hi"), 99};
  struct Shorter { int32_t x; } sh{8};
  struct Ours { int32_t x; char* s; };
  std::vector<uint8_t> bytes;
  // Version 2 matters: XCDR2 puts the record's length in front of an appendable record, which lets
  // the decoder step over extra and notice that the octets end before s.
  ASSERT_EQ(DDS::typesys::encode(longer.get(), &l, 2, false, &bytes), DDS::RETCODE_OK);
  auto got = make_sample(ours.get());
  ASSERT_EQ(DDS::typesys::decode(ours.get(), bytes.data(), bytes.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_EQ(static_cast<Ours*>(got.get())->x, 7);
  EXPECT_STREQ(static_cast<Ours*>(got.get())->s, "hi");
  std::free(l.s);
  ASSERT_EQ(DDS::typesys::encode(shorter.get(), &sh, 2, false, &bytes), DDS::RETCODE_OK);
  ASSERT_EQ(DDS::typesys::decode(ours.get(), bytes.data(), bytes.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_EQ(static_cast<Ours*>(got.get())->x, 8);
  // got still held "hi" from the decoding before, so a member the sender lacks has to be reset to
  // its default, not left as it was.
  EXPECT_EQ(static_cast<Ours*>(got.get())->s, nullptr);
}

TEST(Codec, MutableRecordsAcceptMembersInAnyOrderAndSkipUnknownOnes) {
  DynamicSupport type("!a{(type=A::M,member=2,extensibility=mutable)\ni(name=x)\n'(name=s)");
  struct M { int32_t x; char* s; };
  // DHEADER, then member 1 (string, LC 5), an unknown member 7 (LC 2), member 0 (LC 2).
  const std::vector<uint8_t> bytes = {0x00, 0x0b, 0x00, 0x00,  // PL_CDR2_LE
                                      24, 0, 0, 0,              // DHEADER
                                      0x01, 0, 0, 0x50, 3, 0, 0, 0, 'h', 'i', 0, 0,
                                      0x07, 0, 0, 0x20, 1, 2, 3, 4,
                                      0x00, 0, 0, 0x20};
  std::vector<uint8_t> full = bytes;
  // Supplies the value 5 for member 0, whose header ends the array above. The body grows from 24
  // to 28 octets, so the low octet of the DHEADER, at index 4, has to follow.
  full.insert(full.end(), {5, 0, 0, 0});
  full[4] = 28;
  auto got = make_sample(type.get());
  ASSERT_EQ(DDS::typesys::decode(type.get(), full.data(), full.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_EQ(static_cast<M*>(got.get())->x, 5);
  EXPECT_STREQ(static_cast<M*>(got.get())->s, "hi");
  // The same unknown member marked must-understand is refused.
  full[23] = 0xa0;
  EXPECT_EQ(DDS::typesys::decode(type.get(), full.data(), full.size(), got.get()), DDS::RETCODE_ERROR);
}

TEST(Codec, Xcdr1ParameterLists) {
  DynamicSupport type("!a{(type=A::P,member=3,extensibility=mutable)\ni(key,name=x)\nd(name=d)\n'(name=s)");
  struct P { int32_t x; double d; char* s; } p{5, 1.0, typesys_test::dup("hi")};
  // Each value is aligned relative to its own start (the double needs no
  // padding after its 4-octet header); short headers; the sentinel last.
  const std::vector<uint8_t> expect = {0x00, 0x03, 0x00, 0x00,
                                       0x00, 0x40, 4, 0, 5, 0, 0, 0,
                                       0x01, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                       0x02, 0x00, 7, 0, 3, 0, 0, 0, 'h', 'i', 0, 0,
                                       0x02, 0x3f, 0, 0};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(DDS::typesys::encode(type.get(), &p, 1, false, &bytes), DDS::RETCODE_OK);
  // The key member x carries the must-understand flag, hence 0x40 in its header. The string's
  // length is 7: a 4-octet count and "hi" with its null; the zero that aligns the next header is
  // not included.
  EXPECT_EQ(bytes, expect);
  auto got = make_sample(type.get());
  ASSERT_EQ(DDS::typesys::decode(type.get(), bytes.data(), bytes.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_TRUE(DDS::typesys::samples_equal(type.get(), &p, got.get()));
  std::free(p.s);
  // A member longer than 65535 octets goes behind an extended header.
  std::string long_text(70000, 'z');
  p.s = typesys_test::dup(long_text.c_str());
  ASSERT_EQ(DDS::typesys::encode(type.get(), &p, 1, true, &bytes), DDS::RETCODE_OK);
  // 70000 characters, the null and a 4-octet count make 70005, or 0x00011175, too much for a
  // 16-bit length. The short header therefore announces 8 octets, which hold the real id and
  // length as 32-bit values.
  const std::vector<uint8_t> extended = {0x3f, 0x01, 0, 8, 0, 0, 0, 2, 0, 1, 0x11, 0x75};  // id 2, 70005 octets
  EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), extended.begin(), extended.end()) != bytes.end());
  ASSERT_EQ(DDS::typesys::decode(type.get(), bytes.data(), bytes.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_TRUE(DDS::typesys::samples_equal(type.get(), &p, got.get()));
  std::free(p.s);
}

TEST(Codec, KeysHashesAndEquality) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  DDS::TypeSupport* ts = type.get();
  auto a = make_sample(ts);
  auto b = make_sample(ts);
  auto* sa = static_cast<AllKinds*>(a.get());
  auto* sb = static_cast<AllKinds*>(b.get());
  sa->i32 = sb->i32 = 0x01020304;
  sa->inner = typesys_test::make_inner(5, 0.0, "k");
  sb->inner = typesys_test::make_inner(5, 0.0, "k");
  // Differs between the two samples on purpose: key equality and the key hash must both ignore it.
  sb->u64 = 123;  // not part of the key
  EXPECT_TRUE(DDS::typesys::keys_equal(ts, sa, sb));
  // Key: i32, then every member of inner (a record without keys of its own).
  std::vector<uint8_t> key;
  ASSERT_EQ(DDS::typesys::serialize_key(ts, sa, 2, &key), DDS::RETCODE_OK);
  // Keys are written big-endian whatever the host: i32, a, the double 0.0, then length 2 and "k"
  // with its null, 22 octets without a header.
  const std::vector<uint8_t> expect2 = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'k', 0};
  EXPECT_EQ(key, expect2);
  ASSERT_EQ(DDS::typesys::serialize_key(ts, sa, 1, &key), DDS::RETCODE_OK);
  // The same octets as for version 2. XCDR1 aligns the double to 8 and XCDR2 to 4, but it starts
  // at offset 8, which satisfies both.
  const std::vector<uint8_t> expect1 = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'k', 0};
  EXPECT_EQ(key, expect1);
  EXPECT_EQ(DDS::typesys::serialized_key_max_size(ts, 2), SIZE_MAX) << "unbounded string in the key";
  uint8_t ha[16], hb[16];
  ASSERT_EQ(DDS::typesys::key_hash(ts, sa, 2, false, ha), DDS::RETCODE_OK);
  ASSERT_EQ(DDS::typesys::key_hash(ts, sb, 2, false, hb), DDS::RETCODE_OK);
  EXPECT_EQ(std::memcmp(ha, hb, 16), 0);
  sb->inner.a = 6;
  EXPECT_FALSE(DDS::typesys::keys_equal(ts, sa, sb));
  ASSERT_EQ(DDS::typesys::key_hash(ts, sb, 2, false, hb), DDS::RETCODE_OK);
  EXPECT_NE(std::memcmp(ha, hb, 16), 0);

  // A short key is the key itself, zero-padded, unless MD5 is forced.
  DynamicSupport small("!a{(type=A::K,member=2)\nI(key,name=id)\n'(name=payload)");
  struct K { uint32_t id; char* payload; } k{0xa1b2c3d4, nullptr};
  uint8_t h[16];
  // The key is one 4-octet integer, well within the 16 octets of a hash, so its big-endian octets
  // are used directly and the other twelve are zero.
  ASSERT_EQ(DDS::typesys::key_hash(small.get(), &k, 1, false, h), DDS::RETCODE_OK);
  const uint8_t plain[16] = {0xa1, 0xb2, 0xc3, 0xd4};
  EXPECT_EQ(std::memcmp(h, plain, 16), 0);
  EXPECT_EQ(DDS::typesys::serialized_key_max_size(small.get(), 1), 4u);
  ASSERT_EQ(DDS::typesys::key_hash(small.get(), &k, 1, true, h), DDS::RETCODE_OK);
  EXPECT_NE(std::memcmp(h, plain, 16), 0);
  // Key-only payloads decode into the key fields.
  std::vector<uint8_t> payload = {0x00, 0x00, 0x00, 0x00, 0xa1, 0xb2, 0xc3, 0xd4};
  auto got = make_sample(small.get());
  ASSERT_EQ(DDS::typesys::decode_key(small.get(), payload.data(), payload.size(), got.get()), DDS::RETCODE_OK);
  EXPECT_EQ(static_cast<K*>(got.get())->id, 0xa1b2c3d4u);
}

}  // namespace
