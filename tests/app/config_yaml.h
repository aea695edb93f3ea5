// Builds zomlet.yaml texts for tests from (path, value) pairs.
#pragma once
#include <string>
#include <utility>
#include <vector>

using YamlEntries = std::vector<std::pair<std::string, std::string>>;

// Every key of a valid configuration, console logging at warn.
YamlEntries valid_config_entries();
// The four /LOGGING/file keys with usable values (path under dir).
YamlEntries file_logging_entries(const std::string& dir);

YamlEntries without(YamlEntries entries, const std::string& path);
YamlEntries with(YamlEntries entries, const std::string& path, const std::string& value);
// Nested YAML; entries sharing a prefix must be adjacent.
std::string to_yaml(const YamlEntries& entries);
