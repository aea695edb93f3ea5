// What zomlet-ls lists: the registry as the entity tree shows it
// (participants with a description, and under each the described writers
// and readers sharing its GUID prefix), taken under the monitor's locks, with
// the problems the monitor's analysis finds between them (monitor/problems.h,
// the window's Problems page reads the same).
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "monitor/entity_view.h"
#include "monitor/not_visible.h"
#include "monitor/participant_identity.h"
#include "monitor/problems.h"
#include "monitor/registry.h"

struct LsEndpoint {
  bool writer = false;
  std::string entity_id;  // 35-character key text
  std::string topic;
  std::string type;
  std::vector<std::string> partitions;  // of its publisher or subscriber as announced; none: the default
  bool alive = false;
  bool builtin = false;  // the views' rule: kind bit 0x40 or an "rcl_interfaces" type
  RateStatus rate_status = RateStatus::none;
  EntityRates rates{};
  std::vector<std::pair<std::string, std::string>> qos;  // policy, summary
  std::string status;       // status text of its last problem; empty when none
  std::string diagnostics;  // every problem's diagnostic, in the order of the problems (bounded)
};

struct LsParticipant {
  std::string entity_id;
  std::string label;
  bool alive = false;
  std::vector<IdentityItem> identity;  // as its discovery announced it
  std::vector<LsEndpoint> writers;
  std::vector<LsEndpoint> readers;
  std::vector<NotVisibleEndpoint> not_visible;  // its writers and readers Cyclone refused to discover
};

struct LsSnapshot {
  std::vector<LsParticipant> participants;  // ordered by entity id, children too
  std::vector<Problem> problems;            // the conflicts, as problems_analyse orders them
  // Writers and readers Cyclone refused to discover whose participant is
  // not listed here, or not known (monitor/not_visible.h).
  std::vector<NotVisibleEndpoint> not_visible;
};

// Reads the registry (description_lock, then statistics_lock while rates are
// read) and analyses it, built-in endpoints included as they are listed. Only
// writers and readers on topics that topic_pattern matches (fnmatch; empty:
// every topic) are listed and analysed, and then only participants with one
// of them. Each endpoint of a problem gets the entity tree's status and
// diagnostic texts for it. Writers and readers Cyclone refused to discover
// go under their participant, or in the snapshot's own list; with a topic
// pattern, only those whose topic is known and matches. False when memory
// for the comparison cannot be had.
bool ls_take_snapshot(Monitor* monitor, const std::string& topic_pattern, LsSnapshot* snapshot);
// Topics and types of the snapshot's endpoints and problems as ROS 2 names
// them (monitor/ros_names.h), for --ros; the rest stays as it is.
void ls_use_ros_names(LsSnapshot* snapshot);
