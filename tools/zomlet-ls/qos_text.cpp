#include "qos_text.h"

#include <cstdio>

#include "monitor/entity_key.h"
#include "monitor/shown_text.h"

namespace {

std::string kind_name(int32_t value, const char* const* names, int count) {
  if (value >= 0 && value < count) return names[value];
  return "UNKNOWN(" + std::to_string(value) + ")";
}

const char* const kDurability[] = {"VOLATILE", "TRANSIENT_LOCAL", "TRANSIENT", "PERSISTENT"};
const char* const kReliability[] = {"?", "BEST_EFFORT", "RELIABLE"};
const char* const kLiveliness[] = {"AUTOMATIC", "MANUAL_BY_PARTICIPANT", "MANUAL_BY_TOPIC"};
const char* const kDestinationOrder[] = {"BY_RECEPTION_TIMESTAMP", "BY_SOURCE_TIMESTAMP"};
const char* const kOwnership[] = {"SHARED", "EXCLUSIVE"};
const char* const kHistory[] = {"KEEP_LAST", "KEEP_ALL"};

template <typename Qos>
std::vector<std::pair<std::string, std::string>> common_summary(const Qos* qos) {
  std::vector<std::pair<std::string, std::string>> summary;
  summary.emplace_back("reliability", kind_name(qos->reliability.kind, kReliability, 3));
  summary.emplace_back("durability", kind_name(qos->durability.kind, kDurability, 4));
  std::string history = kind_name(qos->history.kind, kHistory, 2);
  if (qos->history.kind == DDS::KEEP_LAST_HISTORY_QOS) history += "(" + std::to_string(qos->history.depth) + ")";
  summary.emplace_back("history", history);
  summary.emplace_back("deadline", duration_text(qos->deadline.period));
  summary.emplace_back("latency_budget", duration_text(qos->latency_budget.duration));
  summary.emplace_back("liveliness", kind_name(qos->liveliness.kind, kLiveliness, 3) + "/" +
                                         duration_text(qos->liveliness.lease_duration));
  summary.emplace_back("destination_order", kind_name(qos->destination_order.kind, kDestinationOrder, 2));
  summary.emplace_back("ownership", kind_name(qos->ownership.kind, kOwnership, 2));
  return summary;
}

std::string hex_escape(unsigned char c) {
  char buffer[8];
  snprintf(buffer, sizeof buffer, "\\x%02x", c);
  return buffer;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataWriterQos* qos) {
  auto summary = common_summary(qos);
  summary.emplace_back("ownership_strength", std::to_string(qos->ownership_strength.value));
  return summary;
}

std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataReaderQos* qos) {
  return common_summary(qos);
}

std::string key_text(const DDS::EntityKey_t& key) {
  char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, text);
  return text;
}

std::string duration_text(const DDS::Duration_t& duration) {
  if (duration.sec == 0x7fffffff) return "inf";
  char buffer[32];
  if (duration.nanosec == 0) {
    snprintf(buffer, sizeof buffer, "%ds", duration.sec);
  } else {
    snprintf(buffer, sizeof buffer, "%d.%09u", duration.sec, duration.nanosec);
    std::string text(buffer);
    while (text.back() == '0') text.pop_back();
    return text + "s";
  }
  return buffer;
}

// The window's text (monitor/shown_text.h), and on a terminal the control
// characters escaped as well: a peer's name must not move the cursor.
std::string escape_text(const std::string& text) {
  std::string out;
  for (const char ch : shown_text(text.c_str())) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f)
      out += hex_escape(c);
    else
      out += ch;
  }
  return out;
}

// The window's text as a JSON string's contents.
std::string escape_json(const std::string& text) {
  std::string out;
  for (const char ch : shown_text(text.c_str())) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out;
}
