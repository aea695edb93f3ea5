// The rows of the QoS view: one policy row per shown policy, its members as
// children, durations as a group with "sec" and "nanosec".
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/qos_names.h"
#include "types/monitoring_types.h"
#include "ui/qos/qos_tree_rows.h"
#include "ui/target_kind.h"
#include "monitor/shown_text.h"

namespace {

// The two parts of a duration that are shown by name instead of as digits; each is tested on its
// own.
constexpr int32_t kInfiniteSec = 2147483647;
constexpr uint32_t kInfiniteNanosec = 4294967295u;

// The shared short names; a value without a name is "Unknown".
const char* enum_name(QosEnum kind, int32_t value) {
  // The fallback keeps a value outside the known names visible; passing null on to the store would
  // leave the cell empty.
  const char* name = qos_enum_short_name(kind, value);
  return name != nullptr ? name : "Unknown";
}

// Places rows under a parent, rendering numbers into one scratch buffer that
// every row of a rebuild reuses (the store copies the text at once).
class QosRows {
 public:
  // The key is the described entity's own and serves only to ask which policies its discovery data
  // carried.
  QosRows(GtkTreeStore* store, const DDS::EntityKey_t& key) : store_(store), key_(key) {}

  // False, after writing the policy's row as "not announced", when the
  // entity's discovery data did not carry the policy (monitor/qos_names.h).
  bool announced(const char* policy) {
    // Callers must skip the policy's members on false. The row is already written by then, and
    // adding members would present values the peer never sent.
    if (qos_policy_announced(key_, policy)) return true;
    text(nullptr, policy, QOS_NOT_ANNOUNCED);
    return false;
  }

  // A policy or group row without a value; `iter` is left on it.
  void group(GtkTreeIter* parent, const char* label, GtkTreeIter* iter) {
    // Null clears the value cell. The caller needs `iter` afterwards as the parent for the member
    // rows.
    update_qos_value(store_, label, nullptr, iter, parent);
  }
  void text(GtkTreeIter* parent, const char* label, const char* value) {
    // A leaf row gets no children, so its iterator is dropped here.
    GtkTreeIter iter;
    update_qos_value(store_, label, value, &iter, parent);
  }
  // The attribute's positions count the implicit `this` as 1, which makes `format` argument 4 and
  // the first variadic value 5.
  __attribute__((format(printf, 4, 5))) void number(GtkTreeIter* parent, const char* label, const char* format,
                                                    ...) {
    va_list args;
    va_start(args, format);
    // Output is cut to 255 characters plus the terminator, so a long format cannot overrun the
    // buffer.
    vsnprintf(scratch_, sizeof scratch_, format, args);
    va_end(args);
    text(parent, label, scratch_);
  }
  void duration(GtkTreeIter* parent, const char* label, const DDS::Duration_t& value) {
    GtkTreeIter iter;
    group(parent, label, &iter);
    // Seconds and nanoseconds are judged separately: {2147483647, 0} shows "DURATION_INFINITE_SEC"
    // above "0", while {1, 500} shows "1" and "500".
    if (value.sec == kInfiniteSec)
      text(&iter, "sec", "DURATION_INFINITE_SEC");
    else
      number(&iter, "sec", "%d", value.sec);
    if (value.nanosec == kInfiniteNanosec)
      text(&iter, "nanosec", "DURATION_INFINITE_NSEC");
    else
      number(&iter, "nanosec", "%u", value.nanosec);
  }
  void length(GtkTreeIter* parent, const char* label, int32_t value) {
    // Only -1 means unlimited; any other number, negative ones included, is printed as it is.
    if (value == -1)
      text(parent, label, "LENGTH_UNLIMITED");
    else
      number(parent, label, "%d", value);
  }
  // Any octet but zero is true (a peer may send 2).
  void boolean(GtkTreeIter* parent, const char* label, const bool& value) {
    // Loading a bool whose octet is neither 0 nor 1 is undefined behaviour. The parameter is
    // therefore a reference, and its octet is copied out without ever being read as a bool.
    unsigned char octet;
    memcpy(&octet, &value, 1);
    text(parent, label, octet != 0 ? "true" : "false");
  }
  // The 256 octets as text up to the first zero, never past the array;
  // bytes that are not UTF-8 are shown escaped.
  void user_data(GtkTreeIter* parent, const DDS::UserDataQosPolicy& policy) {
    GtkTreeIter iter;
    group(parent, "user_data", &iter);
    const auto* octets = reinterpret_cast<const char*>(policy.value);
    // The array may be full with no zero in it. The bounded copy adds the terminator that c_str()
    // below relies on.
    const std::string raw(octets, strnlen(octets, sizeof policy.value));
    text(&iter, "value", shown_text(raw.c_str()).c_str());
    // The announced size is shown independently of the text: octets "ab", 0, "cd" with size 5 give
    // value "ab" and size 5.
    number(&iter, "size", "%u", static_cast<uint32_t>(policy.size));
  }
  // A policy row with its "kind" child; `iter` is left on the policy row.
  void kind(const char* policy, const char* name, GtkTreeIter* iter) {
    // The policy row must exist first, as its iterator is the parent of the "kind" row.
    group(nullptr, policy, iter);
    text(iter, "kind", name);
  }

 private:
  GtkTreeStore* store_;
  const DDS::EntityKey_t key_;
  char scratch_[256];
};

// Policies 1 to 8, shared by writers and readers.
template <typename Qos>
void common_rows(QosRows& rows, const Qos& qos) {
  // One iterator serves all policies in turn: each kind() or group() call moves it to a new policy
  // row, so a policy's members must be added before the next policy starts. Adding children does
  // not invalidate it, because tree store iterators persist while their row exists.
  GtkTreeIter policy;
  rows.kind("durability", enum_name(QosEnum::durability, qos.durability.kind), &policy);
  rows.group(nullptr, "deadline", &policy);
  rows.duration(&policy, "period", qos.deadline.period);
  rows.group(nullptr, "latency_budget", &policy);
  rows.duration(&policy, "duration", qos.latency_budget.duration);
  rows.kind("liveliness", enum_name(QosEnum::liveliness, qos.liveliness.kind), &policy);
  rows.duration(&policy, "lease_duration", qos.liveliness.lease_duration);
  rows.kind("reliability", enum_name(QosEnum::reliability, qos.reliability.kind), &policy);
  rows.duration(&policy, "max_blocking_time", qos.reliability.max_blocking_time);
  rows.kind("destination_order", enum_name(QosEnum::destination_order, qos.destination_order.kind), &policy);
  // When the policy was not announced, its single row is already in place at this position, so the
  // order of policies stays the same either way.
  if (rows.announced("history")) {
    rows.kind("history", enum_name(QosEnum::history, qos.history.kind), &policy);
    rows.length(&policy, "depth", qos.history.depth);
  }
  if (rows.announced("resource_limits")) {
    rows.group(nullptr, "resource_limits", &policy);
    rows.length(&policy, "max_samples", qos.resource_limits.max_samples);
    rows.length(&policy, "max_instances", qos.resource_limits.max_instances);
    rows.length(&policy, "max_samples_per_instance", qos.resource_limits.max_samples_per_instance);
  }
}

void writer_rows(QosRows& rows, const DDS::DataWriterQos& qos) {
  GtkTreeIter policy;
  // Comes first because rows are appended: the shared policies stand above the writer's own.
  common_rows(rows, qos);
  if (rows.announced("transport_priority")) {
    rows.group(nullptr, "transport_priority", &policy);
    rows.number(&policy, "value", "%d", qos.transport_priority.value);
  }
  rows.group(nullptr, "lifespan", &policy);
  rows.duration(&policy, "duration", qos.lifespan.duration);
  // Null makes it a top-level row, level with the policies; user_data() builds its own group, so
  // `policy` is not moved.
  rows.user_data(nullptr, qos.user_data);
  rows.kind("ownership", enum_name(QosEnum::ownership, qos.ownership.kind), &policy);
  rows.group(nullptr, "ownership_strength", &policy);
  rows.number(&policy, "value", "%u", static_cast<uint32_t>(qos.ownership_strength.value));
  if (rows.announced("writer_data_lifecycle")) {
    rows.group(nullptr, "writer_data_lifecycle", &policy);
    rows.boolean(&policy, "autodispose_unregistered_instances",
                 qos.writer_data_lifecycle.autodispose_unregistered_instances);
  }
}

void reader_rows(QosRows& rows, const DDS::DataReaderQos& qos) {
  GtkTreeIter policy;
  common_rows(rows, qos);
  rows.user_data(nullptr, qos.user_data);
  // Also moves `policy` on, although ownership has no further members here; the next group() call
  // replaces it.
  rows.kind("ownership", enum_name(QosEnum::ownership, qos.ownership.kind), &policy);
  rows.group(nullptr, "time_based_filter", &policy);
  rows.duration(&policy, "minimum_separation", qos.time_based_filter.minimum_separation);
  if (rows.announced("reader_data_lifecycle")) {
    rows.group(nullptr, "reader_data_lifecycle", &policy);
    rows.duration(&policy, "autopurge_nowriter_samples_delay",
                  qos.reader_data_lifecycle.autopurge_nowriter_samples_delay);
    rows.duration(&policy, "autopurge_disposed_samples_delay",
                  qos.reader_data_lifecycle.autopurge_disposed_samples_delay);
  }
  const DDS::TypeConsistencyEnforcementQosPolicy& tc = qos.type_consistency;
  rows.kind("type_consistency", enum_name(QosEnum::type_consistency, tc.kind), &policy);
  rows.boolean(&policy, "ignore_sequence_bounds", tc.ignore_sequence_bounds);
  rows.boolean(&policy, "ignore_string_bounds", tc.ignore_string_bounds);
  rows.boolean(&policy, "ignore_member_names", tc.ignore_member_names);
  rows.boolean(&policy, "prevent_type_widening", tc.prevent_type_widening);
  rows.boolean(&policy, "force_type_validation", tc.force_type_validation);
}

void participant_rows(QosRows& rows, const DDS::DomainParticipantQos& qos) {
  GtkTreeIter policy;
  rows.user_data(nullptr, qos.user_data);
  // Participants do not go through common_rows: user data and this policy are all they show.
  if (rows.announced("entity_factory")) {
    rows.group(nullptr, "entity_factory", &policy);
    rows.boolean(&policy, "autoenabled_created_entities", qos.entity_factory.autoenable_created_entities);
  }
}

}  // namespace

void update_qos_value(GtkTreeStore* store, const char* label, const char* value, GtkTreeIter* iter,
                      GtkTreeIter* parent) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  // A null parent counts the top-level rows, so the same search serves policies and members.
  const gint count = gtk_tree_model_iter_n_children(model, parent);
  for (gint index = 0; index < count; ++index) {
    // The caller's iterator doubles as the search cursor, so on a match it already stands on the
    // row to return.
    if (!gtk_tree_model_iter_nth_child(model, iter, parent, index)) continue;
    gchar* existing = nullptr;
    // The model hands back a newly allocated copy of the string, which has to be freed on every
    // pass, match or not.
    gtk_tree_model_get(model, iter, 0, &existing, -1);
    const bool same = existing != nullptr && strcmp(existing, label) == 0;
    g_free(existing);
    // A label is unique only under its parent: "duration" below "latency_budget" and "duration"
    // below "lifespan" are two rows, while writing either one again overwrites its value in place.
    if (same) {
      gtk_tree_store_set(store, iter, 0, label, 1, value, -1);
      return;
    }
  }
  // Reached when no child matched; the append moves `iter` off the last row searched and onto the
  // new one.
  gtk_tree_store_append(store, iter, parent);
  gtk_tree_store_set(store, iter, 0, label, 1, value, -1);
}

void update_tree(GtkTreeView* view, uint8_t kind, const void* sample) {
  // A null view gives a null model, which fails the type check below like a model of another type.
  GtkTreeModel* model = view != nullptr ? gtk_tree_view_get_model(view) : nullptr;
  if (!GTK_IS_TREE_STORE(model)) {
    fputs("store is NULL\n", stderr);
    return;
  }
  GtkTreeStore* store = GTK_TREE_STORE(model);
  // Drops every old row along with its expansion and selection. Without it, policies of the
  // previous kind would remain, since update_qos_value only overwrites or appends.
  gtk_tree_store_clear(store);
  // A null sample takes the default branch whatever the kind, so nothing is dereferenced and the
  // store stays empty.
  switch (sample != nullptr ? kind : 0) {
    case TARGET_KIND_PARTICIPANT: {
      const auto* d = static_cast<const DDSMonitoring::DomainParticipantDescription*>(sample);
      // Lives only for this rebuild; the sample is read during the call and no pointer into it is
      // kept.
      QosRows rows(store, d->entity_key);
      participant_rows(rows, d->qos);
      break;
    }
    case TARGET_KIND_WRITER: {
      const auto* d = static_cast<const DDSMonitoring::DataWriterDescription*>(sample);
      QosRows rows(store, d->entity_key);
      writer_rows(rows, d->qos);
      break;
    }
    case TARGET_KIND_READER: {
      const auto* d = static_cast<const DDSMonitoring::DataReaderDescription*>(sample);
      QosRows rows(store, d->entity_key);
      reader_rows(rows, d->qos);
      break;
    }
    default:
      break;
  }
  // Has to follow the rows, because expansion applies only to rows that exist at the time of the
  // call.
  gtk_tree_view_expand_all(view);
}
