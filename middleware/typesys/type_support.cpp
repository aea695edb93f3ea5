// TypeSupport: creation from metadata arrays, layout introspection and the
// sample operations. Registration on a participant lives in dcps/.
// The streaming state on the stack, not allocated.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "middleware/logger.h"
#include "middleware/typesys/codec.h"
#include "middleware/typesys/sample_ops.h"
#include "middleware/typesys/type_support_impl.h"

namespace DDS {

using typesys::TypeSupportImpl;

namespace typesys {

namespace {
// Depth-first search from n that stops at the first hit. A node already in seen gives false,
// meaning only that it adds nothing new: had its earlier visit found something, the search would
// have ended there with true. A union's discriminator is not visited, as a primitive or
// enumeration is neither extensible nor optional.
bool any_extensible(const TypeNode* n, std::vector<const TypeNode*>* seen) {
  for (const TypeNode* s : *seen)
    if (s == n) return false;
  seen->push_back(n);
  if ((n->kind == Kind::Struct || n->kind == Kind::Union) && n->ext != Extensibility::Final) return true;
  if (n->kind == Kind::Optional) return true;  // as Cyclone: optional members need XCDR2
  if (n->element && any_extensible(n->element, seen)) return true;
  for (const Member& m : n->members)
    if (any_extensible(m.type, seen)) return true;
  return false;
}
}  // namespace

// Derives everything that depends on the resolved type, so the fields set here stay in step with
// one graph. A final record of plain integers gets default_version 1; make one member optional, or
// nest an appendable record in it, and it gets 2.
void TypeSupportImpl::set_graph(TypeGraphPtr g) {
  graph = std::move(g);
  // Shares the graph through the field, because g has been moved from by now.
  meta.graph = graph;
  keys = key_fields(graph->root());
  std::vector<const TypeNode*> seen;
  default_version = any_extensible(graph->root(), &seen) ? 2 : 1;
}

}  // namespace typesys

TypeSupport* TypeSupport::create_from_metadata(const char* const* lines, uint32_t line_count) {
  // Checking the count first also bounds the reserve below.
  if (!lines || line_count == 0 || line_count > typesys::kMaxLines) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, "TypeSupport: no metadata lines");
    return nullptr;
  }
  std::vector<std::string> text;
  text.reserve(line_count);
  for (uint32_t i = 0; i < line_count; ++i) {
    if (!lines[i]) {
      Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, "TypeSupport: null metadata line %u", i);
      return nullptr;
    }
    text.emplace_back(lines[i]);
  }
  auto* ts = new (std::nothrow) TypeSupportImpl();
  if (!ts) return nullptr;
  size_t pos = 0;
  std::string error;
  bool ok = typesys::parse_definition(text, &pos, &ts->def, &error);
  // One TypeSupport holds exactly one definition, so parsing must consume every line. The types it
  // uses come in through refer_to_type instead.
  if (ok && pos != text.size()) {
    ok = false;
    error = "lines after the end of the definition";
  }
  if (!ok) {
    // The name is empty when parsing failed before reading it; the first line, which exists
    // because line_count is at least 1, then identifies the type in the log.
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, "TypeSupport: rejected metadata of %s: %s",
                  ts->def.name.empty() ? text[0].c_str() : ts->def.name.c_str(), error.c_str());
    delete ts;
    return nullptr;
  }
  return ts;
}

// Only records the pointer; it is first looked into by finish_initialization, so referenced must
// still exist then. Once the graph is built the call is refused, since a later reference could no
// longer take part in resolving names.
ReturnCode_t TypeSupport::refer_to_type(TypeSupport* ts, TypeSupport* referenced) {
  if (!ts) return RETCODE_BAD_PARAMETER;
  TypeSupportImpl* impl = TypeSupportImpl::from(ts);
  if (impl->graph) return RETCODE_PRECONDITION_NOT_MET;
  impl->references.push_back(referenced);
  return RETCODE_OK;
}

// Repeating the call after success does nothing. After a failure the graph is still unset, so the
// caller can add the missing reference and try again.
ReturnCode_t TypeSupport::finish_initialization(TypeSupport* ts) {
  if (!ts) return RETCODE_BAD_PARAMETER;
  TypeSupportImpl* impl = TypeSupportImpl::from(ts);
  if (impl->graph) return RETCODE_OK;
  // The definitions in reach: ours, then everything each reference uses.
  std::vector<const typesys::TypeDef*> defs{&impl->def};
  for (TypeSupport* ref : impl->references) {
    const TypeSupportImpl* r = TypeSupportImpl::from(ref);
    // An unfinished reference contributes nothing, so the types this one uses have to be finished
    // before it.
    if (!r || !r->graph) continue;
    for (const typesys::TypeDef& d : r->graph->definitions()) {
      bool known = false;
      // TypeGraph::build rejects duplicate definitions, yet references often overlap: if A refers
      // to B and C and both use D, D turns up twice and is added once. The first definition found
      // for a name is used, and our own comes before all others.
      for (const typesys::TypeDef* have : defs) known = known || have->name == d.name;
      if (!known) defs.push_back(&d);
    }
  }
  std::string error;
  typesys::TypeGraphPtr graph = typesys::TypeGraph::build(defs, impl->def.name, &error);
  if (!graph) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, "TypeSupport: cannot finish %s: %s",
                  impl->def.name.c_str(), error.c_str());
    return RETCODE_PRECONDITION_NOT_MET;
  }
  impl->set_graph(std::move(graph));
  return RETCODE_OK;
}

const char* TypeSupport::get_type_name(TypeSupport* ts) {
  if (!ts) return nullptr;
  const TypeSupportImpl* impl = TypeSupportImpl::from(ts);
  // A root can be nameless, for example when an alias stands for a sequence; the first definition,
  // which is the root's own, then supplies the name. The text belongs to the graph or to def, not
  // to the caller.
  if (impl->graph) return impl->graph->root()->name.empty() ? impl->graph->definitions().front().name.c_str()
                                                             : impl->graph->root()->name.c_str();
  return impl->def.name.c_str();
}

void* TypeSupport::alloc_sample(TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root ? typesys::alloc_sample(root) : nullptr;
}

void TypeSupport::free_sample(TypeSupport* ts, void* sample) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  if (root) typesys::free_sample(root, sample);
}

void* TypeSupport::clone_sample(TypeSupport* ts, const void* sample) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  if (!root || !sample) return nullptr;
  // copy_value needs a destination that owns nothing, hence zeroed memory and not alloc_sample,
  // whose empty sequence objects would already be owned. Asking for at least one byte keeps null
  // meaning out of memory.
  void* copy = std::calloc(1, root->size ? root->size : 1);
  if (!copy) return nullptr;
  if (!typesys::copy_value(root, copy, sample)) {
    // A failed copy still owns the parts copied so far, so a plain free would leak them.
    typesys::free_sample(root, copy);
    return nullptr;
  }
  return copy;
}

bool TypeSupport::equal_samples(const TypeSupport* ts, const void* a, const void* b) {
  return typesys::samples_equal(ts, a, b);
}

ReturnCode_t TypeSupport::serialize(TypeSupport* ts, const void* sample, SerializedPayload* out) {
  if (!typesys::root_of(ts) || !sample || !out) return RETCODE_BAD_PARAMETER;
  return typesys::encode(ts, sample, typesys::default_xcdr_version(ts), false, &out->bytes);
}

ReturnCode_t TypeSupport::serialize_w_repr_id(TypeSupport* ts, const void* sample, SerializedPayload* out,
                                              int32_t representation_id) {
  if (!typesys::root_of(ts) || !sample || !out) return RETCODE_BAD_PARAMETER;
  uint32_t version = typesys::xcdr_version_of(representation_id);
  if (version == 0) return RETCODE_UNSUPPORTED;
  return typesys::encode(ts, sample, version, false, &out->bytes);
}

namespace {

// Chosen at random once per process: the digests are only ever compared
// within it, and a peer cannot work out beforehand two payloads that share
// one.
XXH64_hash_t digest_seed() {
  static const XXH64_hash_t seed = [] {
    std::random_device random;
    // Each draw gives 32 bits. The cast widens the first before the shift, which binds tighter
    // than the xor: draws 0x11111111 and 0x22222222 give 0x1111111122222222.
    return static_cast<XXH64_hash_t>(random()) << 32 ^ random();
  }();
  return seed;
}

}  // namespace

// Hashes the first two octets (the representation identifier) and the body from octet 4, leaving
// out the options in octets 2 and 3. Zero-filling the body to a multiple of 4 makes payloads that
// differ only in options or in zero padding at the end digest alike.
void TypeSupport::payload_digest(const uint8_t* payload, size_t size, uint8_t out[16]) {
  static const uint8_t kZeros[4] = {};
  XXH3_state_t state;
  XXH3_INITSTATE(&state);  // a seeded reset reads the state's last seed
  XXH3_128bits_reset_withSeed(&state, digest_seed());
  XXH3_128bits_update(&state, payload, size < 2 ? size : 2);
  if (size > 4) {
    const size_t body = size - 4;
    XXH3_128bits_update(&state, payload + 4, body);
    // A payload of 11 octets has a body of 7, so 4 - 3 = 1 zero is added, and it matches the
    // 12-octet payload ending in that zero. The fill is 1 to 3 octets, within kZeros.
    if (body % 4 != 0) XXH3_128bits_update(&state, kZeros, 4 - body % 4);
  }
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
  memcpy(out, canonical.digest, sizeof canonical.digest);
}

// Equals payload_digest over what serialize produces, so it uses the type's default encoding
// version. On failure out is left untouched. The scratch buffer is kept per thread to spare an
// allocation on each call.
ReturnCode_t TypeSupport::sample_digest(TypeSupport* ts, const void* sample, uint8_t out[16]) {
  thread_local SerializedPayload scratch;
  const ReturnCode_t rc = serialize(ts, sample, &scratch);
  if (rc == RETCODE_OK) payload_digest(scratch.bytes.data(), scratch.bytes.size(), out);
  // Swapping with an empty vector really gives the memory back, where clear would keep the
  // capacity; otherwise one huge sample would pin its buffer for the thread's lifetime.
  if (scratch.bytes.capacity() > (1u << 20)) std::vector<uint8_t>().swap(scratch.bytes);
  return rc;
}

ReturnCode_t TypeSupport::deserialize(TypeSupport* ts, void* sample, const SerializedPayload* in) {
  if (!typesys::root_of(ts) || !sample || !in) return RETCODE_BAD_PARAMETER;
  return typesys::decode(ts, in->bytes.data(), in->bytes.size(), sample);
}

size_t TypeSupport::get_sample_size(const TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root ? root->size : 0;
}

size_t TypeSupport::get_sample_alignment(const TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root ? root->align : 0;
}

// For a union this counts the branches; a root without members gives 0.
uint32_t TypeSupport::get_member_count(const TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root ? static_cast<uint32_t>(root->members.size()) : 0;
}

const char* TypeSupport::get_member_name(const TypeSupport* ts, uint32_t index) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root && index < root->members.size() ? root->members[index].name.c_str() : nullptr;
}

// 0 is also the offset of a record's first member, so check index against get_member_count first.
size_t TypeSupport::get_member_offset(const TypeSupport* ts, uint32_t index) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root && index < root->members.size() ? root->members[index].offset : 0;
}

bool TypeSupport::is_keyed(const TypeSupport* ts) {
  const typesys::TypeNode* root = typesys::root_of(ts);
  return root && root->keyed;
}

bool TypeSupport::is_dynamic(const TypeSupport* ts) { return ts && TypeSupportImpl::from(ts)->dynamic; }

// The result is a field of ts and lives only as long as it does; it must not be passed to
// TypeMeta::free, which deletes its argument.
const TypeMeta* TypeSupport::get_type_meta(const TypeSupport* ts) {
  if (!typesys::root_of(ts)) return nullptr;
  return &TypeSupportImpl::from(ts)->meta;
}

}  // namespace DDS
