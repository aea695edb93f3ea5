// Private to the entity tree: the index of its rows and the scratch of one
// refresh.
//
// The store's iterators persist (GtkTreeStore), so rows are found through
// maps from entity key to iterator instead of scans. A row's position under
// its parent is its append order, which is also the order a walk over the
// store would visit it in; positions are never reused, so rows removed
// (their records released) leave gaps and the order holds. Each row remembers the
// values last written to its refreshed cells, so a refresh writes only what
// changed.
#pragma once
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "monitor/entity_view.h"
#include "ui/entity_tree/column_widths.h"
#include "ui/entity_tree/entity_filter.h"
#include "monitor/entity_key_hash.h"
#include "monitor/rate_history.h"
#include "ui/entity_tree/host_column.h"
#include "ui/entity_tree/peer_classes.h"
#include "ui/entity_tree/row_look.h"
#include "types/monitoring_types.h"

// Octets 0 to 11 of a key: shared by a participant and its entities.
struct GuidPrefix {
  uint8_t octets[12];
  bool operator==(const GuidPrefix& other) const { return memcmp(octets, other.octets, sizeof octets) == 0; }
};
struct GuidPrefixHash {
  size_t operator()(const GuidPrefix& prefix) const { return octets_hash(prefix.octets, sizeof prefix.octets); }
};
GuidPrefix guid_prefix_of(const DDS::EntityKey_t& key);

// Counter cells written last: none until the first figures arrive.
struct CounterCells {
  bool written = false;
  uint64_t values[2] = {0, 0};
};

struct ParticipantRow {
  GtkTreeIter iter;
  uint32_t position;     // among the top-level rows
  std::string entity;    // the Entity cell as last written
  bool visible;          // the Visible cell
  bool sums_written;
  uint64_t sums[4];      // scount, ssize, rcount, rsize
  uint32_t problems;     // the Problems cell as last written: 0 is empty
};

struct ChildRow {
  GtkTreeIter iter;
  CounterCells counters;  // as written to the store
  // Figures of the latest refresh not yet written: the row was not on
  // screen then (see OnScreen).
  uint64_t latest[2] = {0, 0};
  // Whether the row's own texts hold the filter text, as of the filter's
  // generation filter_generation (entity_filter.h).
  uint32_t filter_generation = 0;
  bool filter_match = false;
  bool visible;
  bool writer;
  bool stale = false;
  // Its Type and Topic cells: the key of its peers' list in the row index,
  // one text for every row of that type and topic.
  const std::string* texts = nullptr;  // a TypeTopic
};

struct ChildRowKey {
  uint32_t parent_position;
  DDS::EntityKey_t key;
  bool operator==(const ChildRowKey& other) const {
    return parent_position == other.parent_position && EntityKeyEqual()(key, other.key);
  }
};
// noexcept: the index keeps no hash beside each row.
struct ChildRowKeyHash {
  size_t operator()(const ChildRowKey& k) const noexcept { return EntityKeyHash()(k.key) ^ (k.parent_position * 0x9e3779b97f4a7c15ull); }
};

// A writer's or reader's entry in the row index, whose node stays where it
// is until the row is forgotten.
using ChildRowEntry = std::pair<const ChildRowKey, ChildRow>;

// A writer or reader row as a candidate partner of a new row: its entry in
// the row index (a forgotten row is taken off its list first).
struct PeerRow {
  const ChildRowEntry* entry;
  uint32_t parent_position() const { return entry->first.parent_position; }
  const DDS::EntityKey_t& key() const { return entry->first.key; }
  GtkTreeIter iter() const { return entry->second.iter; }
};

// The Type and Topic cells of a row, joined by a NUL.
using TypeTopic = std::string;
TypeTopic type_topic_of(const char* type_cell, const char* topic_cell);
inline const char* type_cell_of(const TypeTopic& joined) { return joined.c_str(); }
inline const char* topic_cell_of(const TypeTopic& joined) { return joined.c_str() + strlen(joined.c_str()) + 1; }

class EntityRowIndex {
 public:
  ParticipantRow* find_participant(const DDS::EntityKey_t& key);
  ParticipantRow* add_participant(const DDS::EntityKey_t& key, const GtkTreeIter& iter, const char* entity);
  ChildRow* find_child(uint32_t parent_position, const DDS::EntityKey_t& key);
  // A child about to be appended as the last child of parent, in two
  // steps: reserve_child makes its entry (with its texts, which the store
  // reads from it as the row is inserted), add_child then records the row
  // appended and makes it a peer of the rows of its Type and Topic.
  ChildRowEntry* reserve_child(ParticipantRow* parent, const DDS::EntityKey_t& key, const TypeTopic& type_topic,
                               bool writer);
  ChildRow* add_child(ParticipantRow* parent, ChildRowEntry* entry, const GtkTreeIter& iter);
  // The child row of a store iterator, found by the Entity ID cells of
  // the row and its parent; null for a participant row.
  ChildRow* child_at(GtkTreeModel* store, GtkTreeIter* iter);
  // Writer and reader rows of that Type and Topic, in the order a walk of
  // the store would meet them (by parent, then by child position).
  const std::vector<PeerRow>* peers(const TypeTopic& type_topic) const;

  // Forget a row whose record was released; the caller removes it from the
  // store, after forgetting a participant's children (which the store
  // removes with it). The iterator of the row in *iter; false when there
  // is no such row.
  bool forget_child(uint32_t parent_position, const DDS::EntityKey_t& key, const TypeTopic& type_topic,
                    GtkTreeIter* iter);
  bool forget_participant(const DDS::EntityKey_t& key, GtkTreeIter* iter);

 private:
  // By position; references stay valid (the nodes of an unordered map).
  std::unordered_map<uint32_t, ParticipantRow> participants_;
  uint32_t next_position_ = 0;
  std::unordered_map<DDS::EntityKey_t, uint32_t, EntityKeyHash, EntityKeyEqual> participant_by_key_;
  std::unordered_map<ChildRowKey, ChildRow, ChildRowKeyHash> children_;
  std::unordered_map<TypeTopic, std::vector<PeerRow>> peers_;
};

// What the reading phase of a refresh gathers about one writer or reader.
struct ChildEntry {
  DDS::EntityKey_t key;
  bool writer;
  bool alive;
  bool builtin;
  RateStatus rate_status;
  EntityRates rates;
  // Its row when it has one (rows are removed only before the reading
  // phase, so the pointer holds through the refresh); otherwise texts
  // indexes the cell texts of the row to create.
  ChildRow* row;
  bool needs_row;
  bool passes = true;  // kept by the filter bar (entity_filter_mark)
  uint32_t texts;
  // The DataWriterInfo or DataReaderInfo read (by writer), for a reading
  // that reads the rates only (RefreshScratch::rates_only).
  const void* record;
};

struct ParticipantEntry {
  DDS::EntityKey_t key;
  // The record read and the description its label was read from.
  const DomainParticipantInfo* record;
  const void* description;
  bool alive;
  bool has_label;
  std::string label;
  size_t first_child;  // range in RefreshScratch::children: writers, then readers
  size_t child_count;
  bool passes = true;  // kept by the filter bar (entity_filter_mark)
};

// Rebuilt on each refresh; kept between refreshes for its capacity, and
// its children for the next reading phase, which meets the same writers and
// readers in the same order while the domain stays as it is: an entry that
// finds the same key in its place takes that entry's row and built-in mark
// instead of looking them up again.
struct RefreshScratch {
  int64_t now_ms = 0;  // registry clock at the reading phase
  std::vector<ParticipantEntry> participants;
  std::vector<ChildEntry> children;
  // The Type and Topic cells (valid UTF-8) of the rows to create, joined
  // as type_topic_of joins them: only those entries carry texts.
  std::vector<TypeTopic> new_row_texts;
  // False once a row was removed after the children were read: their
  // rows may be gone.
  bool rows_held = false;
  // A reading in parts (entity_tree_read_begin): the participant records
  // listed, the next one to read, the children of the previous reading
  // held and the children read so far.
  std::vector<const DomainParticipantInfo*> participant_records;
  size_t read_next = 0;
  size_t held = 0;
  size_t filled = 0;
  // Writer and reader records with a description, by the GUID prefix of
  // the description's entity key, in the map's own order.
  std::unordered_map<GuidPrefix, std::vector<const void*>, GuidPrefixHash> writers_by_prefix;
  std::unordered_map<GuidPrefix, std::vector<const void*>, GuidPrefixHash> readers_by_prefix;
  // Every writer and reader record, with a description or not, in the
  // map's own order, as the grouping walk met them.
  std::vector<const DataWriterInfo*> writer_records;
  std::vector<const DataReaderInfo*> reader_records;
  // The registry's description_generation when the grouping above was
  // made. While it is the registry's still, the maps hold as many records,
  // the reading before read every participant and found every row made,
  // and its participants and children are alive or not and described as
  // it read them, the next reading reads only the children's figures
  // (rates_only), the labels of participants whose description was
  // replaced, and takes the rate samples from the lists above. Records
  // stay put until the UI thread's own release, which drops rows_held.
  uint64_t generation = 0;
  size_t described_endpoints = 0;  // in the groups above
  bool rates_only = false;
  // The row looks and hosts are of the rows the last whole reading read
  // (row_look_collect and host_column_collect ran after it).
  bool looks_collected = false;
};

// Which writer and reader rows a refresh writes the counters of: the ones
// on screen (their participant expanded, inside the view's visible range),
// or all of them while the view is not mapped or sorts by a counter. The
// others keep their figures as stale until they come on screen (an
// expansion or a scroll writes them at once).
struct OnScreen {
  bool all = true;
  std::vector<ChildRow*> rows;  // when not all: a screenful, sorted
  bool holds(ChildRow* row) const { return all || std::binary_search(rows.begin(), rows.end(), row); }
};

struct EntityTreeState {
  EntityRowIndex rows;
  OnScreen on_screen;
  // Whether the refresh being applied made, showed, hid or relabelled a
  // row since on_screen was found: the rows on screen may be others.
  bool rows_moved = false;
  GtkTreeView* view = nullptr;
  GtkAdjustment* vadjustment = nullptr;  // whose changes bring rows on screen
  guint flush_source = 0;                // an idle write of the rows come on screen
  guint expand_source = 0;               // the next slice of entity_tree_expand_all
  // A refresh that makes many rows applies the scratch's participants in
  // parts: the next part, from participant rest_from on, runs from an idle
  // callback.
  bool in_parts = false;
  guint rest_source = 0;
  size_t rest_from = 0;
  // Called once the last part is made (entity_tree_when_applied).
  void (*applied)(gpointer) = nullptr;
  gpointer applied_data = nullptr;
  RefreshScratch scratch;
  ColumnWidths widths;  // every text written to the store is noted here
  // The comparison classes of topics of many rows, and the refresh part
  // they were built in (peer_classes.h).
  std::unordered_map<TypeTopic, PeerClasses> peer_classes;
  uint64_t diagnostics_epoch = 1;
  // Participant rows whose Problems cell is not empty, so that clearing
  // the marks costs what was marked, not every participant.
  std::vector<ParticipantRow*> marked;
  EntityFilter filter;
  RowLook look;
  HostColumn host;
};

struct EntityInfo;
struct Monitor;

// Whether the options show a writer or reader (the filter bar aside).
bool entity_tree_options_show(const EntityInfo* info, const ChildEntry& entry);

// Phase 1 of the refresh: fills info's scratch from the registry while it
// holds description_lock and statistics_lock.
void entity_tree_read_registry(EntityInfo* info, Monitor* monitor);
// The same in parts: begin groups the writers and readers and lists the
// participants (under both locks); each part then reads participants, under
// both locks, until `until` has passed (at least one); true once the last
// one is read. Nothing may release records between the parts.
// With rate_samples, begin also gathers the rate history's samples of every
// writer and reader into it (entity_tree_update_in_steps).
void entity_tree_read_begin(EntityInfo* info, Monitor* monitor, std::vector<RateSample>* rate_samples = nullptr);
bool entity_tree_read_part(EntityInfo* info, Monitor* monitor, std::chrono::steady_clock::time_point until);

// Writes a writer's or reader's two counters where they differ from what
// the store holds; the row is no longer stale.
void entity_tree_write_counters(EntityInfo* info, ChildRow* row, const uint64_t figures[2]);

// Sort functions for every column of the sort model and the view's
// type-ahead (entity_tree_sort.cpp).
void entity_tree_set_order(GtkTreeView* view, GtkTreeSortable* sort);

// The rows on screen now (entity_tree_screen.cpp).
OnScreen entity_tree_on_screen(EntityInfo* info);
// Writes the stale counters of the rows on screen now.
void entity_tree_write_on_screen(EntityInfo* info);
// Drops the part of a refresh still to come (entity_tree_update.cpp).
void entity_tree_stop_refresh(EntityInfo* info);
// Connects (and disconnects) the view's expansion and scrolling to an idle
// entity_tree_write_on_screen.
void entity_tree_watch_screen(EntityInfo* info, GtkTreeView* view);
void entity_tree_unwatch_screen(EntityInfo* info);
// Before phase 1: releases the records of entities that left longer ago
// than the retention (under both locks), then removes their rows (with no
// lock held: removing the cursor row runs the selection handler).
void entity_tree_release_departed(EntityInfo* info, Monitor* monitor);
