#include "ui/problems/problem_rows.h"

#include <malloc.h>

#include <cstring>
#include <unordered_map>

#include "monitor/ros_names.h"
#include "monitor/shown_text.h"
#include "ui/entity_tree/entity_filter.h"
#include "ui/entity_tree/row_look.h"

namespace {

// Bounds of one shown text: names and values come from peers.
constexpr size_t kLabelShown = 512;
constexpr size_t kValueShown = 1024;

// Most names need no escaping: those are copied as they are.
void append_shown(std::string& out, const std::string& text, size_t bound) {
  if (text.size() <= bound && shown_text_is_plain(text.c_str()))
    out += text;
  else
    shown_text_append(out, text.c_str(), bound);
}

void append_endpoint(std::string& out, const ProblemEndpoint& endpoint) {
  append_shown(out, endpoint.participant_label, kLabelShown);
  out += endpoint.writer ? " writer" : " reader";
}

// "Reliability: offered BEST_EFFORT, requested RELIABLE". A QoS rule's
// values say it all; a type rule adds what does not fit.
void append_failure(std::string& out, const ProblemFailure& failure) {
  out += problem_rule_name(failure.rule);
  out += ":";
  if (!failure.offered.empty() || !failure.requested.empty()) {
    out += " offered ";
    append_shown(out, failure.offered, kValueShown);
    out += ", requested ";
    append_shown(out, failure.requested, kValueShown);
  }
  if (failure.rule == ProblemRule::type && !failure.reason.empty()) {
    out += failure.offered.empty() && failure.requested.empty() ? " " : ": ";
    append_shown(out, failure.reason, kValueShown);
  }
}

}  // namespace

std::vector<ProblemRow> problem_rows(const std::vector<Problem>& problems, bool ros_names) {
  std::vector<ProblemRow> rows;
  rows.reserve(problems.size());
  for (const Problem& problem : problems) {
    ProblemRow row{problem.first.key, problem.second.key, {}, {}, {}, {}};
    append_endpoint(row.endpoints, problem.first);
    row.endpoints += "\n";
    append_endpoint(row.endpoints, problem.second);
    append_shown(row.topic, ros_names ? ros_topic_name(problem.first.topic) : problem.first.topic, kValueShown);
    append_shown(row.type, ros_names ? ros_type_name(problem.first.type) : problem.first.type, kValueShown);
    if (problem.second.type != problem.first.type) {
      row.type += "\n";
      append_shown(row.type, ros_names ? ros_type_name(problem.second.type) : problem.second.type, kValueShown);
    }
    for (size_t i = 0; i < problem.failures.size(); ++i) {
      if (i > 0) row.rules += "\n";
      append_failure(row.rules, problem.failures[i]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ParticipantProblems> problem_counts(const std::vector<Problem>& problems) {
  std::vector<ParticipantProblems> counts;
  std::unordered_map<std::string, size_t> index;  // participant key octets -> entry
  for (const Problem& problem : problems) {
    for (const ProblemEndpoint* endpoint : {&problem.first, &problem.second}) {
      // The tree hangs an endpoint under the participant of its GUID prefix.
      DDS::EntityKey_t participant{};
      memcpy(participant.value, endpoint->key.value, 12);
      auto placed = index.emplace(std::string(reinterpret_cast<const char*>(participant.value), 16), counts.size());
      if (placed.second) counts.push_back(ParticipantProblems{participant, 0});
      ++counts[placed.first->second].count;
    }
  }
  return counts;
}

namespace {

ProblemOptions window_options(const EntityInfo* tree) {
  ProblemOptions options;
  options.include_builtin = tree->show_builtin;
  // A topic shared by thousands of endpoints can hold millions of failing
  // pairs: the page lists the first ones and its tab counts them all.
  options.max_problems = PROBLEMS_LISTED;
  return options;
}

// Whether last holds the analysis of the registry as it is; caller holds
// description_lock.
bool analysis_current(const ProblemsAnalysis* last, const Monitor* monitor, const ProblemOptions& options,
                      bool ros_names) {
  return last != nullptr && last->done && last->generation == monitor->description_generation &&
         last->include_builtin == options.include_builtin && last->ros_names == ros_names;
}

void note_analysis(ProblemsAnalysis* last, uint64_t generation, const ProblemOptions& options, bool ros_names) {
  last->done = true;
  last->generation = generation;
  last->include_builtin = options.include_builtin;
  last->ros_names = ros_names;
}

gboolean take_found(gpointer data) {
  auto* last = static_cast<ProblemsAnalysis*>(data);
  // The worker may still be storing this source's id: it is done once
  // joined.
  if (last->worker.joinable()) last->worker.join();
  last->found_source = 0;
  ProblemsAnalysis::Work& work = last->work;
  problems_page_update(work.page, std::move(work.rows), work.total);
  entity_tree_set_problem_endpoints(work.tree, work.problems);
  entity_tree_set_problem_counts(work.tree, work.counts);
  note_analysis(last, work.generation, work.options, work.ros_names);
  last->counts = std::move(work.counts);
  work.problems.clear();
  return G_SOURCE_REMOVE;
}

void analyse_in_background(ProblemsAnalysis* last) {
  ProblemsAnalysis::Work& work = last->work;
  {
    MonitorLockGuard guard(&work.monitor->description_lock);
    work.generation = work.monitor->description_generation;
    work.problems = problems_analyse(work.monitor, work.options, &work.total);
  }
  work.rows = problem_rows(work.problems, work.ros_names);
  work.counts = problem_counts(work.problems);
  // The analysis's own tables (a few hundred bytes an endpoint) were freed
  // into this thread's arena, which nothing else uses until the next
  // analysis: their pages go back to the system now (malloc_trim returns
  // the free pages of every arena) instead of staying resident between
  // analyses, which run only when the registry's descriptions change.
  malloc_trim(0);
  last->found_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, take_found, last, nullptr);
}

}  // namespace

ProblemsAnalysis::~ProblemsAnalysis() { problems_refresh_stop(this); }

void problems_refresh_stop(ProblemsAnalysis* last) {
  if (last == nullptr) return;
  if (last->worker.joinable()) last->worker.join();
  if (last->found_source != 0) g_source_remove(last->found_source);
  last->found_source = 0;
}

void problems_refresh_in_background(ProblemsPage* page, EntityInfo* tree, Monitor* monitor, ProblemsAnalysis* last) {
  if (page == nullptr || tree == nullptr || monitor == nullptr || last == nullptr) return;
  if (last->worker.joinable()) return;  // under way
  const ProblemOptions options = window_options(tree);
  const bool ros_names = entity_tree_ros_names(tree);
  bool current;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    current = analysis_current(last, monitor, options, ros_names);
  }
  if (current) {
    // For participant rows the tree has inserted since.
    entity_tree_set_problem_counts(tree, last->counts);
    return;
  }
  last->work = ProblemsAnalysis::Work{page, tree, monitor, options, ros_names, 0, {}, 0, {}, {}};
  last->worker = std::thread(analyse_in_background, last);
}

void problems_refresh(ProblemsPage* page, EntityInfo* tree, Monitor* monitor, ProblemsAnalysis* last) {
  if (page == nullptr || tree == nullptr || monitor == nullptr) return;
  const ProblemOptions options = window_options(tree);
  bool analysed = false;
  std::vector<Problem> problems;
  size_t total = 0;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    const bool ros_names = entity_tree_ros_names(tree);
    if (!analysis_current(last, monitor, options, ros_names)) {
      const uint64_t generation = monitor->description_generation;
      problems = problems_analyse(monitor, options, &total);
      analysed = true;
      if (last != nullptr) note_analysis(last, generation, options, ros_names);
    }
  }
  // No lock from here: a store change can run the entity tree's selection
  // handler, which takes description_lock.
  if (!analysed) {
    entity_tree_set_problem_counts(tree, last->counts);
    return;
  }
  problems_page_update(page, problem_rows(problems, entity_tree_ros_names(tree)), total);
  entity_tree_set_problem_endpoints(tree, problems);
  std::vector<ParticipantProblems> counts = problem_counts(problems);
  entity_tree_set_problem_counts(tree, counts);
  if (last != nullptr) last->counts = std::move(counts);
}
