// The analysis of problems as the window shows it: the Problems page's rows
// and each participant's count for the entity tree, worked out at each
// refresh from the registry.
#pragma once
#include <glib.h>

#include <thread>
#include <vector>

#include "monitor/problems.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/problems/problems_page.h"

// Problems the page lists at most; the participants' counts are of these.
constexpr size_t PROBLEMS_LISTED = 1000;

// One row per problem, in the analysis's order; every text from the
// network escaped and bounded. With ros_names, topics and types as ROS 2
// names them (monitor/ros_names.h).
std::vector<ProblemRow> problem_rows(const std::vector<Problem>& problems, bool ros_names = false);
// For each participant with a problem, how many of them concern it.
std::vector<ParticipantProblems> problem_counts(const std::vector<Problem>& problems);

// What the last analysis found and the registry state it was worked out
// from (Monitor::description_generation and the built-in setting), and the
// names it was shown with.
struct ProblemsAnalysis {
  bool done = false;
  uint64_t generation = 0;
  bool include_builtin = false;
  bool ros_names = false;  // the names the page's rows were written with
  std::vector<ParticipantProblems> counts;

  // An analysis on its worker thread (problems_refresh_in_background):
  // what it works with and, once the worker has added the idle source
  // found_source, what it found, which the GTK thread takes from there.
  // Only the worker touches work while it runs.
  struct Work {
    ProblemsPage* page = nullptr;
    EntityInfo* tree = nullptr;
    Monitor* monitor = nullptr;
    ProblemOptions options;
    bool ros_names = false;
    uint64_t generation = 0;
    std::vector<Problem> problems;
    size_t total = 0;
    std::vector<ProblemRow> rows;
    std::vector<ParticipantProblems> counts;
  };
  std::thread worker;
  Work work;
  guint found_source = 0;
  ~ProblemsAnalysis();  // waits for the worker
};

// Runs the analysis (taking description_lock for it), then reconciles the
// page and the participants' Problems cells. Built-in endpoints count as
// the tree's "Show builtin entity" says. With last, the analysis runs only
// when the registry has changed since the one last holds (statistics
// arriving every period change nothing here), and the counts it found are
// written again, for participant rows the tree has inserted since.
void problems_refresh(ProblemsPage* page, EntityInfo* tree, Monitor* monitor, ProblemsAnalysis* last = nullptr);
// The same for the window's timer: when the registry has changed, the
// analysis and the rows' texts are worked out on a worker thread, so that
// the main loop never waits for them, and the page and the cells are
// reconciled from an idle callback once they are done. Nothing starts
// while an analysis is under way: a later refresh sees what it missed.
void problems_refresh_in_background(ProblemsPage* page, EntityInfo* tree, Monitor* monitor, ProblemsAnalysis* last);
// Waits for an analysis under way and drops what it found.
void problems_refresh_stop(ProblemsAnalysis* last);
