// Short texts for zomlet-ls: QoS summaries and escaping of names that came
// from the network.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "types/monitoring_types.h"

// The policies that decide matching, as (policy, value) pairs.
std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataWriterQos* qos);
std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataReaderQos* qos);

// The 35-character text of an entity key, safe on any thread.
std::string key_text(const DDS::EntityKey_t& key);

// "inf", "0s", "1.5s".
std::string duration_text(const DDS::Duration_t& duration);

// Valid UTF-8 passes; control characters and invalid bytes become \xNN
// (reversible, so different names never print alike). JSON output also
// escapes quotes and backslashes its own way.
std::string escape_text(const std::string& text);
std::string escape_json(const std::string& text);
