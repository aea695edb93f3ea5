// Access to what idlc generates for a topic type: the type information and
// type map its descriptor carries, and the metastring converted from them.
#pragma once
#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/ddsi_xt_impl.h>

#include <memory>
#include <string>
#include <vector>

#include "middleware/monitoring/typeobject_meta.h"
#include "middleware/typesys/type_support_impl.h"

namespace idlc_types {

struct TypeInfoDeleter {
  void operator()(ddsi_typeinfo_t* p) const {
    ddsi_typeinfo_fini(p);
    dds_free(p);
  }
};
struct TypeMapDeleter {
  void operator()(ddsi_typemap_t* p) const {
    ddsi_typemap_fini(p);
    dds_free(p);
  }
};
using TypeInfoPtr = std::unique_ptr<ddsi_typeinfo_t, TypeInfoDeleter>;
using TypeMapPtr = std::unique_ptr<ddsi_typemap_t, TypeMapDeleter>;

inline TypeInfoPtr type_info(const dds_topic_descriptor_t& desc) {
  ddsi_sertype_cdr_data_t ser{desc.type_information.sz, desc.type_information.data};
  return TypeInfoPtr(ddsi_typeinfo_deser(&ser));
}

inline TypeMapPtr type_map(const dds_topic_descriptor_t& desc) {
  ddsi_sertype_cdr_data_t ser{desc.type_mapping.sz, desc.type_mapping.data};
  return TypeMapPtr(ddsi_typemap_deser(&ser));
}

// The scoped name in a complete type object of a named type; empty for others.
inline std::string type_name_of(const DDS_XTypes_TypeObject& to) {
  if (to._d != DDS_XTypes_EK_COMPLETE) return std::string();
  const DDS_XTypes_CompleteTypeObject& c = to._u.complete;
  switch (c._d) {
    case DDS_XTypes_TK_STRUCTURE: return c._u.struct_type.header.detail.type_name;
    case DDS_XTypes_TK_ENUM: return c._u.enumerated_type.header.detail.type_name;
    case DDS_XTypes_TK_ALIAS: return c._u.alias_type.header.detail.type_name;
    default: return std::string();
  }
}

// Resolves through idlc's type map.
class TypeMapSource : public DDS::monitoring::TypeObjectSource {
 public:
  explicit TypeMapSource(const ddsi_typemap_t* map) : map_(map) {}
  const DDS_XTypes_TypeObject* resolve(const DDS_XTypes_TypeIdentifier& id) override {
    return ddsi_typemap_typeobj(map_, &id);
  }

 private:
  const ddsi_typemap_t* map_;
};

// The metastring converted from idlc's type object of a topic type, or a
// text starting with "error: ".
inline std::string convert(const dds_topic_descriptor_t& desc) {
  auto info = type_info(desc);
  auto map = type_map(desc);
  if (!info || !map) return "error: no type information";
  TypeMapSource source(map.get());
  const DDS_XTypes_TypeIdentifier& root_id = ddsi_typeinfo_complete_typeid(info.get())->x;
  const DDS_XTypes_TypeObject* root = source.resolve(root_id);
  if (!root) return "error: no root type object";
  std::string out, error;
  if (!DDS::monitoring::metastring_from_type_object(*root, &root_id, &source, &out, &error)) return "error: " + error;
  return out;
}

// The definitions of a metastring, topic type first, as TypeMeta::parse
// reads them; empty with the reason in *error when it refuses the text.
inline std::vector<DDS::typesys::TypeDef> definitions_of(const std::string& metastring, std::string* error) {
  std::unique_ptr<DDS::TypeMeta, void (*)(DDS::TypeMeta*)> meta(DDS::TypeMeta::parse(metastring.c_str(), error),
                                                               &DDS::TypeMeta::free);
  if (!meta) return {};
  return static_cast<const DDS::typesys::TypeMetaImpl*>(meta.get())->graph->definitions();
}

}  // namespace idlc_types
