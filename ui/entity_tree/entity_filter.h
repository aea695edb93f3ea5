// The entity tree's filter bar: a text typed into entity_filter_entry keeps
// the writers and readers whose Topic or Type (or EntityId, while "Show
// entity id" is on) or whose participant's label holds it, whatever the
// case; "Problems only" (cb_problems_only) keeps the endpoints the Problems
// page lists. A participant stays when one of its endpoints stays, or, with
// no "Problems only", when its own label holds the text. The label
// entity_count_label says how many rows the options show, how many of them
// the filter keeps, and which domain is watched.
//
// The filter works through the Visible cell the options already write (the
// store's rows are never removed for it): at each refresh, after the
// reading phase, it marks every entry, and the refresh folds the mark into
// the Visible it writes. Whether a row's own texts hold the filter text is
// kept in the row for as long as the text stays the same, so a refresh with
// a filter costs a look-up per row, not a text search.
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "types/monitoring_types.h"

struct EntityInfo;
struct ChildEntry;
struct ChildRow;
struct Problem;

struct EntityFilterKeyHash {
  size_t operator()(const DDS::EntityKey_t& key) const;
};
struct EntityFilterKeyEqual {
  bool operator()(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) const;
};

struct EntityFilter {
  std::string needle;           // the typed text, case-folded; empty: no text filter
  bool problems_only = false;   // mirrors cb_problems_only
  bool match_keys = false;      // mirrors cb_entity_id: the EntityId is searched too
  // Bumped whenever what a row's texts are matched against changes, so that
  // the match a row keeps is known to be current (0 is never current).
  uint32_t generation = 1;
  std::unordered_set<DDS::EntityKey_t, EntityFilterKeyHash, EntityFilterKeyEqual> problem_endpoints;
  // Counted by the last marking: rows the options show, and those of them
  // the filter keeps.
  size_t total = 0;
  size_t shown = 0;
  int32_t domain_id = -1;  // the watched domain; -1 when unknown
  GtkEntry* entry = nullptr;
  GtkToggleButton* problems_button = nullptr;
  GtkLabel* count_label = nullptr;
  std::string count_text;  // as last written to count_label
};

// Finds the filter bar's widgets in builder (each may be missing: the filter
// then stays empty) and connects them, with "Show entity id", to info.
void entity_filter_attach(EntityInfo* info, GtkBuilder* builder);
// Disconnects what entity_filter_attach connected.
void entity_filter_detach(EntityInfo* info);

// After the reading phase of a refresh: sets `passes` of every participant
// and child entry of the refresh scratch and the counts of the label.
void entity_filter_mark(EntityInfo* info);

// The endpoints of the problems the Problems page lists now; refreshes the
// tree at once when "Problems only" is on and they changed.
void entity_tree_set_problem_endpoints(EntityInfo* info, const std::vector<Problem>& problems);

// The filter text as typed (for tests and the saved layout).
void entity_filter_set_text(EntityInfo* info, const char* text);
// The label's text now ("12 of 40 entities · domain 0").
const char* entity_filter_count_text(const EntityInfo* info);
// Whether anything is filtered out beyond what the options hide.
bool entity_filter_active(const EntityFilter& filter);
// Makes every kept match stale (the shown texts changed).
void entity_filter_invalidate(EntityInfo* info);
