// How a participant's announced identity reads in the listings and the
// detail panel: one labelled item each, in a fixed order.
#pragma once
#include <string>
#include <vector>

#include "middleware/dcps.h"
#include "monitor/qos_names.h"  // QOS_NOT_ANNOUNCED: what an item that nothing was announced for reads

struct IdentityItem {
  const char* label;   // "entity name", "host", "process id", "process name", "addresses", "vendor"
  const char* key;     // the same as a JSON member name: "entity_name", "host", ...
  bool announced;      // false: value is empty
  bool number;         // the value is a decimal number (the process id)
  std::string value;   // as announced (network text, not escaped); the vendor as "01.10 Eclipse Cyclone DDS"
};

// Every item of identity, announced or not. The vendor id is always known
// (it is part of the key); only Cyclone's and Fast DDS's are named, others
// read as the two octets alone, and an all-zero id as not announced.
std::vector<IdentityItem> identity_items(const DDS::ParticipantIdentity& identity);

// Where a participant runs in one line, for the entity tree's Host column:
// "vm \u00b7 zomlet-demo (2812) \u00b7 01.10 Eclipse Cyclone DDS" (host, process
// name with its id, vendor), each part left out when it was not announced.
// Network text, not escaped.
std::string identity_host_summary(const DDS::ParticipantIdentity& identity);
