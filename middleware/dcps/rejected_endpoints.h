// What the Cyclone log and trace sinks learn of discovery data Cyclone
// refuses (middleware/rejected_discovery.h), fed on Cyclone's threads.
#pragma once
#include <cstddef>

namespace DDS::dcps {

// A line of Cyclone's "plist" trace: the start of a parameter list, or one
// parameter of it ("  24 PID 50 len 16 1,15,..."). Kept per thread.
void rejected_note_plist_line(const char* message, size_t size);
// A warning or error line of Cyclone: records a refused endpoint when it is
// one of "Invalid Publication/SubscriptionBuiltinTopicData (vendor a.b)",
// and logs it once per endpoint (once per vendor and kind when the trace
// named none).
void rejected_note_log_line(const char* message, size_t size);

}  // namespace DDS::dcps
