/*
 * Loads the YAML configuration, checks it strictly and renders the Cyclone part as XML text.
 * parse_middleware_config fills a local MiddlewareConfig through one parse function per section; a
 * violation travels as a ConfigError and becomes a single message there. current_config runs that
 * once and keeps the result under config_mutex until reset_config drops it. cyclone_config_text
 * works only from the configuration it is given and does not touch the kept one.
 */
#include "middleware/dcps/config.h"

#include <arpa/inet.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "middleware/logger.h"

namespace DDS::dcps {

namespace {

// Thrown only inside this file, to carry the offending key to the caller.
struct ConfigError {
  // Path of the key with slashes, such as network/peers; empty when the file as a whole is at
  // fault.
  std::string key;
  // Worded to follow the key in the message, as in "key network/peers must be a list of names".
  std::string reason;
};

// A new section needs its name here as well as a branch in parse_middleware_config, otherwise
// files that use it are rejected.
const char* const TOP_LEVEL_KEYS[] = {"network", "discovery", "cyclone_xml", "logging", "monitoring"};

[[noreturn]] void fail(const std::string& key, const std::string& reason) { throw ConfigError{key, reason}; }

// Refuses names outside the allowed list, so a misspelt key stops the load instead of being
// ignored. A section that is present but has no value is not a mapping and fails too.
void check_keys(const YAML::Node& map, const std::string& where, std::initializer_list<const char*> allowed) {
  if (!map.IsMap()) fail(where, "must be a mapping");
  for (const auto& item : map) {
    const std::string name = item.first.as<std::string>();
    bool known = false;
    for (const char* a : allowed) known = known || name == a;
    if (!known) fail(where.empty() ? name : where + "/" + name, "is not a known key");
  }
}

// Turns yaml-cpp's conversion error into a ConfigError that names the key. Lists, mappings and
// keys without a value are refused before the conversion.
template <typename T>
T scalar(const YAML::Node& node, const std::string& key, const char* what) {
  if (!node.IsScalar()) fail(key, std::string("must be ") + what);
  try {
    return node.as<T>();
  } catch (const YAML::Exception&) {
    fail(key, std::string("must be ") + what);
  }
}

// Both bounds are inclusive. Callers rely on the range check when they cast the result to a
// narrower type.
int64_t integer(const YAML::Node& node, const std::string& key, int64_t low, int64_t high) {
  const int64_t v = scalar<int64_t>(node, key, "a whole number");
  if (v < low || v > high) {
    fail(key, "must be between " + std::to_string(low) + " and " + std::to_string(high));
  }
  return v;
}

std::vector<std::string> text_list(const YAML::Node& node, const std::string& key) {
  std::vector<std::string> out;
  // A single value counts as a list of one, so peers may be given without list syntax.
  if (node.IsScalar()) {
    out.push_back(node.as<std::string>());
    return out;
  }
  if (!node.IsSequence()) fail(key, "must be a list of names");
  for (const auto& item : node) out.push_back(scalar<std::string>(item, key, "a list of names"));
  return out;
}

// Tries the names first, with exact case, then a number. A text such as "Warn" matches no name and
// fails as not being a whole number.
int32_t log_level(const YAML::Node& node, const std::string& key) {
  static const struct { const char* name; int32_t level; } LEVELS[] = {
      {"verbose", LOG_LEVEL_VERBOSE}, {"debug", LOG_LEVEL_DEBUG}, {"info", LOG_LEVEL_INFO},
      {"warn", LOG_LEVEL_WARN},       {"error", LOG_LEVEL_ERROR}, {"fatal", LOG_LEVEL_FATAL}};
  const std::string text = scalar<std::string>(node, key, "a level name or number");
  for (const auto& l : LEVELS) {
    if (text == l.name) return l.level;
  }
  const int64_t v = integer(node, key, 0, 6);
  // 5 passes the range check of 0 to 6 but has no level, so it is refused separately.
  if (v == 5) fail(key, "5 is not a level (0-4 or 6)");
  return static_cast<int32_t>(v);
}

void parse_network(const YAML::Node& n, MiddlewareConfig* c) {
  check_keys(n, "network", {"interfaces", "allow_multicast", "peers"});
  // A key that is absent leaves its field untouched, which later means that nothing is written for
  // Cyclone.
  if (n["interfaces"]) c->interfaces = text_list(n["interfaces"], "network/interfaces");
  if (n["allow_multicast"]) c->allow_multicast = scalar<bool>(n["allow_multicast"], "network/allow_multicast", "true or false");
  if (n["peers"]) c->peers = text_list(n["peers"], "network/peers");
}

void parse_discovery(const YAML::Node& n, MiddlewareConfig* c) {
  check_keys(n, "discovery", {"participant_index", "max_auto_participant_index", "lease_duration", "tag"});
  if (const auto& p = n["participant_index"]) {
    const std::string text = scalar<std::string>(p, "discovery/participant_index", "auto, none or a number");
    // Called only for its check: the setting stays text because it may also be a word. 119 passes,
    // 120 fails.
    if (text != "auto" && text != "none") integer(p, "discovery/participant_index", 0, 119);
    c->participant_index = text;
  }
  if (const auto& m = n["max_auto_participant_index"]) {
    c->max_auto_participant_index = static_cast<int32_t>(integer(m, "discovery/max_auto_participant_index", 0, 119));
  }
  if (const auto& l = n["lease_duration"]) {
    const double s = scalar<double>(l, "discovery/lease_duration", "a number of seconds");
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected as
    // well.
    if (!(s >= 0.01 && s <= 86400.0)) fail("discovery/lease_duration", "must be between 0.01 and 86400 seconds");
    c->lease_duration = s;
  }
  if (const auto& t = n["tag"]) c->tag = scalar<std::string>(t, "discovery/tag", "a text");
}

void parse_monitoring(const YAML::Node& n, MonitoringConfig* m) {
  check_keys(n, "monitoring", {"publish", "subscribe", "period", "description_period", "describe_others"});
  if (n["publish"]) m->publish = scalar<bool>(n["publish"], "monitoring/publish", "true or false");
  if (n["subscribe"]) m->subscribe = scalar<bool>(n["subscribe"], "monitoring/subscribe", "true or false");
  // The lower bound of 1 rules out a period of zero, and the range makes the cast to unsigned
  // lossless.
  if (n["period"]) m->period = static_cast<uint32_t>(integer(n["period"], "monitoring/period", 1, 3600));
  if (n["description_period"]) {
    m->description_period =
        static_cast<uint32_t>(integer(n["description_period"], "monitoring/description_period", 1, 3600));
  }
  if (n["describe_others"]) {
    m->describe_others = scalar<bool>(n["describe_others"], "monitoring/describe_others", "true or false");
  }
}

// Escapes text for element content and double-quoted attributes. An apostrophe passes unchanged,
// so attributes built with it must use double quotes, as cyclone_config_text does.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Guards config_loaded and loaded_config, which change together.
std::mutex config_mutex;
bool config_loaded = false;
MiddlewareConfig loaded_config;

// Only the return value of inet_pton matters; the buffer is large enough for either family. An
// address with a port or prefix length attached does not parse and counts as a name.
bool is_ip_address(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

bool parse_middleware_config(const std::string& path, MiddlewareConfig* out, std::string* error) {
  // Filled locally and moved to *out at the very end, so a failed parse leaves the caller's
  // configuration as it was.
  MiddlewareConfig c;
  c.path = path;
  try {
    YAML::Node root;
    try {
      root = YAML::LoadFile(path);
    } catch (const YAML::BadFile&) {
      throw ConfigError{"", "cannot be opened"};
    } catch (const YAML::ParserException& e) {
      // yaml-cpp counts lines from zero, hence the added one.
      throw ConfigError{"", "is not valid YAML (line " + std::to_string(e.mark.line + 1) + ": " + e.msg + ")"};
    }
    // An empty file, or one with comments only, loads as null and yields the defaults.
    if (!root.IsNull()) {
      if (!root.IsMap()) fail("", "must hold a mapping at the top");
      for (const auto& item : root) {
        const std::string name = item.first.as<std::string>();
        bool known = false;
        for (const char* k : TOP_LEVEL_KEYS) known = known || name == k;
        if (!known) fail(name, "is not a known key");
      }
      if (root["network"]) parse_network(root["network"], &c);
      if (root["discovery"]) parse_discovery(root["discovery"], &c);
      if (root["cyclone_xml"]) c.cyclone_xml = scalar<std::string>(root["cyclone_xml"], "cyclone_xml", "a text");
      if (root["logging"]) {
        check_keys(root["logging"], "logging", {"level"});
        if (root["logging"]["level"]) c.log_level = log_level(root["logging"]["level"], "logging/level");
      }
      if (root["monitoring"]) parse_monitoring(root["monitoring"], &c.monitoring);
    }
  } catch (const ConfigError& e) {
    if (error != nullptr) {
      *error = "middleware configuration " + path + (e.key.empty() ? "" : ": key " + e.key) + " " + e.reason;
    }
    // Catches what no ConfigError covers, such as a mapping key that is itself a list and cannot
    // be converted to text.
    return false;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = "middleware configuration " + path + ": " + e.what();
    return false;
  }
  *out = std::move(c);
  return true;
}

const char* const DISCOVERY_PARAMETER_TRACING =
    "<Tracing><Category>plist</Category><OutputFile>/dev/null</OutputFile></Tracing>";

// Builds sibling elements without a common root and leaves out settings that are not given. The
// General and Discovery elements appear only when they have content, so a configuration that sets
// nothing for Cyclone yields an empty text.
std::string cyclone_config_text(const MiddlewareConfig& c) {
  std::ostringstream general, discovery;
  if (!c.interfaces.empty()) {
    general << "<Interfaces>";
    // Cyclone matches an interface's name against `name` and its address
    // against `address` only.
    for (const auto& name : c.interfaces)
      general << "<NetworkInterface " << (is_ip_address(name) ? "address" : "name") << "=\"" << xml_escape(name)
              << "\"/>";
    general << "</Interfaces>";
  }
  // Three outcomes: unset writes nothing, true writes "default" and false writes "false".
  if (c.allow_multicast) general << "<AllowMulticast>" << (*c.allow_multicast ? "default" : "false") << "</AllowMulticast>";
  if (!c.participant_index.empty()) discovery << "<ParticipantIndex>" << xml_escape(c.participant_index) << "</ParticipantIndex>";
  if (c.max_auto_participant_index) {
    discovery << "<MaxAutoParticipantIndex>" << *c.max_auto_participant_index << "</MaxAutoParticipantIndex>";
  }
  if (!c.peers.empty()) {
    discovery << "<Peers>";
    for (const auto& peer : c.peers) discovery << "<Peer address=\"" << xml_escape(peer) << "\"/>";
    discovery << "</Peers>";
  }
  if (c.lease_duration) discovery << "<LeaseDuration>" << *c.lease_duration << " s</LeaseDuration>";
  if (!c.tag.empty()) discovery << "<Tag>" << xml_escape(c.tag) << "</Tag>";
  std::string text;
  if (!general.str().empty()) text += "<General>" + general.str() + "</General>";
  if (!discovery.str().empty()) text += "<Discovery>" + discovery.str() + "</Discovery>";
  // Appended raw, without escaping, so it must be XML that can stand beside the General and
  // Discovery elements.
  text += c.cyclone_xml;
  if (traces_discovery_parameters(c)) text += DISCOVERY_PARAMETER_TRACING;
  return text;
}

bool traces_discovery_parameters(const MiddlewareConfig& c) {
  // Has to list each field that cyclone_config_text renders. Without this test, a file that only
  // sets monitoring/subscribe would produce a text with nothing but tracing in it. For the
  // optional fields presence counts, so allow_multicast set to false is still a setting.
  const bool sets_something = !c.interfaces.empty() || c.allow_multicast || !c.participant_index.empty() ||
                              c.max_auto_participant_index || !c.peers.empty() || c.lease_duration ||
                              !c.tag.empty() || !c.cyclone_xml.empty();
  return sets_something && c.monitoring.subscribe && c.cyclone_xml.find("<Tracing") == std::string::npos;
}

bool current_config(MiddlewareConfig* out) {
  // Held during the load, so threads that arrive together wait for one parse and share its result.
  // The logger calls below run under it too and must not lead back into current_config.
  std::lock_guard<std::mutex> lock(config_mutex);
  if (!config_loaded) {
    const char* path = std::getenv("OVRENDDS_CONFIG");
    MiddlewareConfig c;
    // An unset or empty variable is no error: the defaults are kept as the loaded configuration.
    if (path != nullptr && *path != '\0') {
      std::string error;
      if (!parse_middleware_config(path, &c, &error)) {
        // Passed through "%s" because the message holds file text that may contain percent signs.
        Logger::write(GLOBAL_LOGGER, LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, "%s", error.c_str());
        // config_loaded is still false here, so the next call reads the file again.
        return false;
      }
      if (c.log_level) Logger::set_level(GLOBAL_LOGGER, *c.log_level);
    }
    loaded_config = std::move(c);
    config_loaded = true;
  }
  *out = loaded_config;
  return true;
}

bool monitoring_counts() {
  MiddlewareConfig config;
  // May itself trigger the first load. A configuration that fails to load counts as not
  // publishing.
  return current_config(&config) && config.monitoring.publish;
}

// The next current_config call reads the environment variable and the file afresh. A log level
// that was already applied stays in force.
void reset_config() {
  std::lock_guard<std::mutex> lock(config_mutex);
  config_loaded = false;
  loaded_config = MiddlewareConfig{};
}

}  // namespace DDS::dcps
