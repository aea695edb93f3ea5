// Writers and readers the middleware cannot see because Cyclone refused
// their discovery data (middleware/rejected_discovery.h), as zomlet-ls and
// the window's Status Info of their participant show them. They have no
// record in the registry: these are read from the middleware each time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "types/monitoring_types.h"

struct NotVisibleEndpoint {
  const char* kind = "";       // "DataWriter" or "DataReader"
  std::string entity_id;       // its 35-character key text; empty when Cyclone's messages did not name it
  std::string participant_id;  // the same for its participant
  DDS::EntityKey_t participant_key{};
  std::string topic;           // as announced (network text, not escaped); empty when not known
  std::string type;
  std::string reason;          // what was refused and why, in one line (network text inside, not escaped)
  uint32_t count = 0;          // discovery samples of it refused
};

// Every one the middleware knows of, oldest first.
std::vector<NotVisibleEndpoint> not_visible_endpoints();

// Those of the participant of participant_key (a participant's key: octets
// 12-15 zero), for its Status Info: "Not visible: <kind> <EntityId>" and the
// reason on the next line, one block per endpoint, escaped for display
// (monitor/shown_text.h); empty when it has none.
std::string not_visible_status_text(const DDS::EntityKey_t& participant_key);
