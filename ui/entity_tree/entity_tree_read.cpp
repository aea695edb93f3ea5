// Phase 1 of the entity tree refresh: read the registry under both locks
// into the refresh scratch. Its cost grows with the number of records:
// writers and readers are grouped by GUID prefix once, and each participant
// then takes its group.
#include <chrono>
#include <cstring>
#include <iterator>

#include "app/logger.h"
#include "middleware/log_limit.h"
#include "monitor/entity_view.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "monitor/shown_text.h"

namespace {

// Both messages below come back at every refresh for every record they
// concern, and a peer decides how many records that is (statistics of
// period 0 for thousands of its entities): each is written at a bounded
// rate, with the count of those held back.
DDS::LogLimit typeless_messages(20, 10);
DDS::LogLimit invalid_period_messages(20, 10);

void log_limited(DDS::LogLimit* limit, int32_t level, const char* message) {
  uint64_t suppressed = 0;
  if (!limit->admit(&suppressed)) return;
  if (suppressed > 0)
    ZLOG(level, "%s (%llu more without a message)", message, static_cast<unsigned long long>(suppressed));
  else
    ZLOG(level, "%s", message);
}

// Groups the records with a description; with rate_samples, appends the
// rate history's sample of every record (with a description or not) too.
template <typename Record>
void group_by_prefix(const DDS::HashMap* map,
                     std::unordered_map<GuidPrefix, std::vector<const void*>, GuidPrefixHash>& groups,
                     int64_t now_ms, std::vector<RateSample>* rate_samples) {
  for (auto& group : groups) group.second.clear();
  const auto group = [&groups](Record* record) {
    // The record's key is its description's (descriptions are stored
    // under the key they carry), and reading it spares a cache miss.
    if (record->description != nullptr) groups[guid_prefix_of(record->key)].push_back(record);
  };
  if (rate_samples == nullptr) {
    registry_visit_ahead<Record, false>(map, group);
  } else {
    RateSample sample{};
    registry_visit_ahead<Record, true>(map, [&](Record* record) {
      if (RateHistory::sample_of(record, now_ms, &sample)) rate_samples->push_back(sample);
      group(record);
    });
  }
  // Groups are kept between refreshes for their capacity, but not those of
  // participants whose endpoints are all gone: on a domain whose nodes
  // restart, they would pile up for good, and every refresh walks them.
  for (auto it = groups.begin(); it != groups.end();) it = it->second.empty() ? groups.erase(it) : std::next(it);
}

RateStatus rates_of(const DataWriterInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return writer_view_rates(record, show_total, now_ms, rates);
}
RateStatus rates_of(const DataReaderInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return reader_view_rates(record, show_total, now_ms, rates);
}

// The entry at index `at` of the children being read, made anew; row and
// builtin of the entry of the previous reading phase in its place when it
// was of the same key and its row still stands.
ChildEntry& next_child(RefreshScratch& scratch, size_t at, size_t held, const DDS::EntityKey_t& key,
                       ChildRow** row, bool* builtin) {
  if (at == scratch.children.size()) {
    scratch.children.emplace_back();
    return scratch.children.back();
  }
  ChildEntry& entry = scratch.children[at];
  if (at < held && entry.row != nullptr && EntityKeyEqual()(entry.key, key)) {
    *row = entry.row;
    *builtin = entry.builtin;
  }
  entry = ChildEntry{};
  return entry;
}

// Adds the entries of one group (writers or readers of one participant) at
// index *filled of the scratch's children on.
template <typename Record>
void read_children(EntityInfo* info, const std::vector<const void*>* group, const ParticipantRow* row,
                   bool writer, size_t held, size_t* filled) {
  if (group == nullptr) return;
  RefreshScratch& scratch = info->state->scratch;
  // Records, their statistics and names lie scattered on the heap: what
  // the entries a few places ahead will read is fetched early, or each
  // would wait for memory in turn (most of the phase on a large domain).
  constexpr size_t kAhead = 16;
  const size_t count = group->size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch((*group)[i + kAhead]);
    if (i + kAhead / 2 < count) {
      const auto* ahead = static_cast<const Record*>((*group)[i + kAhead / 2]);
      __builtin_prefetch(ahead->statistics);
      __builtin_prefetch(ahead->description);
    }
    const auto* record = static_cast<const Record*>((*group)[i]);
    const auto* description = record->description;
    if (description->type_name == nullptr) {
      log_limited(&typeless_messages, DDS::LOG_LEVEL_WARN, "EntityInfo type_name is NULL");
      continue;
    }
    // A row's key, type and parent never change: what the previous
    // reading found for this key holds.
    ChildRow* held_row = nullptr;
    bool builtin = false;
    ChildEntry& entry = next_child(scratch, (*filled)++, held, description->entity_key, &held_row, &builtin);
    if (held_row == nullptr) builtin = entity_is_view_builtin(&description->entity_key, description->type_name);
    entry.key = description->entity_key;
    entry.writer = writer;
    entry.alive = record->alive;
    entry.builtin = builtin;
    entry.rates = EntityRates{0, 0};
    entry.rate_status = rates_of(record, info->show_total, scratch.now_ms, &entry.rates);
    if (entry.rate_status == RateStatus::invalid_period)
      log_limited(&invalid_period_messages, DDS::LOG_LEVEL_ERROR, "EntityInfo Invalid period");
    // Type and Topic are written once, when the row is made.
    entry.row = held_row;
    if (entry.row == nullptr && row != nullptr) entry.row = info->state->rows.find_child(row->position, entry.key);
    entry.needs_row = entry.row == nullptr;
    entry.texts = 0;
    if (entry.needs_row) {
      std::string type, topic;
      shown_text_append(type, description->type_name);
      shown_text_append(topic, description->topic_name);
      entry.texts = static_cast<uint32_t>(scratch.new_row_texts.size());
      scratch.new_row_texts.push_back(type_topic_of(type.c_str(), topic.c_str()));
    }
  }
}

}  // namespace

namespace {

// The participants' records to read, under description_lock: the records
// stay (only the refresh releases records, before it reads), their
// descriptions are read in the part that reads each.
void list_participants(const Monitor* monitor, std::vector<const DomainParticipantInfo*>* records) {
  records->clear();
  registry_visit<DomainParticipantInfo>(monitor->participants,
                                        [records](DomainParticipantInfo* record) { records->push_back(record); });
}

// Reads the participant records from scratch.read_next on, under both
// locks, until `until` has passed (at least one); true once all are.
bool read_participants(EntityInfo* info, std::chrono::steady_clock::time_point until) {
  RefreshScratch& scratch = info->state->scratch;
  char label[PARTICIPANT_LABEL_CAPACITY];
  const size_t first = scratch.read_next;
  for (; scratch.read_next < scratch.participant_records.size(); ++scratch.read_next) {
    if (scratch.read_next > first && std::chrono::steady_clock::now() >= until) return false;
    const DomainParticipantInfo* record = scratch.participant_records[scratch.read_next];
    const auto* description = record->description;
    if (description == nullptr) continue;
    scratch.participants.emplace_back();
    ParticipantEntry& entry = scratch.participants.back();
    entry.key = description->entity_key;
    entry.alive = record->alive;
    entry.has_label = participant_label(&description->qos.user_data, label, sizeof label);
    entry.label.clear();
    if (entry.has_label) shown_text_append(entry.label, label);
    entry.first_child = scratch.filled;

    GuidPrefix prefix = guid_prefix_of(description->entity_key);
    const ParticipantRow* row = info->state->rows.find_participant(entry.key);
    auto writers = scratch.writers_by_prefix.find(prefix);
    auto readers = scratch.readers_by_prefix.find(prefix);
    read_children<DataWriterInfo>(info, writers == scratch.writers_by_prefix.end() ? nullptr : &writers->second,
                                  row, true, scratch.held, &scratch.filled);
    read_children<DataReaderInfo>(info, readers == scratch.readers_by_prefix.end() ? nullptr : &readers->second,
                                  row, false, scratch.held, &scratch.filled);
    entry.child_count = scratch.filled - entry.first_child;
  }
  scratch.children.resize(scratch.filled);
  scratch.rows_held = true;
  return true;
}

}  // namespace

void entity_tree_read_begin(EntityInfo* info, Monitor* monitor, std::vector<RateSample>* rate_samples) {
  RefreshScratch& scratch = info->state->scratch;
  scratch.participants.clear();
  scratch.new_row_texts.clear();
  // The children of the previous reading stay until overwritten (see
  // RefreshScratch), when no row went since.
  scratch.held = scratch.rows_held ? scratch.children.size() : 0;
  scratch.filled = 0;
  scratch.read_next = 0;
  // Until the reading ends, the children are partly this reading's.
  scratch.rows_held = false;
  scratch.now_ms = registry_now_ms();
  MonitorLockGuard description_guard(&monitor->description_lock);
  MonitorLockGuard statistics_guard(&monitor->statistics_lock);
  // One entry (and one sample) for each writer and reader at most: room
  // for exactly that many, not the next power of two a vector grows to.
  const size_t endpoints = DDS::HashMap::size(monitor->writers) + DDS::HashMap::size(monitor->readers);
  if (rate_samples != nullptr) {
    rate_samples->clear();
    rate_samples->reserve(endpoints);
  }
  group_by_prefix<DataWriterInfo>(monitor->writers, scratch.writers_by_prefix, scratch.now_ms, rate_samples);
  group_by_prefix<DataReaderInfo>(monitor->readers, scratch.readers_by_prefix, scratch.now_ms, rate_samples);
  scratch.children.reserve(endpoints);
  list_participants(monitor, &scratch.participant_records);
}

bool entity_tree_read_part(EntityInfo* info, Monitor* monitor, std::chrono::steady_clock::time_point until) {
  MonitorLockGuard description_guard(&monitor->description_lock);
  MonitorLockGuard statistics_guard(&monitor->statistics_lock);
  return read_participants(info, until);
}

void entity_tree_read_registry(EntityInfo* info, Monitor* monitor) {
  entity_tree_read_begin(info, monitor);
  entity_tree_read_part(info, monitor, std::chrono::steady_clock::time_point::max());
}
