/*
 * Turns registry data into what the views show: a label parsed from participant user data,
 * per-second rates from writer and reader statistics, and a built-in test. The view rate functions
 * work in two stages: the plain rate function divides counters by the period, then a shared check
 * turns an ok result into stale when the entity has left or its figures are old. Nothing is kept
 * between calls; results go to storage the caller owns.
 */
#include "monitor/entity_view.h"

#include <cstdio>
#include <cstring>

#include "monitor/entity_key.h"

namespace {

constexpr size_t kUserDataCapacity = sizeof(DDS::UserDataQosPolicy::value);  // 256
constexpr int64_t kNanosecondsPerSecond = 1000000000;
const char kNamespaceKey[] = "namespace=";
const char kNameKey[] = "name=";
const char kBuiltinTypePrefix[] = "rcl_interfaces";

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The divisions drop the remainder: 25 samples over 10 s give 2. A period under one second counts
// as 0 s, so it ends as invalid_period before the division, with out unwritten.
RateStatus rates(const DDS::Duration_t* period, uint64_t samples, uint64_t bytes, EntityRates* out) {
  const int32_t seconds = statistics_period_seconds(period);
  if (seconds <= 0) return RateStatus::invalid_period;
  out->samples = samples / static_cast<uint64_t>(seconds);
  out->bytes = bytes / static_cast<uint64_t>(seconds);
  return RateStatus::ok;
}

}  // namespace

bool participant_label(const DDS::UserDataQosPolicy* user_data, char* buffer, size_t size) {
  if (user_data->size <= 0 || size == 0) return false;
  char text[kUserDataCapacity + 1];
  const auto* octets = reinterpret_cast<const char*>(user_data->value);
  // The octets may lack a terminator, so the length stops at the first zero byte or at 256, and
  // the extra byte of text takes the '\0'. The copy is needed because strtok_r writes into its
  // input.
  const size_t length = strnlen(octets, kUserDataCapacity);
  memcpy(text, octets, length);
  text[length] = '\0';

  // Tokens at ';' (empty ones vanish); a later token of a key replaces an
  // earlier one. Both point into text.
  const char* name_space = nullptr;
  const char* name = nullptr;
  char* save = nullptr;
  for (char* token = strtok_r(text, ";", &save); token != nullptr; token = strtok_r(nullptr, ";", &save)) {
    // "name=" cannot match a "namespace=" token, as their fifth characters differ.
    // "name=talker;namespace=/demo/" gives "Participant (/demo/talker)", whatever the token order.
    if (starts_with(token, kNamespaceKey))
      name_space = token + sizeof kNamespaceKey - 1;
    else if (starts_with(token, kNameKey))
      name = token + sizeof kNameKey - 1;
  }
  if (name_space == nullptr && name == nullptr)
    snprintf(buffer, size, "Participant");
  else
    snprintf(buffer, size, "Participant (%s%s)", name_space != nullptr ? name_space : "", name != nullptr ? name : "");
  return true;
}

int32_t statistics_period_seconds(const DDS::Duration_t* period) {
  const int64_t seconds = static_cast<int64_t>(period->sec) + period->nanosec / kNanosecondsPerSecond;
  return static_cast<int32_t>(seconds);
}

RateStatus writer_rates(const DDSMonitoring::SimpleDataWriterEntityStatistics* statistics, bool show_total,
                        EntityRates* out) {
  if (statistics == nullptr) return RateStatus::none;
  return show_total ? rates(&statistics->period, statistics->sent_sample_count, statistics->sent_sample_bytes, out)
                    : rates(&statistics->period, statistics->sent_sample_count_change,
                            statistics->sent_sample_bytes_change, out);
}

RateStatus reader_rates(const DDSMonitoring::SimpleDataReaderEntityStatistics* statistics, bool show_total,
                        EntityRates* out) {
  if (statistics == nullptr) return RateStatus::none;
  return show_total ? rates(&statistics->period, statistics->recv_sample_count, statistics->recv_sample_bytes, out)
                    : rates(&statistics->period, statistics->recv_sample_count_change,
                            statistics->recv_sample_bytes_change, out);
}

bool entity_is_view_builtin(const DDS::EntityKey_t* key, const char* type_name) {
  // 0xc2 has the bit, so the type name is not looked at; 0x02 has not, and the type name decides,
  // a null one meaning not built-in.
  if ((key->value[ENTITY_KEY_KIND_OCTET] & 0x40) != 0) return true;
  return type_name != nullptr && strncmp(type_name, kBuiltinTypePrefix, sizeof kBuiltinTypePrefix - 1) == 0;
}

namespace {

template <typename Record>
RateStatus current(const Record* record, RateStatus status, int64_t now_ms) {
  // Must come first: none can mean null statistics, which the period lookup below dereferences.
  if (status != RateStatus::ok) return status;
  if (!record->alive) return RateStatus::stale;
  // With a 10 s period, figures 20000 ms old are still ok and those 20001 ms old are stale.
  const int64_t period_ms = static_cast<int64_t>(statistics_period_seconds(&record->statistics->period)) * 1000;
  return now_ms - record->statistics_ms > 2 * period_ms ? RateStatus::stale : RateStatus::ok;
}

}  // namespace

RateStatus writer_view_rates(const DataWriterInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return current(record, writer_rates(record->statistics, show_total, rates), now_ms);
}

RateStatus reader_view_rates(const DataReaderInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return current(record, reader_rates(record->statistics, show_total, rates), now_ms);
}
