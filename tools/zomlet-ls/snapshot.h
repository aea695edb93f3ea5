// What zomlet-ls lists: the registry as the entity tree shows it
// (participants with a description, and under each the described writers
// and readers sharing its GUID prefix), taken under the monitor's locks, with
// the comparison of every pair of alive writers and readers of different
// participants on the same topic and type.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "monitor/entity_view.h"
#include "monitor/registry.h"

struct LsEndpoint {
  bool writer = false;
  std::string entity_id;  // 35-character key text
  std::string topic;
  std::string type;
  bool alive = false;
  bool builtin = false;  // the views' rule: kind bit 0x40 or an "rcl_interfaces" type
  RateStatus rate_status = RateStatus::none;
  EntityRates rates{};
  std::vector<std::pair<std::string, std::string>> qos;  // policy, summary
  std::string status;       // status text of the last conflict; empty when none
  std::string diagnostics;  // every conflict's diagnostic, in the order found
};

struct LsParticipant {
  std::string entity_id;
  std::string label;
  bool alive = false;
  std::vector<LsEndpoint> writers;
  std::vector<LsEndpoint> readers;
};

struct LsSnapshot {
  std::vector<LsParticipant> participants;  // ordered by entity id, children too
  size_t conflicts = 0;                     // conflicting pairs
};

// Reads the registry (description_lock, then statistics_lock while rates are
// read) and compares. Only writers and readers on topics that topic_pattern
// matches (fnmatch; empty: every topic) are listed and compared, and then
// only participants with one of them. False when memory for the comparison
// cannot be had.
bool ls_take_snapshot(Monitor* monitor, const std::string& topic_pattern, LsSnapshot* snapshot);
