#include "middleware/dcps/cyclone_log.h"

#include <dds/dds.h>

#include <mutex>
#include <set>
#include <string>

#include "middleware/log_limit.h"
#include "middleware/logger.h"

namespace DDS::dcps {

namespace {

LogLimit cyclone_messages(20, 10);

int32_t level_of(uint32_t priority) {
  if ((priority & (DDS_LC_FATAL | DDS_LC_ERROR)) != 0) return LOG_LEVEL_ERROR;
  if ((priority & DDS_LC_WARNING) != 0) return LOG_LEVEL_WARN;
  return LOG_LEVEL_INFO;
}

// Cyclone 0.10 drops the whole discovery sample of a remote writer or
// reader whose PID_TYPE_INFORMATION (0x75) it cannot read as the XCDR2
// TypeInformation of XTypes 1.3: the endpoint never exists for it. Fast
// DDS 2.9 with type objects sends that parameter in XCDR1 (an encapsulation
// header, then TypeIdentifierWithDependencies without their DHEADERs and
// without the EMHEADERs of the mutable TypeInformation). Cyclone says so in
// two lines on the thread that handles discovery ("pid 75
// (TYPE_INFORMATION) invalid", then "Invalid PublicationBuiltinTopicData
// (vendor 1.15)"); the monitor tells once per vendor and endpoint kind what
// it cannot see and why, beside those lines.
thread_local bool type_information_refused = false;

void note_rejected_endpoint(const char* message, size_t size) {
  const std::string text(message, size);
  if (text.find("pid 75 (TYPE_INFORMATION) invalid") != std::string::npos) {
    type_information_refused = true;
    return;
  }
  const bool writer = text.find("Invalid PublicationBuiltinTopicData (vendor ") != std::string::npos;
  const bool reader = text.find("Invalid SubscriptionBuiltinTopicData (vendor ") != std::string::npos;
  if (!writer && !reader) return;
  const bool because_of_type = type_information_refused;
  type_information_refused = false;
  const size_t at = text.find("(vendor ");
  const size_t end = text.find(')', at);
  const std::string vendor = at == std::string::npos || end == std::string::npos ? "?" : text.substr(at + 8, end - at - 8);
  static std::mutex lock;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (told.size() > 64 || !told.insert(vendor + (writer ? "/w" : "/r")).second) return;
  }
  Logger::write(GLOBAL_LOGGER, LOG_LEVEL_WARN, __FILE__, __LINE__, __func__,
                "Monitoring: data %s of participants of vendor %s%s are not visible: Cyclone rejects their "
                "discovery data%s",
                writer ? "writers" : "readers", vendor.c_str(), vendor == "1.15" ? " (Fast DDS)" : "",
                because_of_type ? ", whose type information (PID_TYPE_INFORMATION) it cannot read (Fast DDS 2.9 "
                                  "sends it in XCDR1); such a peer is visible once its types carry no type object"
                                : "");
}

// Runs on Cyclone's threads. The message comes without Cyclone's own
// header (time and thread, which the logger's line replaces).
void cyclone_sink(void*, const dds_log_data_t* data) {
  note_rejected_endpoint(data->message, data->size);
  uint64_t suppressed = 0;
  // A fatal message comes right before Cyclone aborts: never held back.
  if ((data->priority & DDS_LC_FATAL) == 0 && !cyclone_messages.admit(&suppressed)) return;
  size_t end = data->size;
  while (end > 0 && (data->message[end - 1] == '\n' || data->message[end - 1] == '\r')) --end;
  Logger::write(GLOBAL_LOGGER, level_of(data->priority), data->file, static_cast<int32_t>(data->line),
                data->function, "Cyclone: %.*s (%llu more dropped without a message before it)",
                static_cast<int>(end), data->message, static_cast<unsigned long long>(suppressed));
}

}  // namespace

void route_cyclone_log() {
  static std::once_flag once;
  std::call_once(once, [] { dds_set_log_sink(cyclone_sink, nullptr); });
}

}  // namespace DDS::dcps
