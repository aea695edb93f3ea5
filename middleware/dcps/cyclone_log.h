// Cyclone's own log messages (warnings and errors) on the middleware's
// default logger, at a bounded rate.
//
// Cyclone writes a line for every sample a reader cannot deserialize, so a
// peer sending broken samples on a keyed topic would otherwise fill the
// process's standard error, one line per sample.
#pragma once

namespace DDS::dcps {

// Installs the sink before the first domain of the process is used; later
// calls do nothing.
void route_cyclone_log();
// Sends Cyclone's trace to the middleware (for a domain configured with
// DISCOVERY_PARAMETER_TRACING, config.h) instead of Cyclone's trace file;
// once per process. Not for a process whose own configuration traces.
void route_cyclone_plist_trace();

}  // namespace DDS::dcps
