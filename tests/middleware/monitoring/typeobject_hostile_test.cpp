// Hand-made type objects, as another implementation or an attacker might
// send them: what the grammar cannot express or what is malformed gives an
// error naming the problem; the rest converts to the expected lines.
#include <gtest/gtest.h>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xt_typeinfo.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "middleware/monitoring/typeobject_meta.h"
#include "middleware/monitoring/xtypes_builder.h"

namespace {

using DDS::monitoring::XTypesArena;

// Builds COMPLETE type objects by hand, converts them with metastring_from_type_object and
// compares the resulting text. A case receives a World, makes identifiers and objects with its
// builders, and may then damage a field that the builders filled in consistently. Objects given a
// nonzero tag are registered, so the converter can call back into the same World to resolve
// references to them. A failed conversion becomes a string starting with "error: ", which lets one
// table hold accepted and refused inputs alike. The objects are backed by their World, so building
// and converting must both happen while it exists.
struct Member {
  const char* name;
  DDS_XTypes_TypeIdentifier type;
  uint16_t flags = DDS_XTypes_TRY_CONSTRUCT1;
  int64_t id = -1;  // -1: the member's index
};

// Builds type objects and serves them by hash tag (the first hash octet).
class World : public DDS::monitoring::TypeObjectSource {
 public:
  // Looks only at the first hash octet and ignores the identifier's kind. A tag that was never
  // registered gives nullptr, which the converter reports as "type object not available", as the
  // case with ref(9) expects.
  const DDS_XTypes_TypeObject* resolve(const DDS_XTypes_TypeIdentifier& id) override {
    auto it = objects_.find(id._u.equivalence_hash[0]);
    return it == objects_.end() ? nullptr : it->second;
  }

  // Clears the whole identifier before setting the kind, so union fields that a case leaves alone
  // read as zero or null. It also serves for kinds that are not primitive, such as the map and
  // wide string cases, where the body stays zero.
  DDS_XTypes_TypeIdentifier prim(uint8_t kind) {
    DDS_XTypes_TypeIdentifier id;
    std::memset(&id, 0, sizeof(id));
    id._d = kind;
    return id;
  }
  // The tagged object need not exist yet, since only the number is stored. That is what lets a
  // structure contain a reference to its own tag before it is registered.
  DDS_XTypes_TypeIdentifier ref(uint8_t tag, uint8_t ek = DDS_XTypes_EK_COMPLETE) {
    DDS_XTypes_TypeIdentifier id = prim(ek);
    id._u.equivalence_hash[0] = tag;
    return id;
  }
  // A bound of 0 stands for an unbounded sequence and produces no maximum attribute, as in
  // "<(name=kids)".
  DDS_XTypes_TypeIdentifier seq(const DDS_XTypes_TypeIdentifier& element, uint8_t bound = 0) {
    DDS_XTypes_TypeIdentifier id = prim(DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL);
    id._u.seq_sdefn.bound = bound;
    // The identifier holds its element by pointer, so the element is copied into the arena.
    // Pointing at the argument would break t = w.seq(t), where the argument is overwritten by the
    // result and the sequence would contain itself.
    id._u.seq_sdefn.element_identifier = copy(element);
    return id;
  }
  // One entry per dimension, outermost first: {2, 3} converts to a "[(dimension=2" line followed
  // by "[(dimension=3)". Sizes are limited to 255 by the octet type, and both an empty list and a
  // dimension of 0 are passed through unchecked because cases need them.
  DDS_XTypes_TypeIdentifier array(const DDS_XTypes_TypeIdentifier& element, std::vector<uint8_t> dims) {
    DDS_XTypes_TypeIdentifier id = prim(DDS_XTypes_TI_PLAIN_ARRAY_SMALL);
    id._u.array_sdefn.array_bound_seq._length = static_cast<uint32_t>(dims.size());
    id._u.array_sdefn.array_bound_seq._buffer = arena_.make<uint8_t>(dims.size());
    // With no dimensions there is nothing to copy, and dims.data() may then be null, which memcpy
    // must not be given even for a length of 0.
    if (!dims.empty()) std::memcpy(id._u.array_sdefn.array_bound_seq._buffer, dims.data(), dims.size());
    id._u.array_sdefn.element_identifier = copy(element);
    return id;
  }

  // Sets both discriminators, the outer one for a complete object and the inner one for its kind;
  // callers fill in the matching union branch afterwards. Called on its own it yields a type
  // without a name, which some cases use as their malformed input.
  DDS_XTypes_TypeObject* object(uint8_t kind, uint8_t tag = 0) {
    auto* obj = arena_.make<DDS_XTypes_TypeObject>();
    obj->_d = DDS_XTypes_EK_COMPLETE;
    obj->_u.complete._d = kind;
    // Tag 0 means unregistered, so such an object can only be used as the root. Using a tag twice
    // in one World replaces the earlier object.
    if (tag) objects_[tag] = obj;
    return obj;
  }
  struct Branch {
    const char* name;
    DDS_XTypes_TypeIdentifier type;
    std::vector<int32_t> labels;
  };
  // The union has an int32 discriminator and is never registered under a tag, so it can serve as a
  // root but not as the type of a member. Branches may be empty or lack labels, since both are
  // inputs that the table expects to be refused.
  DDS_XTypes_TypeObject* union_type(const char* name, uint16_t flags, std::vector<Branch> branches) {
    DDS_XTypes_TypeObject* obj = object(DDS_XTypes_TK_UNION);
    DDS_XTypes_CompleteUnionType& ut = obj->_u.complete._u.union_type;
    ut.union_flags = flags;
    std::strncpy(ut.header.detail.type_name, name, sizeof(ut.header.detail.type_name) - 1);
    ut.discriminator.common.type_id = prim(DDS_XTypes_TK_INT32);
    ut.member_seq._length = static_cast<uint32_t>(branches.size());
    ut.member_seq._buffer = arena_.make<DDS_XTypes_CompleteUnionMember>(branches.size());
    for (size_t i = 0; i < branches.size(); ++i) {
      DDS_XTypes_CompleteUnionMember& m = ut.member_seq._buffer[i];
      // Branch ids count from 1, whereas structure() numbers its members from 0.
      m.common.member_id = static_cast<uint32_t>(i + 1);
      m.common.type_id = branches[i].type;
      // Length and buffer are set separately, so a case can later null the buffer while the length
      // still claims labels.
      m.common.label_seq._length = static_cast<uint32_t>(branches[i].labels.size());
      m.common.label_seq._buffer = arena_.make<int32_t>(branches[i].labels.size());
      for (size_t l = 0; l < branches[i].labels.size(); ++l) m.common.label_seq._buffer[l] = branches[i].labels[l];
      std::strncpy(m.detail.name, branches[i].name, sizeof(m.detail.name) - 1);
    }
    return obj;
  }
  // Registration under a nonzero tag makes the struct reachable through ref(tag); the returned
  // pointer is for use as a root or for further changes. The default final flag adds no
  // extensibility attribute to the converted text.
  DDS_XTypes_TypeObject* structure(const char* name, std::vector<Member> members, uint8_t tag = 0,
                                   uint16_t flags = DDS_XTypes_IS_FINAL) {
    DDS_XTypes_TypeObject* obj = object(DDS_XTypes_TK_STRUCTURE, tag);
    DDS_XTypes_CompleteStructType& st = obj->_u.complete._u.struct_type;
    st.struct_flags = flags;
    // Copies at most one byte less than the array holds, and strncpy pads shorter names with
    // zeros, so a name that fits is terminated.
    std::strncpy(st.header.detail.type_name, name, sizeof(st.header.detail.type_name) - 1);
    st.member_seq._length = static_cast<uint32_t>(members.size());
    st.member_seq._buffer = arena_.make<DDS_XTypes_CompleteStructMember>(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      DDS_XTypes_CompleteStructMember& m = st.member_seq._buffer[i];
      // Any negative id selects the index: the second member gets id 1 unless the case names
      // another, such as 5.
      m.common.member_id = members[i].id < 0 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(members[i].id);
      m.common.member_flags = members[i].flags;
      m.common.member_type_id = members[i].type;
      std::strncpy(m.detail.name, members[i].name, sizeof(m.detail.name) - 1);
    }
    return obj;
  }
  // Makes an enumeration with the single literal ONLY, enough for cases that are about the
  // enumeration itself. The bit bound is stored as given, so values such as 64 reach the
  // converter's range check.
  DDS_XTypes_TypeObject* enumeration(const char* name, uint16_t bit_bound, uint8_t tag) {
    DDS_XTypes_TypeObject* obj = object(DDS_XTypes_TK_ENUM, tag);
    auto& et = obj->_u.complete._u.enumerated_type;
    et.header.common.bit_bound = bit_bound;
    std::strncpy(et.header.detail.type_name, name, sizeof(et.header.detail.type_name) - 1);
    et.literal_seq._length = 1;
    et.literal_seq._buffer = arena_.make<DDS_XTypes_CompleteEnumeratedLiteral>();
    std::strcpy(et.literal_seq._buffer[0].detail.name, "ONLY");
    return obj;
  }

  // Passes this World as the source, so references in root resolve only to objects registered
  // here. Expected metastrings begin with "!", so the "error: " prefix cannot be mistaken for a
  // converted type.
  std::string convert(const DDS_XTypes_TypeObject* root) {
    std::string out, error;
    if (!DDS::monitoring::metastring_from_type_object(*root, nullptr, this, &out, &error)) return "error: " + error;
    return out;
  }

 private:
  // Gives an identifier a stable address in the arena. The copy is shallow: pointers inside it
  // still lead to the same nested element.
  DDS_XTypes_TypeIdentifier* copy(const DDS_XTypes_TypeIdentifier& id) {
    auto* p = arena_.make<DDS_XTypes_TypeIdentifier>();
    *p = id;
    return p;
  }

  // Backs the objects, buffers and copied identifiers; nothing here releases them one by one.
  XTypesArena arena_;
  // Non-owning pointers into arena_, keyed by tag.
  std::map<uint8_t, const DDS_XTypes_TypeObject*> objects_;
};

// Holds a builder instead of a finished object, because the object needs a World to live in and
// the test supplies a new one for each case.
struct HostileCase {
  const char* what;
  std::function<const DDS_XTypes_TypeObject*(World&)> build;
  const char* expected;  // the metastring, or "error: " and a part of the message
};

const HostileCase kHostileCases[] = {
    {"union member without a name", [](World& w) { w.object(DDS_XTypes_TK_UNION, 7); return w.structure("T::S", {{"u", w.ref(7)}}); },
     "error: invalid type name"},
    {"union topic type", [](World& w) { return w.union_type("T::U", 0, {{"x", w.prim(DDS_XTypes_TK_INT32), {1}}}); },
     "!au(type=T::U,member=1)\ni()\ni(name=x,labels=1)"},
    {"union without branches", [](World& w) { return w.union_type("T::U", 0, {}); }, "error: no or too many branches"},
    {"union branch without label", [](World& w) { return w.union_type("T::U", 0, {{"x", w.prim(DDS_XTypes_TK_INT32), {}}}); },
     "error: has no label"},
    {"mutable union",
     [](World& w) { return w.union_type("T::U", DDS_XTypes_IS_MUTABLE, {{"x", w.prim(DDS_XTypes_TK_INT32), {1}}}); },
     "error: unsupported type kind mutable union"},
    {"union labels beyond their buffer",
     [](World& w) {
       // Starts from a valid union and removes only the label buffer, so the length of 1 now
       // promises a label that cannot be read.
       DDS_XTypes_TypeObject* u = w.union_type("T::U", 0, {{"x", w.prim(DDS_XTypes_TK_INT32), {1}}});
       u->_u.complete._u.union_type.member_seq._buffer[0].common.label_seq._buffer = nullptr;
       return u;
     },
     "error: labels missing"},
    {"map member", [](World& w) { return w.structure("T::S", {{"m", w.prim(DDS_XTypes_TI_PLAIN_MAP_SMALL)}}); },
     "error: unsupported type kind map"},
    {"bitset member", [](World& w) { w.object(DDS_XTypes_TK_BITSET, 7); return w.structure("T::S", {{"b", w.ref(7)}}); },
     "error: unsupported type kind bitset"},
    {"bitmask member without a name",
     [](World& w) { w.object(DDS_XTypes_TK_BITMASK, 7); return w.structure("T::S", {{"b", w.ref(7)}}); },
     "error: invalid type name"},
    {"wide string", [](World& w) { return w.structure("T::S", {{"w", w.prim(DDS_XTypes_TI_STRING16_SMALL)}}); },
     "error: unsupported type kind wstring"},
    {"float128", [](World& w) { return w.structure("T::S", {{"q", w.prim(DDS_XTypes_TK_FLOAT128)}}); },
     "error: unsupported type kind float128"},
    {"optional member",
     [](World& w) { return w.structure("T::S", {{"o", w.prim(DDS_XTypes_TK_INT32), DDS_XTypes_IS_OPTIONAL}}); },
     "!a{(type=T::S,member=1)\ni(optional,name=o)"},
    {"optional key member",
     [](World& w) {
       return w.structure("T::S", {{"o", w.prim(DDS_XTypes_TK_INT32), DDS_XTypes_IS_OPTIONAL | DDS_XTypes_IS_KEY}});
     },
     "error: optional key member T::S.o"},
    {"mutable with its own member ids",
     [](World& w) {
       // Member a takes its index 0 and needs no id attribute, while b sits at index 1 but carries
       // id 5, so only b is written with "id=5". The 1 before the 5 is the flags value, given only
       // to reach the id field.
       return w.structure("T::S", {{"a", w.prim(DDS_XTypes_TK_INT32)}, {"b", w.prim(DDS_XTypes_TK_INT32), 1, 5}}, 0,
                          DDS_XTypes_IS_MUTABLE);
     },
     "!a{(type=T::S,member=2,extensibility=mutable)\ni(name=a)\ni(id=5,name=b)"},
    {"mutable with two members of one id",
     [](World& w) {
       return w.structure("T::S", {{"a", w.prim(DDS_XTypes_TK_INT32), 1, 5}, {"b", w.prim(DDS_XTypes_TK_INT32), 1, 5}}, 0,
                          DDS_XTypes_IS_MUTABLE);
     },
     "error: two members with one id"},
    {"member name that would inject an attribute",
     [](World& w) { return w.structure("T::S", {{"x,key", w.prim(DDS_XTypes_TK_INT32)}}); },
     "error: invalid member name"},
    {"type name with a parenthesis", [](World& w) { return w.structure("T::S)", {{"x", w.prim(DDS_XTypes_TK_INT32)}}); },
     "error: invalid type name"},
    {"type name with an empty scope", [](World& w) { return w.structure("T::::S", {{"x", w.prim(DDS_XTypes_TK_INT32)}}); },
     "error: invalid type name"},
    {"unresolvable reference", [](World& w) { return w.structure("T::S", {{"x", w.ref(9)}}); },
     "error: type object not available"},
    {"minimal identifier", [](World& w) { return w.structure("T::S", {{"x", w.ref(9, DDS_XTypes_EK_MINIMAL)}}); },
     "error: minimal type identifier"},
    {"sequences nested 40 deep",
     [](World& w) {
       // Each round wraps the previous identifier in another sequence, giving 40 levels inline
       // without any reference to resolve.
       DDS_XTypes_TypeIdentifier t = w.prim(DDS_XTypes_TK_INT32);
       for (int i = 0; i < 40; ++i) t = w.seq(t);
       return w.structure("T::S", {{"x", t}});
     },
     "error: nesting too deep"},
    {"member count beyond the buffer",
     [](World& w) {
       DDS_XTypes_TypeObject* s = w.structure("T::S", {});
       // The buffer was made for zero members, so the count has to be refused before any member is
       // read.
       s->_u.complete._u.struct_type.member_seq._length = 1000000;
       return s;
     },
     "error: too many members"},
    {"empty struct", [](World& w) { return w.structure("T::S", {}); }, "error: empty struct T::S"},
    {"enumeration bit bound 64",
     [](World& w) { w.enumeration("T::E", 64, 7); return w.structure("T::S", {{"e", w.ref(7)}}); },
     "error: bit bound out of range"},
    {"two types of one name",
     [](World& w) {
       // The two structs share a name but differ in their member, x against y. A metastring refers
       // to types by name, so it could not tell a's type from b's.
       w.structure("T::P", {{"x", w.prim(DDS_XTypes_TK_INT32)}}, 7);
       w.structure("T::P", {{"y", w.prim(DDS_XTypes_TK_INT32)}}, 8);
       return w.structure("T::S", {{"a", w.ref(7)}, {"b", w.ref(8)}});
     },
     "error: two different types named T::P"},
    {"array dimension 0", [](World& w) { return w.structure("T::S", {{"a", w.array(w.prim(DDS_XTypes_TK_INT32), {0})}}); },
     "error: array dimension 0"},
    {"array without dimensions",
     [](World& w) { return w.structure("T::S", {{"a", w.array(w.prim(DDS_XTypes_TK_INT32), {})}}); },
     "error: malformed array type"},
    {"sequence without element",
     [](World& w) {
       DDS_XTypes_TypeIdentifier s = w.seq(w.prim(DDS_XTypes_TK_INT32));
       // Clears the element after seq() has set it, since the builder itself cannot produce a
       // sequence without one.
       s._u.seq_sdefn.element_identifier = nullptr;
       return w.structure("T::S", {{"q", s}});
     },
     "error: malformed sequence type"},

    {"base struct members first",
     [](World& w) {
       w.structure("T::Base", {{"a", w.prim(DDS_XTypes_TK_INT32)}}, 7);
       DDS_XTypes_TypeObject* d = w.structure("T::Derived", {{"b", w.prim(DDS_XTypes_TK_UINT64)}});
       // The base is attached by reference after building. The expected text counts both structs'
       // members, member=2, and lists the inherited a ahead of b, although each has id 0 in its
       // own struct.
       d->_u.complete._u.struct_type.header.base_type = w.ref(7);
       return d;
     },
     "!a{(type=T::Derived,member=2)\ni(name=a)\nL(name=b)"},
    {"anonymous sequence behind a hash",
     [](World& w) {
       // Here the sequence is an object of its own reached through tag 7, not an inline
       // identifier. The result is the same form as for an inline one: bound 5 becomes maximum=5
       // and the int16 element follows as "s()".
       DDS_XTypes_TypeObject* s = w.object(DDS_XTypes_TK_SEQUENCE, 7);
       s->_u.complete._u.sequence_type.header.common.bound = 5;
       s->_u.complete._u.sequence_type.element.common.type = w.prim(DDS_XTypes_TK_INT16);
       return w.structure("T::S", {{"q", w.ref(7)}});
     },
     "!a{(type=T::S,member=1)\n<(maximum=5,name=q)\ns()"},
    {"XTypes 1.3 int8 and uint8",
     [](World& w) { return w.structure("T::S", {{"a", w.prim(0x0c)}, {"b", w.prim(0x0d)}}); },
     "!a{(type=T::S,member=2)\nb(name=a)\nB(name=b)"},
    {"key array of arrays",
     [](World& w) {
       // The key flag belongs to the member, so "key" and the name appear on the outer dimension's
       // line only.
       return w.structure("T::S", {{"k", w.array(w.prim(DDS_XTypes_TK_BYTE), {2, 3}),
                                    DDS_XTypes_TRY_CONSTRUCT1 | DDS_XTypes_IS_KEY}});
     },
     "!a{(type=T::S,member=1)\n[(dimension=2,key,name=k)\n[(dimension=3)\nB()"},
    {"self-referencing type stops at its name",
     [](World& w) {
       // Node's element refers to tag 7, which is Node itself. The expected text defines T::Node
       // once and writes the inner use as a bare name, so conversion ends instead of descending
       // forever.
       w.structure("T::Node", {{"kids", w.seq(w.ref(7))}}, 7);
       return w.structure("T::S", {{"n", w.ref(7)}});
     },
     "!a{(type=T::S,member=1)\n{(type=T::Node,name=n)\n!a{(type=T::Node,member=1)\n<(name=kids)\n{(type=T::Node)"},
};

TEST(TypeObjectHostile, Table) {
  for (const HostileCase& c : kHostileCases) {
    // A new World per case keeps tags apart; many cases reuse 7 for different types.
    World world;
    std::string got = world.convert(c.build(world));
    std::string expected = c.expected;
    // For a refusal only the prefix and a fragment are checked: "error: empty struct T::S"
    // requires got to start with "error: " and to contain "empty struct T::S", the text after the
    // first 7 characters. The message may therefore say more.
    if (expected.rfind("error: ", 0) == 0) {
      EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.what << ": " << got;
      EXPECT_NE(got.find(expected.substr(7)), std::string::npos) << c.what << ": " << got;
    } else {
      // A successful conversion must match completely, including line order and the lack of a
      // trailing newline.
      EXPECT_EQ(got, expected) << c.what;
    }
  }
}

// A type name that fills its array without a terminator is read within it.
TEST(TypeObjectHostile, UnterminatedNameStaysWithinItsArray) {
  World world;
  DDS_XTypes_TypeObject* s = world.structure("x", {{"x", world.prim(DDS_XTypes_TK_INT32)}});
  char* name = s->_u.complete._u.struct_type.header.detail.type_name;
  // Overwrites every byte, the last one included, so no terminator remains. structure() cannot
  // create this state because it leaves the last byte alone.
  std::memset(name, 'a', sizeof(DDS_XTypes_QualifiedTypeName));
  std::string got = world.convert(s);
  // The expected name has exactly as many letters as the array has bytes; reading on into the
  // following memory or dropping the last byte would change the text.
  EXPECT_EQ(got, "!a{(type=" + std::string(sizeof(DDS_XTypes_QualifiedTypeName), 'a') + ",member=1)\ni(name=x)");
}

}  // namespace
