/*
 * Keeps a configuration as an ordered list of path and value pairs, which tests copy, alter by one
 * key and then print as nested YAML. The order carries meaning: the printer opens a section when
 * the path changes, and tests pick entries by index.
 */
#include "config_yaml.h"

#include <sstream>

namespace {

// Drops empty parts, so the leading slash adds none: "/LOGGING/type" gives LOGGING and type.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '/'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

// Yields 1 + 6 * 2 + 2 + 2 = 17 entries, the two /LOGGING keys last.
YamlEntries valid_config_entries() {
  YamlEntries e = {{"/MONITORING/domain_id", "7"}};
  for (const char* kind : {"DomainParticipantDescription", "DataWriterDescription", "DataReaderDescription",
                           "DomainParticipantEntityStatistics", "DataWriterEntityStatistics",
                           "DataReaderEntityStatistics"}) {
    e.push_back({std::string("/MONITORING/") + kind + "/topic_name", std::string("ovrendds/monitoring/") + kind});
    e.push_back({std::string("/MONITORING/") + kind + "/type_name", std::string("DDSMonitoring::") + kind});
  }
  e.push_back({"/DATA_CAPTURE/time_based_filter/minimum_separation/sec", "1"});
  e.push_back({"/DATA_CAPTURE/time_based_filter/minimum_separation/nanosec", "500"});
  e.push_back({"/LOGGING/type", "console"});
  e.push_back({"/LOGGING/level", "warn"});
  return e;
}

YamlEntries file_logging_entries(const std::string& dir) {
  return {{"/LOGGING/file/path", dir + "/zomlet.log"},
          {"/LOGGING/file/max_size", "4096"},
          {"/LOGGING/file/max_rotation", "3"},
          {"/LOGGING/file/max_lifespan", "0"}};
}

// Works on its own copy; an unknown path leaves the list unchanged.
YamlEntries without(YamlEntries entries, const std::string& path) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->first == path) {
      entries.erase(it);
      break;
    }
  return entries;
}

// Replaces in place, which keeps sections adjacent; an unknown path goes to the end.
YamlEntries with(YamlEntries entries, const std::string& path, const std::string& value) {
  for (auto& entry : entries)
    if (entry.first == path) {
      entry.second = value;
      return entries;
    }
  entries.push_back({path, value});
  return entries;
}

std::string to_yaml(const YamlEntries& entries) {
  std::ostringstream out;
  // The section keys enclosing the line last written.
  std::vector<std::string> open;
  for (const auto& entry : entries) {
    std::vector<std::string> parts = split(entry.first);
    size_t common = 0;
    while (common < open.size() && common + 1 < parts.size() && open[common] == parts[common]) ++common;
    open.resize(common);
    for (size_t i = common; i + 1 < parts.size(); ++i) {
      out << std::string(2 * i, ' ') << parts[i] << ":\n";
      open.push_back(parts[i]);
    }
    // Values are quoted but not escaped, so they must hold no quote or backslash.
    out << std::string(2 * (parts.size() - 1), ' ') << parts.back() << ": \"" << entry.second << "\"\n";
  }
  return out.str();
}
