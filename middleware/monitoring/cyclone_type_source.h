// Type objects of discovered endpoints, resolved through Cyclone
// (dds_get_typeobj, which asks the remote side when it does not know the
// type yet), and the metastring of an endpoint's type from its type
// information (dds_builtintopic_get_endpoint_type_info).
#pragma once
#include <dds/dds.h>

#include <string>
#include <unordered_map>

#include "middleware/monitoring/typeobject_meta.h"

namespace DDS {
namespace monitoring {

// Fetches each identifier at most once and frees what it fetched when
// destroyed. Not thread-safe; one per conversion.
class CycloneTypeObjectSource : public TypeObjectSource {
 public:
  // entity: any entity of the domain (a participant); timeout: how long
  // one resolution may wait for the remote side.
  CycloneTypeObjectSource(dds_entity_t entity, dds_duration_t timeout) : entity_(entity), timeout_(timeout) {}
  ~CycloneTypeObjectSource() override;
  CycloneTypeObjectSource(const CycloneTypeObjectSource&) = delete;
  CycloneTypeObjectSource& operator=(const CycloneTypeObjectSource&) = delete;

  const DDS_XTypes_TypeObject* resolve(const DDS_XTypes_TypeIdentifier& id) override;

 private:
  dds_entity_t entity_;
  dds_duration_t timeout_;
  std::unordered_map<std::string, dds_typeobj_t*> fetched_;  // by the 14 hash octets
};

// The metastring of the type that type_info announces (its complete type
// identifier). False with the reason when the endpoint announced no complete
// identifier, a type object could not be resolved in time, or the type
// cannot be written in the metadata grammar.
bool metastring_from_type_info(dds_entity_t entity, const dds_typeinfo_t* type_info, dds_duration_t timeout,
                               std::string* out, std::string* error);

}  // namespace monitoring
}  // namespace DDS
