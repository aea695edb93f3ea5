// What is behind the opaque TypeSupport, TypeMeta and DynamicType handles.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/codec_plan.h"
#include "middleware/typesys/type_graph.h"

namespace DDS {

class DynamicType {
 public:
  typesys::TypeGraphPtr graph;
};

namespace typesys {

class TypeMetaImpl : public TypeMeta {
 public:
  TypeGraphPtr graph;
};

class TypeSupportImpl : public TypeSupport {
 public:
  // Metadata-based supports: the definition and the attached references,
  // until finish_initialization resolves them.
  TypeDef def;
  std::vector<TypeSupport*> references;
  bool dynamic = false;

  // Set by finish_initialization (or at creation for dynamic supports).
  TypeGraphPtr graph;
  TypeMetaImpl meta;
  std::vector<KeyField> keys;
  uint32_t default_version = 1;

  // Fills graph and everything derived from it.
  void set_graph(TypeGraphPtr g);
  const TypeNode* root() const { return graph ? graph->root() : nullptr; }

  static TypeSupportImpl* from(TypeSupport* ts) { return static_cast<TypeSupportImpl*>(ts); }
  static const TypeSupportImpl* from(const TypeSupport* ts) { return static_cast<const TypeSupportImpl*>(ts); }
};

// The resolved root of a finished type support, or null.
inline const TypeNode* root_of(const TypeSupport* ts) { return ts ? TypeSupportImpl::from(ts)->root() : nullptr; }

}  // namespace typesys
}  // namespace DDS
