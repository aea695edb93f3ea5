// The middleware configuration: the YAML file named by OVRENDDS_CONFIG.
//
// Keys (all optional; config/zomlet_ovrendds.yaml documents each):
//   network:    interfaces (list of names), allow_multicast (bool),
//               peers (list of addresses)
//   discovery:  participant_index ("auto", "none" or a number),
//               max_auto_participant_index (0..119), lease_duration (seconds),
//               tag (text)
//   cyclone_xml: raw Cyclone configuration appended to the generated one
//   logging:    level (verbose, debug, info, warn, error, fatal or 0..6)
//   monitoring: publish, subscribe, period, description_period, describe_others
//
// Without a file Cyclone keeps its own defaults (and CYCLONEDDS_URI).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DDS::dcps {

struct MonitoringConfig {
  bool publish = false;
  bool subscribe = false;
  uint32_t period = 1;              // whole seconds
  uint32_t description_period = 5;  // whole seconds
  bool describe_others = true;
};

struct MiddlewareConfig {
  std::string path;  // empty: no file
  std::vector<std::string> interfaces;
  std::optional<bool> allow_multicast;
  std::vector<std::string> peers;
  std::string participant_index;  // empty: Cyclone's default
  std::optional<int32_t> max_auto_participant_index;
  std::optional<double> lease_duration;  // seconds
  std::string tag;
  std::string cyclone_xml;
  std::optional<int32_t> log_level;
  MonitoringConfig monitoring;
};

// Reads and validates a file. On failure *error names the file and the key.
bool parse_middleware_config(const std::string& path, MiddlewareConfig* out, std::string* error);
// The Cyclone configuration text for dds_create_domain; empty when the
// configuration sets nothing for Cyclone.
std::string cyclone_config_text(const MiddlewareConfig& config);
// Whether that text turns on Cyclone's "plist" trace (to the middleware's
// trace sink, never a file), which names the endpoints whose discovery data
// Cyclone rejects (middleware/rejected_discovery.h): for a monitor (one that
// subscribes to the monitoring topics) whose file configures the domain and
// whose cyclone_xml sets no Tracing of its own.
bool traces_discovery_parameters(const MiddlewareConfig& config);
extern const char* const DISCOVERY_PARAMETER_TRACING;

// The configuration in force: loaded from OVRENDDS_CONFIG on first use after
// start or shutdown (a failed load is reported on GLOBAL_LOGGER and retried
// next time). False when the file is malformed.
bool current_config(MiddlewareConfig* out);
// Whether entities created now count their samples and octets: only when
// the configuration in force publishes monitoring data, the one use of the
// counts (an application without it pays nothing per write or take).
bool monitoring_counts();
// Forgets the loaded configuration (shutdown).
void reset_config();

}  // namespace DDS::dcps
