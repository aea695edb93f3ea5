// The entity tree refresh (reading phase in entity_tree_read.cpp) and the
// three option handlers that refresh at once.
//
// Phase 2 writes the store with no monitor lock held: a store change can
// hide the row under the cursor, and the view then runs the selection
// handler at once, which takes description_lock itself. Rows are found
// through the row index, and a cell is written only when its value changes.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_store.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// Writes those of `count` counter columns whose value differs from `cells`
// (all of them when nothing was written yet), in one store call.
void write_numbers(EntityInfo* info, GtkTreeIter* iter, int depth, const int* columns, const uint64_t* values,
                   uint64_t* cells, bool* written, int count) {
  int changed_columns[4];
  GValue changed_values[4] = {G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT};
  int changed = 0;
  for (int i = 0; i < count; ++i) {
    if (*written && cells[i] == values[i]) continue;
    char text[32];
    snprintf(text, sizeof text, "%" PRIu64, values[i]);
    g_value_init(&changed_values[changed], G_TYPE_STRING);
    g_value_set_string(&changed_values[changed], text);
    info->state->widths.note(columns[i], text, depth);
    changed_columns[changed++] = columns[i];
    cells[i] = values[i];
  }
  *written = true;
  if (changed == 0) return;
  gtk_tree_store_set_valuesv(info->store, iter, changed_columns, changed_values, changed);
  for (int i = 0; i < changed; ++i) g_value_unset(&changed_values[i]);
}

void write_visible(EntityInfo* info, GtkTreeIter* iter, bool visible, bool* cell) {
  if (*cell == visible) return;
  *cell = visible;
  info->state->rows_moved = true;
  gtk_tree_store_set(info->store, iter, ENTITY_TREE_COL_VISIBLE, visible ? TRUE : FALSE, -1);
}

// Empties a row's two counter cells: its figures are no longer current.
void clear_counters(GtkTreeStore* store, GtkTreeIter* iter, const int* columns, CounterCells* cells) {
  if (!cells->written) return;
  cells->written = false;
  gtk_tree_store_set(store, iter, columns[0], nullptr, columns[1], nullptr, -1);
}

// Inserts a new writer or reader row as the last child of `parent` with all
// its values in one call, so that "row-inserted" sees the filled row and
// the filter model sees one change instead of three. A store that makes
// the texts of a row from its index entry (entity_store.h) is given the
// entry instead of the four texts.
ChildRow* insert_child(EntityInfo* info, ParticipantRow* parent, const ChildEntry& entry, bool visible,
                       const int* counter_columns, const uint64_t* figures) {
  char counts[2][32];
  const bool with_figures = entry.rate_status == RateStatus::ok;
  for (int i = 0; i < 2; ++i) snprintf(counts[i], sizeof counts[i], "%" PRIu64, figures[i]);
  const char* entity = entry.writer ? "DataWriter" : "DataReader";
  const char* entity_id = entity_key_tostr(&entry.key);
  const TypeTopic& texts = info->state->scratch.new_row_texts[entry.texts];
  const char* type = type_cell_of(texts);
  const char* topic = topic_cell_of(texts);
  ColumnWidths& widths = info->state->widths;
  widths.note(ENTITY_TREE_COL_ENTITY, entity, 1);
  widths.note(ENTITY_TREE_COL_ENTITY_ID, entity_id, 1);
  widths.note(ENTITY_TREE_COL_TYPE, type, 1);
  widths.note(ENTITY_TREE_COL_TOPIC, topic, 1);
  for (int i = 0; i < 2 && with_figures; ++i) widths.note(counter_columns[i], counts[i], 1);
  EntityRowIndex& rows = info->state->rows;
  ChildRowEntry* indexed = rows.reserve_child(parent, entry.key, texts, entry.writer);
  const bool made = entity_store_makes_texts(info->store);
  GtkTreeIter iter;
  info->state->rows_moved = true;
  gtk_tree_store_insert_with_values(info->store, &iter, &parent->iter, -1,                               //
                                    ENTITY_TREE_COL_ENTITY, made ? nullptr : entity,                     //
                                    ENTITY_TREE_COL_ENTITY_ID, made ? nullptr : entity_id,               //
                                    ENTITY_TREE_COL_TYPE, made ? nullptr : type,                         //
                                    ENTITY_TREE_COL_TOPIC, made ? nullptr : topic,                       //
                                    ENTITY_TREE_COL_VISIBLE, visible ? TRUE : FALSE,                     //
                                    counter_columns[0], with_figures ? counts[0] : nullptr,              //
                                    counter_columns[1], with_figures ? counts[1] : nullptr,              //
                                    made ? ENTITY_TREE_COL_ROW : -1, indexed, -1);
  ChildRow* row = rows.add_child(parent, indexed, iter);
  row->visible = visible;
  row->counters.written = with_figures;
  row->counters.values[0] = figures[0];
  row->counters.values[1] = figures[1];
  return row;
}

// Whether a writer's or reader's row passes the options.
bool child_visible(const EntityInfo* info, const ChildEntry& entry) {
  return entity_tree_options_show(info, entry) && entry.passes;
}

// One writer or reader under participant row `parent`; adds its figures to
// `sums` (samples, bytes of its kind) when it counts. True when it has
// figures at all.
bool apply_child(EntityInfo* info, ParticipantRow* parent, const ChildEntry& entry, uint64_t* sums) {
  static const int kWriterColumns[2] = {ENTITY_TREE_COL_SCOUNT, ENTITY_TREE_COL_SSIZE};
  static const int kReaderColumns[2] = {ENTITY_TREE_COL_RCOUNT, ENTITY_TREE_COL_RSIZE};
  const int* columns = entry.writer ? kWriterColumns : kReaderColumns;
  uint64_t figures[2] = {entry.rates.samples, entry.rates.bytes};
  const bool visible = child_visible(info, entry);

  ChildRow* row = entry.row;  // found by the reading phase
  if (row == nullptr) {
    insert_child(info, parent, entry, visible, columns, figures);
  } else {
    write_visible(info, &row->iter, visible, &row->visible);
    if (entry.rate_status == RateStatus::ok) {
      if (info->state->on_screen.holds(row)) {
        entity_tree_write_counters(info, row, figures);
      } else {
        // Off screen: written when it comes on screen.
        row->latest[0] = figures[0];
        row->latest[1] = figures[1];
        row->stale = !row->counters.written || row->counters.values[0] != figures[0] ||
                     row->counters.values[1] != figures[1];
      }
    } else if (entry.rate_status == RateStatus::stale) {
      // No current figures: emptied at once, on screen or not, and nothing
      // left to write when it comes on screen.
      row->stale = false;
      clear_counters(info->store, &row->iter, columns, &row->counters);
    }
  }
  // Without current figures nothing is added (an entity that left, or
  // whose statistics stopped, shows and counts none); a built-in one only
  // when shown.
  if (entry.rate_status == RateStatus::ok && (!entry.builtin || info->show_builtin)) {
    sums[0] += figures[0];
    sums[1] += figures[1];
  }
  return entry.rate_status == RateStatus::ok;
}

// Empties the participant's four counters: none of its endpoints has
// figures (a participant that publishes no statistics), and 0 would claim
// that nothing flows.
void clear_sums(EntityInfo* info, ParticipantRow* row, const int* columns) {
  if (!row->sums_written) return;
  row->sums_written = false;
  gtk_tree_store_set(info->store, &row->iter, columns[0], nullptr, columns[1], nullptr, columns[2], nullptr, columns[3],
                     nullptr, -1);
}

// More new writers and readers than this under a participant already shown
// are inserted with the participant hidden for the while: the filter and
// sort models then take the subtree in once instead of reacting to every
// row (each visible insertion costs them a walk of the level). So are more
// rows than this that are shown or hidden (the endpoints of a participant
// that leaves go before the participant does): the view then drops or takes
// the subtree once instead of row by row.
constexpr size_t kBulkInsertion = 16;

// The rows of a participant's writers and readers that this refresh makes,
// shows or hides.
size_t changing_children(const EntityInfo* info, const ParticipantEntry& entry) {
  const std::vector<ChildEntry>& children = info->state->scratch.children;
  size_t count = 0;
  for (size_t i = entry.first_child; i < entry.first_child + entry.child_count; ++i)
    if (children[i].row == nullptr || children[i].row->visible != child_visible(info, children[i])) ++count;
  return count;
}

size_t new_children(const EntityInfo* info, const ParticipantEntry& entry) {
  const std::vector<ChildEntry>& children = info->state->scratch.children;
  size_t count = 0;
  for (size_t i = entry.first_child; i < entry.first_child + entry.child_count; ++i)
    if (children[i].row == nullptr) ++count;
  return count;
}

// The view's path of a store row, or null when the filter hides it.
GtkTreePath* view_path(EntityInfo* info, GtkTreeIter* store_iter) {
  GtkTreeView* view = info->state->view;
  GtkTreeModel* sort = view != nullptr ? gtk_tree_view_get_model(view) : nullptr;
  if (!GTK_IS_TREE_MODEL_SORT(sort)) return nullptr;
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  GtkTreeIter filter_iter, sort_iter;
  if (!GTK_IS_TREE_MODEL_FILTER(filter) ||
      !gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filter_iter, store_iter))
    return nullptr;
  if (!gtk_tree_model_sort_convert_child_iter_to_iter(GTK_TREE_MODEL_SORT(sort), &sort_iter, &filter_iter))
    return nullptr;
  return gtk_tree_model_get_path(sort, &sort_iter);
}

// Whether the view's cursor is on the row of path or under it: hiding the
// row would move the cursor, and the selection with it.
bool holds_cursor(GtkTreeView* view, GtkTreePath* path) {
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view, &cursor, nullptr);
  const bool held = cursor != nullptr &&
                    (gtk_tree_path_compare(cursor, path) == 0 || gtk_tree_path_is_descendant(cursor, path));
  if (cursor != nullptr) gtk_tree_path_free(cursor);
  return held;
}

void apply_participant(EntityInfo* info, const ParticipantEntry& entry) {
  EntityRowIndex& rows = info->state->rows;
  ParticipantRow* row = rows.find_participant(entry.key);
  const bool is_new = row == nullptr;
  if (is_new) {
    GtkTreeIter iter;
    const char* entity_id = entity_key_tostr(&entry.key);
    info->state->widths.note(ENTITY_TREE_COL_ENTITY_ID, entity_id, 0);
    info->state->widths.note(ENTITY_TREE_COL_ENTITY, "Participant", 0);
    info->state->rows_moved = true;
    gtk_tree_store_insert_with_values(info->store, &iter, nullptr, -1,           //
                                      ENTITY_TREE_COL_ENTITY_ID, entity_id,      //
                                      ENTITY_TREE_COL_ENTITY, "Participant", -1);
    row = rows.add_participant(entry.key, iter, "Participant");
  }
  if (entry.has_label && row->entity != entry.label) {
    row->entity = entry.label;
    info->state->rows_moved = true;  // sorted by Entity, the row moves
    info->state->widths.note(ENTITY_TREE_COL_ENTITY, entry.label.c_str(), 0);
    gtk_tree_store_set(info->store, &row->iter, ENTITY_TREE_COL_ENTITY, entry.label.c_str(), -1);
  }
  const bool visible = (entry.alive || info->show_disposed) && entry.passes;
  // A new participant stays hidden until its subtree is filled: the filter
  // model then takes the whole subtree in at once instead of reacting to
  // every child (each of its visible insertions walks its whole cache).
  bool bulk = false, was_expanded = false;
  if (!is_new && row->visible && visible && changing_children(info, entry) > kBulkInsertion) {
    GtkTreePath* path = view_path(info, &row->iter);
    if (path != nullptr && !holds_cursor(info->state->view, path)) {
      bulk = true;
      was_expanded = gtk_tree_view_row_expanded(info->state->view, path);
      write_visible(info, &row->iter, false, &row->visible);
    }
    if (path != nullptr) gtk_tree_path_free(path);
  }
  if (!is_new && !bulk) write_visible(info, &row->iter, visible, &row->visible);

  uint64_t sums[4] = {0, 0, 0, 0};  // writer samples, writer bytes, reader samples, reader bytes
  bool with_figures = false;
  const std::vector<ChildEntry>& children = info->state->scratch.children;
  const size_t end = entry.first_child + entry.child_count;
  for (size_t i = entry.first_child; i < end; ++i) {
    // Rows lie scattered on the heap: the one a few entries ahead is asked
    // for early, or each entry would wait for memory in turn.
    constexpr size_t kAhead = 8;
    if (i + kAhead < end && children[i + kAhead].row != nullptr) __builtin_prefetch(children[i + kAhead].row);
    const ChildEntry& child = children[i];
    with_figures = apply_child(info, row, child, child.writer ? &sums[0] : &sums[2]) || with_figures;
  }
  static const int kSumColumns[4] = {ENTITY_TREE_COL_SCOUNT, ENTITY_TREE_COL_SSIZE, ENTITY_TREE_COL_RCOUNT,
                                     ENTITY_TREE_COL_RSIZE};
  if (with_figures)
    write_numbers(info, &row->iter, 0, kSumColumns, sums, row->sums, &row->sums_written, 4);
  else
    clear_sums(info, row, kSumColumns);
  if (is_new || bulk) write_visible(info, &row->iter, visible, &row->visible);
  if (was_expanded) {
    if (GtkTreePath* path = view_path(info, &row->iter)) {
      gtk_tree_view_expand_row(info->state->view, path, FALSE);
      gtk_tree_path_free(path);
    }
  }
}

// A refresh that makes more new rows than this (the first one on a large
// domain makes tens of thousands) makes them in parts of about kPartTime
// each, every one from an idle callback after the reading phase or the part
// before, so that the main loop draws and takes input between them. A
// participant's rows are always made in one part; a refresh that makes
// fewer rows makes them all at once.
constexpr size_t kRowsAtOnce = 1500;
constexpr std::chrono::milliseconds kPartTime{15};

using PartClock = std::chrono::steady_clock;

void apply_participants(EntityInfo* info, size_t first, PartClock::time_point start, bool at_least_one);

gboolean apply_rest(gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->state->rest_source = 0;
  apply_participants(info, info->state->rest_from, PartClock::now(), true);
  return G_SOURCE_REMOVE;
}

void apply_later(EntityInfo* info, size_t from) {
  info->state->rest_from = from;
  info->state->rest_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, apply_rest, info, nullptr);
}

// Whether the scratch's participants make more than kRowsAtOnce rows.
bool makes_many_rows(const EntityInfo* info) {
  size_t to_make = 0;
  for (const ParticipantEntry& participant : info->state->scratch.participants) {
    to_make += new_children(info, participant);
    if (to_make > kRowsAtOnce) return true;
  }
  return false;
}

// Applies the scratch's participants from index first on: all of them, or
// when the refresh is made in parts those until kPartTime after start has
// passed (at least one when at_least_one), the rest from an idle callback.
void apply_participants(EntityInfo* info, size_t first, PartClock::time_point start, bool at_least_one) {
  // Indexes, not iterators: a handler run from a store call never touches
  // the scratch, but stay safe if it ever grows.
  const std::vector<ParticipantEntry>& participants = info->state->scratch.participants;
  // The diagnostics' comparison classes are built again for this part.
  ++info->state->diagnostics_epoch;
  const bool in_parts = info->state->in_parts;
  for (size_t i = first; i < participants.size(); ++i) {
    if (in_parts && (i > first || !at_least_one) && PartClock::now() - start >= kPartTime) {
      apply_later(info, i);
      return;
    }
    apply_participant(info, participants[i]);
  }
  // Rows this refresh brought on screen (a participant shown, rows moved);
  // when it made, showed, hid or relabelled none, those on screen are the
  // ones apply_read found, and their counters are written.
  if (!info->state->on_screen.all && info->state->rows_moved) entity_tree_write_on_screen(info);
  // The looks and hosts of the rows, once every part is made; a reading
  // of the figures only met the rows and alive states of the one the looks
  // were collected after.
  RefreshScratch& scratch = info->state->scratch;
  if (!scratch.rates_only || !scratch.looks_collected) {
    row_look_collect(info);
    scratch.looks_collected = true;
  }
  host_column_collect(info);
  info->state->in_parts = false;
  if (void (*done)(gpointer) = info->state->applied) {
    info->state->applied = nullptr;
    done(info->state->applied_data);
  }
}

}  // namespace

void entity_tree_stop_refresh(EntityInfo* info) {
  if (info->state->rest_source != 0) g_source_remove(info->state->rest_source);
  info->state->rest_source = 0;
  info->state->in_parts = false;
  info->state->applied = nullptr;
}

void entity_tree_when_applied(EntityInfo* info, void (*done)(gpointer), gpointer data) {
  if (info == nullptr) return;
  if (done != nullptr && !info->state->in_parts) {
    done(data);
    return;
  }
  info->state->applied = done;
  info->state->applied_data = data;
}

bool entity_tree_options_show(const EntityInfo* info, const ChildEntry& entry) {
  return (entry.alive || info->show_disposed) && (!entry.builtin || info->show_builtin);
}

void entity_tree_write_counters(EntityInfo* info, ChildRow* row, const uint64_t figures[2]) {
  static const int kWriterColumns[2] = {ENTITY_TREE_COL_SCOUNT, ENTITY_TREE_COL_SSIZE};
  static const int kReaderColumns[2] = {ENTITY_TREE_COL_RCOUNT, ENTITY_TREE_COL_RSIZE};
  write_numbers(info, &row->iter, 1, row->writer ? kWriterColumns : kReaderColumns, figures, row->counters.values,
                &row->counters.written, 2);
  row->stale = false;
}

namespace {

// After the reading phase: the filter, the rows on screen, then the rows
// (in parts when in_steps and they take long, or when there are many).
void apply_read(EntityInfo* info, bool in_steps, PartClock::time_point start) {
  entity_filter_mark(info);
  // The counters of writers and readers are written where the user can see
  // them: a refresh costs what is on screen, not what the domain holds.
  info->state->on_screen = entity_tree_on_screen(info);
  info->state->rows_moved = false;
  // Many rows to make: their first part has a dispatch of its own too.
  const bool many = makes_many_rows(info);
  info->state->in_parts = many || in_steps;
  if (many)
    apply_later(info, 0);
  else
    apply_participants(info, 0, start, !in_steps);
}

// Reads the next participants for about kPartTime; the rest from an idle
// callback, or once all are read the rows.
void read_on(EntityInfo* info, PartClock::time_point start);

gboolean read_rest(gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->state->rest_source = 0;
  read_on(info, PartClock::now());
  return G_SOURCE_REMOVE;
}

void read_on(EntityInfo* info, PartClock::time_point start) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) return;
  if (!entity_tree_read_part(info, monitor, start + kPartTime)) {
    info->state->rest_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, read_rest, info, nullptr);
    return;
  }
  apply_read(info, true, start);
}

// The refresh; in_steps: the reading and the rows in parts whenever they
// take long (the registry read a part of its participants at a time, under
// the locks for that part only), not only when there are many rows to make;
// rate_samples as entity_tree_update_in_steps. False when nothing was read.
bool update(EntityInfo* info, bool in_steps, std::vector<RateSample>* rate_samples = nullptr,
            int64_t* read_ms = nullptr) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (info == nullptr || monitor == nullptr) return false;
  const PartClock::time_point start = PartClock::now();
  // A part of the previous refresh still to come is overtaken: this one
  // reads the registry again.
  entity_tree_stop_refresh(info);
  entity_tree_release_departed(info, monitor);
  if (!in_steps) {
    entity_tree_read_registry(info, monitor);
    apply_read(info, false, start);
    return true;
  }
  // Until the last part, entity_tree_when_applied waits.
  info->state->in_parts = true;
  entity_tree_read_begin(info, monitor, rate_samples);
  if (read_ms != nullptr) *read_ms = info->state->scratch.now_ms;
  read_on(info, start);
  return true;
}

}  // namespace

gboolean entity_tree_update(EntityInfo* info) {
  update(info, false);
  return TRUE;
}

bool entity_tree_update_in_steps(EntityInfo* info, std::vector<RateSample>* rate_samples, int64_t* read_ms) {
  return update(info, true, rate_samples, read_ms);
}

void cb_builtin_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->show_builtin = gtk_toggle_button_get_active(button);
  entity_tree_update(info);
}

void cb_show_total_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->show_total = gtk_toggle_button_get_active(button);
  entity_tree_update(info);
}

void cb_show_disposed_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->show_disposed = gtk_toggle_button_get_active(button);
  entity_tree_update(info);
}
