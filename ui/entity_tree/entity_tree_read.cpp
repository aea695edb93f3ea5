// Phase 1 of the entity tree refresh: read the registry under both locks
// into the refresh scratch. Its cost grows with the number of records:
// writers and readers are grouped by GUID prefix once, and each participant
// then takes its group. While the domain stays as it is (RefreshScratch's
// generation), a reading keeps the grouping and the entries of the one
// before and reads the children's figures only.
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

// Groups the records with a description and lists every record in
// `records`; with rate_samples, appends the rate history's sample of every
// record (with a description or not) too.
template <typename Record>
void group_by_prefix(const DDS::HashMap* map,
                     std::unordered_map<GuidPrefix, std::vector<const void*>, GuidPrefixHash>& groups,
                     std::vector<const Record*>& records, int64_t now_ms, std::vector<RateSample>* rate_samples) {
  for (auto& group : groups) group.second.clear();
  records.clear();
  records.reserve(DDS::HashMap::size(map));
  const auto group = [&groups, &records](Record* record) {
    records.push_back(record);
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

// How many records listed by the grouping walk have a description; with
// rate_samples, their rate samples too, in its order: the samples it would
// have taken, without the map's node chains.
template <typename Record>
size_t gather_listed(const std::vector<const Record*>& records, int64_t now_ms, std::vector<RateSample>* rate_samples) {
  // Records and their statistics lie scattered on the heap: those a few
  // places ahead are asked for early, or each would wait for memory in turn.
  constexpr size_t kAhead = 16;
  const size_t count = records.size();
  RateSample sample{};
  size_t described = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(records[i + kAhead]);
    if (rate_samples != nullptr) {
      if (i + kAhead / 2 < count) __builtin_prefetch(records[i + kAhead / 2]->statistics);
      if (RateHistory::sample_of(records[i], now_ms, &sample)) rate_samples->push_back(sample);
    }
    if (records[i]->description != nullptr) ++described;
  }
  return described;
}

RateStatus rates_of(const DataWriterInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return writer_view_rates(record, show_total, now_ms, rates);
}
RateStatus rates_of(const DataReaderInfo* record, bool show_total, int64_t now_ms, EntityRates* rates) {
  return reader_view_rates(record, show_total, now_ms, rates);
}

// A child entry's figures read again from its record.
void read_rates(ChildEntry& entry, bool show_total, int64_t now_ms) {
  entry.rates = EntityRates{0, 0};
  entry.rate_status =
      entry.writer ? rates_of(static_cast<const DataWriterInfo*>(entry.record), show_total, now_ms, &entry.rates)
                   : rates_of(static_cast<const DataReaderInfo*>(entry.record), show_total, now_ms, &entry.rates);
  if (entry.rate_status == RateStatus::invalid_period)
    log_limited(&invalid_period_messages, DDS::LOG_LEVEL_ERROR, "EntityInfo Invalid period");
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
    entry.record = record;
    read_rates(entry, info->show_total, scratch.now_ms);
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

// A participant entry's label, from the description it was read from.
void read_label(ParticipantEntry& entry, const DDSMonitoring::DomainParticipantDescription* description) {
  char label[PARTICIPANT_LABEL_CAPACITY];
  entry.description = description;
  entry.has_label = participant_label(&description->qos.user_data, label, sizeof label);
  entry.label.clear();
  if (entry.has_label) shown_text_append(entry.label, label);
}

// Reads the participant records from scratch.read_next on, under both
// locks, until `until` has passed (at least one); true once all are.
bool read_participants(EntityInfo* info, std::chrono::steady_clock::time_point until) {
  RefreshScratch& scratch = info->state->scratch;
  const size_t first = scratch.read_next;
  for (; scratch.read_next < scratch.participant_records.size(); ++scratch.read_next) {
    if (scratch.read_next > first && std::chrono::steady_clock::now() >= until) return false;
    const DomainParticipantInfo* record = scratch.participant_records[scratch.read_next];
    const auto* description = record->description;
    if (description == nullptr) continue;
    scratch.participants.emplace_back();
    ParticipantEntry& entry = scratch.participants.back();
    entry.key = description->entity_key;
    entry.record = record;
    entry.alive = record->alive;
    read_label(entry, description);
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

template <typename Record>
bool as_read(const ChildEntry& entry) {
  const auto* record = static_cast<const Record*>(entry.record);
  return record->alive == entry.alive && record->description != nullptr;
}

// The figures of the children held, from scratch.read_next on, under both
// locks, until `until` has passed; true once all are read. False with
// *changed when a child is no longer as it was read (its alive state, or
// its description gone): the reading must be made whole.
bool read_children_rates(EntityInfo* info, std::chrono::steady_clock::time_point until, bool* changed) {
  RefreshScratch& scratch = info->state->scratch;
  std::vector<ChildEntry>& children = scratch.children;
  constexpr size_t kAhead = 16;
  // The clock is read every so many entries: each is a few loads.
  constexpr size_t kBetweenClocks = 256;
  const size_t count = children.size();
  const size_t first = scratch.read_next;
  for (; scratch.read_next < count; ++scratch.read_next) {
    const size_t i = scratch.read_next;
    if (i > first && (i - first) % kBetweenClocks == 0 && std::chrono::steady_clock::now() >= until) return false;
    if (i + kAhead < count) __builtin_prefetch(children[i + kAhead].record);
    if (i + kAhead / 2 < count) {
      const ChildEntry& ahead = children[i + kAhead / 2];
      if (ahead.writer)
        __builtin_prefetch(static_cast<const DataWriterInfo*>(ahead.record)->statistics);
      else
        __builtin_prefetch(static_cast<const DataReaderInfo*>(ahead.record)->statistics);
    }
    ChildEntry& entry = children[i];
    if (!(entry.writer ? as_read<DataWriterInfo>(entry) : as_read<DataReaderInfo>(entry))) {
      *changed = true;
      return false;
    }
    read_rates(entry, info->show_total, scratch.now_ms);
  }
  scratch.rows_held = true;
  return true;
}

// Whether the participants are as the last reading read them (the labels
// of those whose description was replaced read again), and the writers
// and readers described as many.
bool participants_as_read(RefreshScratch& scratch, size_t described_endpoints) {
  if (described_endpoints != scratch.described_endpoints) return false;
  size_t described = 0;
  for (const DomainParticipantInfo* record : scratch.participant_records)
    if (record->description != nullptr) ++described;
  if (described != scratch.participants.size()) return false;
  for (ParticipantEntry& entry : scratch.participants) {
    const auto* description = entry.record->description;
    if (description == nullptr || entry.record->alive != entry.alive) return false;
    if (description != entry.description) read_label(entry, description);
  }
  return true;
}

// The whole reading's first part: the writers and readers grouped (their
// samples gathered with rate_samples), the participants listed. rows_held:
// no row went since the previous reading.
void begin_whole(RefreshScratch& scratch, Monitor* monitor, bool rows_held, std::vector<RateSample>* rate_samples) {
  scratch.rates_only = false;
  scratch.read_next = 0;
  scratch.participants.clear();
  scratch.new_row_texts.clear();
  // The children of the previous reading stay until overwritten (see
  // RefreshScratch), when no row went since.
  scratch.held = rows_held ? scratch.children.size() : 0;
  scratch.filled = 0;
  scratch.looks_collected = false;
  scratch.generation = monitor->description_generation;
  group_by_prefix<DataWriterInfo>(monitor->writers, scratch.writers_by_prefix, scratch.writer_records, scratch.now_ms,
                                  rate_samples);
  group_by_prefix<DataReaderInfo>(monitor->readers, scratch.readers_by_prefix, scratch.reader_records, scratch.now_ms,
                                  rate_samples);
  scratch.described_endpoints = 0;
  for (const auto* groups : {&scratch.writers_by_prefix, &scratch.readers_by_prefix})
    for (const auto& group : *groups) scratch.described_endpoints += group.second.size();
  scratch.children.reserve(DDS::HashMap::size(monitor->writers) + DDS::HashMap::size(monitor->readers));
  list_participants(monitor, &scratch.participant_records);
}

}  // namespace

void entity_tree_read_begin(EntityInfo* info, Monitor* monitor, std::vector<RateSample>* rate_samples) {
  RefreshScratch& scratch = info->state->scratch;
  scratch.read_next = 0;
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
  const bool rows_held = scratch.rows_held;
  // Until the reading ends, the children are partly this reading's.
  scratch.rows_held = false;
  // The previous reading read every participant and made no row (rows
  // made since have no entry's pointer), of the records the registry holds
  // still, none of them changed since by its count.
  scratch.rates_only = rows_held && scratch.new_row_texts.empty() &&
                       scratch.generation == monitor->description_generation &&
                       DDS::HashMap::size(monitor->writers) == scratch.writer_records.size() &&
                       DDS::HashMap::size(monitor->readers) == scratch.reader_records.size() &&
                       DDS::HashMap::size(monitor->participants) == scratch.participant_records.size();
  if (scratch.rates_only) {
    const size_t described = gather_listed(scratch.writer_records, scratch.now_ms, rate_samples) +
                             gather_listed(scratch.reader_records, scratch.now_ms, rate_samples);
    if (participants_as_read(scratch, described)) {
      scratch.held = scratch.filled = scratch.children.size();
      return;
    }
  }
  // The samples gathered above are those of the same records.
  begin_whole(scratch, monitor, rows_held, scratch.rates_only ? nullptr : rate_samples);
}

bool entity_tree_read_part(EntityInfo* info, Monitor* monitor, std::chrono::steady_clock::time_point until) {
  MonitorLockGuard description_guard(&monitor->description_lock);
  MonitorLockGuard statistics_guard(&monitor->statistics_lock);
  RefreshScratch& scratch = info->state->scratch;
  if (scratch.rates_only) {
    bool changed = false;
    if (read_children_rates(info, until, &changed)) return true;
    if (!changed) return false;
    // No row went since the reading before (the refresh releases records
    // before it reads): its children hold their rows still.
    begin_whole(scratch, monitor, true, nullptr);
  }
  return read_participants(info, until);
}

void entity_tree_read_registry(EntityInfo* info, Monitor* monitor) {
  entity_tree_read_begin(info, monitor);
  entity_tree_read_part(info, monitor, std::chrono::steady_clock::time_point::max());
}
