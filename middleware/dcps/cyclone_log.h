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

}  // namespace DDS::dcps
