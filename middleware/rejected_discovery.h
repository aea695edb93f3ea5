// Remote data writers and readers whose discovery data Cyclone refused: they
// never exist for the middleware (no built-in topic sample, no description),
// so a monitor lists them here instead of leaving a silent gap.
//
// Cyclone 0.10.2 drops the whole discovery sample of an endpoint when one
// parameter does not parse; the case met in practice is a Fast DDS 2.9
// endpoint whose type carries a type object, whose PID_TYPE_INFORMATION
// (0x75) Fast DDS sends in XCDR1 where Cyclone reads only the XCDR2 form of
// XTypes 1.3. Cyclone's warning names only the vendor; the endpoint, its
// participant, topic and type are read from the parameter list Cyclone
// traces just before it (its "plist" trace category, which the middleware
// turns on for the domains it configures). Where that trace is not there
// (a domain configured through CYCLONEDDS_URI alone, or a cyclone_xml with
// Tracing of its own), an entry names the vendor and the endpoint kind only.
//
// Thread-safe; the list is a copy. At most 1,000 entries, oldest dropped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/dds_basic.h"
#include "types/monitoring_types.h"

namespace DDS {

struct RejectedEndpoint {
  bool writer = false;           // a data writer; false: a data reader
  bool known = false;            // key, participant_key, topic and type were read from the trace
  bool type_information = false; // what Cyclone could not read was its PID_TYPE_INFORMATION
  EntityKey_t key{};             // the endpoint's key (as every key the middleware hands out)
  EntityKey_t participant_key{}; // its participant's
  uint8_t vendor_id[2] = {0, 0};
  std::string topic_name;        // as announced, at most 256 bytes, not checked for UTF-8
  std::string type_name;
  uint32_t count = 0;            // discovery samples of it refused so far
};

std::vector<RejectedEndpoint> rejected_endpoints();

// One line for the log or a listing: what was refused and why, the
// participant key as "%08x %08x %08x %08x" octet groups. Network text
// (topic, type) is included as it is: escape it for display.
std::string rejected_endpoint_reason(const RejectedEndpoint& endpoint);

}  // namespace DDS
