// Resolving definitions into a TypeGraph and computing the sample layout.
#include <dds/ddsrt/md5.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "middleware/typesys/codec_plan.h"
#include "middleware/typesys/type_graph.h"

namespace DDS {
namespace typesys {

TypeNode::TypeNode() = default;
TypeNode::~TypeNode() = default;

// Linear search, so the first declared name wins if two enumerators share a value. Returns null
// for a value without a name; the returned pointer belongs to the node and stays valid only as
// long as the node does.
const char* TypeNode::enumerator_name(int32_t value) const {
  for (const Enumerator& e : enumerators)
    if (e.value == value) return e.name.c_str();
  return nullptr;
}

// Reads the discriminator at offset 0 of the sample, where resolve_union places it, and widens it
// to 64 bits: signed kinds are sign-extended, unsigned ones zero-extended. A UInt64 above the
// int64 range comes back negative with the same bits, and branch_for works on that form.
int64_t load_discriminator(const TypeNode* u, const void* sample) {
  const auto* p = static_cast<const uint8_t*>(sample);
  switch (u->discriminator->kind) {
    case Kind::Bool: case Kind::UInt8: return *p;
    case Kind::Int8: case Kind::Char8: return static_cast<int8_t>(*p);
    case Kind::Int16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case Kind::UInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case Kind::UInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case Kind::Int64: case Kind::UInt64: { int64_t v; std::memcpy(&v, p, 8); return v; }
    default: { int32_t v; std::memcpy(&v, p, 4); return v; }  // int32, enumerations
  }
}

const Member* TypeNode::branch_for(int64_t value) const {
  // Labels are 32-bit. As Cyclone 0.10 selects branches: a 1- or 2-octet
  // discriminator is taken as an unsigned number and compared with the
  // label's 32 bits, so a negative label of such a union never selects its
  // branch (a Cyclone writer sends the default branch, or none, for it).
  const uint32_t width = discriminator->size;
  const bool wide = width >= 8;
  // Example: an Int8 discriminator of -1 becomes 255 here, while the label -1 becomes 4294967295,
  // so they differ. With a 4-octet discriminator both sides become 4294967295 and match.
  const uint32_t v = width == 1 ? static_cast<uint8_t>(value) : width == 2 ? static_cast<uint16_t>(value)
                                                                           : static_cast<uint32_t>(value);
  const Member* fallback = nullptr;
  // The default branch is only remembered, not returned at once, because a later branch may still
  // carry the matching label. Null means that no label matches and there is no default.
  for (const Member& m : members) {
    for (int32_t label : m.labels)
      if (wide ? static_cast<int64_t>(label) == value : static_cast<uint32_t>(label) == v) return &m;
    if (m.is_default) fallback = &m;
  }
  return fallback;
}

// In-memory sizes, also used as the alignment. An enumeration takes 4 octets here whatever its
// enum_wire_size is; 0 marks kinds whose size depends on the particular type.
uint32_t primitive_size(Kind k) {
  switch (k) {
    case Kind::Bool: case Kind::Int8: case Kind::UInt8: case Kind::Char8: return 1;
    case Kind::Int16: case Kind::UInt16: return 2;
    case Kind::Int32: case Kind::UInt32: case Kind::Float32: case Kind::Enum: return 4;
    case Kind::Int64: case Kind::UInt64: case Kind::Float64: return 8;
    default: return 0;
  }
}

namespace {

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Rounds x up to a multiple of a, which must be a power of two for the mask to work: align_up(5,
// 4) is 8 & ~3 = 8, and align_up(8, 4) is 11 & ~3 = 8.
uint64_t align_up(uint64_t x, uint64_t a) { return (x + a - 1) & ~(a - 1); }

Kind primitive_kind(char code) {
  switch (code) {
    case 's': return Kind::Int16;
    case 'S': return Kind::UInt16;
    case 'i': return Kind::Int32;
    case 'I': return Kind::UInt32;
    case 'l': return Kind::Int64;
    case 'L': return Kind::UInt64;
    case 'B': return Kind::UInt8;
    case 'b': return Kind::Int8;
    case 'z': return Kind::Bool;
    case 'c': return Kind::Char8;
    case 'f': return Kind::Float32;
    case 'd': return Kind::Float64;
    default: return Kind::Struct;  // not a primitive
  }
}

// Indexed by the numeric value of Kind, so the table must follow the order of that enum. The
// letters go into the canonical text, so changing one changes the fingerprint of the types that
// use it.
const char* kind_letter(Kind k) {
  static const char* const names[] = {"z", "b", "B", "c", "s", "S", "i", "I", "l", "L", "f",
                                      "d", "e", "'", "[", "<", "{", "u", "k", "?"};
  return names[static_cast<int>(k)];
}

}  // namespace

// Turns definitions into nodes by recursive descent from the root: resolve_named handles
// definitions, resolve_ref handles uses of types, and each calls the other. Sizes and depths are
// computed on the way back up, when the parts of a type are already complete. The graph owns the
// nodes; the builder keeps only lookup tables and serves one run. After a failure the graph is
// incomplete and must be dropped.
class GraphBuilder {
 public:
  GraphBuilder(TypeGraph* graph, std::string* error) : graph_(graph), error_(error) {}

  bool run(const std::vector<const TypeDef*>& defs, const std::string& root) {
    // The whole input is indexed first, so definitions may come in any order. A repeated name is
    // refused even when both definitions are identical or the root never uses them.
    for (const TypeDef* d : defs)
      if (!by_name_.emplace(d->name, d).second) return fail(error_, "duplicate definition of type " + d->name);
    const TypeNode* node = nullptr;
    if (!resolve_named(root, 0, &node)) return false;
    graph_->root_ = node;
    // Definitions in use, root first.
    std::unordered_set<std::string> seen;
    // Must follow a successful resolve_named: by then each name reachable from the root is known
    // to have a definition, which the lookup with at() in collect_defs relies on.
    collect_defs(root, &seen);
    std::string canon;
    // Aliases were replaced by their targets during resolution, so they leave no trace in this
    // text. Renaming an alias therefore keeps the fingerprint, while renaming a record or a member
    // changes it.
    canonical(node, &canon, nullptr);
    ddsrt_md5_state_t md5;
    ddsrt_md5_init(&md5);
    ddsrt_md5_append(&md5, reinterpret_cast<const ddsrt_md5_byte_t*>(canon.data()), static_cast<unsigned>(canon.size()));
    ddsrt_md5_finish(&md5, graph_->fingerprint_.data());
    // Runs last, when sizes, offsets and members are final. The const_cast is valid because make()
    // creates the nodes as non-const objects.
    build_plans(const_cast<TypeNode*>(node));
    return true;
  }

 private:
  // Each node is a separate allocation, so pointers to it stay valid while the nodes vector grows
  // during recursion.
  TypeNode* make(Kind kind) {
    graph_->nodes.push_back(std::make_unique<TypeNode>());
    TypeNode* n = graph_->nodes.back().get();
    n->kind = kind;
    return n;
  }

  // Gives one node per definition, however often it is used. Finished types are returned before
  // the depth check, so a shared type may be reached by a longer path than the one it was resolved
  // on; the depth stored in the nodes covers that case.
  bool resolve_named(const std::string& name, uint32_t depth, const TypeNode** out) {
    auto done = done_.find(name);
    if (done != done_.end()) {
      *out = done->second;
      return true;
    }
    if (depth >= kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    // in_progress_ holds the names on the current recursion path, so a failed insert means a
    // cycle. This also refuses a record that contains a sequence of itself, although such a layout
    // would be finite.
    if (!in_progress_.insert(name).second) return fail(error_, "type " + name + " refers to itself");
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return fail(error_, "missing definition of type " + name);
    const TypeDef& def = *it->second;
    const TypeNode* node = nullptr;
    switch (def.kind) {
      case DefKind::Alias:
        // An alias gets no node of its own: its name maps to the node of its body, so later code
        // sees just the target type.
        if (!resolve_ref(def.alias_body, depth + 1, &node)) return false;
        break;
      case DefKind::Enumeration: {
        TypeNode* n = make(Kind::Enum);
        n->name = def.name;
        n->ext = def.extensibility;
        n->size = n->align = 4;
        // Only the wire size follows the bit bound: 0 gives 4 octets, 8 gives 1, 9 to 16 give 2,
        // and 17 or more give 4.
        n->enum_wire_size = def.bit_bound == 0 || def.bit_bound > 16 ? 4 : def.bit_bound > 8 ? 2 : 1;
        for (const EnumeratorDef& e : def.enumerators) n->enumerators.push_back({e.name, e.value});
        node = n;
        break;
      }
      case DefKind::Record:
        if (!resolve_record(def, depth, &node)) return false;
        break;
      case DefKind::Union:
        if (!resolve_union(def, depth, &node)) return false;
        break;
      case DefKind::Bitmask: {
        TypeNode* n = make(Kind::Bitmask);
        n->name = def.name;
        n->bound = def.bit_bound;
        // Unlike an enumeration, a bitmask also varies in memory: a bound of 8 takes 1 octet, 9
        // takes 2, 17 takes 4 and 33 takes 8.
        n->size = n->align = def.bit_bound <= 8 ? 1 : def.bit_bound <= 16 ? 2 : def.bit_bound <= 32 ? 4 : 8;
        for (const EnumeratorDef& e : def.enumerators) n->enumerators.push_back({e.name, e.value});
        node = n;
        break;
      }
    }
    in_progress_.erase(name);
    done_.emplace(name, node);
    *out = node;
    return true;
  }

  // Lays members out in declaration order as a C struct would: each at the next offset that suits
  // its alignment, with padding at the end.
  bool resolve_record(const TypeDef& def, uint32_t depth, const TypeNode** out) {
    TypeNode* n = make(Kind::Struct);
    n->name = def.name;
    n->ext = def.extensibility;
    uint64_t offset = 0;
    uint32_t align = 1;
    uint32_t index = 0;
    std::unordered_set<uint32_t> ids;
    for (const MemberDef& md : def.members) {
      Member m;
      m.name = md.name;
      m.key = md.key;
      // The default id is the position in the declaration, not the previous id plus one: three
      // members of which only the second has an explicit id, 5, get 0, 5 and 2.
      m.id = md.has_id ? md.id : index;
      ++index;
      // Explicit ids can collide with implied ones: an explicit 0 on the second member clashes
      // with the first member's index. Ids are collected and compared for mutable records only.
      if (def.extensibility == Extensibility::Mutable && !ids.insert(m.id).second)
        return fail(error_, "two members of " + def.name + " have id " + std::to_string(m.id));
      if (!resolve_ref(md.type, depth + 1, &m.type)) return false;
      // An optional member occupies a pointer in the record, whatever its type. The wrapper is a
      // new node because the element's own node may be shared with members that are not optional.
      if (md.optional) {
        TypeNode* opt = make(Kind::Optional);
        opt->size = opt->align = sizeof(void*);
        opt->element = m.type;
        opt->plain = false;
        opt->depth = m.type->depth + 1;
        m.type = opt;
      }
      // Example: after a uint8 at 0 the offset is 1, so an int32 goes to align_up(1, 4) = 4 and
      // the next offset is 8.
      offset = align_up(offset, m.type->align);
      m.offset = static_cast<uint32_t>(offset);
      offset += m.type->size;
      // Checked after each member, so the 64-bit offset stays small enough for the narrowing casts
      // to lose nothing.
      if (offset > kMaxSampleSize) return fail(error_, "samples of " + def.name + " would be too large");
      if (m.type->align > align) align = m.type->align;
      if (m.type->depth + 1 > n->depth) n->depth = m.type->depth + 1;
      // One member that is not plain makes the record not plain. keyed looks at this record's own
      // members only; keys inside a nested record do not count.
      n->plain = n->plain && m.type->plain;
      n->keyed = n->keyed || m.key;
      n->members.push_back(std::move(m));
    }
    n->align = align;
    // Padding the end keeps the elements of an array of this record aligned: an int32 followed by
    // a uint8 ends at 5 and is rounded to 8.
    n->size = static_cast<uint32_t>(align_up(offset, align));
    // The recursion limit counts from the root down and misses levels below a node that was
    // already finished. This check counts from the leaves up and so includes them.
    if (n->depth > kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    *out = n;
    return true;
  }

  // Discriminator at 0, the branches' values overlaid at value_offset.
  bool resolve_union(const TypeDef& def, uint32_t depth, const TypeNode** out) {
    TypeNode* n = make(Kind::Union);
    n->name = def.name;
    n->ext = def.extensibility;
    if (!resolve_ref(def.discriminator, depth + 1, &n->discriminator)) return false;
    const Kind dk = n->discriminator->kind;
    // The kind is that of the resolved node, so an alias of an integer or of an enumeration is
    // accepted too.
    if (!(is_primitive(dk) && dk != Kind::Float32 && dk != Kind::Float64) && dk != Kind::Enum)
      return fail(error_, "union " + def.name + " has a discriminator that is not an integer, char, boolean or enum");
    uint32_t align = 1, size = 0, id = 1;
    for (const MemberDef& md : def.members) {
      Member m;
      m.name = md.name;
      m.id = id++;
      m.labels = md.labels;
      m.is_default = md.is_default;
      if (!resolve_ref(md.type, depth + 1, &m.type)) return false;
      align = std::max(align, m.type->align);
      size = std::max(size, m.type->size);
      if (m.type->depth + 1 > n->depth) n->depth = m.type->depth + 1;
      n->plain = n->plain && m.type->plain;
      n->members.push_back(std::move(m));
    }
    // Known only after the loop, since the strictest branch decides it. With an int32
    // discriminator and branches uint8 and double, align and size are 8, so the value starts at 8
    // and the union takes 16 octets.
    n->value_offset = static_cast<uint32_t>(align_up(n->discriminator->size, align));
    for (Member& m : n->members) m.offset = n->value_offset;
    n->align = std::max(align, n->discriminator->align);
    const uint64_t total = align_up(uint64_t{n->value_offset} + size, n->align);
    if (total > kMaxSampleSize) return fail(error_, "samples of " + def.name + " would be too large");
    n->size = static_cast<uint32_t>(total);
    if (n->depth > kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    *out = n;
    return true;
  }

  // Resolves one use of a type. Primitives share a node per kind, and named types share the node
  // of their definition; each string, sequence or array gets a new node, since its bound belongs
  // to that use.
  bool resolve_ref(const TypeRef& ref, uint32_t depth, const TypeNode** out) {
    if (depth >= kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    Kind pk = primitive_kind(ref.code);
    if (pk != Kind::Struct) {
      const TypeNode*& cached = primitives_[static_cast<int>(pk)];
      if (!cached) {
        TypeNode* n = make(pk);
        n->size = n->align = primitive_size(pk);
        cached = n;
      }
      *out = cached;
      return true;
    }
    switch (ref.code) {
      case '\'': {
        TypeNode* n = make(Kind::String);
        n->size = n->align = sizeof(void*);
        n->bound = ref.has_maximum ? ref.maximum : 0;
        n->plain = false;
        *out = n;
        return true;
      }
      case '<': {
        TypeNode* n = make(Kind::Sequence);
        n->size = n->align = sizeof(void*);
        // 0 stands for no maximum given. The sample holds only a pointer here, so the elements do
        // not count towards kMaxSampleSize.
        n->bound = ref.has_maximum ? ref.maximum : 0;
        n->plain = false;
        if (!resolve_ref(*ref.element, depth + 1, &n->element)) return false;
        n->depth = n->element->depth + 1;
        *out = n;
        return true;
      }
      case '[': {
        TypeNode* n = make(Kind::Array);
        if (!resolve_ref(*ref.element, depth + 1, &n->element)) return false;
        // Multiplied in 64 bits so that the limit sees the true size: 0x20000001 elements of 8
        // octets would wrap to 8 in 32 bits.
        uint64_t size = static_cast<uint64_t>(ref.dimension) * n->element->size;
        if (size > kMaxSampleSize) return fail(error_, "array of " + std::to_string(ref.dimension) + " elements is too large");
        n->size = static_cast<uint32_t>(size);
        n->align = n->element->align;
        n->bound = ref.dimension;
        n->plain = n->element->plain;
        n->depth = n->element->depth + 1;
        *out = n;
        return true;
      }
      case '{': case 'e': case 'a': case 'u': case 'k': {
        auto it = by_name_.find(ref.type_name);
        if (it == by_name_.end()) return fail(error_, "missing definition of type " + ref.type_name);
        DefKind want = ref.code == '{' ? DefKind::Record : ref.code == 'e' ? DefKind::Enumeration
                       : ref.code == 'u' ? DefKind::Union : ref.code == 'k' ? DefKind::Bitmask : DefKind::Alias;
        // The code must match the definition named, not what it resolves to: 'e' naming an alias
        // of an enumeration is refused. depth is passed on unchanged because a name by itself adds
        // no nesting.
        if (it->second->kind != want) return fail(error_, "type " + ref.type_name + " is used with the wrong kind code");
        return resolve_named(ref.type_name, depth, out);
      }
      default:
        return fail(error_, std::string("unknown type code '") + ref.code + "'");
    }
  }

  // Stores a definition before those it refers to, so the root comes first. Works on names rather
  // than nodes, which keeps the alias definitions that resolution removed.
  void collect_defs(const std::string& name, std::unordered_set<std::string>* seen) {
    if (!seen->insert(name).second) return;
    const TypeDef& def = *by_name_.at(name);
    graph_->defs_.push_back(def);
    for (const std::string& ref : referenced_names(def)) collect_defs(ref, seen);
  }

  // A text that names every structural property of the type; records are
  // written out once and then referred to by name.
  void canonical(const TypeNode* n, std::string* out, std::unordered_set<const TypeNode*>* written) {
    // The outermost call passes null and uses this set; nested calls share it. A final record P
    // with an int32 key x and an unbounded uint8 sequence d gives "{P/0(x!i,d:<0B,)".
    std::unordered_set<const TypeNode*> local;
    if (!written) written = &local;
    out->append(kind_letter(n->kind));
    switch (n->kind) {
      case Kind::String: out->append(std::to_string(n->bound)); break;
      case Kind::Array: case Kind::Sequence:
        out->append(std::to_string(n->bound));
        canonical(n->element, out, written);
        break;
      case Kind::Optional: canonical(n->element, out, written); break;
      case Kind::Bitmask:
        out->append(n->name + "/" + std::to_string(n->bound));
        if (written->insert(n).second)
          for (const Enumerator& e : n->enumerators) out->append("," + e.name + "@" + std::to_string(e.value));
        out->push_back(';');
        break;
      case Kind::Union:
        out->append(n->name);
        out->push_back('/');
        out->push_back(static_cast<char>('0' + static_cast<int>(n->ext)));
        if (written->insert(n).second) {
          out->push_back('(');
          canonical(n->discriminator, out, written);
          for (const Member& m : n->members) {
            // A branch a with labels 1 and 2 and type int32 adds ",a=1|2|i"; a default branch b
            // without labels adds ",b*=i".
            out->append("," + m.name + (m.is_default ? "*" : "") + "=");
            for (int32_t l : m.labels) out->append(std::to_string(l) + "|");
            canonical(m.type, out, written);
          }
          out->push_back(')');
        }
        break;
      case Kind::Enum:
        out->append(n->name);
        out->push_back('/');
        out->append(std::to_string(n->enum_wire_size));
        if (written->insert(n).second)
          for (const Enumerator& e : n->enumerators) out->append("," + e.name + "=" + std::to_string(e.value));
        out->push_back(';');
        break;
      case Kind::Struct:
        out->append(n->name);
        out->push_back('/');
        out->push_back(static_cast<char>('0' + static_cast<int>(n->ext)));
        if (written->insert(n).second) {
          out->push_back('(');
          for (const Member& m : n->members) {
            out->append(m.name);
            // The id is written only where it differs from the member's index, so giving the
            // implied id explicitly does not change the fingerprint.
            if (m.id != static_cast<uint32_t>(&m - n->members.data())) out->append("#" + std::to_string(m.id));
            out->append(m.key ? "!" : ":");
            canonical(m.type, out, written);
            out->push_back(',');
          }
          out->push_back(')');
        }
        break;
      default: break;
    }
  }

  TypeGraph* graph_;
  std::string* error_;
  // Points at the caller's definitions, which must outlive the run.
  std::unordered_map<std::string, const TypeDef*> by_name_;
  // Also holds alias names, mapped to the node of their target.
  std::unordered_map<std::string, const TypeNode*> done_;
  std::unordered_set<std::string> in_progress_;
  const TypeNode* primitives_[static_cast<int>(Kind::Float64) + 1] = {};
};

// Returns null on failure, with a message in *error if error is not null; the partly built graph
// is released with its nodes.
std::shared_ptr<const TypeGraph> TypeGraph::build(const std::vector<const TypeDef*>& defs, const std::string& root,
                                                  std::string* error) {
  auto graph = std::make_shared<TypeGraph>();
  GraphBuilder builder(graph.get(), error);
  if (!builder.run(defs, root)) return nullptr;
  return graph;
}

}  // namespace typesys
}  // namespace DDS
