// The statistics tree and the status text of the detail panel, read from
// the registry under the monitor's locks.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/logger.h"
#include "monitor/monitor.h"
#include "monitor/not_visible.h"
#include "monitor/participant_identity.h"
#include "monitor/shown_text.h"
#include "ui/detail/detail_info_private.h"

namespace {

// Places statistics rows by label, rendering each value into one 64-byte
// buffer that the store copies at once.
class StatisticsRows {
 public:
  explicit StatisticsRows(GtkTreeStore* store) : store_(store) {}

  // A group row has no value of its own, hence the empty text. It leaves iter on the row so that
  // the caller can pass it as the parent of the rows beneath.
  void group(GtkTreeIter* parent, const char* label, GtkTreeIter* iter) { update_value(store_, label, "", iter, parent); }
  // The attribute lets the compiler check each format against its arguments. Positions count the
  // implicit this as 1, so format is 4 and the first variable argument is 5; a parameter added
  // before format shifts both.
  __attribute__((format(printf, 4, 5))) void value(GtkTreeIter* parent, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is cut at 63 characters and terminated. The longest counter text, two 20-digit
    // numbers with " (+ " and ")", takes 45, so it fits.
    vsnprintf(text_, sizeof text_, format, args);
    va_end(args);
    GtkTreeIter iter;
    update_value(store_, label, text_, &iter, parent);
  }
  // The change is added only when it is not zero: 1200 with a change of 30 gives "1200 (+ 30)",
  // with 0 just "1200".
  void counter(GtkTreeIter* parent, const char* label, uint64_t count, uint64_t change) {
    if (change == 0)
      value(parent, label, "%" PRIu64, count);
    else
      value(parent, label, "%" PRIu64 " (+ %" PRIu64 ")", count, change);
  }
  void count(GtkTreeIter* parent, const char* label, int32_t count, int32_t change) {
    // These numbers are signed, and a current count can fall. A negative change is left out: a
    // count of 2 with change -1 shows "2", not "2 (+ -1)".
    if (change <= 0)
      value(parent, label, "%d", count);
    else
      value(parent, label, "%d (+ %d)", count, change);
  }
  void time(GtkTreeIter* parent, const char* label, const DDS::Duration_t& total, const DDS::Duration_t& change) {
    // Dividing by a double keeps the fraction: 2 s and 500000000 ns give 2.5, shown as "2.500
    // sec".
    const double t = total.sec + total.nanosec / 1e9;
    const double c = change.sec + change.nanosec / 1e9;
    if (c > 0)
      value(parent, label, "%.03lf sec (+ %.03lf sec)", t, c);
    else
      value(parent, label, "%.03lf sec", t);
  }
  void memory(GtkTreeIter* parent, const char* label, uint64_t bytes) {
    // A KB here is 1000 bytes and the division drops the remainder, so 1999 bytes show as "1 KB"
    // and 999 as "0 KB".
    value(parent, label, "%" PRIu64 " KB", bytes / 1000);
  }
  // An unknown reason writes nothing: the row keeps what it had.
  void reason(GtkTreeIter* parent, const char* label, int32_t reason) {
    // The reason itself is the index, so the order matters: 0 gives NOT_REJECTED and 2 gives
    // REJECTED_BY_SAMPLES_LIMIT.
    static const char* const kNames[] = {"NOT_REJECTED", "REJECTED_BY_INSTANCES_LIMIT", "REJECTED_BY_SAMPLES_LIMIT",
                                         "REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT"};
    // Checked before the table is read; a name added to the table needs this upper bound raised
    // too.
    if (reason < 0 || reason > 3) return;
    GtkTreeIter iter;
    update_value(store_, label, kNames[reason], &iter, parent);
  }
  // A template because the status structs are distinct types that share only these two field
  // names.
  template <typename Status>
  void total_count(GtkTreeIter* parent, const Status& status) {
    count(parent, "total_count", status.total_count, status.total_count_change);
  }

 private:
  GtkTreeStore* store_;
  char text_[64];
};

// The calls set the order of the rows when they are first inserted. Later refreshes find them by
// label, so reordering the calls does not move rows in a store already filled.
void participant_rows(StatisticsRows& rows, const DDSMonitoring::SimpleDomainParticipantEntityStatistics& s) {
  rows.counter(nullptr, "sent_sample_count", s.sent_sample_count, s.sent_sample_count_change);
  rows.counter(nullptr, "sent_sample_bytes", s.sent_sample_bytes, s.sent_sample_bytes_change);
  rows.counter(nullptr, "recv_sample_count", s.recv_sample_count, s.recv_sample_count_change);
  rows.counter(nullptr, "recv_sample_bytes", s.recv_sample_bytes, s.recv_sample_bytes_change);
  GtkTreeIter group;
  // The iterator stays valid while children are added, because GtkTreeStore iterators persist as
  // long as their row exists.
  rows.group(nullptr, "process", &group);
  rows.time(&group, "user_cpu_time", s.process.user_cpu_time, s.process.user_cpu_time_change);
  rows.time(&group, "kernel_cpu_time", s.process.kernel_cpu_time, s.process.kernel_cpu_time_change);
  rows.memory(&group, "total_memory_bytes", s.process.total_memory_bytes);
}

void writer_rows(StatisticsRows& rows, const DDSMonitoring::SimpleDataWriterEntityStatistics& s) {
  rows.counter(nullptr, "sent_sample_count", s.sent_sample_count, s.sent_sample_count_change);
  rows.counter(nullptr, "sent_sample_bytes", s.sent_sample_bytes, s.sent_sample_bytes_change);
  // This status is shown as one top-level row with its total, not as a group.
  rows.count(nullptr, "liveliness_lost_status", s.liveliness_lost_status.total_count,
             s.liveliness_lost_status.total_count_change);
  rows.count(nullptr, "offered_deadline_missed_status", s.offered_deadline_missed_status.total_count,
             s.offered_deadline_missed_status.total_count_change);
  GtkTreeIter group;
  rows.group(nullptr, "offered_incompatible_qos_status", &group);
  rows.total_count(&group, s.offered_incompatible_qos_status);
  rows.value(&group, "last_policy_id", "%d", s.offered_incompatible_qos_status.last_policy_id);
  // The same iterator now moves to the next group, so each group call must come before the rows
  // that belong to it. Labels such as "total_count" may repeat because rows are looked up only
  // among one parent's children.
  rows.group(nullptr, "publication_matched_status", &group);
  rows.total_count(&group, s.publication_matched_status);
  rows.count(&group, "current_count", s.publication_matched_status.current_count,
             s.publication_matched_status.current_count_change);
}

void reader_rows(StatisticsRows& rows, const DDSMonitoring::SimpleDataReaderEntityStatistics& s) {
  rows.counter(nullptr, "recv_sample_count", s.recv_sample_count, s.recv_sample_count_change);
  rows.counter(nullptr, "recv_sample_bytes", s.recv_sample_bytes, s.recv_sample_bytes_change);
  GtkTreeIter group;
  rows.group(nullptr, "sample_rejected_status", &group);
  rows.total_count(&group, s.sample_rejected_status);
  rows.reason(&group, "last_reason", s.sample_rejected_status.last_reason);
  rows.group(nullptr, "liveliness_changed_status", &group);
  rows.count(&group, "alive_count", s.liveliness_changed_status.alive_count,
             s.liveliness_changed_status.alive_count_change);
  rows.count(&group, "not_alive_count", s.liveliness_changed_status.not_alive_count,
             s.liveliness_changed_status.not_alive_count_change);
  rows.count(nullptr, "requested_deadline_missed_status", s.requested_deadline_missed_status.total_count,
             s.requested_deadline_missed_status.total_count_change);
  rows.group(nullptr, "requested_incompatible_qos_status", &group);
  rows.total_count(&group, s.requested_incompatible_qos_status);
  // The cast makes the argument match %u, as a variable argument list does not convert it.
  rows.value(&group, "last_policy_id", "%u", static_cast<uint32_t>(s.requested_incompatible_qos_status.last_policy_id));
  rows.group(nullptr, "sample_lost_status", &group);
  rows.total_count(&group, s.sample_lost_status);
  rows.reason(&group, "last_reason", s.sample_lost_status.last_reason);
  rows.group(nullptr, "subscription_matched_status", &group);
  rows.total_count(&group, s.subscription_matched_status);
  rows.count(&group, "current_count", s.subscription_matched_status.current_count,
             s.subscription_matched_status.current_count_change);
}

// What the participant's discovery announced about it, escaped for GTK.
void identity_rows(GtkTreeStore* store, const DDS::ParticipantIdentity& identity) {
  for (const IdentityItem& item : identity_items(identity)) {
    GtkTreeIter iter;
    // The escaped temporary string lives until the whole call has returned, so its c_str() is
    // still good while the store copies it. These rows share the top level with the statistics, so
    // a key equal to a statistics label would take over that row.
    update_value(store, item.key, item.announced ? shown_text(item.value.c_str()).c_str() : QOS_NOT_ANNOUNCED, &iter,
                 nullptr);
  }
}

}  // namespace

void update_value(GtkTreeStore* store, const char* label, const char* value, GtkTreeIter* iter,
                  GtkTreeIter* parent) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  // A linear search among the siblings, cheap for a few dozen rows. When it runs out, iter is no
  // longer valid until the insertion below sets it.
  for (gint index = 0; gtk_tree_model_iter_nth_child(model, iter, parent, index); ++index) {
    gchar* existing = nullptr;
    gtk_tree_model_get(model, iter, 0, &existing, -1);
    // The model hands out a copy of the label, which may be null for an empty cell. It is compared
    // first and then freed on every pass.
    const bool same = existing != nullptr && strcmp(existing, label) == 0;
    g_free(existing);
    if (same) {
      // Writing into the existing row, instead of clearing and refilling the store, keeps the
      // view's expanded rows, selection and scroll position across refreshes.
      gtk_tree_store_set(store, iter, 0, label, 1, value, -1);
      return;
    }
  }
  // Inserting with the values in one step means the view never sees a row without its label.
  // Position -1 appends.
  gtk_tree_store_insert_with_values(store, iter, parent, -1, 0, label, 1, value, -1);
}

void detail_info_tree_update(GtkTreeStore* store, const detail_info_target* target) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr || target == nullptr) return;
  // Both guards last to the end of the function, since the record and its statistics are read
  // directly, without a copy. Other code that takes both locks must take them in this order, or
  // two threads could deadlock.
  MonitorLockGuard description(&monitor->description_lock);
  MonitorLockGuard statistics(&monitor->statistics_lock);
  StatisticsRows rows(store);
  // The record is looked up anew by key at each refresh, so the target holds no pointer into the
  // registry. When nothing is found, the tree stays as it was.
  const RegistryRecord found = registry_find(monitor, &target->entity_key);
  if (const DomainParticipantInfo* participant = found.participant()) {
    // A live entity passes 0 whatever departed_ms holds, which removes the row once the entity is
    // back.
    departure_row(store, participant->alive ? 0 : participant->departed_ms);
    identity_rows(store, participant->identity);
    // Until statistics have arrived, only the departure and identity rows are written.
    if (participant->statistics != nullptr) participant_rows(rows, *participant->statistics);
  } else if (const DataWriterInfo* writer = found.writer()) {
    departure_row(store, writer->alive ? 0 : writer->departed_ms);
    if (writer->statistics != nullptr) writer_rows(rows, *writer->statistics);
  } else if (const DataReaderInfo* reader = found.reader()) {
    departure_row(store, reader->alive ? 0 : reader->departed_ms);
    if (reader->statistics != nullptr) reader_rows(rows, *reader->statistics);
  }
}

void detail_info_update_status_message(GtkTextBuffer* buffer, const detail_info_target* target) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr || target == nullptr) return;
  // Rejected before any lock is taken; the buffer keeps its text.
  if (entity_key_kind(&target->entity_key) == EntityKind::none) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot update status message: Unknown EntityId");
    return;
  }
  bool found = false;
  bool alive = false;
  bool has_message = false;
  std::string message;  // the diagnostics, escaped for GTK
  {
    // The lock covers only the lookup and the copying of the text. The GTK buffer is filled after
    // its release, from local variables.
    MonitorLockGuard guard(&monitor->description_lock);
    const RegistryRecord record = registry_find(monitor, &target->entity_key);
    found = static_cast<bool>(record);
    alive = record.alive();
    char** status = record.status_message();
    has_message = status != nullptr && *status != nullptr;
    // Escaped and copied here because the status string belongs to the record and may be used only
    // under the lock.
    if (has_message) shown_text_append(message, *status);
  }
  // With no record the previous status text stays, rather than turning into "Disposed".
  if (!found) return;
  // A participant has no diagnostics of its own; it tells of its writers
  // and readers that Cyclone refused to discover, which have no row.
  if (entity_key_kind(&target->entity_key) == EntityKind::participant) {
    // This replaces anything read from the record, and has_message is worked out again from the
    // new text, so an empty one ends as "OK".
    message = not_visible_status_text(target->entity_key);
    has_message = !message.empty();
  }
  // Departure wins over diagnostics: an entity that has left shows "Disposed" even if it still has
  // a message. The pointer may refer into message, which outlives the call below.
  const char* text = !alive ? "Disposed" : has_message ? message.c_str() : "OK";
  gtk_text_buffer_set_text(buffer, text, -1);
}
