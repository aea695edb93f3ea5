// Resolving definitions into a TypeGraph and computing the sample layout.
#include <dds/ddsrt/md5.h>

#include <unordered_map>
#include <unordered_set>

#include "middleware/typesys/codec_plan.h"
#include "middleware/typesys/type_graph.h"

namespace DDS {
namespace typesys {

TypeNode::TypeNode() = default;
TypeNode::~TypeNode() = default;

const char* TypeNode::enumerator_name(int32_t value) const {
  for (const Enumerator& e : enumerators)
    if (e.value == value) return e.name.c_str();
  return nullptr;
}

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

const char* kind_letter(Kind k) {
  static const char* const names[] = {"z", "b", "B", "c", "s", "S", "i", "I", "l", "L", "f", "d", "e", "'", "[", "<", "{"};
  return names[static_cast<int>(k)];
}

}  // namespace

class GraphBuilder {
 public:
  GraphBuilder(TypeGraph* graph, std::string* error) : graph_(graph), error_(error) {}

  bool run(const std::vector<const TypeDef*>& defs, const std::string& root) {
    for (const TypeDef* d : defs)
      if (!by_name_.emplace(d->name, d).second) return fail(error_, "duplicate definition of type " + d->name);
    const TypeNode* node = nullptr;
    if (!resolve_named(root, 0, &node)) return false;
    graph_->root_ = node;
    // Definitions in use, root first.
    std::unordered_set<std::string> seen;
    collect_defs(root, &seen);
    std::string canon;
    canonical(node, &canon, nullptr);
    ddsrt_md5_state_t md5;
    ddsrt_md5_init(&md5);
    ddsrt_md5_append(&md5, reinterpret_cast<const ddsrt_md5_byte_t*>(canon.data()), static_cast<unsigned>(canon.size()));
    ddsrt_md5_finish(&md5, graph_->fingerprint_.data());
    build_plans(const_cast<TypeNode*>(node));
    return true;
  }

 private:
  TypeNode* make(Kind kind) {
    graph_->nodes.push_back(std::make_unique<TypeNode>());
    TypeNode* n = graph_->nodes.back().get();
    n->kind = kind;
    return n;
  }

  bool resolve_named(const std::string& name, uint32_t depth, const TypeNode** out) {
    auto done = done_.find(name);
    if (done != done_.end()) {
      *out = done->second;
      return true;
    }
    if (depth >= kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    if (!in_progress_.insert(name).second) return fail(error_, "type " + name + " refers to itself");
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return fail(error_, "missing definition of type " + name);
    const TypeDef& def = *it->second;
    const TypeNode* node = nullptr;
    switch (def.kind) {
      case DefKind::Alias:
        if (!resolve_ref(def.alias_body, depth + 1, &node)) return false;
        break;
      case DefKind::Enumeration: {
        TypeNode* n = make(Kind::Enum);
        n->name = def.name;
        n->ext = def.extensibility;
        n->size = n->align = 4;
        n->enum_wire_size = def.bit_bound == 0 || def.bit_bound > 16 ? 4 : def.bit_bound > 8 ? 2 : 1;
        for (const EnumeratorDef& e : def.enumerators) n->enumerators.push_back({e.name, e.value});
        node = n;
        break;
      }
      case DefKind::Record:
        if (!resolve_record(def, depth, &node)) return false;
        break;
    }
    in_progress_.erase(name);
    done_.emplace(name, node);
    *out = node;
    return true;
  }

  bool resolve_record(const TypeDef& def, uint32_t depth, const TypeNode** out) {
    TypeNode* n = make(Kind::Struct);
    n->name = def.name;
    n->ext = def.extensibility;
    uint64_t offset = 0;
    uint32_t align = 1;
    uint32_t id = 0;
    for (const MemberDef& md : def.members) {
      Member m;
      m.name = md.name;
      m.key = md.key;
      m.id = id++;
      if (!resolve_ref(md.type, depth + 1, &m.type)) return false;
      offset = align_up(offset, m.type->align);
      m.offset = static_cast<uint32_t>(offset);
      offset += m.type->size;
      if (offset > kMaxSampleSize) return fail(error_, "samples of " + def.name + " would be too large");
      if (m.type->align > align) align = m.type->align;
      if (m.type->depth + 1 > n->depth) n->depth = m.type->depth + 1;
      n->plain = n->plain && m.type->plain;
      n->keyed = n->keyed || m.key;
      n->members.push_back(std::move(m));
    }
    n->align = align;
    n->size = static_cast<uint32_t>(align_up(offset, align));
    if (n->depth > kMaxNestingDepth) return fail(error_, "type nesting deeper than " + std::to_string(kMaxNestingDepth));
    *out = n;
    return true;
  }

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
      case '{': case 'e': case 'a': {
        auto it = by_name_.find(ref.type_name);
        if (it == by_name_.end()) return fail(error_, "missing definition of type " + ref.type_name);
        DefKind want = ref.code == '{' ? DefKind::Record : ref.code == 'e' ? DefKind::Enumeration : DefKind::Alias;
        if (it->second->kind != want) return fail(error_, "type " + ref.type_name + " is used with the wrong kind code");
        return resolve_named(ref.type_name, depth, out);
      }
      default:
        return fail(error_, std::string("unknown type code '") + ref.code + "'");
    }
  }

  void collect_defs(const std::string& name, std::unordered_set<std::string>* seen) {
    if (!seen->insert(name).second) return;
    const TypeDef& def = *by_name_.at(name);
    graph_->defs_.push_back(def);
    for (const std::string& ref : referenced_names(def)) collect_defs(ref, seen);
  }

  // A text that names every structural property of the type; records are
  // written out once and then referred to by name.
  void canonical(const TypeNode* n, std::string* out, std::unordered_set<const TypeNode*>* written) {
    std::unordered_set<const TypeNode*> local;
    if (!written) written = &local;
    out->append(kind_letter(n->kind));
    switch (n->kind) {
      case Kind::String: out->append(std::to_string(n->bound)); break;
      case Kind::Array: case Kind::Sequence:
        out->append(std::to_string(n->bound));
        canonical(n->element, out, written);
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
  std::unordered_map<std::string, const TypeDef*> by_name_;
  std::unordered_map<std::string, const TypeNode*> done_;
  std::unordered_set<std::string> in_progress_;
  const TypeNode* primitives_[static_cast<int>(Kind::Float64) + 1] = {};
};

std::shared_ptr<const TypeGraph> TypeGraph::build(const std::vector<const TypeDef*>& defs, const std::string& root,
                                                  std::string* error) {
  auto graph = std::make_shared<TypeGraph>();
  GraphBuilder builder(graph.get(), error);
  if (!builder.run(defs, root)) return nullptr;
  return graph;
}

}  // namespace typesys
}  // namespace DDS
