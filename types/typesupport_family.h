// The generated type-support family of the monitoring types.
//
// Per type prefix (scoped name with "::" replaced by "_", e.g.
// DDS_Duration_t) the family has, with C linkage:
//   <prefix>TypeSupport_get_instance: the type support of the type, created
//     on first use from its metadata array with its referenced types
//     attached in order of first appearance (depth first); null when the
//     middleware rejects the array, and then retried on the next call;
//   for records also <prefix>TypeSupport_{register_type, get_type_name,
//     alloc, free, serialize, serialize_w_repr_id, deserialize}, which ensure
//     the type support and forward to DDS::TypeSupport, and the typed
//     <prefix>DataWriter_* (10) and <prefix>DataReader_* (15) operations,
//     which forward their arguments unchanged to the generic DDS::DataWriter
//     and DDS::DataReader operations (the two unregister operations widen
//     the return code to 64 bits with its sign).
// The family is exported from the zomlet executable; the program's own code
// does not call it. No lock guards the lazy creation: the first use of a type
// must not race with another first use of the same type.
#pragma once

#include "types_gen/family.h"
