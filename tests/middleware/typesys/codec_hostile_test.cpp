// Hostile input to the decoder: every malformed payload gives an error and
// an empty sample, never a crash, an overrun or an outsized allocation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/codec.h"
#include "tests/middleware/typesys/all_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using typesys_test::DynamicSupport;
using typesys_test::make_sample;

// string s; sequence<long> v; string<4> b; sequence<string,2> n
const char* kSmall = "!a{(type=H::S,member=4)\n'(name=s)\n<(name=v)\ni()\n'(maximum=4,name=b)\n<(maximum=2,name=n)\n'()";

// Mirrors the memory layout of a kSmall sample: the members in the same order, strings as char*
// and sequences as pointers to a Sequence object. The cast in the test relies on this, so a change
// to kSmall must be repeated here.
struct SmallSample {
  char* s;
  DDS::Sequence<int32_t>* v;
  char* b;
  DDS::Sequence<char*>* n;
};

// Shifts make the result independent of the byte order of the host: le32(1000) is e8 03 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Joins the parts without adding padding, so a payload has to spell out its own. An empty string
// is le32(1) for its terminator, then four zeros: the terminator and three octets that bring the
// next length back to a multiple of 4.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kHeader = {0x00, 0x01, 0x00, 0x00};  // CDR_LE
// A valid tail of 16 octets for the three members after s. Cases that end with it have their
// damage in the header or in s, so a refusal cannot come from the tail.
const Bytes kEmptyRest = cat({le32(0), le32(1), {0, 0, 0, 0}, le32(0)});  // v empty, b "", n empty

// The payload holds the encapsulation header too, not just the body.
struct HostileCase {
  const char* why;
  Bytes payload;
};

TEST(CodecHostile, MalformedPayloadsAreRefused) {
  DynamicSupport type(kSmall);
  ASSERT_NE(type.get(), nullptr);
  // The lengths are picked to hit one check each. A count of 2^31 longs needs 2^33 octets, which
  // is 0 in 32-bit arithmetic. Three longs need 12 octets where 8 are left. A string length of 6
  // counts the terminator, so it means 5 characters against a bound of 4. In 'a','b','c',0 with
  // length 3 the last counted octet is 'c'; the zero behind it is padding.
  const HostileCase cases[] = {
      {"empty", {}},
      {"header only", kHeader},
      {"short header", {0x00, 0x01}},
      {"unknown encapsulation", cat({{0x00, 0x04, 0, 0}, le32(1), {0, 0, 0, 0}, kEmptyRest})},
      {"encapsulation beyond PL_CDR2", cat({{0x00, 0x0c, 0, 0}, le32(1), {0, 0, 0, 0}, kEmptyRest})},
      {"high octet set", cat({{0x01, 0x01, 0, 0}, le32(1), {0, 0, 0, 0}, kEmptyRest})},
      {"parameter list for a final type", cat({{0x00, 0x0b, 0, 0}, le32(1), {0, 0, 0, 0}, kEmptyRest})},
      {"string length beyond the buffer", cat({kHeader, le32(1000), {'a', 'b', 0, 0}})},
      {"string length 2^32-1", cat({kHeader, le32(0xffffffff), {'a', 'b', 0, 0}})},
      {"string without terminator", cat({kHeader, le32(3), {'a', 'b', 'c', 0}, kEmptyRest})},
      {"sequence length 2^31", cat({kHeader, le32(1), {0, 0, 0, 0}, le32(0x80000000u), le32(1), le32(2)})},
      {"sequence longer than the rest", cat({kHeader, le32(1), {0, 0, 0, 0}, le32(3), le32(1), le32(2)})},
      {"bounded string beyond its bound", cat({kHeader, le32(1), {0, 0, 0, 0}, le32(0), le32(6), {'1', '2', '3', '4', '5', 0, 0, 0}, le32(0)})},
      {"bounded sequence beyond its bound",
       cat({kHeader, le32(1), {0, 0, 0, 0}, le32(0), le32(1), {0, 0, 0, 0}, le32(3), le32(1), {0, 0, 0, 0}, le32(1), {0, 0, 0, 0}, le32(1), {0, 0, 0, 0}})},
      {"element string without terminator",
       cat({kHeader, le32(1), {0, 0, 0, 0}, le32(0), le32(1), {0, 0, 0, 0}, le32(1), le32(2), {'x', 'y', 0, 0}})},
      {"truncated in the last member", cat({kHeader, le32(1), {0, 0, 0, 0}, le32(0), le32(1), {0, 0, 0, 0}, le32(1)})},
  };
  for (const HostileCase& c : cases) {
    // A new sample for each case, so that nothing left by an earlier one can influence the check
    // for emptiness.
    auto sample = make_sample(type.get());
    EXPECT_NE(DDS::typesys::decode(type.get(), c.payload.data(), c.payload.size(), sample.get()), DDS::RETCODE_OK)
        << c.why;
    auto* s = static_cast<SmallSample*>(sample.get());
    // The sequence pointers have to be null too, not merely point to empty sequences. The members
    // decoded before the error must be released as well: in the last case s, v and b are well
    // formed and the fault comes in n.
    EXPECT_TRUE(s->s == nullptr && s->v == nullptr && s->b == nullptr && s->n == nullptr) << c.why << ": left empty";
  }
  // The well-formed neighbour of those cases decodes.
  Bytes good = cat({kHeader, le32(1), {0, 0, 0, 0}, kEmptyRest});
  // The same building blocks in a correct order, 28 octets in all, show that the refusals above
  // come from the damage and not from the type. Null data with a nonzero size is told apart as a
  // bad parameter.
  auto sample = make_sample(type.get());
  EXPECT_EQ(DDS::typesys::decode(type.get(), good.data(), good.size(), sample.get()), DDS::RETCODE_OK);
  EXPECT_EQ(DDS::typesys::decode(type.get(), nullptr, 4, sample.get()), DDS::RETCODE_BAD_PARAMETER);
}

TEST(CodecHostile, DelimitedLengthsBeyondTheBufferAreRefused) {
  DynamicSupport type("!a{(type=H::A,member=1,extensibility=appendable)\n<(name=v)\n'()");
  // The second payload gives the record 12 octets, of which the sequence's own header takes 4, so
  // its 100 cannot fit in the 8 left. The third leaves 4 octets after the count, while 5000
  // strings would need at least a 4-octet length each.
  const Bytes cases[] = {
      cat({{0x00, 0x09, 0, 0}, le32(100), le32(0)}),                 // DHEADER beyond the end
      cat({{0x00, 0x09, 0, 0}, le32(12), le32(100), le32(0), le32(0)}),  // sequence DHEADER beyond the record's
      cat({{0x00, 0x09, 0, 0}, le32(12), le32(8), le32(5000), le32(0)}),  // element count beyond its DHEADER
  };
  for (const Bytes& c : cases) {
    auto sample = make_sample(type.get());
    EXPECT_NE(DDS::typesys::decode(type.get(), c.data(), c.size(), sample.get()), DDS::RETCODE_OK);
  }
  DynamicSupport mut("!a{(type=H::M,member=1,extensibility=mutable)\ni(name=x)");
  // Both words after the DHEADER lie within its 8 octets, so the fault is in the member header.
  // With length code 7 the next word counts units of 8 octets: 0x40000000 * 8 is 2^33, again 0 in
  // 32 bits. Length code 0 announces 1 octet, where the int32 x needs 4.
  const Bytes bad_members[] = {
      cat({{0x00, 0x0b, 0, 0}, le32(8), le32(0x40000000u), le32(1000)}),  // NEXTINT beyond the record
      cat({{0x00, 0x0b, 0, 0}, le32(8), le32(0x70000000u), le32(0x40000000u)}),  // LC 7 length overflow
      cat({{0x00, 0x0b, 0, 0}, le32(8), le32(0x00000000u), le32(5)}),  // member x given 1 octet
  };
  for (const Bytes& c : bad_members) {
    auto sample = make_sample(mut.get());
    EXPECT_NE(DDS::typesys::decode(mut.get(), c.data(), c.size(), sample.get()), DDS::RETCODE_OK);
  }
}

// Every strict prefix of a valid payload is refused (the octets past the
// body are only padding), for each encoding.
TEST(CodecHostile, EveryTruncationIsRefused) {
  for (const char* ext : {"", "appendable", "mutable"}) {
    DynamicSupport type(typesys_test::all_kinds_meta(ext));
    auto sample = make_sample(type.get());
    typesys_test::fill_all_kinds(static_cast<typesys_test::AllKinds*>(sample.get()));
    for (uint32_t version : {1u, 2u}) {
      Bytes bytes;
      ASSERT_EQ(DDS::typesys::encode(type.get(), sample.get(), version, false, &bytes), DDS::RETCODE_OK);
      // The fourth header octet holds the number of padding octets at the end. Cutting those off
      // leaves the body whole, so the loop stops before them; with 0 there, each strict prefix is
      // tried.
      size_t body_end = bytes.size() - bytes[3];
      // Cuts 0 to 3 damage the encapsulation header itself, and cut 4 leaves the header without a
      // body.
      for (size_t cut = 0; cut < body_end; ++cut) {
        auto out = make_sample(type.get());
        EXPECT_NE(DDS::typesys::decode(type.get(), bytes.data(), cut, out.get()), DDS::RETCODE_OK)
            << ext << " XCDR" << version << " cut at " << cut;
      }
    }
  }
}

// Random corruption of valid payloads: whatever the outcome, no crash, no
// leak, and a sample that can be freed (the sanitizer runs check this).
TEST(CodecHostile, RandomCorruptionNeverCrashes) {
  // A fixed seed gives the same corruptions on each run, so a failure can be repeated. Adding or
  // removing a call of rng() shifts all that follow.
  std::mt19937 rng(12345);
  for (const char* ext : {"", "appendable", "mutable"}) {
    DynamicSupport type(typesys_test::all_kinds_meta(ext));
    auto sample = make_sample(type.get());
    typesys_test::fill_all_kinds(static_cast<typesys_test::AllKinds*>(sample.get()));
    for (uint32_t version : {1u, 2u}) {
      for (bool be : {false, true}) {
        Bytes bytes;
        ASSERT_EQ(DDS::typesys::encode(type.get(), sample.get(), version, be, &bytes), DDS::RETCODE_OK);
        // One sample serves all 400 rounds, so each decode also has to replace or release whatever
        // the previous round left, be it a full sample or an emptied one.
        auto out = make_sample(type.get());
        for (int round = 0; round < 400; ++round) {
          Bytes copy = bytes;
          int flips = 1 + static_cast<int>(rng() % 4);
          // Flips one bit at an index from 4 up, so the header stays intact and the damage reaches
          // the decoder for the chosen encoding instead of ending at the encapsulation check.
          for (int f = 0; f < flips; ++f) copy[4 + rng() % (copy.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
          // One round in four also cuts the payload, to a length from 4 to one octet less than the
          // whole.
          if (rng() % 4 == 0) copy.resize(4 + rng() % (copy.size() - 4));
          // The result is ignored on purpose: a flipped bit in a number still gives a valid
          // payload, so both success and failure are right.
          DDS::typesys::decode(type.get(), copy.data(), copy.size(), out.get());
        }
      }
    }
  }
}

}  // namespace
