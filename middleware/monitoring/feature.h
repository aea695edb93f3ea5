// The monitoring feature on every participant of this process, as the
// middleware configuration (section monitoring:) says: publishing its own
// descriptions and statistics, the six readers of the monitoring
// subscription in its built-in subscriber, and descriptions derived from
// discovery for entities of other implementations. Installed through the
// built-in subscriber's extension hook when the library is loaded.
#pragma once

namespace DDS {
namespace monitoring {

// Registers the feature with the DCPS layer (idempotent; done at load).
bool install_monitoring_feature();

}  // namespace monitoring
}  // namespace DDS
