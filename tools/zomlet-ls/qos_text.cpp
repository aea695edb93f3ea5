#include "qos_text.h"

#include <cstdio>

#include "monitor/entity_key.h"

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

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8_sequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return length;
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

std::string escape_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = utf8_sequence(text, i);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
      out += hex_escape(c);
    } else if (c < 0x20 || c == 0x7f || c == '\\') {
      out += c == '\\' ? std::string("\\\\") : hex_escape(c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string escape_json(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = utf8_sequence(text, i);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
      out += "\\" + hex_escape(c);  // the text \xNN, its backslash escaped
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}
