// Wire compatibility with the serializer Cyclone's idlc generates: for the
// types of compat.idl, our octets equal Cyclone's for the same sample (XCDR1
// and XCDR2, both byte orders), and each side decodes the other's output.
#include <gtest/gtest.h>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_cdrstream.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compat.h"
#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/all_kinds.h"
#include "tests/middleware/typesys/cyclone_stream.h"

namespace {

using Bytes = cyclone_stream::Bytes;
using typesys_test::AllKinds;
using typesys_test::DynamicSupport;
using typesys_test::join;
using typesys_test::make_sample;

// ---- Cyclone's side ----

char* cdup(const char* s) { return dds_string_dup(s ? s : ""); }

// Copies the elements bytewise, so pointers inside them (strings, buffers of nested sequences) now
// belong to the Cyclone sequence: the caller must neither free them nor put them in a second
// sequence. T must have the size and layout of the sequence's element type.
template <typename Seq, typename T>
void cseq(Seq* seq, const std::vector<T>& values) {
  seq->_length = seq->_maximum = static_cast<uint32_t>(values.size());
  // The buffer comes from dds_alloc because Cyclone frees it together with the sample. An empty
  // vector gives a null buffer with length 0.
  seq->_buffer = values.empty() ? nullptr : static_cast<decltype(seq->_buffer)>(dds_alloc(sizeof(T) * values.size()));
  // The guard is needed because data() of an empty vector may be null, which memcpy does not allow
  // even for zero octets.
  if (!values.empty()) std::memcpy(static_cast<void*>(seq->_buffer), values.data(), sizeof(T) * values.size());
  // Marks the buffer as owned by the sequence, so that freeing the sample frees it too.
  seq->_release = true;
}

using cyclone_stream::hex;

Bytes cyclone_encode(const void* sample, const dds_topic_descriptor_t& desc, uint32_t version, bool big_endian) {
  return cyclone_stream::encode(sample, desc, version, big_endian);
}
Bytes cyclone_key(const void* sample, const dds_topic_descriptor_t& desc, uint32_t version) {
  return cyclone_stream::key(sample, desc, version);
}
bool cyclone_decode_reencode(const Bytes& body, const dds_topic_descriptor_t& desc, uint32_t version, bool big_endian,
                             Bytes* reencoded) {
  return cyclone_stream::decode_reencode(body, desc, version, big_endian, reencoded);
}

// ---- the comparison ----

struct Encoding {
  uint32_t version;
  bool big_endian;
};

// Both samples must hold the same values before the call. A failing ASSERT leaves only this
// function, so the caller's loop still goes on to the next encoding.
void expect_compatible(DDS::TypeSupport* ts, const void* ours, const void* theirs, const dds_topic_descriptor_t& desc,
                       Encoding e) {
  SCOPED_TRACE("XCDR" + std::to_string(e.version) + (e.big_endian ? " BE" : " LE"));
  Bytes payload;
  ASSERT_EQ(DDS::typesys::encode(ts, ours, e.version, e.big_endian, &payload), DDS::RETCODE_OK);
  Bytes cyclone = cyclone_encode(theirs, desc, e.version, e.big_endian);
  // A payload is a 4-octet encapsulation header, the body, then padding to a multiple of four; the
  // last header octet holds the padding count. A 10-octet body gets 2 octets of padding, 16 in
  // total.
  size_t padding = payload[3];
  // This has to hold before the body is cut out below: with a wrong padding count the iterators
  // there could cross.
  ASSERT_EQ(payload.size(), 4 + cyclone.size() + padding) << hex(payload) << "\n" << hex(cyclone);
  EXPECT_EQ(padding, (4 - cyclone.size() % 4) % 4);
  Bytes body(payload.begin() + 4, payload.end() - static_cast<std::ptrdiff_t>(padding));
  EXPECT_EQ(body, cyclone) << "ours:    " << hex(body) << "\nCyclone: " << hex(cyclone);

  // We decode Cyclone's output into the sample we started from.
  Bytes theirs_payload(payload.begin(), payload.begin() + 4);
  // Our own header can go in front of Cyclone's octets because the sizes were asserted equal
  // above, so its padding count fits this body as well. Only the body comes from Cyclone.
  theirs_payload.insert(theirs_payload.end(), cyclone.begin(), cyclone.end());
  theirs_payload.resize(theirs_payload.size() + padding, 0);
  auto decoded = make_sample(ts);
  ASSERT_EQ(DDS::typesys::decode(ts, theirs_payload.data(), theirs_payload.size(), decoded.get()), DDS::RETCODE_OK);
  // Compares values rather than memory, as the two samples hold their strings and sequences in
  // separate allocations.
  EXPECT_TRUE(DDS::typesys::samples_equal(ts, ours, decoded.get()));

  // Cyclone accepts and decodes ours into the sample it started from.
  Bytes reencoded;
  ASSERT_TRUE(cyclone_decode_reencode(body, desc, e.version, e.big_endian, &reencoded)) << "Cyclone refuses our octets";
  // The expected octets are little-endian whatever e.big_endian says, because the re-encoding is
  // written that way. A big-endian input is therefore also checked for correct swapping while it
  // is read.
  EXPECT_EQ(reencoded, cyclone_encode(theirs, desc, e.version, false));
}

// For final types. The tests of appendable and mutable types list their two XCDR2 encodings
// themselves.
const Encoding kEncodings[] = {{1, false}, {1, true}, {2, false}, {2, true}};

// ---- Compat::AllKinds (final; also the key) ----

void to_cyclone(const typesys_test::Inner& in, Compat_Inner* out) {
  out->a = in.a;
  out->b = in.b;
  out->label = cdup(in.label);
}

// Makes a deep copy: strings and buffers are allocated anew, so both samples can be freed
// independently. The sequences of s that are read here, and each element of nested, must be
// non-null, since their lengths are read without a check.
void to_cyclone(const AllKinds& s, Compat_AllKinds* c) {
  // Clears the structure first, so that unused tails of inline strings and gaps between members
  // are zero.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->i8 = s.i8;
  c->u8 = s.u8;
  c->flag = s.flag;
  c->ch = s.ch;
  c->i16 = s.i16;
  c->u16 = s.u16;
  c->i32 = s.i32;
  c->u32 = s.u32;
  c->i64 = s.i64;
  c->u64 = s.u64;
  c->f32 = s.f32;
  c->f64 = s.f64;
  c->color = static_cast<Compat_Color>(s.color);
  c->count = s.count;
  c->text = cdup(s.text);
  // The bounded string is a pointer in our sample but an inline array in Cyclone's. Null becomes
  // the empty string, and the text must fit the bound.
  std::strcpy(c->short_text, s.short_text ? s.short_text : "");
  for (int i = 0; i < 2; ++i) to_cyclone(s.inners[i], &c->inners[i]);
  // Elements of this sequence are inline strings of 5 characters and a terminator, so a vector of
  // 6-octet arrays has the layout that cseq copies. Longer names must not occur in the sample.
  std::vector<std::array<char, 6>> names;
  for (uint32_t i = 0; i < s.names->length; ++i) {
    std::array<char, 6> n{};
    std::strcpy(n.data(), s.names->buffer[i]);
    names.push_back(n);
  }
  cseq(&c->names, names);
  cseq(&c->numbers, std::vector<int32_t>(s.numbers->buffer, s.numbers->buffer + s.numbers->length));
  std::vector<Compat_Inner> inners(s.inner_seq->length);
  // Each label is duplicated into a temporary element, and cseq then hands the pointer over to c.
  // Destroying the vector frees no label, since Compat_Inner is a plain C struct.
  for (uint32_t i = 0; i < s.inner_seq->length; ++i) to_cyclone(s.inner_seq->buffer[i], &inners[i]);
  cseq(&c->inner_seq, inners);
  std::memcpy(c->octets, s.octets, 4);
  to_cyclone(s.inner, &c->inner);
  for (int i = 0; i < 2; ++i) c->colors[i] = static_cast<Compat_Color>(s.colors[i]);
  // Works from the inside out: each inner sequence gets its buffer first, then the outer cseq
  // copies the sequence headers, which keep pointing at those buffers.
  std::vector<dds_sequence_short> nested(s.nested->length);
  for (uint32_t i = 0; i < s.nested->length; ++i) {
    const auto* q = s.nested->buffer[i];
    cseq(&nested[i], std::vector<int16_t>(q->buffer, q->buffer + q->length));
  }
  cseq(&c->nested, nested);
  // Written empty without reading s, so the two samples match only if ours has no doubles either.
  cseq(&c->doubles, std::vector<double>{});
}

TEST(CycloneCompat, FinalRecordWithEveryMemberKind) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  ASSERT_NE(type.get(), nullptr);
  auto sample = make_sample(type.get());
  auto* s = static_cast<AllKinds*>(sample.get());
  typesys_test::fill_all_kinds(s);
  s->colors[1] = 0;  // Cyclone refuses to write enumerators out of range
  Compat_AllKinds c;
  to_cyclone(*s, &c);
  for (Encoding e : kEncodings) expect_compatible(type.get(), s, &c, Compat_AllKinds_desc, e);
  // The key is serialized apart from the payload, so it is compared on its own, in both versions.
  for (uint32_t version : {1u, 2u}) {
    Bytes ours;
    ASSERT_EQ(DDS::typesys::serialize_key(type.get(), s, version, &ours), DDS::RETCODE_OK);
    EXPECT_EQ(ours, cyclone_key(&c, Compat_AllKinds_desc, version)) << "key in XCDR" << version;
  }
  // Frees what the members point to, but not c itself, which lives on the stack.
  dds_stream_free_sample(&c, Compat_AllKinds_desc.m_ops);
}

// ---- Compat::A (appendable, nested appendable) ----

const std::string kAppendableMeta = join({
    "!a{(type=Compat::A,member=6,extensibility=appendable)",
    "{(type=Compat::AInner,name=ai)",
    "<(name=seq)",
    "{(type=Compat::AInner)",
    "<(name=strs)",
    "'()",
    "e(type=Compat::Color,name=c)",
    "d(name=d)",
    "[(dimension=2,name=cs)",
    "e(type=Compat::Color)",
    "!a{(type=Compat::AInner,member=2,extensibility=appendable)",
    "s(name=x)",
    "'(name=y)",
    "!ae(type=Compat::Color,member=3,bit_bound=0)",
    "z(name=RED,value=0)",
    "z(name=GREEN,value=1)",
    "z(name=BLUE,value=2)",
});

// Must follow the metastring in member order and types. The type support is built from that text
// alone and knows nothing of this struct, yet the test casts its samples to it.
struct OurAInner {
  int16_t x;
  char* y;
};
// Sequences are held by pointer and enumerations as int32_t, as the layout built from the
// metastring expects. Changing a member here means changing the metastring too, and the other way
// round.
struct OurA {
  OurAInner ai;
  DDS::Sequence<OurAInner>* seq;
  DDS::Sequence<char*>* strs;
  int32_t c;
  double d;
  int32_t cs[2];
};

TEST(CycloneCompat, AppendableRecords) {
  DynamicSupport type(kAppendableMeta);
  ASSERT_NE(type.get(), nullptr);
  auto sample = make_sample(type.get());
  auto* s = static_cast<OurA*>(sample.get());
  s->ai = {-9, typesys_test::dup("inner")};
  // The null string of the second element faces an empty string in Cyclone's sample, so the test
  // also requires that null is written as "" and compares equal to what is decoded.
  typesys_test::set_seq(&s->seq, typesys_test::make_seq<OurAInner>({{1, typesys_test::dup("a")}, {2, nullptr}}));
  typesys_test::set_seq(&s->strs, typesys_test::make_seq<char*>({typesys_test::dup("s1"), typesys_test::dup("")}));
  s->c = 1;
  s->d = 6.5;
  s->cs[0] = 2;
  s->cs[1] = 0;
  Compat_A c;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.ai = {-9, cdup("inner")};
  cseq(&c.seq, std::vector<Compat_AInner>{{1, cdup("a")}, {2, cdup("")}});
  cseq(&c.strs, std::vector<char*>{cdup("s1"), cdup("")});
  // The enumerators are the numbers set above: GREEN is 1, BLUE is 2 and RED is 0.
  c.c = Compat_GREEN;
  c.d = 6.5;
  c.cs[0] = Compat_BLUE;
  c.cs[1] = Compat_RED;
  // Cyclone writes appendable types in XCDR2 only.
  for (Encoding e : {Encoding{2, false}, Encoding{2, true}}) expect_compatible(type.get(), s, &c, Compat_A_desc, e);
  dds_stream_free_sample(&c, Compat_A_desc.m_ops);
}

// ---- Compat::M (mutable) ----

const std::string kMutableMeta = join({
    "!a{(type=Compat::M,member=13,extensibility=mutable)",
    "i(key,name=x)",
    "'(name=s)",
    "<(name=v)",
    "i()",
    "<(name=cs)",
    "e(type=Compat::Color)",
    "{(type=Compat::Inner,name=in)",
    "[(dimension=3,name=o)",
    "B()",
    "e(type=Compat::Small,name=sm)",
    "<(name=bytes)",
    "B()",
    "<(name=shorts)",
    "s()",
    "<(name=ds)",
    "d()",
    "{(type=Compat::AInner,name=ai)",
    "l(name=big)",
    "[(dimension=2,name=strs)",
    "'()",
    "!ae(type=Compat::Color,member=3,bit_bound=0)",
    "z(name=RED,value=0)",
    "z(name=GREEN,value=1)",
    "z(name=BLUE,value=2)",
    "!a{(type=Compat::Inner,member=3)",
    "i(name=a)",
    "d(name=b)",
    "'(name=label)",
    "!ae(type=Compat::Small,member=3,bit_bound=8)",
    "z(name=S0,value=0)",
    "z(name=S1,value=1)",
    "z(name=S2,value=2)",
    "!a{(type=Compat::AInner,member=2,extensibility=appendable)",
    "s(name=x)",
    "'(name=y)",
});

struct OurM {
  int32_t x;
  char* s;
  DDS::Sequence<int32_t>* v;
  DDS::Sequence<int32_t>* cs;
  typesys_test::Inner in;
  uint8_t o[3];
  // Takes 32 bits in memory like the other enumerations, although bit_bound=8 in the metastring
  // makes it a single octet on the wire.
  int32_t sm;
  DDS::Sequence<uint8_t>* bytes;
  DDS::Sequence<int16_t>* shorts;
  DDS::Sequence<double>* ds;
  OurAInner ai;
  int64_t big;
  char* strs[2];
};

TEST(CycloneCompat, MutableRecords) {
  DynamicSupport type(kMutableMeta);
  ASSERT_NE(type.get(), nullptr);
  auto sample = make_sample(type.get());
  auto* s = static_cast<OurM*>(sample.get());
  s->x = 17;
  s->s = typesys_test::dup("mutable");
  typesys_test::set_seq(&s->v, typesys_test::make_seq<int32_t>({5, 6, 7}));
  typesys_test::set_seq(&s->cs, typesys_test::make_seq<int32_t>({2, 1}));
  s->in = typesys_test::make_inner(3, -0.5, "in");
  s->o[0] = 1;
  s->o[1] = 2;
  s->o[2] = 3;
  s->sm = 2;
  // Five octets here and three shorts in the next sequence end off a 4-octet boundary, so the
  // member header that follows each needs alignment padding.
  typesys_test::set_seq(&s->bytes, typesys_test::make_seq<uint8_t>({9, 8, 7, 6, 5}));
  typesys_test::set_seq(&s->shorts, typesys_test::make_seq<int16_t>({-1, 2, -3}));
  typesys_test::set_seq(&s->ds, typesys_test::make_seq<double>({1.25, -8.0}));
  s->ai = {4, typesys_test::dup("ai")};
  // Does not fit in 32 bits, so a truncated or wrongly swapped 64-bit value would show.
  s->big = -5000000000ll;
  s->strs[0] = typesys_test::dup("p");
  s->strs[1] = typesys_test::dup("qr");
  Compat_M c;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.x = 17;
  c.s = cdup("mutable");
  cseq(&c.v, std::vector<int32_t>{5, 6, 7});
  cseq(&c.cs, std::vector<Compat_Color>{Compat_BLUE, Compat_GREEN});
  c.in = {3, -0.5, cdup("in")};
  c.o[0] = 1;
  c.o[1] = 2;
  c.o[2] = 3;
  c.sm = Compat_S2;
  cseq(&c.bytes, std::vector<uint8_t>{9, 8, 7, 6, 5});
  cseq(&c.shorts, std::vector<int16_t>{-1, 2, -3});
  cseq(&c.ds, std::vector<double>{1.25, -8.0});
  c.ai = {4, cdup("ai")};
  c.big = -5000000000ll;
  c.strs[0] = cdup("p");
  c.strs[1] = cdup("qr");
  for (Encoding e : {Encoding{2, false}, Encoding{2, true}}) expect_compatible(type.get(), s, &c, Compat_M_desc, e);
  Bytes key;
  // In the metastring only x is marked as key, so the key covers the value 17 and none of the
  // other members.
  ASSERT_EQ(DDS::typesys::serialize_key(type.get(), s, 2, &key), DDS::RETCODE_OK);
  EXPECT_EQ(key, cyclone_key(&c, Compat_M_desc, 2));
  dds_stream_free_sample(&c, Compat_M_desc.m_ops);
}

}  // namespace
