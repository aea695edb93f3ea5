/*
 * Looks up complete type objects through Cyclone and turns an endpoint's type information into a
 * metastring. Each conversion makes its own source, which caches lookups and frees the objects
 * when the conversion returns.
 */
#include "middleware/monitoring/cyclone_type_source.h"

#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/ddsi_xt_impl.h>

#include <new>

namespace DDS {
namespace monitoring {

CycloneTypeObjectSource::~CycloneTypeObjectSource() {
  for (auto& entry : fetched_)
    if (entry.second) dds_free_typeobj(entry.second);
}

const DDS_XTypes_TypeObject* CycloneTypeObjectSource::resolve(const DDS_XTypes_TypeIdentifier& id) {
  if (id._d != DDS_XTypes_EK_COMPLETE) return nullptr;
  // The hash is raw octets and may contain zeros, so the length is passed explicitly.
  std::string key(reinterpret_cast<const char*>(id._u.equivalence_hash), 14);
  auto it = fetched_.find(key);
  if (it == fetched_.end()) {
    // A ddsi_typeid is a struct holding just the identifier.
    ddsi_typeid_t type_id;
    type_id.x = id;
    dds_typeobj_t* obj = nullptr;
    // Blocks for up to timeout_; the null stored on failure spares later lookups of the same
    // identifier that wait.
    if (dds_get_typeobj(entity_, &type_id, timeout_, &obj) != DDS_RETCODE_OK) obj = nullptr;
    it = fetched_.emplace(std::move(key), obj).first;  // a failure is remembered too
  }
  // The object stays owned by the source and is valid until the source is destroyed.
  return it->second ? &it->second->x : nullptr;
}

bool metastring_from_type_info(dds_entity_t entity, const dds_typeinfo_t* type_info, dds_duration_t timeout,
                               std::string* out, std::string* error) {
  const ddsi_typeid_t* id = type_info ? ddsi_typeinfo_complete_typeid(type_info) : nullptr;
  if (!id || id->x._d != DDS_XTypes_EK_COMPLETE) {
    if (error) *error = "no complete type identifier";
    return false;
  }
  try {
    CycloneTypeObjectSource source(entity, timeout);
    const DDS_XTypes_TypeObject* root = source.resolve(id->x);
    if (!root) {
      // facts_of in derived.cpp looks for "not available" in this text to decide whether to try
      // again, so the two must change together.
      if (error) *error = "type object not available";
      return false;
    }
    return metastring_from_type_object(*root, &id->x, &source, out, error);
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory converting a type object";
    return false;
  }
}

}  // namespace monitoring
}  // namespace DDS
