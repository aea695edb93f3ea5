// Every construct of constructs.idl against the serializer idlc generates:
// a sample that idlc's code fills is written by Cyclone, decoded by our
// codec into the values it holds (checked through dump_sample), written
// again by our codec into the same octets, and Cyclone reads our octets
// back into the same sample. XCDR1 and XCDR2, both byte orders, where
// Cyclone writes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "constructs.h"
#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/cyclone_stream.h"
#include "tests/middleware/typesys/typesys_test_util.h"

namespace {

using cyclone_stream::Bytes;
using cyclone_stream::hex;
using typesys_test::DynamicSupport;
using typesys_test::join;
using typesys_test::make_sample;

struct Encoding {
  uint32_t version;
  bool big_endian;
};
const std::vector<Encoding> kBoth = {{1, false}, {1, true}, {2, false}, {2, true}};
// Cyclone writes appendable and mutable types in XCDR2 only.
const std::vector<Encoding> kXcdr2 = {{2, false}, {2, true}};

struct Case {
  const char* name;
  const char* why;
  const dds_topic_descriptor_t* desc;
  std::string metastring;
  void (*fill)(void* sample);  // an idlc sample, zeroed
  std::string dump;            // what dump_sample shows of it (indent 2)
  std::vector<Encoding> encodings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

char* cdup(const char* s) { return dds_string_dup(s); }

template <typename Seq, typename T>
void cseq(Seq* seq, const std::vector<T>& values) {
  seq->_length = seq->_maximum = static_cast<uint32_t>(values.size());
  seq->_buffer = values.empty() ? nullptr : static_cast<decltype(seq->_buffer)>(dds_alloc(sizeof(T) * values.size()));
  if (!values.empty()) std::memcpy(static_cast<void*>(seq->_buffer), values.data(), sizeof(T) * values.size());
  seq->_release = true;
}

// ---- multi-dimensional arrays ----

// tag: the struct of t's elements, @final or @appendable.
std::string arrays_meta(const char* name, const char* extensibility, bool appendable_tag) {
  const std::string tag = appendable_tag ? "Constructs::ATag" : "Constructs::Tag";
  return join({
      std::string("!a{(type=Constructs::") + name + ",member=10" + extensibility + ")",
      "[(dimension=2,name=l)", "[(dimension=3)", "i()",
      "[(dimension=2,name=o)", "[(dimension=2)", "B()",
      "[(dimension=2,name=d)", "[(dimension=2)", "d()",
      "[(dimension=2,name=c)", "[(dimension=2)", "e(type=Constructs::Color)",
      "[(dimension=2,name=s)", "[(dimension=2)", "'()",
      "[(dimension=2,name=p)", "[(dimension=2)", "{(type=Constructs::Point)",
      "[(dimension=2,name=t)", "[(dimension=2)", "{(type=" + tag + ")",
      "[(dimension=2,name=r)", "a(type=Constructs::Row)",
      "[(dimension=2,name=q)", "[(dimension=2)", "<()", "i()",
      "[(dimension=2,name=cube)", "[(dimension=2)", "[(dimension=2)", "s()",
      "!ae(type=Constructs::Color,member=3,bit_bound=32)",
      "z(name=RED,value=0)", "z(name=GREEN,value=1)", "z(name=BLUE,value=2)",
      "!a{(type=Constructs::Point,member=2)", "i(name=x)", "i(name=y)",
      "!a{(type=" + tag + ",member=2" + (appendable_tag ? ",extensibility=appendable" : "") + ")",
      "s(name=n)", "'(name=label)",
      "!aa(type=Constructs::Row,member=1)", "[(dimension=3)", "i()",
  });
}

template <typename T>
void fill_arrays(void* sample) {
  auto* s = static_cast<T*>(sample);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) s->l[i][j] = 10 * i + j + 1;
    for (int j = 0; j < 3; ++j) s->r[i][j] = 3 * i + j + 1;
    for (int j = 0; j < 2; ++j) {
      s->o[i][j] = static_cast<uint8_t>(i ? 0xfe + j : 1 + j);
      s->p[i][j] = {4 * i + 2 * j + 1, 4 * i + 2 * j + 2};
      s->t[i][j].n = static_cast<int16_t>(2 * i + j + 1);
      for (int k = 0; k < 2; ++k) s->cube[i][j][k] = static_cast<int16_t>(4 * i + 2 * j + k - 3);
    }
  }
  s->d[0][0] = 0.5;
  s->d[0][1] = -1.25;
  s->d[1][0] = 1e10;
  s->d[1][1] = 3;
  s->c[0][0] = Constructs_RED;
  s->c[0][1] = Constructs_GREEN;
  s->c[1][0] = Constructs_BLUE;
  s->c[1][1] = Constructs_GREEN;
  s->s[0][0] = cdup("a");
  s->s[0][1] = cdup("bc");
  s->s[1][0] = cdup("");
  s->s[1][1] = cdup("d\"e");
  s->t[0][0].label = cdup("t00");
  s->t[0][1].label = cdup("t01");
  s->t[1][0].label = cdup("t10");
  s->t[1][1].label = cdup("");
  cseq(&s->q[0][0], std::vector<int32_t>{1});
  cseq(&s->q[0][1], std::vector<int32_t>{});
  cseq(&s->q[1][0], std::vector<int32_t>{2, 3});
  cseq(&s->q[1][1], std::vector<int32_t>{4, 5, 6});
}

const char kArraysDump[] =
    "l:\n  [0]: [1, 2, 3]\n  [1]: [11, 12, 13]\n"
    "o:\n  [0]: 01 02\n  [1]: fe ff\n"
    "d:\n  [0]: [0.5, -1.25]\n  [1]: [10000000000, 3]\n"
    "c:\n  [0]: [RED, GREEN]\n  [1]: [BLUE, GREEN]\n"
    "s:\n  [0]: [\"a\", \"bc\"]\n  [1]: [\"\", \"d\\\"e\"]\n"
    "p:\n  [0]:\n    [0]:\n      x: 1\n      y: 2\n    [1]:\n      x: 3\n      y: 4\n"
    "  [1]:\n    [0]:\n      x: 5\n      y: 6\n    [1]:\n      x: 7\n      y: 8\n"
    "t:\n  [0]:\n    [0]:\n      n: 1\n      label: \"t00\"\n    [1]:\n      n: 2\n      label: \"t01\"\n"
    "  [1]:\n    [0]:\n      n: 3\n      label: \"t10\"\n    [1]:\n      n: 4\n      label: \"\"\n"
    "r:\n  [0]: [1, 2, 3]\n  [1]: [4, 5, 6]\n"
    "q:\n  [0]:\n    [0]: [1]\n    [1]: []\n  [1]:\n    [0]: [2, 3]\n    [1]: [4, 5, 6]\n"
    "cube:\n  [0]:\n    [0]: [-3, -2]\n    [1]: [-1, 0]\n  [1]:\n    [0]: [1, 2]\n    [1]: [3, 4]\n";

std::vector<Case> cases() {
  return {
      {"ArraysFinal", "multi-dimensional arrays of every element kind in a @final struct", &Constructs_ArraysF_desc,
       arrays_meta("ArraysF", "", false), fill_arrays<Constructs_ArraysF>, kArraysDump, kBoth},
      {"ArraysAppendable", "the same in an @appendable struct: one DHEADER for an array of arrays of non-primitives, none for primitives",
       &Constructs_ArraysA_desc, arrays_meta("ArraysA", ",extensibility=appendable", true), fill_arrays<Constructs_ArraysA>,
       kArraysDump, kXcdr2},
      {"ArraysMutable", "the same in a @mutable struct: each array one member, its length code from the innermost element",
       &Constructs_ArraysM_desc, arrays_meta("ArraysM", ",extensibility=mutable", true), fill_arrays<Constructs_ArraysM>,
       kArraysDump, kXcdr2},
  };
}

std::string render(DDS::TypeSupport* ts, const void* sample) {
  std::vector<char> buf(1 << 16);
  int32_t n = DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(ts), sample, buf.data(), buf.size(), 2);
  return n < 0 ? std::string("<dump failed>") : std::string(buf.data(), static_cast<size_t>(n));
}

class Construct : public ::testing::TestWithParam<Case> {};

TEST_P(Construct, RoundTripsByteEqualWithIdlc) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.why);
  DynamicSupport type(c.metastring);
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
  }
  dds_sample_free(theirs, c.desc, DDS_FREE_ALL);
}

INSTANTIATE_TEST_SUITE_P(Idlc, Construct, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
