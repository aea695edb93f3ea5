// How the views present a registry entity: the participant label from its
// user data, the sample and byte rates from its statistics, and which
// writers and readers count as built-in. Shared by the entity tree and
// zomlet-ls so that the two never disagree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "monitor/registry.h"
#include "types/monitoring_types.h"

// Enough for "Participant (" + 256 + 256 + ")".
constexpr size_t PARTICIPANT_LABEL_CAPACITY = 528;

// The label of a participant whose user data has size > 0: "Participant"
// without "namespace=" or "name=" tokens (";"-separated), else
// "Participant (<namespace><name>)". False (buffer untouched) when the user
// data is empty, and the view keeps what it showed.
bool participant_label(const DDS::UserDataQosPolicy* user_data, char* buffer, size_t size);

// Outcome of a rate computation. stale: figures there are, but not
// current ones, and the views show none.
enum class RateStatus { none, invalid_period, ok, stale };

struct EntityRates {
  uint64_t samples;
  uint64_t bytes;
};

// The statistics period in whole seconds: sec + nanosec / 10^9.
int32_t statistics_period_seconds(const DDS::Duration_t* period);
// Per-second figures of a writer or reader: the per-period changes (or the
// totals with show_total) divided by the period. none without statistics;
// invalid_period when the period is 0 s or less.
RateStatus writer_rates(const DDSMonitoring::SimpleDataWriterEntityStatistics* statistics, bool show_total,
                        EntityRates* rates);
RateStatus reader_rates(const DDSMonitoring::SimpleDataReaderEntityStatistics* statistics, bool show_total,
                        EntityRates* rates);

// The rates as the views show them: those of writer_rates / reader_rates,
// but stale once the entity has left, or when its latest statistics
// arrived more than two of its periods before now_ms (registry clock):
// a publisher killed, or gone without a word, sends none, and its last
// figures would pass for current ones. Caller holds description_lock and
// statistics_lock.
RateStatus writer_view_rates(const DataWriterInfo* record, bool show_total, int64_t now_ms, EntityRates* rates);
RateStatus reader_view_rates(const DataReaderInfo* record, bool show_total, int64_t now_ms, EntityRates* rates);

// A writer or reader counts as built-in for the views when its kind byte has
// bit 0x40 set or its type name begins with "rcl_interfaces".
bool entity_is_view_builtin(const DDS::EntityKey_t* key, const char* type_name);
