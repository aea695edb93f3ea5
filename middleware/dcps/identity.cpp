/*
 * Turns the QoS and GUID of a discovered participant into a fixed-size ParticipantIdentity whose
 * texts are cut to fit their arrays. The double-underscore property names are looked up first; the
 * Fast DDS names are tried just where that left the host name empty or the process id 0. Strings
 * that Cyclone hands out belong to the caller, so each is freed with dds_free once it has been
 * copied or parsed.
 */
#include "middleware/dcps/identity.h"

#include <cstring>

namespace DDS::dcps {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

void copy_property(const dds_qos_t* qos, const char* name, char* out, size_t capacity) {
  char* value = nullptr;
  // A property that is absent leaves out as it was, so the caller must have cleared it beforehand.
  if (!dds_qget_prop(qos, name, &value)) return;
  copy_bounded(out, capacity, value);
  dds_free(value);
}

uint32_t process_id_property(const dds_qos_t* qos, const char* name) {
  char* value = nullptr;
  if (!dds_qget_prop(qos, name, &value)) return 0;
  const uint32_t id = process_id_from_text(value);
  dds_free(value);
  return id;
}

// Cuts a ":<digits>" ending off.
void drop_host_id(char* host) {
  char* colon = std::strrchr(host, ':');
  // The ending goes only if digits alone follow the last colon: "box:42" becomes "box", while
  // "box:", "box:4a" and "box" stay whole.
  if (colon == nullptr || colon[1] == '\0') return;
  for (const char* c = colon + 1; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return;
  *colon = '\0';
}

}  // namespace

void copy_bounded(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  if (text == nullptr) text = "";
  // strnlen gives capacity when no terminator lies within the first capacity bytes, which is the
  // sign that the text must be cut.
  size_t length = strnlen(text, capacity);
  if (length == capacity) {
    length = capacity - 1;
    // A UTF-8 sequence is at most four bytes: back off at most three.
    for (size_t back = 0; back < 3 && length > 0 && is_continuation(text[length]); ++back) --length;
  }
  std::memcpy(out, text, length);
  out[length] = '\0';
}

uint32_t process_id_from_text(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot wrap.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

void identity_from_dds(const dds_qos_t* qos, const dds_guid_t& guid, ParticipantIdentity* out) {
  std::memset(out, 0, sizeof *out);
  out->vendor_id[0] = guid.v[0];
  out->vendor_id[1] = guid.v[1];
  if (qos == nullptr) return;
  char* name = nullptr;
  if (dds_qget_entity_name(qos, &name)) {
    copy_bounded(out->entity_name, sizeof out->entity_name, name);
    dds_free(name);
  }
  copy_property(qos, "__Hostname", out->host_name, sizeof out->host_name);
  copy_property(qos, "__ProcessName", out->process_name, sizeof out->process_name);
  copy_property(qos, "__NetworkAddresses", out->network_addresses, sizeof out->network_addresses);
  out->process_id = process_id_property(qos, "__Pid");
  // Fast DDS announces its host as "<host name>:<host id>" and its process id
  // under names of its own.
  if (out->host_name[0] == '\0') {
    copy_property(qos, "fastdds.physical_data.host", out->host_name, sizeof out->host_name);
    drop_host_id(out->host_name);
  }
  if (out->process_id == 0) out->process_id = process_id_property(qos, "fastdds.physical_data.process");
}

}  // namespace DDS::dcps
