/*
 * Gathers a type's hash, metastring and serialized size bounds, either from an existing type
 * support or from a metastring received as text. The second path builds a temporary type support
 * just to measure it. Both end in serialized_bounds, where -1 stands for a size without a usable
 * limit.
 */
#include "middleware/monitoring/type_facts.h"

#include <climits>
#include <cstdint>

#include "middleware/typesys/codec.h"
#include "middleware/typesys/codec_plan.h"
#include "middleware/typesys/type_support_impl.h"

namespace DDS {
namespace monitoring {
namespace {

// Pads the body to a multiple of 4 and adds a 4-byte header: 13 becomes 16, then 20. UINT64_MAX
// must be caught first, since adding 3 would wrap and yield a size of 4.
int32_t payload_size(uint64_t body) {
  if (body == UINT64_MAX) return -1;
  const uint64_t padded = (body + 3) & ~uint64_t{3};
  return padded + 4 > static_cast<uint64_t>(INT32_MAX) ? -1 : static_cast<int32_t>(padded + 4);
}

}  // namespace

SerializedBounds serialized_bounds(const TypeSupport* ts) {
  SerializedBounds b;
  const typesys::TypeNode* root = typesys::root_of(ts);
  if (root == nullptr) return b;
  const uint32_t version = typesys::default_xcdr_version(ts);
  b.sample_max = payload_size(typesys::max_wire_end(root, 0, version));
  b.sample_min = payload_size(typesys::min_wire_size(root, version));
  const size_t key = typesys::serialized_key_max_size(ts, version);
  // The key bound is taken as it is, without padding or header.
  b.key_max = key == SIZE_MAX || key > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(key);
  return b;
}

TypeFacts type_facts_of_support(const TypeSupport* ts) {
  TypeFacts f;
  std::string error;
  // A failed computation may leave the hash partly filled, so it is reset.
  if (!type_hash_of_type_support(ts, &f.hash, &error)) f.hash = TypeHash{};
  f.metastring = typesys::metastring_of(ts);
  f.has_metastring = !f.metastring.empty();
  f.bounds = serialized_bounds(ts);
  return f;
}

// Later steps only add to the result: the announced hash survives a metastring that does not
// parse, and the metastring survives a type that cannot be built, which then keeps default bounds.
TypeFacts type_facts_of_metastring(const std::string& metastring, const TypeHash& announced, std::string* error) {
  TypeFacts f;
  f.hash = announced;
  TypeMeta* meta = TypeMeta::parse(metastring.c_str(), error);
  if (meta == nullptr) return f;
  f.metastring = metastring;
  f.has_metastring = true;
  DynamicTypeBuilder* builder = DynamicTypeBuilder::create_from_meta(meta);
  // Freed before the null check so that both outcomes release it; the builder below is handled the
  // same way.
  TypeMeta::free(meta);
  if (builder == nullptr) return f;
  DynamicType* type = DynamicTypeBuilder::build(builder);
  DynamicTypeBuilder::destroy(builder);
  TypeSupport* ts = type != nullptr ? DynamicTypeSupport::create_type_support(type) : nullptr;
  if (ts == nullptr) return f;
  f.bounds = serialized_bounds(ts);
  // The bounds are plain numbers, so the temporary support is no longer needed.
  DynamicTypeSupport::delete_type_support(ts);
  return f;
}

}  // namespace monitoring
}  // namespace DDS
