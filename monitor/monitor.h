// The monitor: the process's one participant ("zomlet") in the configured
// domain, its listeners on the built-in subscriber's three discovery readers
// and six monitoring readers, and the registry they fill (monitor/registry.h).
//
// Lifecycle: created on first use by zomlet_monitor_get_instance, destroyed
// once by zomlet_monitor_shutdown. The monitoring subscription must be
// enabled in the middleware's own configuration, or creation fails.
#pragma once
#include <atomic>

#include "middleware/dcps.h"
#include "monitor/registry.h"

// The process's monitor; null when there is none.
extern std::atomic<Monitor*> ZOMLET_MONITOR;

// The monitor, created when there is none (under monitor_lock); null when
// creation fails, and then the next call tries again.
Monitor* zomlet_monitor_get_instance();
// Builds a new monitor; null after writing the failing step's message to
// ZOMLET_LOG and destroying what was built. Called only by the accessor.
Monitor* zomlet_monitor_create();
// Shuts the participant factory down (which stops every listener), then
// releases the registry and the monitor. Takes no lock.
void zomlet_monitor_destroy(Monitor* monitor);
// Detaches ZOMLET_MONITOR and destroys it; safe when there is none.
void zomlet_monitor_shutdown();
// The message of the step at which the latest creation failed (as logged,
// a static text); null while none has failed.
const char* zomlet_monitor_failure();

// Listener callbacks (on_data_available) of the discovery readers and of the
// description and statistics readers; they run on middleware threads.
void builtin_dr_on_data_available(DDS::DataReader* reader);
void desc_dr_on_data_available(DDS::DataReader* reader);
void stat_dr_on_data_available(DDS::DataReader* reader);
