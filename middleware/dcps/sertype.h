// Our types on Cyclone: a custom sertype whose serdata holds the raw CDR of
// one sample (or key) and its instance key hash. Cyclone moves the bytes; the
// type system's codec encodes and decodes them.
#pragma once
#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/ddsi_serdata.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "middleware/type_support.h"

namespace DDS::dcps {

// One registration of a type support under a type name on a participant.
// Topics made from it keep it alive; a later registration with another type
// support under the same name gets a new handle, so its topics get a new
// sertype and never reuse the earlier layout. A later registration of a
// type support of the same layout takes the handle over, so topics made
// before stay valid after the earlier type support is deleted.
struct TypeSupportHandle {
  std::atomic<TypeSupport*> ts{nullptr};
  std::string type_name;
  bool keyed = false;
  std::array<uint8_t, 16> fingerprint{};  // of the type support registered first
  TypeSupport* support() const { return ts.load(std::memory_order_acquire); }
};

struct Serdata {
  ddsi_serdata c;
  uint8_t keyhash[16];
  bool key_only;   // data holds a serialized key, not a whole sample
  uint32_t size;   // octets of data in use, header included
  uint8_t* data;   // padded with zeros to a multiple of 4
};

// A new sertype for the handle; Cyclone owns it once a topic uses it.
ddsi_sertype* make_sertype(const std::shared_ptr<TypeSupportHandle>& type);
// The handle behind one of our sertypes; null for any other sertype.
const TypeSupportHandle* handle_of(const ddsi_sertype* sertype);
// Our serdata, or null when d is not one of ours.
const Serdata* serdata_of(const ddsi_serdata* d);

// The serialized size of the first sample this thread encodes between the
// two calls (0 when none): what one write put on the wire, for the writer's
// byte counter. Cyclone encodes a written sample on the writing thread;
// samples re-encoded for local readers of another sertype come later and are
// not counted.
void begin_size_capture();
uint32_t end_size_capture();

}  // namespace DDS::dcps
