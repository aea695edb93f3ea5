// TypeMeta::is_assignable: XTypes 1.3 assignability (7.2.4) of a writer's
// type to a reader's, as Cyclone DDS 0.10 decides it when it matches two
// endpoints with the default type consistency enforcement: type coercion
// allowed, sequence and string bounds ignored, member names compared, type
// widening allowed.
//
// The XTypes rules name the reader's type T1 and the writer's T2; here they
// are `r` and `w`. Aliases are already replaced by what they name in a
// resolved graph, and a graph has no cycles, but two graphs from the network
// can still make the comparison visit many pairs of nodes (a record used by
// many members, at many levels): pairs found assignable are remembered, and
// the number of steps and the depth are bounded.
//
// A reason names the member path ("member 'inner.x': ...") and gives the
// writer's side first.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "middleware/typesys/type_support_impl.h"

namespace DDS {

namespace {

using typesys::Extensibility;
using typesys::Kind;
using typesys::Member;
using typesys::TypeNode;

// Records, arrays and sequences nest at most kMaxNestingDepth deep in one
// graph; the limit only guards the recursion itself.
constexpr uint32_t kMaxCompareDepth = 2 * typesys::kMaxNestingDepth + 8;
// Node pairs visited in one comparison; far above what real types need.
constexpr uint32_t kMaxSteps = 1u << 20;

const char* extensibility_text(Extensibility e) {
  switch (e) {
    case Extensibility::Final: return "@final";
    case Extensibility::Appendable: return "@appendable";
    case Extensibility::Mutable: return "@mutable";
  }
  return "@final";
}

// A short name of a type: "int32", "string<10>", "sequence<int32>",
// "int32[4]", "struct A::B", "enum A::K".
std::string type_text(const TypeNode* n) {
  static const char* const primitive_names[] = {"boolean", "int8",  "uint8",  "char8",  "int16",   "uint16",
                                                "int32",   "uint32", "int64", "uint64", "float32", "float64"};
  if (typesys::is_primitive(n->kind)) return primitive_names[static_cast<int>(n->kind)];
  const std::string bound = n->bound != 0 ? std::to_string(n->bound) : "";
  switch (n->kind) {
    case Kind::String: return bound.empty() ? "string" : "string<" + bound + ">";
    case Kind::Sequence: return "sequence<" + type_text(n->element) + (bound.empty() ? "" : "," + bound) + ">";
    case Kind::Array: return type_text(n->element) + "[" + std::to_string(n->bound) + "]";
    case Kind::Enum: return "enum " + n->name;
    case Kind::Struct: return "struct " + n->name;
    case Kind::Union: return "union " + n->name;
    case Kind::Bitmask: return "bitmask " + n->name;
    case Kind::Optional: return "@optional " + type_text(n->element);
    default: return "type";
  }
}

// Whether the writer's serialized form tells the reader where it ends, so
// that a type that differs can still be read (XTypes "delimited"). A @final
// record is not: nested in another type, it must be identical.
bool delimited(const TypeNode* n) {
  switch (n->kind) {
    case Kind::Sequence: case Kind::Array: return delimited(n->element);
    case Kind::Struct: case Kind::Union: return n->ext != Extensibility::Final;
    case Kind::Optional: return delimited(n->element);
    default: return true;
  }
}

std::string extensibility_mismatch(const TypeNode* w, const TypeNode* r) {
  return std::string("extensibility ") + extensibility_text(w->ext) + " and " + extensibility_text(r->ext);
}

// 0 is unbounded: longer than any bound.
bool bound_fits(uint32_t reader_bound, uint32_t writer_bound) {
  return reader_bound == 0 || (writer_bound != 0 && reader_bound >= writer_bound);
}

std::string member_path(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

struct PairHash {
  size_t operator()(const std::pair<const TypeNode*, const TypeNode*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

using NodePair = std::pair<const TypeNode*, const TypeNode*>;

class Checker {
 public:
  explicit Checker(std::string* reason) : reason_(reason) {}

  // keys_erased: the key flags of r's and w's own members do not count (the
  // member types of a @mutable record are compared key-erased).
  bool assignable(const TypeNode* r, const TypeNode* w, const std::string& path, uint32_t depth, bool keys_erased) {
    if (!step(depth)) return too_large(path);
    const NodePair pair{r, w};
    if (known_.count(pair) != 0) return true;
    if (r->kind != w->kind) return fail(path, type_text(w) + " and " + type_text(r));
    bool ok = true;
    switch (r->kind) {
      case Kind::String: break;  // bounds ignored
      case Kind::Sequence: ok = strongly_assignable(r->element, w->element, path + "[]", depth + 1); break;
      case Kind::Array:
        if (r->bound != w->bound) return fail(path, type_text(w) + " and " + type_text(r));
        ok = strongly_assignable(r->element, w->element, path + "[]", depth + 1);
        break;
      case Kind::Enum: ok = enumerations(r, w, path); break;
      case Kind::Struct: ok = records(r, w, path, depth, keys_erased); break;
      case Kind::Optional: ok = assignable(r->element, w->element, path, depth + 1, keys_erased); break;
      // Unions and bitmasks: only the same type on both sides is taken as
      // assignable (the XTypes rules for them are not applied here).
      case Kind::Union: case Kind::Bitmask:
        if (!equivalent(r, w, depth)) return fail(path, type_text(w) + " differs between the two types");
        break;
      default: break;  // primitives: the same kind, nothing to coerce
    }
    if (ok) known_.insert(pair);
    return ok;
  }

 private:
  bool fail(const std::string& path, const std::string& what) {
    if (reason_) *reason_ = path.empty() ? what : "member '" + path + "': " + what;
    return false;
  }
  bool fail_line(const std::string& line) {
    if (reason_) *reason_ = line;
    return false;
  }
  bool too_large(const std::string& path) { return fail(path, "types nested too deeply or too large to compare"); }

  bool step(uint32_t depth) {
    if (exhausted_ || depth > kMaxCompareDepth || ++steps_ > kMaxSteps) exhausted_ = true;
    return !exhausted_;
  }

  // XTypes "strongly assignable": equivalent, or assignable and delimited.
  bool strongly_assignable(const TypeNode* r, const TypeNode* w, const std::string& path, uint32_t depth) {
    if (equivalent(r, w, depth)) return true;
    if (exhausted_) return too_large(path);
    if (!assignable(r, w, path, depth, false)) return false;
    if (delimited(w)) return true;
    return fail(path, "@final " + type_text(w) + " is not identical on both sides");
  }

  // Minimal equivalence: the same structure, type names aside.
  bool equivalent(const TypeNode* a, const TypeNode* b, uint32_t depth) {
    if (a == b) return true;
    if (!step(depth)) return false;
    const NodePair pair{a, b};
    auto done = equivalent_.find(pair);
    if (done != equivalent_.end()) return done->second;
    bool same = a->kind == b->kind && a->ext == b->ext && a->bound == b->bound;
    if (same && (a->kind == Kind::Sequence || a->kind == Kind::Array || a->kind == Kind::Optional))
      same = equivalent(a->element, b->element, depth + 1);
    if (same && a->kind == Kind::Bitmask) {
      same = a->enumerators.size() == b->enumerators.size();
      for (size_t i = 0; same && i < a->enumerators.size(); ++i)
        same = a->enumerators[i].name == b->enumerators[i].name && a->enumerators[i].value == b->enumerators[i].value;
    }
    if (same && a->kind == Kind::Union) {
      same = a->members.size() == b->members.size() && equivalent(a->discriminator, b->discriminator, depth + 1);
      for (size_t i = 0; same && i < a->members.size(); ++i) {
        const Member& ma = a->members[i];
        const Member& mb = b->members[i];
        same = ma.name == mb.name && ma.labels == mb.labels && ma.is_default == mb.is_default &&
               equivalent(ma.type, mb.type, depth + 1);
      }
    }
    if (same && a->kind == Kind::Enum) {
      same = a->enum_wire_size == b->enum_wire_size && a->enumerators.size() == b->enumerators.size();
      for (size_t i = 0; same && i < a->enumerators.size(); ++i)
        same = a->enumerators[i].name == b->enumerators[i].name && a->enumerators[i].value == b->enumerators[i].value;
    }
    if (same && a->kind == Kind::Struct) {
      same = a->members.size() == b->members.size();
      for (size_t i = 0; same && i < a->members.size(); ++i) {
        const Member& ma = a->members[i];
        const Member& mb = b->members[i];
        same = ma.name == mb.name && ma.key == mb.key && ma.id == mb.id && equivalent(ma.type, mb.type, depth + 1);
      }
    }
    if (!exhausted_) equivalent_.emplace(pair, same);
    return same;
  }

  bool records(const TypeNode* r, const TypeNode* w, const std::string& path, uint32_t depth, bool keys_erased) {
    if (r->ext != w->ext)
      return fail(path, extensibility_mismatch(w, r));
    if (r->ext == Extensibility::Mutable) return mutable_records(r, w, path, depth, keys_erased);
    // @final and @appendable: members matched by position.
    const size_t common = std::min(r->members.size(), w->members.size());
    for (size_t i = 0; i < common; ++i) {
      const Member& mr = r->members[i];
      const Member& mw = w->members[i];
      if (mr.name != mw.name)
        return fail(path, "member " + std::to_string(i + 1) + " is '" + mw.name + "' in the writer and '" + mr.name +
                              "' in the reader");
      const std::string child = member_path(path, mr.name);
      if (!strongly_assignable(mr.type, mw.type, child, depth + 1)) return false;
      if (!keys_erased && !key_member_fits(mr, mw, child)) return false;
    }
    const bool writer_longer = w->members.size() > common;
    const std::vector<Member>& longer = writer_longer ? w->members : r->members;
    const char* side = writer_longer ? "writer" : "reader";
    for (size_t i = common; i < longer.size(); ++i) {
      const std::string name = member_path(path, longer[i].name);
      if (r->ext == Extensibility::Final)
        return fail_line("member '" + name + "' only in the " + side + "'s @final type");
      if (longer[i].key && !keys_erased)
        return fail_line("key member '" + name + "' only in the " + side + "'s @appendable type");
    }
    return true;
  }

  // Members are matched by name: the metastring carries no member ids, and
  // types that declare none number them in declaration order, so a peer
  // whose ids follow the declaration order may judge reordered members
  // differently.
  bool mutable_records(const TypeNode* r, const TypeNode* w, const std::string& path, uint32_t depth,
                       bool keys_erased) {
    std::unordered_map<std::string, const Member*> writer_members;
    for (const Member& m : w->members) writer_members.emplace(m.name, &m);
    size_t in_common = 0;
    for (const Member& mr : r->members) {
      const std::string child = member_path(path, mr.name);
      auto it = writer_members.find(mr.name);
      if (it == writer_members.end()) {
        if (mr.key && !keys_erased) return fail_line("key member '" + child + "' only in the reader's @mutable type");
        continue;
      }
      ++in_common;
      const Member& mw = *it->second;
      if (!assignable(mr.type, mw.type, child, depth + 1, true)) return false;
      if (!keys_erased && !key_member_fits(mr, mw, child)) return false;
    }
    if (!keys_erased && in_common < w->members.size()) {
      std::unordered_set<std::string> reader_names;
      for (const Member& m : r->members) reader_names.insert(m.name);
      for (const Member& mw : w->members)
        if (mw.key && reader_names.count(mw.name) == 0)
          return fail_line("key member '" + member_path(path, mw.name) + "' only in the writer's @mutable type");
    }
    if (in_common == 0) return fail(path, "no member name in common");
    return true;
  }

  // What a key member of the writer needs beyond assignability: the reader
  // can hold every key value the writer can send. (A nested record used as
  // a key is compared as a whole, not as its key holder.)
  bool key_member_fits(const Member& mr, const Member& mw, const std::string& path) {
    if (!mw.key) return true;
    const TypeNode* tr = mr.type;
    const TypeNode* tw = mw.type;
    if ((tw->kind == Kind::String || tw->kind == Kind::Sequence) && !bound_fits(tr->bound, tw->bound))
      return fail_line("key member '" + path + "': " + type_text(tw) + " in the writer, " + type_text(tr) +
                       " in the reader");
    if (tw->kind == Kind::Enum) {
      for (const typesys::Enumerator& e : tw->enumerators)
        if (!tr->enumerator_name(e.value))
          return fail_line("key member '" + path + "': enumerator " + e.name + "=" + std::to_string(e.value) +
                           " only in the writer's type");
    }
    return true;
  }

  // Enumerators are compared in the order of their values. @final: the same
  // values with the same names. Otherwise either side may have values the
  // other lacks (anywhere, not only after the last common one), and a value
  // both have must have the same name on both.
  bool enumerations(const TypeNode* r, const TypeNode* w, const std::string& path) {
    if (r->ext != w->ext)
      return fail(path, extensibility_mismatch(w, r));
    auto by_value = [](const TypeNode* n) {
      std::vector<const typesys::Enumerator*> v;
      for (const typesys::Enumerator& e : n->enumerators) v.push_back(&e);
      std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->value < b->value; });
      return v;
    };
    const auto lr = by_value(r);
    const auto lw = by_value(w);
    const bool final_enum = r->ext == Extensibility::Final;
    size_t ir = 0, iw = 0;
    while (ir < lr.size() || iw < lw.size()) {
      const bool writer_only = ir == lr.size() || (iw < lw.size() && lw[iw]->value < lr[ir]->value);
      const bool reader_only = iw == lw.size() || (ir < lr.size() && lr[ir]->value < lw[iw]->value);
      if (!writer_only && !reader_only) {
        if (lr[ir]->name != lw[iw]->name)
          return fail(path, "enumerator value " + std::to_string(lw[iw]->value) + " is " + lw[iw]->name +
                                " in the writer and " + lr[ir]->name + " in the reader");
        ++ir;
        ++iw;
        continue;
      }
      const typesys::Enumerator* only = writer_only ? lw[iw] : lr[ir];
      if (final_enum)
        return fail(path, "enumerator " + only->name + "=" + std::to_string(only->value) + " only in the " +
                              (writer_only ? "writer" : "reader") + "'s @final enum");
      if (writer_only) ++iw; else ++ir;
    }
    return true;
  }

  std::string* reason_;
  uint32_t steps_ = 0;
  bool exhausted_ = false;
  std::unordered_set<NodePair, PairHash> known_;
  std::unordered_map<NodePair, bool, PairHash> equivalent_;
};

}  // namespace

bool TypeMeta::is_assignable(const TypeMeta* writer, const TypeMeta* reader, std::string* reason) {
  const auto* w = static_cast<const typesys::TypeMetaImpl*>(writer);
  const auto* r = static_cast<const typesys::TypeMetaImpl*>(reader);
  if (!w || !r || !w->graph || !r->graph || !w->graph->root() || !r->graph->root()) {
    if (reason) *reason = "no type to compare";
    return false;
  }
  std::string why;
  Checker checker(&why);
  const bool ok = checker.assignable(r->graph->root(), w->graph->root(), "", 0, false);
  if (!ok && reason) *reason = why;
  return ok;
}

}  // namespace DDS
