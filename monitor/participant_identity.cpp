/*
 * Turns a participant's announced identity into labelled items, and folds some of them into a
 * one-line summary. The summary is built from the item list, so both agree on what counts as
 * announced.
 */
#include "monitor/participant_identity.h"

#include <cstdio>
#include <cstring>

namespace {

// The vendor ids of the DDS implementations this monitor is tested with.
const struct {
  uint8_t id[2];
  const char* name;
} kVendors[] = {{{0x01, 0x10}, "Eclipse Cyclone DDS"}, {{0x01, 0x0f}, "eProsima Fast DDS"}};

// A text array of the identity, bounded by its size even when it arrived
// unterminated.
template <size_t N>
std::string text_of(const char (&array)[N]) {
  return std::string(array, strnlen(array, N));
}

IdentityItem text_item(const char* label, const char* key, std::string value) {
  // Braced initializers run left to right, so value.empty() is read before std::move empties
  // value; the member order of IdentityItem matters here.
  IdentityItem item{label, key, !value.empty(), false, std::move(value)};
  return item;
}

// For example, {0x01, 0x10} gives "01.10 Eclipse Cyclone DDS", and an unlisted {0x02, 0x0a} gives
// "02.0a".
std::string vendor_text(const uint8_t id[2]) {
  char octets[8];
  snprintf(octets, sizeof octets, "%02x.%02x", id[0], id[1]);
  for (const auto& vendor : kVendors)
    if (memcmp(vendor.id, id, 2) == 0) return std::string(octets) + " " + vendor.name;
  return octets;
}

}  // namespace

std::vector<IdentityItem> identity_items(const DDS::ParticipantIdentity& identity) {
  std::vector<IdentityItem> items;
  items.push_back(text_item("entity name", "entity_name", text_of(identity.entity_name)));
  items.push_back(text_item("host", "host", text_of(identity.host_name)));
  // A process id of zero counts as not announced, and its value stays empty rather than "0".
  IdentityItem pid{"process id", "process_id", identity.process_id != 0, true,
                   identity.process_id != 0 ? std::to_string(identity.process_id) : std::string()};
  items.push_back(pid);
  items.push_back(text_item("process name", "process_name", text_of(identity.process_name)));
  items.push_back(text_item("addresses", "addresses", text_of(identity.network_addresses)));
  const bool vendor = identity.vendor_id[0] != 0 || identity.vendor_id[1] != 0;
  items.push_back(text_item("vendor", "vendor", vendor ? vendor_text(identity.vendor_id) : std::string()));
  return items;
}

std::string identity_host_summary(const DDS::ParticipantIdentity& identity) {
  std::string host, process, pid, vendor;
  for (const IdentityItem& item : identity_items(identity)) {
    if (!item.announced) continue;
    const std::string key = item.key;
    // These strings must match the keys set in identity_items; a key changed only there would
    // silently drop its part.
    if (key == "host") host = item.value;
    if (key == "process_name") process = item.value;
    if (key == "process_id") pid = item.value;
    if (key == "vendor") vendor = item.value;
  }
  // With pid 2812, the name "zomlet-demo" becomes "zomlet-demo (2812)" and a missing name "process
  // 2812"; without a pid the name stands alone.
  if (!pid.empty()) process = process.empty() ? "process " + pid : process + " (" + pid + ")";
  std::string summary;
  for (const std::string* part : {&host, &process, &vendor}) {
    if (part->empty()) continue;
    if (!summary.empty()) summary += " \u00b7 ";
    summary += *part;
  }
  return summary;
}
