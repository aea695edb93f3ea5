// Dynamic types: a type support made from a parsed metastring rather than
// from a metadata array. Registration on a participant lives in dcps/.
#include <new>

#include "middleware/logger.h"
#include "middleware/typesys/type_support_impl.h"

namespace DDS {

namespace {

// Turns the type graph of a record into a type support in three steps: a builder takes the graph
// from metadata, build puts it in a DynamicType, and create_type_support moves on from there and
// consumes that DynamicType. The same graph pointer is handed along, never rebuilt. A null
// argument or a failed allocation gives null at each of these steps.
class DynamicTypeBuilderImpl : public DynamicTypeBuilder {
 public:
  typesys::TypeGraphPtr graph;
};

}  // namespace

DynamicTypeBuilder* DynamicTypeBuilder::create_from_meta(const TypeMeta* meta) {
  if (!meta) return nullptr;
  const auto* impl = static_cast<const typesys::TypeMetaImpl*>(meta);
  if (!impl->graph || impl->graph->root()->kind != typesys::Kind::Struct) {
    Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__,
                  "DynamicTypeBuilder: the metadata does not describe a record type");
    return nullptr;
  }
  auto* builder = new (std::nothrow) DynamicTypeBuilderImpl();
  if (builder) builder->graph = impl->graph;
  return builder;
}

DynamicType* DynamicTypeBuilder::build(DynamicTypeBuilder* builder) {
  if (!builder) return nullptr;
  auto* type = new (std::nothrow) DynamicType();
  if (type) type->graph = static_cast<DynamicTypeBuilderImpl*>(builder)->graph;
  return type;
}

void DynamicTypeBuilder::destroy(DynamicTypeBuilder* builder) { delete static_cast<DynamicTypeBuilderImpl*>(builder); }

TypeSupport* DynamicTypeSupport::create_type_support(DynamicType* type) {
  if (!type) return nullptr;
  auto* ts = new (std::nothrow) typesys::TypeSupportImpl();
  if (ts) {
    ts->dynamic = true;
    ts->def = type->graph->definitions().front();
    ts->set_graph(type->graph);
  }
  // The type is consumed even when the allocation above failed, so the caller must not use or
  // delete it after this call.
  delete type;
  return ts;
}

ReturnCode_t DynamicTypeSupport::delete_type_support(TypeSupport* ts) {
  if (!ts) return RETCODE_BAD_PARAMETER;
  // A type support that does not count as dynamic is refused and left alive.
  if (!TypeSupport::is_dynamic(ts)) return RETCODE_PRECONDITION_NOT_MET;
  delete typesys::TypeSupportImpl::from(ts);
  return RETCODE_OK;
}

}  // namespace DDS
