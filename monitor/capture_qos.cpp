/*
 * Builds the QoS of an observing reader out of a writer's, field by field, so that in the policies
 * copied the reader requests just what the writer offers.
 */
#include "monitor/capture_qos.h"

void DataReaderQos_copy_from_dw_qos(DDS::DataReaderQos* reader_qos, const DDS::DataWriterQos* writer_qos) {
  // With either argument missing the reader QoS stays untouched, and the caller is not told.
  if (reader_qos == nullptr || writer_qos == nullptr) return;
  reader_qos->durability.kind = writer_qos->durability.kind;
  reader_qos->deadline.period = writer_qos->deadline.period;
  reader_qos->latency_budget.duration = writer_qos->latency_budget.duration;
  reader_qos->liveliness.kind = writer_qos->liveliness.kind;
  reader_qos->liveliness.lease_duration = writer_qos->liveliness.lease_duration;
  reader_qos->reliability.kind = writer_qos->reliability.kind;
  reader_qos->reliability.max_blocking_time = writer_qos->reliability.max_blocking_time;
  reader_qos->destination_order.kind = writer_qos->destination_order.kind;
  // A reliable KEEP_ALL reader would make a KEEP_ALL writer wait for the
  // monitor: the capture reader always keeps last.
  const bool keep_last = writer_qos->history.kind == DDS::KEEP_LAST_HISTORY_QOS;
  reader_qos->history.kind = DDS::KEEP_LAST_HISTORY_QOS;
  // A KEEP_LAST writer of depth 10 gives 10; a KEEP_ALL writer, or a depth of 0 or less, gives 1,
  // so the reader's depth is at least 1.
  reader_qos->history.depth = keep_last && writer_qos->history.depth > 0 ? writer_qos->history.depth : 1;
  reader_qos->resource_limits.max_samples = writer_qos->resource_limits.max_samples;
  reader_qos->resource_limits.max_instances = writer_qos->resource_limits.max_instances;
  reader_qos->resource_limits.max_samples_per_instance = writer_qos->resource_limits.max_samples_per_instance;
  reader_qos->ownership.kind = writer_qos->ownership.kind;
}
