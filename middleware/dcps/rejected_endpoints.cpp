/*
 * Works out, from the text of Cyclone's trace and log, which remote endpoints Cyclone refused, and
 * keeps a bounded list of them. Trace lines fill a per-thread record of the parameter list being
 * parsed; a later warning on the same thread turns that record into an entry and clears it.
 * Entries sit in one process-wide deque under a single lock. A repeat of a stored entry raises its
 * count and is not logged again. Callers get a copy of the list, and the reason text is built from
 * an entry alone, without the lock.
 */
#include "middleware/dcps/rejected_endpoints.h"

#include <dds/dds.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "middleware/dcps/keys.h"
#include "middleware/logger.h"
#include "middleware/rejected_discovery.h"

namespace DDS {

namespace {

// When the store is full the oldest entry makes room, so an endpoint pushed out this way is logged
// again if it is refused later.
constexpr size_t kMaxEntries = 1000;
// Characters kept of a topic or type name. A longer name is cut, not refused.
constexpr size_t kMaxName = 256;

// What the parameter list Cyclone is parsing on this thread has shown so
// far. Cyclone traces a list as "DDSI_PLIST_INIT (bswap N)", then one line
// per parameter, and warns on the same thread right after it fails.
struct PlistSeen {
  // Parameter lines are ignored until a start line has set this.
  bool started = false;
  bool have_endpoint = false;
  bool have_participant = false;
  // Set by the warning sink rather than by a trace line, so it can be true while started is false.
  bool type_information_invalid = false;
  uint8_t endpoint[16] = {};
  uint8_t participant[16] = {};
  std::string topic_name;
  std::string type_name;
};

thread_local PlistSeen plist_seen;

// Like the store below, a function-local static: it is made on first use, whatever the order of
// static initialisation.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

std::deque<RejectedEndpoint>& store() {
  static std::deque<RejectedEndpoint> entries;
  return entries;
}

// Cyclone prints a parameter's octets as decimal numbers separated by
// commas, a run of four or more printable characters other than '"' as one
// quoted string. False when the text is not of that form or does not hold
// exactly `length` octets.
bool parse_octets(const char* p, const char* end, size_t length, uint8_t* out, size_t out_size, size_t* kept) {
  // Counts every octet of the text, while *kept counts those that fit in out. An overlong name can
  // thus still match its declared length.
  size_t n = 0;
  *kept = 0;
  auto put = [&](uint8_t b) {
    if (n < out_size) out[(*kept)++] = b;
    ++n;
  };
  while (p < end) {
    if (*p == '"') {
      // A quote is never part of a quoted run, so the next one closes it.
      const char* close = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
      if (close == nullptr || close - p - 1 < 4) return false;
      for (const char* c = p + 1; c < close; ++c) put(static_cast<uint8_t>(*c));
      p = close + 1;
    } else {
      // At most four digits are read, so value cannot overflow; 256 or 1000 then fails the range
      // check.
      unsigned value = 0;
      int digits = 0;
      while (p < end && *p >= '0' && *p <= '9' && digits < 4) value = value * 10 + static_cast<unsigned>(*p++ - '0'), ++digits;
      if (digits == 0 || value > 255) return false;
      put(static_cast<uint8_t>(value));
    }
    if (p < end && *p++ != ',') return false;
    if (n > length) return false;
  }
  // For example 1,15,"abcd" with length 6 gives 1 + 1 + 4 = 6 octets and is accepted.
  return n == length;
}

// The text of a CDR string parameter: after its 4-octet length, up to its
// terminator.
std::string cdr_string(const uint8_t* octets, size_t kept) {
  // Four octets or fewer hold no text. The length field is skipped, not trusted: strnlen stops at
  // the kept octets even when the terminator was cut off.
  if (kept <= 4) return {};
  const auto* text = reinterpret_cast<const char*>(octets + 4);
  return std::string(text, strnlen(text, kept - 4));
}

std::string key_groups(const EntityKey_t& key) {
  // 32 hex digits, 3 spaces and the terminator take 36 characters.
  char text[40];
  const uint8_t* o = key.value;
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x", o[0], o[1],
                o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], o[11], o[12], o[13], o[14], o[15]);
  return text;
}

EntityKey_t key_of_octets(const uint8_t* octets) {
  dds_guid_t guid;
  std::memcpy(guid.v, octets, sizeof guid.v);
  return dcps::key_from_guid(guid);
}

// Printable ASCII as it is, anything else and the backslash as \xNN: the
// log never carries control characters from the network.
std::string log_safe(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Without the unsigned type a negative char would be sign-extended and print as more than two
    // hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

// A known endpoint is identified by key and kind; its names are not compared, so the first ones
// seen stay. Without a key, vendor, kind and cause stand in for it.
bool same_entry(const RejectedEndpoint& a, const RejectedEndpoint& b) {
  if (a.known != b.known || a.writer != b.writer) return false;
  if (a.known) return std::memcmp(a.key.value, b.key.value, sizeof a.key.value) == 0;
  return a.vendor_id[0] == b.vendor_id[0] && a.vendor_id[1] == b.vendor_id[1] &&
         a.type_information == b.type_information;
}

// Records the entry; true when it is new (so it is logged once).
bool record(const RejectedEndpoint& entry) {
  // One hold covers search and insertion, so two threads with the same endpoint cannot both find
  // it new.
  std::lock_guard<std::mutex> hold(store_lock());
  for (RejectedEndpoint& e : store())
    if (same_entry(e, entry)) {
      e.count += 1;
      return false;
    }
  if (store().size() >= kMaxEntries) store().pop_front();
  store().push_back(entry);
  store().back().count = 1;
  return true;
}

}  // namespace

std::vector<RejectedEndpoint> rejected_endpoints() {
  std::lock_guard<std::mutex> hold(store_lock());
  return std::vector<RejectedEndpoint>(store().begin(), store().end());
}

// Names appear exactly as they are in e, so a caller that logs the text has to escape them first,
// as rejected_note_log_line does.
std::string rejected_endpoint_reason(const RejectedEndpoint& e) {
  const bool fast_dds = e.vendor_id[0] == 1 && e.vendor_id[1] == 15;
  char vendor[48];
  std::snprintf(vendor, sizeof vendor, "vendor %u.%u%s", e.vendor_id[0], e.vendor_id[1], fast_dds ? ", Fast DDS" : "");
  const char* kind = e.writer ? "data writer" : "data reader";
  std::string text = "Cyclone rejects the discovery data of ";
  if (e.known) {
    text += std::string("the ") + kind + " " + key_groups(e.key) + " of participant " + key_groups(e.participant_key) +
            " (" + vendor + ") on topic \"" + e.topic_name + "\" (type \"" + e.type_name + "\")";
  } else {
    text += std::string("a ") + kind + " of a participant of " + vendor;
  }
  text += e.type_information ? ": it cannot read its type information (PID_TYPE_INFORMATION"
                               "; Fast DDS 2.9 sends it in XCDR1, Cyclone 0.10 reads XCDR2 only)"
                             : ": one of its parameters does not parse";
  text += std::string("; the ") + (e.writer ? "writer" : "reader") + " is not visible";
  return text;
}

namespace dcps {

void rejected_note_plist_line(const char* message, size_t size) {
  const char* p = message;
  const char* end = message + size;
  while (end > p && (end[-1] == '\n' || end[-1] == '\r')) --end;
  static const char kStart[] = "DDSI_PLIST_INIT";
  if (static_cast<size_t>(end - p) >= sizeof kStart - 1 && std::memcmp(p, kStart, sizeof kStart - 1) == 0) {
    // Drops whatever the previous list on this thread left, so the facts of two lists never mix.
    plist_seen = PlistSeen{};
    plist_seen.started = true;
    return;
  }
  if (!plist_seen.started) return;
  // "%4x PID %x len %u " then the octets.
  const std::string line(p, end);
  unsigned offset = 0, pid = 0, length = 0;
  int consumed = 0;
  // %n is not counted in the result, so 3 means all three numbers were read. For "  24 PID 50 len
  // 16 1,15,..." consumed becomes 19, the offset of the first octet.
  if (std::sscanf(line.c_str(), "%x PID %x len %u %n", &offset, &pid, &length, &consumed) != 3 || consumed <= 0) return;
  // Participant GUID, endpoint GUID, topic name and type name, in the order tested below.
  if (pid != 0x50 && pid != 0x5a && pid != 0x05 && pid != 0x07) return;
  uint8_t octets[kMaxName + 4];
  size_t kept = 0;
  if (!parse_octets(line.c_str() + consumed, line.c_str() + line.size(), length, octets, sizeof octets, &kept)) return;
  // A shorter GUID would leave part of octets unset for the 16-octet copies below.
  if ((pid == 0x50 || pid == 0x5a) && kept != 16) return;
  if (pid == 0x50) {
    std::memcpy(plist_seen.participant, octets, 16);
    plist_seen.have_participant = true;
  } else if (pid == 0x5a) {
    std::memcpy(plist_seen.endpoint, octets, 16);
    plist_seen.have_endpoint = true;
  } else if (pid == 0x05) {
    plist_seen.topic_name = cdr_string(octets, kept);
  } else {
    plist_seen.type_name = cdr_string(octets, kept);
  }
}

void rejected_note_log_line(const char* message, size_t size) {
  const std::string text(message, size);
  // Names no endpoint by itself: the flag waits for the "Invalid ..." line on this thread that
  // does the recording.
  if (text.find("pid 75 (TYPE_INFORMATION) invalid") != std::string::npos) {
    plist_seen.type_information_invalid = true;
    return;
  }
  const bool writer = text.find("Invalid PublicationBuiltinTopicData (vendor ") != std::string::npos;
  const bool reader = text.find("Invalid SubscriptionBuiltinTopicData (vendor ") != std::string::npos;
  if (!writer && !reader) return;
  RejectedEndpoint entry;
  entry.writer = writer;
  entry.type_information = plist_seen.type_information_invalid;
  // Always found, since both texts searched for above end in it.
  const size_t at = text.find("(vendor ");
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str() + at, "(vendor %u.%u)", &major, &minor) == 2 && major < 256 && minor < 256) {
    entry.vendor_id[0] = static_cast<uint8_t>(major);
    entry.vendor_id[1] = static_cast<uint8_t>(minor);
  }
  if (plist_seen.started && plist_seen.have_endpoint) {
    entry.known = true;
    entry.key = key_of_octets(plist_seen.endpoint);
    uint8_t participant[16];
    // An endpoint shares the first 12 octets of its GUID with its participant. Adding the fixed
    // participant entity id therefore gives the participant's GUID even when the list did not name
    // it.
    std::memcpy(participant, plist_seen.have_participant ? plist_seen.participant : plist_seen.endpoint, 12);
    const uint8_t participant_id[4] = {0x00, 0x00, 0x01, 0xc1};
    std::memcpy(participant + 12, participant_id, 4);
    entry.participant_key = key_of_octets(participant);
    entry.topic_name = plist_seen.topic_name;
    entry.type_name = plist_seen.type_name;
  }
  // Cleared before the duplicate check, so that a later warning without a trace of its own cannot
  // pick up this endpoint.
  plist_seen = PlistSeen{};
  if (!record(entry)) return;
  // The stored entry keeps the names as received; the escaped ones are for the log alone.
  RejectedEndpoint shown = entry;
  shown.topic_name = log_safe(entry.topic_name);
  shown.type_name = log_safe(entry.type_name);
  Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, "Monitoring: %s",
                rejected_endpoint_reason(shown).c_str());
}

}  // namespace dcps

}  // namespace DDS
