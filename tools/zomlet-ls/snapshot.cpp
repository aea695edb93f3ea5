/*
 * Builds the snapshot that gets listed, by copying the monitor's registry and joining the analysis
 * results to it. ls_take_snapshot first has collect fill and sort the participants, then indexes
 * every listed endpoint by entity id, runs the problem analysis and lets mark_problems write
 * statuses and diagnostics through that index. Endpoints that were refused discovery are attached
 * last. The index holds plain pointers into the snapshot's vectors and to registry descriptions,
 * so the vectors must keep their elements in place and description_lock must stay held until the
 * marking is done. ls_use_ros_names is a separate, later step on the finished copy.
 */
#include "snapshot.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "monitor/compare.h"
#include "monitor/entity_key.h"
#include "monitor/ros_names.h"
#include "problem_diagnostic.h"
#include "qos_text.h"

namespace {

// One listed writer or reader and its description, by entity id.
struct Listed {
  // Points into a participant's writers or readers vector; growing or sorting that vector would
  // leave it pointing at the wrong element or at none.
  LsEndpoint* endpoint;
  // Borrowed from the registry record and used only while description_lock is held.
  const void* description;
  char* diagnostics;  // malloc'd, bounded by status_message_append; moved to the endpoint at the end
};

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Copies what writer and reader records have in common. The record must have a description, which
// children_of sees to; the rates are filled in by collect, and the status and diagnostics by
// mark_problems.
template <typename Record>
LsEndpoint endpoint_of(const Record* record, bool writer) {
  LsEndpoint endpoint;
  endpoint.writer = writer;
  endpoint.entity_id = entity_key_tostr(&record->description->entity_key);
  endpoint.topic = text_or_empty(record->description->topic_name);
  endpoint.type = text_or_empty(record->description->type_name);
  // A null array reads as no partitions, and a null name in it as the default partition "".
  for (uint32_t i = 0; record->partitions != nullptr && i < record->partition_count; ++i)
    endpoint.partitions.emplace_back(text_or_empty(record->partitions[i]));
  endpoint.alive = record->alive;
  endpoint.builtin = entity_is_view_builtin(&record->description->entity_key, record->description->type_name);
  endpoint.qos = qos_summary(&record->description->qos, record->key);
  return endpoint;
}

// Children of a participant: described records sharing its GUID prefix and
// carrying a type name (the entity tree leaves the others out too), on a
// topic that topic_pattern matches (fnmatch; empty matches every topic).
template <typename Record>
std::vector<const Record*> children_of(const DDS::HashMap* map, const DDS::EntityKey_t* participant,
                                       const std::string& topic_pattern) {
  std::vector<const Record*> children;
  registry_visit<Record>(map, [&](Record* record) {
    if (record->description != nullptr && record->description->type_name != nullptr &&
        entity_key_same_prefix(&record->description->entity_key, participant) &&
        (topic_pattern.empty() ||
         fnmatch(topic_pattern.c_str(), text_or_empty(record->description->topic_name).c_str(), 0) == 0))
      children.push_back(record);
  });
  return children;
}

bool by_entity_id(const LsEndpoint& a, const LsEndpoint& b) { return a.entity_id < b.entity_id; }

// Builds the participant entries; collects each endpoint's description for
// the comparison. With a topic pattern, a participant left with no writer or
// reader is left out too. Caller holds both locks.
void collect(Monitor* monitor, const std::string& topic_pattern, LsSnapshot* snapshot,
             std::vector<std::pair<std::string, const void*>>* described) {
  // Read once, so that all rates of the snapshot are judged against the same moment.
  const int64_t now_ms = registry_now_ms();
  registry_visit<DomainParticipantInfo>(monitor->participants, [&](DomainParticipantInfo* record) {
    // Returns from the visitor only: this participant is skipped and the visit goes on.
    if (record->description == nullptr) return;
    LsParticipant participant;
    participant.entity_id = entity_key_tostr(&record->description->entity_key);
    char label[PARTICIPANT_LABEL_CAPACITY];
    participant.label =
        participant_label(&record->description->qos.user_data, label, sizeof label) ? label : "Participant";
    participant.alive = record->alive;
    participant.identity = identity_items(record->identity);
    const DDS::EntityKey_t* prefix = &record->description->entity_key;
    for (const DataWriterInfo* writer : children_of<DataWriterInfo>(monitor->writers, prefix, topic_pattern)) {
      LsEndpoint endpoint = endpoint_of(writer, true);
      endpoint.rate_status = writer_view_rates(writer, false, now_ms, &endpoint.rates);
      // The id is copied here before the endpoint is moved away on the next line; the other order
      // would store a moved-from string.
      described->emplace_back(endpoint.entity_id, writer->description);
      participant.writers.push_back(std::move(endpoint));
    }
    for (const DataReaderInfo* reader : children_of<DataReaderInfo>(monitor->readers, prefix, topic_pattern)) {
      LsEndpoint endpoint = endpoint_of(reader, false);
      endpoint.rate_status = reader_view_rates(reader, false, now_ms, &endpoint.rates);
      described->emplace_back(endpoint.entity_id, reader->description);
      participant.readers.push_back(std::move(endpoint));
    }
    // Both lists are empty here, so nothing was added to described for this participant and no
    // entry there lacks its listed endpoint.
    if (!topic_pattern.empty() && participant.writers.empty() && participant.readers.empty()) return;
    std::sort(participant.writers.begin(), participant.writers.end(), by_entity_id);
    std::sort(participant.readers.begin(), participant.readers.end(), by_entity_id);
    snapshot->participants.push_back(std::move(participant));
  });
  std::sort(snapshot->participants.begin(), snapshot->participants.end(),
            [](const LsParticipant& a, const LsParticipant& b) { return a.entity_id < b.entity_id; });
}

// The listed endpoint of key; null when it is not listed.
Listed* find_listed(std::vector<std::pair<std::string, Listed>>& listed, const DDS::EntityKey_t& key) {
  const std::string id = key_text(key);
  auto found = std::lower_bound(listed.begin(), listed.end(), id,
                                [](const std::pair<std::string, Listed>& entry, const std::string& wanted) {
                                  return entry.first < wanted;
                                });
  return found != listed.end() && found->first == id ? &found->second : nullptr;
}

// Gives both listed endpoints of every problem its status and diagnostic;
// the last problem's status stands, diagnostics add up in the problems'
// order. Caller holds description_lock.
void mark_problems(const std::vector<Problem>& problems, std::vector<std::pair<std::string, Listed>>& listed,
                   EntityComparison* comparison) {
  for (const Problem& problem : problems) {
    Listed* first = find_listed(listed, problem.first.key);
    Listed* second = find_listed(listed, problem.second.key);
    // Neither side is in the snapshot, so there is nowhere to put a diagnostic. With one side
    // listed it is still built, with a null description for the other.
    if (first == nullptr && second == nullptr) continue;
    const ProblemDiagnostic diagnostic =
        problem_diagnostic(problem, first != nullptr ? first->description : nullptr,
                           second != nullptr ? second->description : nullptr, comparison);
    for (Listed* side : {first, second}) {
      if (side == nullptr) continue;
      // Assigned, not appended: with problems A and B on one endpoint the status is B's, while the
      // diagnostics hold A's text and then B's.
      side->endpoint->status = diagnostic.status;
      status_message_append(&side->diagnostics, diagnostic.text.c_str());
    }
  }
  // Copies each collected text into its endpoint and frees the malloc'd buffer, which Listed has
  // no destructor to do. Entries that no problem touched are still null and keep empty
  // diagnostics.
  for (auto& [id, entry] : listed) {
    if (entry.diagnostics == nullptr) continue;
    entry.endpoint->diagnostics = entry.diagnostics;
    free(entry.diagnostics);
    entry.diagnostics = nullptr;
  }
}

// Puts each endpoint Cyclone refused to discover under its listed
// participant, or in the snapshot's own list.
void attach_not_visible(const std::string& topic_pattern, LsSnapshot* snapshot) {
  for (NotVisibleEndpoint& e : not_visible_endpoints()) {
    if (!topic_pattern.empty() && (e.topic.empty() || fnmatch(topic_pattern.c_str(), e.topic.c_str(), 0) != 0))
      continue;
    // An endpoint with an unknown participant must not match by its empty id. One whose
    // participant the topic pattern left out finds no owner either; both go to the snapshot's own
    // list.
    auto owner = std::find_if(snapshot->participants.begin(), snapshot->participants.end(),
                              [&](const LsParticipant& p) { return !e.participant_id.empty() && p.entity_id == e.participant_id; });
    (owner != snapshot->participants.end() ? owner->not_visible : snapshot->not_visible).push_back(std::move(e));
  }
}

}  // namespace

bool ls_take_snapshot(Monitor* monitor, const std::string& topic_pattern, LsSnapshot* snapshot) {
  std::unique_ptr<EntityComparison> comparison(new (std::nothrow) EntityComparison);
  // Checked before the snapshot is reset, so on failure the caller's snapshot is unchanged and no
  // lock has been taken.
  if (comparison == nullptr) return false;
  *snapshot = LsSnapshot();

  // Held until the function returns, because the descriptions gathered below are read again by
  // mark_problems. The statistics lock is taken inside it and covers only collect.
  MonitorLockGuard descriptions(&monitor->description_lock);
  std::vector<std::pair<std::string, const void*>> described;
  {
    MonitorLockGuard statistics(&monitor->statistics_lock);
    collect(monitor, topic_pattern, snapshot, &described);
  }
  // Match the sorted entries back to the descriptions they came from.
  std::sort(described.begin(), described.end());
  // Built only after collect has sorted everything, since it takes the addresses of the endpoints
  // in their final places.
  std::vector<std::pair<std::string, Listed>> listed;
  for (LsParticipant& participant : snapshot->participants)
    for (auto* list : {&participant.writers, &participant.readers})
      for (LsEndpoint& endpoint : *list) {
        // Pairs compare by id first and then by pointer, so a probe with a null pointer lands on
        // the first entry with this id, if there is one.
        auto found = std::lower_bound(described.begin(), described.end(),
                                      std::make_pair(endpoint.entity_id, static_cast<const void*>(nullptr)));
        if (found != described.end() && found->first == endpoint.entity_id)
          listed.push_back({endpoint.entity_id, {&endpoint, found->second, nullptr}});
      }
  // Participants and their lists are each in order, but a participant's readers follow its
  // writers, so the whole is not; find_listed needs it to be.
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  ProblemOptions options;
  options.include_builtin = true;  // listed, so analysed as well
  options.topic_pattern = topic_pattern;
  snapshot->problems = problems_analyse(monitor, options);
  mark_problems(snapshot->problems, listed, comparison.get());
  attach_not_visible(topic_pattern, snapshot);
  return true;
}

// Call it after ls_take_snapshot, whose topic pattern is matched against the names as discovered.
// Endpoints in the not_visible lists keep those names.
void ls_use_ros_names(LsSnapshot* snapshot) {
  for (LsParticipant& participant : snapshot->participants) {
    for (auto* endpoints : {&participant.writers, &participant.readers}) {
      for (LsEndpoint& endpoint : *endpoints) {
        endpoint.topic = ros_topic_name(endpoint.topic);
        endpoint.type = ros_type_name(endpoint.type);
      }
    }
  }
  // The problems carry their own copies of topic and type, so they are renamed separately to agree
  // with the listing.
  for (Problem& problem : snapshot->problems) {
    for (ProblemEndpoint* endpoint : {&problem.first, &problem.second}) {
      endpoint->topic = ros_topic_name(endpoint->topic);
      endpoint->type = ros_type_name(endpoint->type);
    }
  }
}
