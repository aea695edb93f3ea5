#include "middleware/dcps/cyclone_log.h"

#include <dds/dds.h>

#include <mutex>

#include "middleware/dcps/rejected_endpoints.h"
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

// Cyclone's trace: only the parameter lists of its "plist" category, which
// name the endpoint whose discovery data a warning right after rejects
// (middleware/rejected_discovery.h). The trace sink also receives every
// warning the log sink does; those are handled there.
void cyclone_trace_sink(void*, const dds_log_data_t* data) {
  if ((data->priority & DDS_LC_PLIST) != 0) rejected_note_plist_line(data->message, data->size);
}

// Runs on Cyclone's threads. The message comes without Cyclone's own
// header (time and thread, which the logger's line replaces).
void cyclone_sink(void*, const dds_log_data_t* data) {
  rejected_note_log_line(data->message, data->size);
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

void route_cyclone_plist_trace() {
  static std::once_flag once;
  std::call_once(once, [] { dds_set_trace_sink(cyclone_trace_sink, nullptr); });
}

}  // namespace DDS::dcps
