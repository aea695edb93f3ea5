// Test::AllKinds: one record with every member kind of the metadata grammar
// (the same type as tests/middleware/typesys/compat.idl), its metastring in
// each extensibility, the C++ record of its layout and a filled sample.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/middleware/typesys/typesys_test_util.h"
#include "types/sequence.h"

namespace typesys_test {

struct Inner {
  int32_t a;
  double b;
  char* label;
};

struct AllKinds {
  int8_t i8;
  uint8_t u8;
  bool flag;
  char ch;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f32;
  double f64;
  int32_t color;
  int32_t count;
  char* text;
  char* short_text;
  Inner inners[2];
  DDS::Sequence<char*>* names;
  DDS::Sequence<int32_t>* numbers;
  DDS::Sequence<Inner>* inner_seq;
  uint8_t octets[4];
  Inner inner;
  int32_t colors[2];
  DDS::Sequence<DDS::Sequence<int16_t>*>* nested;
  DDS::Sequence<double>* doubles;
};

// ext: "" (final), "appendable" or "mutable"; applied to both records.
inline std::string all_kinds_meta(const std::string& ext = "") {
  std::string tail = ext.empty() ? "" : ",extensibility=" + ext;
  return join({
      "!a{(type=Test::AllKinds,member=25" + tail + ")",
      "b(name=i8)",
      "B(name=u8)",
      "z(name=flag)",
      "c(name=ch)",
      "s(name=i16)",
      "S(name=u16)",
      "i(key,name=i32)",
      "I(name=u32)",
      "l(name=i64)",
      "L(name=u64)",
      "f(name=f32)",
      "d(name=f64)",
      "e(type=Test::Color,name=color)",
      "a(type=Test::Count,name=count)",
      "'(name=text)",
      "'(maximum=8,name=short_text)",
      "[(dimension=2,name=inners)",
      "{(type=Test::Inner)",
      "<(maximum=4,name=names)",
      "'(maximum=5)",
      "<(name=numbers)",
      "i()",
      "<(name=inner_seq)",
      "{(type=Test::Inner)",
      "[(dimension=4,name=octets)",
      "B()",
      "{(type=Test::Inner,key,name=inner)",
      "[(dimension=2,name=colors)",
      "e(type=Test::Color)",
      "<(name=nested)",
      "<(maximum=3)",
      "s()",
      "<(name=doubles)",
      "d()",
      "!ae(type=Test::Color,member=3,bit_bound=0)",
      "z(name=RED,value=0)",
      "z(name=GREEN,value=1)",
      "z(name=BLUE,value=2)",
      "!aa(type=Test::Count,member=1)",
      "i()",
      "!a{(type=Test::Inner,member=3" + tail + ")",
      "i(name=a)",
      "d(name=b)",
      "'(name=label)",
  });
}

inline Inner make_inner(int32_t a, double b, const char* label) { return Inner{a, b, label ? dup(label) : nullptr}; }

// Fills a sample made by alloc_sample with distinctive values: bounded
// strings at their bound, a null and an empty string, an out-of-range
// enumerator, an empty sequence, nested sequences.
inline void fill_all_kinds(AllKinds* s) {
  s->i8 = -5;
  s->u8 = 0xfe;
  s->flag = true;
  s->ch = 'q';
  s->i16 = -1234;
  s->u16 = 54321;
  s->i32 = -7;
  s->u32 = 0xdeadbeefu;
  s->i64 = -1234567890123ll;
  s->u64 = 0xfedcba9876543210ull;
  s->f32 = 1.5f;
  s->f64 = -2.25;
  s->color = 2;
  s->count = 42;
  s->text = dup("hello \"world\"\n");
  s->short_text = dup("12345678");  // at its bound
  s->inners[0] = make_inner(1, 0.5, "first");
  s->inners[1] = make_inner(2, 1e300, nullptr);  // null string
  set_seq(&s->names, make_seq<char*>({dup("ab"), dup(""), dup("12345")}));
  set_seq(&s->numbers, make_seq<int32_t>({1, -2, 3, 0x7fffffff}));
  set_seq(&s->inner_seq, make_seq<Inner>({make_inner(10, -1.0, "x"), make_inner(11, 2.0, "yz")}));
  const uint8_t octets[4] = {0x00, 0x7f, 0x80, 0xff};
  std::memcpy(s->octets, octets, 4);
  s->inner = make_inner(-3, 3.25, "key");
  s->colors[0] = 1;
  s->colors[1] = 77;  // no enumerator has this value
  set_seq(&s->nested, make_seq<DDS::Sequence<int16_t>*>({make_seq<int16_t>({1, 2, 3}), make_seq<int16_t>({}),
                                                        make_seq<int16_t>({-1})}));
  // doubles stays empty
}

}  // namespace typesys_test
