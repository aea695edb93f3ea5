// Short texts for zomlet-ls: QoS summaries and escaping of names that came
// from the network.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "types/monitoring_types.h"

// The policies that decide matching, as (policy, value) pairs, with the
// history of the entity of key, "not announced" where its discovery data
// did not carry it (monitor/qos_names.h).
std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataWriterQos* qos,
                                                             const DDS::EntityKey_t& key);
std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataReaderQos* qos,
                                                             const DDS::EntityKey_t& key);

// The 35-character text of an entity key, safe on any thread.
std::string key_text(const DDS::EntityKey_t& key);

// "inf", "0s", "1.5s".
std::string duration_text(const DDS::Duration_t& duration);

// Names as the window shows them (monitor/shown_text.h: the backslash and
// every byte outside well-formed UTF-8 become \xNN, reversibly, so
// different names never print alike); on the terminal control characters
// become \xNN as well. JSON output holds the same text as a JSON string.
std::string escape_text(const std::string& text);
std::string escape_json(const std::string& text);
// The same for `length` bytes that may hold NULs, appended to *out; and as
// a whole JSON string, quotes included: how --echo writes the strings of a
// sample (TypeMeta::dump_sample_json's string writer) and its writer key.
void append_json_escaped(const char* text, size_t length, std::string* out);
void json_string_append(const char* text, size_t length, std::string* out);
