// What the window shows, read on the GTK thread from the widgets' own
// models and buffers (the entity tree's sorted and filtered model, not the
// registry), and where things are on the screen, for a person-like driver.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace e2e {

// One row of the entity tree as the view presents it.
struct DisplayedRow {
  std::string path;  // in the view's model ("3:0")
  int depth;         // 0 for participant rows
  std::string entity, entity_id, type, topic, status;
  bool expanded;     // its children are shown
  bool shown;        // every row above it is expanded
};

// Every row of the view's own model (entity_tree_sort), depth first.
std::vector<DisplayedRow> displayed_rows(GtkBuilder* builder);
// The row of an EntityId, or null.
const DisplayedRow* row_of(const std::vector<DisplayedRow>& rows, const std::string& entity_id);
// The displayed children of the row of an EntityId.
std::vector<DisplayedRow> children_of(const std::vector<DisplayedRow>& rows, const std::string& entity_id);
// One row of the Problems page as its store holds it.
struct ShownProblem {
  std::string endpoints, topic, type, rules;
};
std::vector<ShownProblem> shown_problems(GtkBuilder* builder);
// The text of the Problems page's tab.
std::string problems_tab(GtkBuilder* builder);

// The EntityId of the row under the view's cursor ("" without a cursor).
std::string cursor_entity_id(GtkBuilder* builder);

// The text of a GtkTextBuffer of the definition, by id.
std::string buffer_text(GtkBuilder* builder, const char* buffer_id);
// The QoS tree's rows, one per line: two blanks per level, "label = value".
std::string qos_rows(GtkBuilder* builder);
// The detail panel's "Detail Info" rows, in the same form.
std::string detail_rows(GtkBuilder* builder);
// Whether a widget of the definition is visible (it and its parents).
bool widget_shown(GtkBuilder* builder, const char* id);

struct Point {
  int x, y;
};
struct Box {
  int x, y, width, height;  // in window coordinates (0,0: top left of the window)
  Point center() const { return {x + width / 2, y + height / 2}; }
};

// The window's top left corner on the screen, and its size.
Point window_origin(GtkBuilder* builder);
Box window_box(GtkBuilder* builder);
// A widget of the definition, by id.
Box widget_box(GtkBuilder* builder, const char* id);
// The text area of a GtkTextView of the definition: its box without its
// margins (the panel's overlay scroll bar may fade in and out beside it).
Box text_area_box(GtkBuilder* builder, const char* id);
// The entity tree's header strip, from its left edge to the right edge of
// the view column at index last_column.
Box entity_header_box(GtkBuilder* builder, int last_column);

// Where the row of an EntityId lies in the entity tree, in window
// coordinates: the whole row, its first cell, and its expander.
struct RowPlace {
  bool found;
  bool visible;  // entirely inside the tree's visible area
  bool below;    // not visible because it lies below that area
  Box row, first_cell, expander;
};
RowPlace row_place(GtkBuilder* builder, const std::string& entity_id);
// The first cell of row `index` of the Problems page, in window
// coordinates (width 0 when there is no such row).
Box problem_row_box(GtkBuilder* builder, int index);

// The centre of the entity tree's visible area.
Point entity_tree_center(GtkBuilder* builder);

// The header button of the entity tree's view column at index.
Box entity_column_header_box(GtkBuilder* builder, int column);
// The cell of the row of an EntityId in the view column at index, in
// window coordinates (width 0 when the row is not there).
Box entity_cell_box(GtkBuilder* builder, const std::string& entity_id, int column);
// The item labelled label of the menu the entity tree has open, in the
// main window's coordinates (the menu is a window of its own, placed by
// the screen); width 0 when no such item is shown.
Box open_menu_item_box(GtkBuilder* builder, const std::string& label);
// The text a cell of the entity tree shows (through its cell function).
std::string entity_cell_shown(GtkBuilder* builder, const std::string& entity_id, int column);

}  // namespace e2e
