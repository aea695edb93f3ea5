// The table of XTypes constructs of constructs.idl: for each, idlc's
// descriptor, a function filling idlc's C sample, what dump_sample shows of
// that sample (indentation 2) and the encodings Cyclone writes it in. Used
// by the codec test against idlc's serializer, by the plain Cyclone writer
// of those samples (construct_writer.cpp) and by the capture test facing it.
#pragma once
#include <dds/dds.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "constructs.h"

namespace construct_cases {

// Puts the newline between lines and none after the last. The separator depends on whether out is
// still empty, so an empty first line would leave no trace.
inline std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

struct Encoding {
  uint32_t version;
  bool big_endian;
};
// Order matters at the end: the test with damaged octets takes the last entry, here XCDR2
// big-endian. A case's list must not be empty for the same reason.
inline const std::vector<Encoding> kBoth = {{1, false}, {1, true}, {2, false}, {2, true}};
// Cyclone writes appendable and mutable types in XCDR2 only.
inline const std::vector<Encoding> kXcdr2 = {{2, false}, {2, true}};

// One row of the table. The encodings, the dump and the fill function belong together: whatever
// encoding is used, the decoded sample must give the same dump.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char* name;
  const char* why;
  const dds_topic_descriptor_t* desc;
  // The expected result of converting idlc's type description. When empty, that comparison is
  // skipped; the test still runs, because it builds its type from the converted text and not from
  // this one.
  std::string metastring;
  // May leave members untouched and rely on their being zero, as for absent optionals. What it
  // allocates must come from Cyclone's allocator, because the caller frees it with
  // dds_sample_free.
  void (*fill)(void* sample);  // an idlc sample, zeroed
  std::string dump;            // what dump_sample shows of it (indent 2)
  std::vector<Encoding> encodings;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// output would show the raw octets of the structure.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline char* cdup(const char* s) { return dds_string_dup(s); }

// The copy is bytewise, so pointers inside the elements pass to the sequence and are freed with
// the sample. T must match the element type in size and layout.
template <typename Seq, typename T>
inline void cseq(Seq* seq, const std::vector<T>& values) {
  seq->_length = seq->_maximum = static_cast<uint32_t>(values.size());
  seq->_buffer = values.empty() ? nullptr : static_cast<decltype(seq->_buffer)>(dds_alloc(sizeof(T) * values.size()));
  // Skipped for an empty vector, whose data() may be null.
  if (!values.empty()) std::memcpy(static_cast<void*>(seq->_buffer), values.data(), sizeof(T) * values.size());
  seq->_release = true;
}

// ---- multi-dimensional arrays ----

// tag: the struct of t's elements, @final or @appendable.
inline std::string arrays_meta(const char* name, const char* extensibility, bool appendable_tag) {
  // The name is used twice below, where t refers to the struct and where the struct is defined,
  // and the two must agree.
  const std::string tag = appendable_tag ? "Constructs::ATag" : "Constructs::Tag";
  // Each dimension has a line of its own, outermost first and carrying the name, followed by the
  // element type: l is 2 by 3 integers. The extensibility argument is pasted straight after the
  // member count, so it must be empty or start with a comma.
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

// A template because the three structs share member names but are distinct C types. They share one
// expected dump too, so a value changed here must also change in kArraysDump.
template <typename T>
inline void fill_arrays(void* sample) {
  auto* s = static_cast<T*>(sample);
  for (int i = 0; i < 2; ++i) {
    // Gives 1, 2, 3 in the first row and 11, 12, 13 in the second, so swapped dimensions would
    // show in the dump.
    for (int j = 0; j < 3; ++j) s->l[i][j] = 10 * i + j + 1;
    for (int j = 0; j < 3; ++j) s->r[i][j] = 3 * i + j + 1;
    for (int j = 0; j < 2; ++j) {
      // The first row is 01 02 and the second fe ff, which puts octets above 0x7f to the test.
      s->o[i][j] = static_cast<uint8_t>(i ? 0xfe + j : 1 + j);
      // Numbers the coordinates through in memory order: element [1][0] gets 4 + 0 + 1 = 5 and 6.
      s->p[i][j] = {4 * i + 2 * j + 1, 4 * i + 2 * j + 2};
      s->t[i][j].n = static_cast<int16_t>(2 * i + j + 1);
      // Runs from -3 at [0][0][0] to 4 + 2 + 1 - 3 = 4 at [1][1][1], so both signs occur.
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
  // The quotation mark checks escaping: the dump shows it with a backslash before it.
  s->s[1][1] = cdup("d\"e");
  s->t[0][0].label = cdup("t00");
  s->t[0][1].label = cdup("t01");
  s->t[1][0].label = cdup("t10");
  s->t[1][1].label = cdup("");
  // The lengths 1, 0, 2 and 3 all differ, so an element read from the wrong place changes the
  // dump. The empty one has a null buffer.
  cseq(&s->q[0][0], std::vector<int32_t>{1});
  cseq(&s->q[0][1], std::vector<int32_t>{});
  cseq(&s->q[1][0], std::vector<int32_t>{2, 3});
  cseq(&s->q[1][1], std::vector<int32_t>{4, 5, 6});
}

// ---- unions ----

inline void fill_by_long(Constructs_ByLong* u, int32_t d) {
  // Sets the discriminator and just the branch it selects: 1 takes a, 2 and 3 share b, anything
  // else falls to c. The branches share storage, so the two must agree; otherwise Cyclone would,
  // for example, take a number for a string pointer.
  u->_d = d;
  if (d == 1) u->_u.a = 41;
  else if (d == 2 || d == 3) u->_u.b = cdup("three");
  else u->_u.c = -2.5;
}

inline void fill_unions_f(void* sample) {
  auto* s = static_cast<Constructs_UnionsF*>(sample);
  // The values 1, 3 and 9 reach a branch with one label, a branch with two labels and the default
  // branch.
  fill_by_long(&s->first, 1);
  fill_by_long(&s->second, 3);
  fill_by_long(&s->other, 9);
  s->neg._d = -1;  // Cyclone 0.10 sends the default branch for it (the low octet of p)
  // As a 32-bit integer -4 is 0xfffffffc, whose low octet fc is what the expected dump shows as o.
  s->neg._u.p = {-4, 4};
  s->dflt._d = 12;
  s->dflt._u.o = 0xab;
  s->none._d = 9;  // no branch has label 9 and there is no default
  // Is 4294967280 when read unsigned; a signed reading would give -16.
  s->ul._d = 0xfffffff0u;
  s->ul._u.y = -7;
  // The dump shows this discriminator as the octet c8. It is above 127, so sign extension would be
  // noticed.
  s->big._d = 200;
  cseq(&s->big._u.s, std::vector<int32_t>{7, 8});
  s->ch._d = 'b';
  std::strcpy(s->ch._u.b, "four");
  s->yes._d = true;
  s->yes._u.t = 1;
  s->no._d = false;
  s->no._u.f = -1;
  s->color._d = Constructs_BLUE;
  s->color._u.p = {5, 6};
  // The array holds a string branch next to an integer branch, so its elements differ in size on
  // the wire.
  fill_by_long(&s->many[0], 2);
  fill_by_long(&s->many[1], 1);
}

inline void fill_unions_a(void* sample) {
  auto* s = static_cast<Constructs_UnionsA*>(sample);
  fill_by_long(&s->first, 2);
  s->grown._d = 2;
  s->grown._u.t.n = 3;
  s->grown._u.t.label = cdup("grown");
  // Value-initialized, so the storage of the element without a branch is zero when cseq copies it.
  std::vector<Constructs_ByEnum> colors(2);
  colors[0]._d = Constructs_RED;
  colors[0]._u.r = 10;
  colors[1]._d = Constructs_GREEN;  // no branch
  cseq(&s->colors, colors);
  s->ch._d = 'a';
  // A number that happens to be the code of 'a': the dump shows the discriminator as a character
  // and this member as 97.
  s->ch._u.a = 97;
}

inline void fill_unions_m(void* sample) {
  auto* s = static_cast<Constructs_UnionsM*>(sample);
  fill_by_long(&s->first, 9);
  s->grown._d = 1;
  s->grown._u.a = 11;
  // Label -1 selects p, so 5 goes to the default branch o.
  s->neg._d = 5;
  s->neg._u.o = 1;
}

// ---- bitmasks ----

template <typename T>
inline void fill_bits_common(T* s) {
  // Flags are combined with OR, and the dump lists them by rising bit position, so H40 | H0
  // appears as H0|H40. Bit 40 would be lost in a 32-bit value.
  s->s = Constructs_S0 | Constructs_S5;
  s->h = Constructs_H40 | Constructs_H0;
  s->arr[0] = Constructs_S1;
  // No flag set, which the dump shows as the number 0.
  s->arr[1] = 0;
  cseq(&s->seq, std::vector<Constructs_Mid>{Constructs_M9, Constructs_M0 | Constructs_M9});
}

inline void fill_bits_f(void* sample) {
  auto* s = static_cast<Constructs_BitsF*>(sample);
  fill_bits_common(s);
  s->m = Constructs_M9;
  s->w = Constructs_W31;
  // A mask without flags as a direct member, next to the one in the array.
  s->none = 0;
}

inline void fill_bits_a(void* sample) { fill_bits_common(static_cast<Constructs_BitsA*>(sample)); }

// ---- optional members ----

template <typename T>
inline void fill_optional(void* sample) {
  // An optional member is a pointer and null means absent. o2 and s2 are not mentioned here and
  // stay absent because the caller zeroed the sample.
  auto* s = static_cast<T*>(sample);
  s->o1 = static_cast<int32_t*>(dds_alloc(sizeof(int32_t)));
  *s->o1 = -3;
  s->s1 = cdup("present");
  s->p = static_cast<Constructs_Point*>(dds_alloc(sizeof(Constructs_Point)));
  *s->p = {1, -1};
  // An optional sequence needs two allocations: the sequence header here, then the element buffer
  // inside cseq.
  s->q = static_cast<dds_sequence_long*>(dds_alloc(sizeof(dds_sequence_long)));
  std::memset(static_cast<void*>(s->q), 0, sizeof *s->q);
  cseq(s->q, std::vector<int32_t>{4, 5});
  // Comes after the optional members, so a reader that miscounts an absent one gets a wrong value
  // here.
  s->tail = 77;
}

// ---- member ids, nested keys, bounds ----

inline void fill_ids(void* sample) {
  auto* s = static_cast<Constructs_Ids*>(sample);
  s->a = 1;
  s->b = 2;
  s->c = cdup("hashed");
  s->d = 4;
  s->k = 100;
}

inline void fill_nested_key(void* sample) {
  auto* s = static_cast<Constructs_NestedKey*>(sample);
  // Of the nested struct only the id belongs to the key; the note is there to show that it stays
  // out.
  s->inner.id = 12;
  s->inner.note = cdup("not part of the key");
  std::strcpy(s->name, "eight");
  s->value = -1;
}

inline void fill_nested_key_a(void* sample) {
  auto* s = static_cast<Constructs_NestedKeyA*>(sample);
  s->value = 3;
  s->inner.id = -2;
  s->inner.v = 99;
}

inline void fill_bounded(void* sample) {
  auto* s = static_cast<Constructs_Bounded*>(sample);
  std::strcpy(s->s, "fives");
  cseq(&s->q, std::vector<int32_t>{1, 2, 3});
  // Elements are inline arrays of 5 octets: "abcd" with its terminator fills one exactly, and the
  // other is the empty string.
  cseq(&s->names, std::vector<std::array<char, 5>>{{'a', 'b', 'c', 'd', 0}, {0}});
  // Is the octet fb in two's complement, which the expected dump shows as a character.
  s->i8 = -5;
  s->u8 = 250;
  s->c = 'Z';
  s->o = 0x7f;
}

// Shared by the final, appendable and mutable structs. Innermost arrays of simple values stand on
// one line, other elements get an indented index each, and octets are shown in hex without
// brackets.
inline const char kArraysDump[] =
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

// Absent members are still listed, also for the mutable struct, which leaves them out on the wire:
// the dump follows the type and not the octets.
inline const char kOptionalDump[] = "o1: -3\no2: <absent>\ns1: \"present\"\ns2: <absent>\np:\n  x: 1\n  y: -1\nq: [4, 5]\ntail: 77\n";

// The grammar's additions, as the converter writes them for idlc's types.
inline const char kUnionsMeta[] =
    "!a{(type=Constructs::UnionsM,member=3,extensibility=mutable)\n"
    "u(type=Constructs::ByLong,name=first)\nu(type=Constructs::Grown,name=grown)\nu(type=Constructs::ByShort,name=neg)\n"
    "!au(type=Constructs::ByLong,member=3)\ni()\ni(name=a,labels=1)\n'(name=b,labels=2|3)\nd(name=c,default)\n"
    "!au(type=Constructs::Grown,member=2,extensibility=appendable)\ns()\ni(name=a,labels=1)\n"
    "{(type=Constructs::ATag,name=t,labels=2)\n"
    "!au(type=Constructs::ByShort,member=2)\ns()\n{(type=Constructs::Point,name=p,labels=-1)\nB(name=o,default)\n"
    "!a{(type=Constructs::ATag,member=2,extensibility=appendable)\ns(name=n)\n'(name=label)\n"
    "!a{(type=Constructs::Point,member=2)\ni(name=x)\ni(name=y)";
// The id of d is that of c plus one, 36855673 and 36855674, as a member without an id of its own
// follows its predecessor.
inline const char kIdsMeta[] =
    "!a{(type=Constructs::Ids,member=5,extensibility=mutable)\ni(id=5,name=a)\ni(id=241167250,name=b)\n"
    "'(id=36855673,name=c)\ni(id=36855674,name=d)\ni(key,id=100,name=k)";
inline const char kOptionalMeta[] =
    "!a{(type=Constructs::OptionalM,member=7,extensibility=mutable)\ni(optional,name=o1)\ni(optional,name=o2)\n"
    "'(optional,name=s1)\n'(optional,name=s2)\n{(type=Constructs::Point,optional,name=p)\n<(optional,name=q)\ni()\n"
    "i(name=tail)\n!a{(type=Constructs::Point,member=2)\ni(name=x)\ni(name=y)";
// In the definitions of the bitmasks, value is a bit position and not a mask: S5 has 5 and stands
// for 0x20. The definitions come after the struct, in the order in which it first refers to them.
inline const char kBitsMeta[] =
    "!a{(type=Constructs::BitsA,member=4,extensibility=appendable)\nk(type=Constructs::Small,name=s)\n"
    "k(type=Constructs::Huge,name=h)\n[(dimension=2,name=arr)\nk(type=Constructs::Small)\n<(name=seq)\n"
    "k(type=Constructs::Mid)\n!ak(type=Constructs::Small,member=3,bit_bound=8)\nz(name=S0,value=0)\n"
    "z(name=S1,value=1)\nz(name=S5,value=5)\n!ak(type=Constructs::Huge,member=2,bit_bound=64)\nz(name=H0,value=0)\n"
    "z(name=H40,value=40)\n!ak(type=Constructs::Mid,member=2,bit_bound=16)\nz(name=M0,value=0)\nz(name=M9,value=9)";

// Each row becomes one instance of every parameterized test built on the table, so a new construct
// needs a fill function and a row here but no new test code. A dump must match to the octet,
// including the final newline.
inline std::vector<Case> cases() {
  return {
      {"ArraysFinal", "multi-dimensional arrays of every element kind in a @final struct", &Constructs_ArraysF_desc,
       arrays_meta("ArraysF", "", false), fill_arrays<Constructs_ArraysF>, kArraysDump, kBoth},
      {"ArraysAppendable", "the same in an @appendable struct: one DHEADER for an array of arrays of non-primitives, none for primitives",
       &Constructs_ArraysA_desc, arrays_meta("ArraysA", ",extensibility=appendable", true), fill_arrays<Constructs_ArraysA>,
       kArraysDump, kXcdr2},
      {"ArraysMutable", "the same in a @mutable struct: each array one member, its length code from the innermost element",
       &Constructs_ArraysM_desc, arrays_meta("ArraysM", ",extensibility=mutable", true), fill_arrays<Constructs_ArraysM>,
       kArraysDump, kXcdr2},
      {"UnionsFinal", "unions of every discriminator kind: branches by label, default branch, no branch, in arrays",
       &Constructs_UnionsF_desc, "", fill_unions_f,
       "first:\n  discriminator: 1\n  a: 41\nsecond:\n  discriminator: 3\n  b: \"three\"\n"
       "other:\n  discriminator: 9\n  c: -2.5\n"
       "neg:\n  discriminator: -1\n  o: fc\n"  // Cyclone selects the default branch for a negative short label
       "dflt:\n  discriminator: 12\n  o: ab\nnone:\n  discriminator: 9\n"
       "ul:\n  discriminator: 4294967280\n  y: -7\nbig:\n  discriminator: c8\n  s: [7, 8]\n"
       "ch:\n  discriminator: 'b'\n  b: \"four\"\nyes:\n  discriminator: true\n  t: 1\n"
       "no:\n  discriminator: false\n  f: -1\ncolor:\n  discriminator: BLUE\n  p:\n    x: 5\n    y: 6\n"
       "many:\n  [0]:\n    discriminator: 2\n    b: \"three\"\n  [1]:\n    discriminator: 1\n    a: 41\n",
       kBoth},
      {"UnionsAppendable", "an @appendable union has a DHEADER; unions in a sequence", &Constructs_UnionsA_desc, "",
       fill_unions_a,
       "first:\n  discriminator: 2\n  b: \"three\"\ngrown:\n  discriminator: 2\n  t:\n    n: 3\n    label: \"grown\"\n"
       "colors:\n  [0]:\n    discriminator: RED\n    r: 10\n  [1]:\n    discriminator: GREEN\n"
       "ch:\n  discriminator: 'a'\n  a: 97\n",
       kXcdr2},
      {"UnionsMutable", "unions as members of a @mutable struct", &Constructs_UnionsM_desc, kUnionsMeta, fill_unions_m,
       "first:\n  discriminator: 9\n  c: -2.5\ngrown:\n  discriminator: 1\n  a: 11\nneg:\n  discriminator: 5\n  o: 01\n",
       kXcdr2},
      {"BitmasksFinal", "bitmasks of 8, 16, 32 and 64 bits, alone, in arrays and sequences", &Constructs_BitsF_desc, "",
       fill_bits_f, "s: S0|S5\nm: M9\nw: W31\nh: H0|H40\nnone: 0\narr: [S1, 0]\nseq: [M9, M0|M9]\n", kBoth},
      {"BitmasksAppendable", "sequences and arrays of bitmasks have a DHEADER", &Constructs_BitsA_desc, kBitsMeta, fill_bits_a,
       "s: S0|S5\nh: H0|H40\narr: [S1, 0]\nseq: [M9, M0|M9]\n", kXcdr2},
      {"OptionalFinal", "optional members present and absent: a flag octet before each", &Constructs_OptionalF_desc, "",
       fill_optional<Constructs_OptionalF>, kOptionalDump, kBoth},
      {"OptionalAppendable", "the same in an @appendable struct", &Constructs_OptionalA_desc, "",
       fill_optional<Constructs_OptionalA>, kOptionalDump, kXcdr2},
      {"OptionalMutable", "absent optional members of a @mutable struct are left out", &Constructs_OptionalM_desc, kOptionalMeta,
       fill_optional<Constructs_OptionalM>, kOptionalDump, kXcdr2},
      {"MutableIds", "explicit, hashed and following member ids; a key member with an explicit id", &Constructs_Ids_desc,
       kIdsMeta, fill_ids, "a: 1\nb: 2\nc: \"hashed\"\nd: 4\nk: 100\n", kXcdr2},
      {"NestedKeyFinal", "a key member whose type has a key of its own, and a bounded string key", &Constructs_NestedKey_desc,
       "", fill_nested_key,
       "inner:\n  id: 12\n  note: \"not part of the key\"\nname: \"eight\"\nvalue: -1\n", kBoth},
      {"NestedKeyAppendable", "the same with @appendable types", &Constructs_NestedKeyA_desc, "", fill_nested_key_a,
       "value: 3\ninner:\n  id: -2\n  v: 99\n", kXcdr2},
      {"Bounded", "bounded strings and sequences, int8, uint8, char, octet", &Constructs_Bounded_desc, "", fill_bounded,
       "s: \"fives\"\nq: [1, 2, 3]\nnames: [\"abcd\", \"\"]\n"
       "i8: '\xfb'\n"  // idlc announces int8 as char8
       "u8: fa\nc: 'Z'\no: 7f\n",
       kBoth},
  };
}

}  // namespace construct_cases
