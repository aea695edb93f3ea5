/*
 * Turns QoS policies, entity keys, durations and names from the network into the short texts that
 * the listing prints. Both qos_summary overloads build on common_summary, which in turn uses
 * duration_text. The escaping functions first convert a name to the window's form and then escape
 * that result for a terminal or for JSON, so the order of the two passes matters.
 */
#include "qos_text.h"

#include <cstdio>

#include "monitor/entity_key.h"
#include "monitor/qos_names.h"
#include "monitor/shown_text.h"

namespace {

// A template because the writer and reader QoS are separate types that share these policies. The
// pairs keep the order of insertion, which is the order they are printed in.
template <typename Qos>
std::vector<std::pair<std::string, std::string>> common_summary(const Qos* qos, const DDS::EntityKey_t& key) {
  std::vector<std::pair<std::string, std::string>> summary;
  summary.emplace_back("reliability", qos_enum_text(QosEnum::reliability, qos->reliability.kind));
  summary.emplace_back("durability", qos_enum_text(QosEnum::durability, qos->durability.kind));
  std::string history = qos_enum_text(QosEnum::history, qos->history.kind);
  // The depth has a meaning only for KEEP_LAST; a depth of 5 adds "(5)".
  if (qos->history.kind == DDS::KEEP_LAST_HISTORY_QOS) history += "(" + std::to_string(qos->history.depth) + ")";
  summary.emplace_back("history", qos_policy_announced(key, "history") ? history : QOS_NOT_ANNOUNCED);
  summary.emplace_back("deadline", duration_text(qos->deadline.period));
  summary.emplace_back("latency_budget", duration_text(qos->latency_budget.duration));
  summary.emplace_back("liveliness", qos_enum_text(QosEnum::liveliness, qos->liveliness.kind) + "/" +
                                         duration_text(qos->liveliness.lease_duration));
  summary.emplace_back("destination_order", qos_enum_text(QosEnum::destination_order, qos->destination_order.kind));
  summary.emplace_back("ownership", qos_enum_text(QosEnum::ownership, qos->ownership.kind));
  return summary;
}

// Takes an unsigned char so that a high byte is not sign-extended by %x; the four characters and
// the NUL fit the buffer.
std::string hex_escape(unsigned char c) {
  char buffer[8];
  snprintf(buffer, sizeof buffer, "\\x%02x", c);
  return buffer;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataWriterQos* qos,
                                                             const DDS::EntityKey_t& key) {
  auto summary = common_summary(qos, key);
  summary.emplace_back("ownership_strength", std::to_string(qos->ownership_strength.value));
  return summary;
}

std::vector<std::pair<std::string, std::string>> qos_summary(const DDS::DataReaderQos* qos,
                                                             const DDS::EntityKey_t& key) {
  return common_summary(qos, key);
}

std::string key_text(const DDS::EntityKey_t& key) {
  char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, text);
  return text;
}

std::string duration_text(const DDS::Duration_t& duration) {
  // DDS marks an infinite duration by this value of sec, so nanosec is not looked at.
  if (duration.sec == 0x7fffffff) return "inf";
  char buffer[32];
  if (duration.nanosec == 0) {
    snprintf(buffer, sizeof buffer, "%ds", duration.sec);
  } else {
    // For sec 1 and nanosec 500000000 this gives "1.500000000", trimmed to "1.5". nanosec is not 0
    // here, so the trimming stops at a digit behind the point and never reaches it.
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
    // Plain char may be signed; without the cast the bytes of a UTF-8 character would be negative,
    // count as below 0x20 and be escaped.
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
  append_json_escaped(text.data(), text.size(), &out);
  return out;
}

void append_json_escaped(const char* text, size_t length, std::string* out) {
  std::string shown;
  // Goes into a string of its own because *out may already hold finished JSON, which must not be
  // escaped again. The loop then doubles the backslashes this step wrote: a stray byte 0xff
  // becomes \xff here and \\xff in the output, which a JSON reader turns back into \xff.
  shown_text_append_n(shown, text, length);
  for (const char ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += ch;
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      *out += buffer;
    } else {
      *out += ch;
    }
  }
}

void json_string_append(const char* text, size_t length, std::string* out) {
  *out += '"';
  append_json_escaped(text, length, out);
  *out += '"';
}
