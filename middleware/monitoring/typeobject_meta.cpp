/*
 * Turns a complete XTypes type object into metadata text, breadth first. run registers the root,
 * then defines the registered types in turn. Defining one writes its lines through type_lines,
 * where a reference to a named type registers that type for a later turn, while an anonymous
 * collection is written on the spot. Lines go through add, which enforces the size limits, and are
 * joined once all types have succeeded. A failure returns as false with its message already
 * stored, and in_member may add where it happened. A Converter serves one run, since its tables
 * are not reset.
 */
#include "middleware/monitoring/typeobject_meta.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xt_typeinfo.h>

#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "middleware/typesys/meta_model.h"

namespace DDS {
namespace monitoring {
namespace {

// register_type refuses the 1025th type, which bounds the work a widely branching root can cause.
constexpr uint32_t kMaxTypes = 1024;     // distinct named types in one metastring
// Also ends the recursion of collect_members when a struct is, directly or through others, its own
// base.
constexpr uint32_t kMaxBaseDepth = 8;    // struct inheritance levels
constexpr uint8_t kTkInt8 = 0x0c;        // XTypes 1.3 kinds Cyclone 0.10 does not name
constexpr uint8_t kTkUint8 = 0x0d;

// Compared by range, so the answer does not depend on the locale.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// Identifiers and "::"-scoped names only: anything else could change the
// meaning of the line it is written into.
bool valid_name(const std::string& s, bool scoped) {
  if (s.empty() || s.size() > typesys::kMaxNameLength) return false;
  bool at_start = true;
  for (size_t i = 0; i < s.size(); ++i) {
    // A separator needs an identifier before it and a character after it: "a::b" passes, "::a" and
    // "a::" fail. at_start then demands a letter or underscore, so "a:::b" and "a::1" fail too.
    if (scoped && s[i] == ':' && !at_start && i + 2 < s.size() && s[i + 1] == ':') {
      ++i;
      at_start = true;
      continue;
    }
    if (at_start ? !ident_start(s[i]) : !ident_char(s[i])) return false;
    at_start = false;
  }
  return !at_start;
}

// strnlen stops at the capacity, so a name that fills its array without a terminator is not read
// past the end.
std::string text_of(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

// The length is given explicitly because a hash may contain zero octets, which would otherwise cut
// the key short.
std::string hash_key(const DDS_XTypes_EquivalenceHash h) { return std::string(reinterpret_cast<const char*>(h), 14); }

// Null means the kind is not a primitive, and type_lines then goes on to its own switch. BYTE and
// uint8 share "B", so the text does not tell them apart.
const char* primitive_code(uint8_t kind) {
  switch (kind) {
    case DDS_XTypes_TK_BOOLEAN: return "z";
    case DDS_XTypes_TK_BYTE: return "B";
    case kTkUint8: return "B";
    case kTkInt8: return "b";
    case DDS_XTypes_TK_INT16: return "s";
    case DDS_XTypes_TK_UINT16: return "S";
    case DDS_XTypes_TK_INT32: return "i";
    case DDS_XTypes_TK_UINT32: return "I";
    case DDS_XTypes_TK_INT64: return "l";
    case DDS_XTypes_TK_UINT64: return "L";
    case DDS_XTypes_TK_FLOAT32: return "f";
    case DDS_XTypes_TK_FLOAT64: return "d";
    case DDS_XTypes_TK_CHAR8: return "c";
    default: return nullptr;
  }
}

// Serves error messages only. On null the callers print the number of the kind instead.
const char* unsupported_kind(uint8_t kind) {
  switch (kind) {
    case DDS_XTypes_TK_MAP: case DDS_XTypes_TI_PLAIN_MAP_SMALL: case DDS_XTypes_TI_PLAIN_MAP_LARGE: return "map";
    case DDS_XTypes_TK_BITSET: return "bitset";
    case DDS_XTypes_TK_ANNOTATION: return "annotation";
    case DDS_XTypes_TK_FLOAT128: return "float128";
    case DDS_XTypes_TK_CHAR16: return "char16";
    case DDS_XTypes_TK_STRING16: case DDS_XTypes_TI_STRING16_SMALL: case DDS_XTypes_TI_STRING16_LARGE: return "wstring";
    case DDS_XTypes_TI_STRONGLY_CONNECTED_COMPONENT: return "strongly connected component";
    default: return nullptr;
  }
}

// code "(" lead "," tail ")", leaving out empty parts.
std::string make_line(const char* code, const std::string& lead, const std::string& tail) {
  // For code "<", lead "maximum=5" and tail "name=v" the result is "<(maximum=5,name=v)"; with
  // both parts empty, code "i" gives "i()".
  std::string attrs = lead;
  if (!tail.empty()) attrs += (attrs.empty() ? "" : ",") + tail;
  return std::string(code) + "(" + attrs + ")";
}

// known_ is both the registry and the work queue, and register_type is the one place that extends
// it together with index_of_hash_ and names_. The object pointers in it belong to the caller or
// the source, so both must outlive the run.
class Converter {
 public:
  Converter(TypeObjectSource* source, std::string* error) : source_(source), error_(error) {}

  bool run(const DDS_XTypes_TypeObject& root, const DDS_XTypes_TypeIdentifier* root_id, std::string* out) {
    // The root is not serialized to learn its hash: its contents are not
    // validated yet. Without an identifier it gets a key no hash can equal.
    const bool hashed = root_id && root_id->_d == DDS_XTypes_EK_COMPLETE;
    size_t index = 0;
    if (!register_type(root, hashed ? hash_key(root_id->_u.equivalence_hash) : std::string(), &index)) return false;
    // Breadth first: the topic type, then what it uses, each once. A copy,
    // because defining one type registers more and may move known_.
    for (size_t next = 0; next < known_.size(); ++next) {
      const Known k = known_[next];
      if (!define(k)) return false;
    }
    // The output is first touched here, so a type refused earlier leaves the caller's string as it
    // was.
    out->clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i) *out += '\n';
      *out += lines_[i];
    }
    return true;
  }

 private:
  struct Known {
    std::string name;
    const DDS_XTypes_TypeObject* object;
  };

  // Returns false so that a caller can report and leave in one statement.
  bool fail(const std::string& message) {
    if (error_) *error_ = message;
    return false;
  }

  bool add(std::string line) {
    if (lines_.size() >= typesys::kMaxLines) return fail("type has too many metadata lines");
    if (line.size() > typesys::kMaxLineLength) return fail("metadata line too long");
    // The extra one stands for the joining newline. Lines of 10 and 20 characters count as 32, one
    // more than the joined text, which has no newline at its end.
    text_size_ += line.size() + 1;
    if (text_size_ > typesys::kMaxMetaTextSize) return fail("type description too long");
    lines_.push_back(std::move(line));
    return true;
  }

  // Records a named complete type object under its hash the first time the
  // hash is seen (it is defined later, in that order).
  bool register_type(const DDS_XTypes_TypeObject& obj, const std::string& key, size_t* index) {
    auto seen = index_of_hash_.find(key);
    if (seen != index_of_hash_.end()) {
      *index = seen->second;
      return true;
    }
    // _d selects the member of the union _u, so it must be tested before the complete form is
    // read.
    if (obj._d != DDS_XTypes_EK_COMPLETE) return fail("type object is not a complete one");
    const DDS_XTypes_CompleteTypeObject& c = obj._u.complete;
    const char* raw = nullptr;
    switch (c._d) {
      // Only these five kinds are let through. define and hashed_lines depend on that when they
      // take whatever is left over to be an alias.
      case DDS_XTypes_TK_STRUCTURE: raw = c._u.struct_type.header.detail.type_name; break;
      case DDS_XTypes_TK_ENUM: raw = c._u.enumerated_type.header.detail.type_name; break;
      case DDS_XTypes_TK_ALIAS: raw = c._u.alias_type.header.detail.type_name; break;
      case DDS_XTypes_TK_UNION: raw = c._u.union_type.header.detail.type_name; break;
      case DDS_XTypes_TK_BITMASK: raw = c._u.bitmask_type.header.detail.type_name; break;
      default: {
        const char* what = unsupported_kind(c._d);
        return fail(std::string("unsupported type kind ") + (what ? what : std::to_string(c._d).c_str()));
      }
    }
    // raw is a pointer, so the capacity has to come from the array type.
    std::string name = text_of(raw, sizeof(DDS_XTypes_QualifiedTypeName));
    if (!valid_name(name, true)) return fail("invalid type name \"" + name.substr(0, 64) + "\"");
    // Lines refer to types by name alone, so two types with one name under different hashes would
    // make those references ambiguous.
    if (!names_.insert(name).second) return fail("two different types named " + name);
    if (known_.size() >= kMaxTypes) return fail("type uses too many types");
    *index = known_.size();
    // The hash is entered before the type is defined, so a type that refers to itself finds its
    // own entry and gets a plain reference instead of being resolved again.
    index_of_hash_.emplace(key, *index);
    known_.push_back(Known{std::move(name), &obj});
    return true;
  }

  const DDS_XTypes_TypeObject* resolve(const DDS_XTypes_TypeIdentifier& id) {
    // A null source acts as one that has nothing, so a type without hashed references can still be
    // converted.
    const DDS_XTypes_TypeObject* obj = source_ ? source_->resolve(id) : nullptr;
    if (!obj) fail("type object not available for a referenced type");
    return obj;
  }

  bool define(const Known& k) {
    const DDS_XTypes_CompleteTypeObject& c = k.object->_u.complete;
    switch (c._d) {
      case DDS_XTypes_TK_STRUCTURE: return define_struct(c._u.struct_type, k.name);
      case DDS_XTypes_TK_ENUM: return define_enum(c._u.enumerated_type, k.name);
      case DDS_XTypes_TK_UNION: return define_union(c._u.union_type, k.name);
      case DDS_XTypes_TK_BITMASK: return define_bitmask(c._u.bitmask_type, k.name);
      default:
        // An alias is a header and the lines of its body, which has no name: T for int32 gives
        // "!aa(type=T,member=1)" and then "i()".
        return add("!aa(type=" + k.name + ",member=1)") && type_lines(c._u.alias_type.body.common.related_type, 0, "");
    }
  }

  // Members of the base structs first, then the struct's own.
  bool collect_members(const DDS_XTypes_CompleteStructType& st, uint32_t depth,
                       std::vector<const DDS_XTypes_CompleteStructMember*>* out) {
    if (st.header.base_type._d != DDS_XTypes_TK_NONE) {
      if (st.header.base_type._d != DDS_XTypes_EK_COMPLETE) return fail("base type without a complete identifier");
      // The struct being defined has depth 0, so eight levels of bases pass and a ninth is
      // refused.
      if (depth >= kMaxBaseDepth) return fail("struct inheritance too deep");
      const DDS_XTypes_TypeObject* base = resolve(st.header.base_type);
      if (!base) return false;
      if (base->_d != DDS_XTypes_EK_COMPLETE || base->_u.complete._d != DDS_XTypes_TK_STRUCTURE)
        return fail("base type is not a struct");
      if (!collect_members(base->_u.complete._u.struct_type, depth + 1, out)) return false;
    }
    // The first test caps this struct's own count, which keeps the sum in the second from wrapping
    // where size_t has 32 bits. The total includes the inherited members already in *out.
    if (st.member_seq._length > typesys::kMaxMembers || out->size() + st.member_seq._length > typesys::kMaxMembers)
      return fail("struct has too many members");
    if (st.member_seq._length > 0 && !st.member_seq._buffer) return fail("struct members missing");
    for (uint32_t i = 0; i < st.member_seq._length; ++i) out->push_back(&st.member_seq._buffer[i]);
    return true;
  }

  bool define_struct(const DDS_XTypes_CompleteStructType& st, const std::string& name) {
    std::vector<const DDS_XTypes_CompleteStructMember*> members;
    // The header states the member count, so inherited members must be gathered before the first
    // line is written.
    if (!collect_members(st, 0, &members)) return false;
    if (members.empty()) return fail("empty struct " + name + " is not supported");
    std::string header = "!a{(type=" + name + ",member=" + std::to_string(members.size());
    const bool is_mutable = (st.struct_flags & DDS_XTypes_IS_MUTABLE) != 0;
    std::unordered_set<uint32_t> ids;
    if (is_mutable) header += ",extensibility=mutable";
    else if (st.struct_flags & DDS_XTypes_IS_APPENDABLE) header += ",extensibility=appendable";
    if (!add(header + ")")) return false;
    for (size_t i = 0; i < members.size(); ++i) {
      const DDS_XTypes_CompleteStructMember& m = *members[i];
      std::string member_name = text_of(m.detail.name, sizeof(m.detail.name));
      if (!valid_name(member_name, false)) return fail("invalid member name in " + name);
      const bool key = (m.common.member_flags & DDS_XTypes_IS_KEY) != 0;
      const bool optional = (m.common.member_flags & DDS_XTypes_IS_OPTIONAL) != 0;
      if (key && optional) return fail("optional key member " + name + "." + member_name);
      if (m.common.member_id > typesys::kMaxMemberId) return fail("member id out of range in " + name);
      // Ids are compared across inherited and own members together, since both end up in one flat
      // record.
      if (is_mutable && !ids.insert(m.common.member_id).second) return fail("two members with one id in " + name);
      // Each flag brings its own comma and the name comes last, as in "key,id=9,name=x". The index
      // i counts inherited members too: after a base with two members, the first own member has
      // index 2, so id 2 is left out and id 9 is written.
      std::string tail = key ? "key," : "";
      if (optional) tail += "optional,";
      // Ids travel only with mutable records; without one a member's id is
      // its declaration index.
      if (is_mutable && m.common.member_id != i) tail += "id=" + std::to_string(m.common.member_id) + ",";
      if (!type_lines(m.common.member_type_id, 0, tail + "name=" + member_name)) return in_member(name, member_name);
    }
    return true;
  }

  // A failure inside a member's type names the member it is in.
  bool in_member(const std::string& type, const std::string& member) {
    // "unsupported type kind map" for member x of T becomes "member T.x: unsupported type kind
    // map". A message that already starts with "member " is left alone.
    if (error_ && error_->compare(0, 7, "member ") != 0) *error_ = "member " + type + "." + member + ": " + *error_;
    return false;
  }

  // The discriminator's line, then one line per branch with its labels.
  bool define_union(const DDS_XTypes_CompleteUnionType& ut, const std::string& name) {
    const auto& ms = ut.member_seq;
    // Length and buffer are checked together before an element is read, because the sequence may
    // claim members it does not carry.
    if (ms._length == 0 || ms._length > typesys::kMaxMembers || !ms._buffer)
      return fail("union " + name + " has no or too many branches");
    if (ut.union_flags & DDS_XTypes_IS_MUTABLE) return fail("unsupported type kind mutable union (" + name + ")");
    std::string header = "!au(type=" + name + ",member=" + std::to_string(ms._length);
    if (ut.union_flags & DDS_XTypes_IS_APPENDABLE) header += ",extensibility=appendable";
    if (!add(header + ")")) return false;
    // The discriminator has no name, hence the empty tail, and it is not included in the header's
    // member count.
    if (!type_lines(ut.discriminator.common.type_id, 0, "")) return in_member(name, "discriminator");
    size_t labels_total = 0;
    for (uint32_t i = 0; i < ms._length; ++i) {
      const DDS_XTypes_CompleteUnionMember& m = ms._buffer[i];
      std::string branch = text_of(m.detail.name, sizeof(m.detail.name));
      if (!valid_name(branch, false)) return fail("invalid branch name in " + name);
      const auto& ls = m.common.label_seq;
      if (ls._length > 0 && !ls._buffer) return fail("union " + name + " labels missing");
      // The limit covers the labels of all branches together and is tested before this branch's
      // labels are turned into text.
      labels_total += ls._length;
      if (labels_total > typesys::kMaxMembers) return fail("union " + name + " has too many labels");
      std::string tail = "name=" + branch;
      // Labels 1 and 2 on branch a give "name=a,labels=1|2". A default branch may have labels as
      // well or none, while any other branch needs at least one.
      for (uint32_t l = 0; l < ls._length; ++l) tail += (l ? "|" : ",labels=") + std::to_string(ls._buffer[l]);
      if (m.common.member_flags & DDS_XTypes_IS_DEFAULT) tail += ",default";
      else if (ls._length == 0) return fail("branch " + branch + " of " + name + " has no label");
      if (!type_lines(m.common.type_id, 0, tail)) return in_member(name, branch);
    }
    return true;
  }

  bool define_bitmask(const DDS_XTypes_CompleteBitmaskType& bt, const std::string& name) {
    const auto& fs = bt.flag_seq;
    const uint32_t bound = bt.header.common.bit_bound;
    if (bound == 0 || bound > 64) return fail("bitmask " + name + " bit bound out of range");
    // More flags than bits could not all have positions of their own.
    if (fs._length == 0 || fs._length > bound || !fs._buffer) return fail("bitmask " + name + " has no or too many flags");
    if (!add("!ak(type=" + name + ",member=" + std::to_string(fs._length) + ",bit_bound=" + std::to_string(bound) + ")"))
      return false;
    for (uint32_t i = 0; i < fs._length; ++i) {
      std::string flag = text_of(fs._buffer[i].detail.name, sizeof(fs._buffer[i].detail.name));
      if (!valid_name(flag, false)) return fail("invalid flag name in " + name);
      // Positions count from 0, so a bound of 8 admits 0 to 7.
      if (fs._buffer[i].common.position >= bound) return fail("flag " + flag + " beyond the bit bound of " + name);
      if (!add("z(name=" + flag + ",value=" + std::to_string(fs._buffer[i].common.position) + ")")) return false;
    }
    return true;
  }

  bool define_enum(const DDS_XTypes_CompleteEnumeratedType& et, const std::string& name) {
    const auto& lits = et.literal_seq;
    if (lits._length == 0 || lits._length > typesys::kMaxMembers || !lits._buffer)
      return fail("enumeration " + name + " has no or too many literals");
    if (et.header.common.bit_bound > 32) return fail("enumeration " + name + " bit bound out of range");
    std::string header = "!ae(type=" + name + ",member=" + std::to_string(lits._length) +
                         ",bit_bound=" + std::to_string(et.header.common.bit_bound);
    if (et.enum_flags & DDS_XTypes_IS_APPENDABLE) header += ",extensibility=appendable";
    if (!add(header + ")")) return false;
    for (uint32_t i = 0; i < lits._length; ++i) {
      std::string lit = text_of(lits._buffer[i].detail.name, sizeof(lits._buffer[i].detail.name));
      if (!valid_name(lit, false)) return fail("invalid enumerator name in " + name);
      // Each value is written out, so gaps and negative values survive: a literal LOW of -1
      // becomes "z(name=LOW,value=-1)".
      if (!add("z(name=" + lit + ",value=" + std::to_string(lits._buffer[i].common.value) + ")")) return false;
    }
    return true;
  }

  // A 2 by 3 array of int32 named m becomes "[(dimension=2,name=m)", "[(dimension=3)" and "i()".
  bool array_lines(const uint32_t* dims, uint32_t n, const DDS_XTypes_TypeIdentifier* element, uint32_t depth,
                   const std::string& tail) {
    if (n == 0 || !element) return fail("malformed array type");
    // Each dimension uses one nesting level. The callers hold n to kMaxNestingDepth, so the sum
    // cannot wrap, and an array that is too deep is refused before any of its lines is written.
    if (depth + n >= typesys::kMaxNestingDepth) return fail("array or sequence nesting too deep");
    for (uint32_t i = 0; i < n; ++i) {
      if (dims[i] == 0) return fail("array dimension 0");
      // Only the outermost line takes the tail, because the inner ones describe unnamed elements.
      if (!add(make_line("[", "dimension=" + std::to_string(dims[i]), i == 0 ? tail : ""))) return false;
    }
    return type_lines(*element, depth + n, "");
  }

  bool sequence_lines(uint32_t bound, const DDS_XTypes_TypeIdentifier* element, uint32_t depth,
                      const std::string& tail) {
    if (!element) return fail("malformed sequence type");
    // A bound of 0 means unbounded and is expressed by leaving the maximum out.
    if (!add(make_line("<", bound ? "maximum=" + std::to_string(bound) : "", tail))) return false;
    return type_lines(*element, depth + 1, "");
  }

  // The line(s) of a member (tail = "name=..." with an optional key) or of
  // an element or alias body (empty tail).
  bool type_lines(const DDS_XTypes_TypeIdentifier& id, uint32_t depth, const std::string& tail) {
    // This also stops an anonymous collection whose hash leads back to itself: such types are
    // written inline and not registered, so only the growing depth ends the recursion.
    if (depth >= typesys::kMaxNestingDepth) return fail("array or sequence nesting too deep");
    if (const char* code = primitive_code(id._d)) return add(make_line(code, "", tail));
    switch (id._d) {
      case DDS_XTypes_TI_STRING8_SMALL: {
        uint32_t b = id._u.string_sdefn.bound;
        return add(make_line("'", b ? "maximum=" + std::to_string(b) : "", tail));
      }
      case DDS_XTypes_TI_STRING8_LARGE: {
        uint32_t b = id._u.string_ldefn.bound;
        return add(make_line("'", b ? "maximum=" + std::to_string(b) : "", tail));
      }
      case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        return sequence_lines(id._u.seq_sdefn.bound, id._u.seq_sdefn.element_identifier, depth, tail);
      case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        return sequence_lines(id._u.seq_ldefn.bound, id._u.seq_ldefn.element_identifier, depth, tail);
      case DDS_XTypes_TI_PLAIN_ARRAY_SMALL: {
        const auto& b = id._u.array_sdefn.array_bound_seq;
        // This must come before the copy below, since dims has room for kMaxNestingDepth entries
        // only.
        if (b._length > typesys::kMaxNestingDepth || (b._length && !b._buffer)) return fail("malformed array type");
        uint32_t dims[typesys::kMaxNestingDepth];
        // The small form has narrower bounds, so they are widened here to let both forms share
        // array_lines.
        for (uint32_t i = 0; i < b._length; ++i) dims[i] = b._buffer[i];
        return array_lines(dims, b._length, id._u.array_sdefn.element_identifier, depth, tail);
      }
      case DDS_XTypes_TI_PLAIN_ARRAY_LARGE: {
        const auto& b = id._u.array_ldefn.array_bound_seq;
        if (b._length > typesys::kMaxNestingDepth || (b._length && !b._buffer)) return fail("malformed array type");
        return array_lines(b._buffer, b._length, id._u.array_ldefn.element_identifier, depth, tail);
      }
      case DDS_XTypes_EK_COMPLETE: return hashed_lines(id, depth, tail);
      case DDS_XTypes_EK_MINIMAL: return fail("minimal type identifier inside a complete type");
      default: {
        const char* what = unsupported_kind(id._d);
        return fail(std::string("unsupported type kind ") + (what ? what : std::to_string(id._d).c_str()));
      }
    }
  }

  // A reference to a named type, or an anonymous collection written inline.
  bool hashed_lines(const DDS_XTypes_TypeIdentifier& id, uint32_t depth, const std::string& tail) {
    std::string key = hash_key(id._u.equivalence_hash);
    size_t index = 0;
    // Looking here first means that a type already registered is not requested from the source
    // again.
    auto seen = index_of_hash_.find(key);
    if (seen != index_of_hash_.end()) {
      index = seen->second;
    } else {
      const DDS_XTypes_TypeObject* obj = resolve(id);
      if (!obj) return false;
      if (obj->_d != DDS_XTypes_EK_COMPLETE) return fail("type object is not a complete one");
      const DDS_XTypes_CompleteTypeObject& c = obj->_u.complete;
      if (c._d == DDS_XTypes_TK_SEQUENCE) {
        const auto& s = c._u.sequence_type;
        // Depth and tail are passed on unchanged, so the sequence reads as if it had been given in
        // place of its hash.
        return sequence_lines(s.header.common.bound, &s.element.common.type, depth, tail);
      }
      if (c._d == DDS_XTypes_TK_ARRAY) {
        const auto& b = c._u.array_type.header.common.bound_seq;
        if (b._length > typesys::kMaxNestingDepth || (b._length && !b._buffer)) return fail("malformed array type");
        return array_lines(b._buffer, b._length, &c._u.array_type.element.common.type, depth, tail);
      }
      if (!register_type(*obj, key, &index)) return false;
    }
    // The reference is taken after register_type, whose push_back may move known_; add does not
    // touch the vector, so it stays valid to the end.
    const Known& k = known_[index];
    const uint8_t kind = k.object->_u.complete._d;
    const char* code = kind == DDS_XTypes_TK_STRUCTURE ? "{" : kind == DDS_XTypes_TK_ENUM ? "e"
                       : kind == DDS_XTypes_TK_UNION ? "u" : kind == DDS_XTypes_TK_BITMASK ? "k" : "a";
    // Only the reference is written, for example "{(type=T,name=p)" for a struct member p. The
    // lines of T itself follow when run reaches its entry.
    return add(make_line(code, "type=" + k.name, tail));
  }

  TypeObjectSource* source_;
  std::string* error_;
  std::vector<Known> known_;  // in order of first appearance
  // Values are positions in known_, so entries there must not be removed or reordered.
  std::unordered_map<std::string, size_t> index_of_hash_;
  std::unordered_set<std::string> names_;
  std::vector<std::string> lines_;
  size_t text_size_ = 0;
};

}  // namespace

bool metastring_from_type_object(const DDS_XTypes_TypeObject& root, const DDS_XTypes_TypeIdentifier* root_id,
                                 TypeObjectSource* source, std::string* out, std::string* error) {
  // Tables, lines and messages can all run out of memory while they grow. Catching that here lets
  // the caller see it as an ordinary failure with a message.
  try {
    Converter converter(source, error);
    return converter.run(root, root_id, out);
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory converting a type object";
    return false;
  }
}

}  // namespace monitoring
}  // namespace DDS
