#include "window_view.h"

#include "ui/entity_tree/entity_tree.h"

namespace e2e {

namespace {

GtkTreeView* entity_view(GtkBuilder* builder) {
  return GTK_TREE_VIEW(gtk_builder_get_object(builder, "entity_tree"));
}

GtkWidget* toplevel(GtkBuilder* builder) { return GTK_WIDGET(gtk_builder_get_object(builder, "window")); }

// The column must hold strings: gtk_tree_model_get writes a newly allocated copy through the
// pointer, which is freed here once it is in the result. A null cell becomes "", so callers cannot
// tell it from an empty one.
std::string text_at(GtkTreeModel* model, GtkTreeIter* iter, int column) {
  gchar* text = nullptr;
  gtk_tree_model_get(model, iter, column, &text, -1);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// Appends each row before its children, starting at the top level when parent is null. It descends
// into collapsed rows too and passes the state down in shown: with "3" collapsed, "3:0" is still
// recorded, at depth 1 with shown false.
void collect(GtkTreeView* view, GtkTreeModel* model, GtkTreeIter* parent, int depth, bool shown,
             std::vector<DisplayedRow>* rows) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_children(model, &iter, parent)) return;
  do {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    gchar* path_text = gtk_tree_path_to_string(path);
    // The values follow the field order of DisplayedRow, so reordering the struct means reordering
    // them here. Both path and path_text must stay alive until this initializer is done.
    DisplayedRow row{path_text,
                     depth,
                     text_at(model, &iter, ENTITY_TREE_COL_ENTITY),
                     text_at(model, &iter, ENTITY_TREE_COL_ENTITY_ID),
                     text_at(model, &iter, ENTITY_TREE_COL_TYPE),
                     text_at(model, &iter, ENTITY_TREE_COL_TOPIC),
                     text_at(model, &iter, ENTITY_TREE_COL_STATUS),
                     gtk_tree_view_row_expanded(view, path) != FALSE,
                     shown};
    g_free(path_text);
    gtk_tree_path_free(path);
    rows->push_back(row);
    collect(view, model, &iter, depth + 1, shown && row.expanded, rows);
  } while (gtk_tree_model_iter_next(model, &iter));
}

// The caller owns the returned path and must free it; null means that no row has this id. The path
// is rebuilt from text because the rows die with this function.
GtkTreePath* path_of(GtkBuilder* builder, const std::string& entity_id) {
  const std::vector<DisplayedRow> rows = displayed_rows(builder);
  const DisplayedRow* row = row_of(rows, entity_id);
  return row != nullptr ? gtk_tree_path_new_from_string(row->path.c_str()) : nullptr;
}

// A point of a widget in window coordinates.
Point in_window(GtkBuilder* builder, GtkWidget* widget, int x, int y) {
  // These zeros are the result if GTK cannot translate, for instance because the widget is not
  // realized yet.
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(widget, toplevel(builder), x, y, &wx, &wy);
  return {wx, wy};
}

}  // namespace

std::vector<DisplayedRow> displayed_rows(GtkBuilder* builder) {
  std::vector<DisplayedRow> rows;
  GtkTreeView* view = entity_view(builder);
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  collect(view, model, nullptr, 0, true, &rows);
  // Reading the children of a collapsed row makes the sort model cache a
  // level that nobody references, and GTK (3.24) never updates such a level:
  // rows the filter lets through later would be missing from it, also once
  // the row is expanded. The program itself never reads collapsed rows;
  // dropping what this walk cached keeps the view as the program alone
  // would have it.
  if (GTK_IS_TREE_MODEL_SORT(model)) gtk_tree_model_sort_clear_cache(GTK_TREE_MODEL_SORT(model));
  return rows;
}

// The result points into rows, so it is valid only while that vector lives unchanged. If an id
// occurs twice, the first row in depth first order wins.
const DisplayedRow* row_of(const std::vector<DisplayedRow>& rows, const std::string& entity_id) {
  for (const DisplayedRow& row : rows)
    if (row.entity_id == entity_id) return &row;
  return nullptr;
}

std::vector<DisplayedRow> children_of(const std::vector<DisplayedRow>& rows, const std::string& entity_id) {
  std::vector<DisplayedRow> children;
  const DisplayedRow* parent = row_of(rows, entity_id);
  if (parent == nullptr) return children;
  // The colon keeps siblings with longer numbers apart: for parent "3" the prefix "3:" matches
  // "3:0" but not "31:0". The depth test below then drops grandchildren such as "3:0:1".
  const std::string prefix = parent->path + ":";
  for (const DisplayedRow& row : rows)
    if (row.depth == parent->depth + 1 && row.path.compare(0, prefix.size(), prefix) == 0) children.push_back(row);
  return children;
}

std::string cursor_entity_id(GtkBuilder* builder) {
  GtkTreeView* view = entity_view(builder);
  GtkTreePath* path = nullptr;
  // GTK hands over a newly allocated path here, or null without a cursor, so it has to be freed
  // after the id is read.
  gtk_tree_view_get_cursor(view, &path, nullptr);
  if (path == nullptr) return "";
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  std::string id = gtk_tree_model_get_iter(model, &iter, path) ? text_at(model, &iter, ENTITY_TREE_COL_ENTITY_ID) : "";
  gtk_tree_path_free(path);
  return id;
}

std::string buffer_text(GtkBuilder* builder, const char* buffer_id) {
  GtkTextBuffer* buffer = GTK_TEXT_BUFFER(gtk_builder_get_object(builder, buffer_id));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out text that a tag makes invisible.
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

namespace {

// Columns 0 and 1 of the model must hold strings. Only the model is read, so rows under collapsed
// parents are included.
void dump(GtkTreeModel* model, GtkTreeIter* parent, int depth, std::string* out) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_children(model, &iter, parent)) return;
  do {
    out->append(static_cast<size_t>(depth) * 2, ' ');
    out->append(text_at(model, &iter, 0)).append(" = ").append(text_at(model, &iter, 1)).append("\n");
    dump(model, &iter, depth + 1, out);
  } while (gtk_tree_model_iter_next(model, &iter));
}

std::string tree_rows(GtkBuilder* builder, const char* tree_id) {
  std::string out;
  dump(gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_builder_get_object(builder, tree_id))), nullptr, 0, &out);
  return out;
}

}  // namespace

std::string qos_rows(GtkBuilder* builder) { return tree_rows(builder, "qos_tree"); }
std::string detail_rows(GtkBuilder* builder) { return tree_rows(builder, "detail_info_tree"); }

bool widget_shown(GtkBuilder* builder, const char* id) {
  // An unknown id gives null, which fails the type check below and so counts as not shown.
  // Visibility here means the visible flags of the widget and its parents; a widget that is
  // scrolled out of sight still passes.
  GObject* widget = gtk_builder_get_object(builder, id);
  return GTK_IS_WIDGET(widget) && gtk_widget_is_visible(GTK_WIDGET(widget));
}

Point window_origin(GtkBuilder* builder) {
  Point p{0, 0};
  // The window must be realized, since it has no GdkWindow before that. Adding this origin to a
  // window point gives the screen point: origin (100, 50) and point (20, 30) make (120, 80).
  gdk_window_get_origin(gtk_widget_get_window(toplevel(builder)), &p.x, &p.y);
  return p;
}

Box window_box(GtkBuilder* builder) {
  GtkWidget* window = toplevel(builder);
  return {0, 0, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window)};
}

Box widget_box(GtkBuilder* builder, const char* id) {
  GtkWidget* widget = GTK_WIDGET(gtk_builder_get_object(builder, id));
  const Point p = in_window(builder, widget, 0, 0);
  return {p.x, p.y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

Box text_area_box(GtkBuilder* builder, const char* id) {
  GtkTextView* view = GTK_TEXT_VIEW(gtk_builder_get_object(builder, id));
  const Box box = widget_box(builder, id);
  const int left = gtk_text_view_get_left_margin(view), right = gtk_text_view_get_right_margin(view);
  const int top = gtk_text_view_get_top_margin(view), bottom = gtk_text_view_get_bottom_margin(view);
  // For example, a 300 by 200 box at (10, 20) with side margins of 8 and top and bottom margins of
  // 4 gives 284 by 192 at (18, 24).
  return {box.x + left, box.y + top, box.width - left - right, box.height - top - bottom};
}

Box entity_header_box(GtkBuilder* builder, int last_column) {
  GtkTreeView* view = entity_view(builder);
  int bin_x = 0, header_height = 0;
  // The bin window begins right under the headers, so its y origin in widget coordinates is the
  // header height. Its x origin turns negative when scrolled sideways: with bin_x -40 and a column
  // ending at 240, the strip is 200 wide.
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &bin_x, &header_height);
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, last_column);
  const int right = column != nullptr
                        ? gtk_tree_view_column_get_x_offset(column) + gtk_tree_view_column_get_width(column)
                        : gtk_widget_get_allocated_width(GTK_WIDGET(view));
  const Point p = in_window(builder, GTK_WIDGET(view), 0, 0);
  return {p.x, p.y, bin_x + right, header_height};
}

RowPlace row_place(GtkBuilder* builder, const std::string& entity_id) {
  // Starts zeroed, so for an unknown id found is false and the boxes are empty.
  RowPlace place{};
  GtkTreePath* path = path_of(builder, entity_id);
  if (path == nullptr) return place;
  place.found = true;
  GtkTreeView* view = entity_view(builder);
  GtkTreeViewColumn* first = gtk_tree_view_get_column(view, 0);
  GdkRectangle cell, background;
  gtk_tree_view_get_cell_area(view, path, first, &cell);
  // The background area spans the full row height and starts at the column's edge, whereas the
  // cell area starts after the indent and expander. The difference of their x values later gives
  // the expander's width.
  gtk_tree_view_get_background_area(view, path, first, &background);
  gtk_tree_path_free(path);
  // Bin window (the rows' area, scrolled) to widget coordinates.
  int cx = 0, cy = 0, bx = 0, by = 0, header = 0, unused = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &cx, &cy);
  gtk_tree_view_convert_bin_window_to_widget_coords(view, background.x, background.y, &bx, &by);
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &unused, &header);
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view));
  // The height test rules out rows under a collapsed parent, for which GTK reports a height of 0.
  // With a header of 25, a view height of 400 and rows of 24, a row at 376 just fits, one at 380
  // is below, and one at 10 is neither visible nor below, so it lies above.
  place.visible = cell.height > 0 && by >= header && by + background.height <= height;
  place.below = by + background.height > height;
  // The row box starts at the view's left edge and takes the view's width, whatever the sideways
  // scroll.
  const Point row = in_window(builder, GTK_WIDGET(view), 0, by);
  const Point first_cell = in_window(builder, GTK_WIDGET(view), cx, cy);
  const Point expander = in_window(builder, GTK_WIDGET(view), bx, by);
  place.row = {row.x, row.y, width, background.height};
  place.first_cell = {first_cell.x, first_cell.y, cell.width, cell.height};
  // The expander sits between the row's start and its first cell.
  place.expander = {expander.x, expander.y, cx - bx, background.height};
  return place;
}

Point entity_tree_center(GtkBuilder* builder) {
  GtkWidget* view = GTK_WIDGET(entity_view(builder));
  return in_window(builder, view, gtk_widget_get_allocated_width(view) / 2, gtk_widget_get_allocated_height(view) / 2);
}

std::vector<ShownProblem> shown_problems(GtkBuilder* builder) {
  std::vector<ShownProblem> all;
  GtkTreeModel* model = GTK_TREE_MODEL(gtk_builder_get_object(builder, "problems_store"));
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* cells[4] = {nullptr, nullptr, nullptr, nullptr};
    gtk_tree_model_get(model, &iter, 0, &cells[0], 1, &cells[1], 2, &cells[2], 3, &cells[3], -1);
    ShownProblem row;
    // The order ties store columns 0 to 3 to these fields. A null cell leaves its field empty, and
    // g_free accepts null.
    std::string* texts[4] = {&row.endpoints, &row.topic, &row.type, &row.rules};
    for (int i = 0; i < 4; ++i) {
      if (cells[i] != nullptr) *texts[i] = cells[i];
      g_free(cells[i]);
    }
    all.push_back(row);
  }
  return all;
}

std::string problems_tab(GtkBuilder* builder) {
  return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(builder, "problems_tab_label")));
}

Box problem_row_box(GtkBuilder* builder, int index) {
  GtkTreeView* view = GTK_TREE_VIEW(gtk_builder_get_object(builder, "problems_view"));
  // The -1 ends the index list, so this is a top-level path.
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
  GdkRectangle cell{};
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
  gtk_tree_path_free(path);
  int x = 0, y = 0;
  // The cell area comes in bin window coordinates, so header and scrolling must be accounted for
  // before in_window can be used.
  gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &x, &y);
  const Point p = in_window(builder, GTK_WIDGET(view), x, y);
  return {p.x, p.y, cell.width, cell.height};
}

Box entity_column_header_box(GtkBuilder* builder, int column) {
  GtkTreeViewColumn* view_column = gtk_tree_view_get_column(entity_view(builder), column);
  GtkWidget* button = view_column != nullptr ? gtk_tree_view_column_get_button(view_column) : nullptr;
  if (button == nullptr) return {};
  const Point p = in_window(builder, button, 0, 0);
  return {p.x, p.y, gtk_widget_get_allocated_width(button), gtk_widget_get_allocated_height(button)};
}

Box entity_cell_box(GtkBuilder* builder, const std::string& entity_id, int column) {
  GtkTreePath* path = path_of(builder, entity_id);
  if (path == nullptr) return {};
  GtkTreeView* view = entity_view(builder);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, column), &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &wx, &wy);
  const Point p = in_window(builder, GTK_WIDGET(view), wx, wy);
  return {p.x, p.y, cell.width, cell.height};
}

Box open_menu_item_box(GtkBuilder* builder, const std::string& label) {
  Box box{};
  GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(entity_view(builder)));
  for (GList* menu = menus; menu != nullptr; menu = menu->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(menu->data))) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu->data));
    for (GList* item = items; item != nullptr; item = item->next) {
      if (!GTK_IS_MENU_ITEM(item->data) || label != gtk_menu_item_get_label(GTK_MENU_ITEM(item->data))) continue;
      GtkWidget* widget = GTK_WIDGET(item->data);
      GtkWidget* top = gtk_widget_get_toplevel(widget);
      int tx = 0, ty = 0, sx = 0, sy = 0;
      gtk_widget_translate_coordinates(widget, top, 0, 0, &tx, &ty);
      gdk_window_get_origin(gtk_widget_get_window(top), &sx, &sy);
      const Point origin = window_origin(builder);
      box = {sx + tx - origin.x, sy + ty - origin.y, gtk_widget_get_allocated_width(widget),
             gtk_widget_get_allocated_height(widget)};
    }
    g_list_free(items);
  }
  return box;
}

std::string entity_cell_shown(GtkBuilder* builder, const std::string& entity_id, int column) {
  GtkTreePath* path = path_of(builder, entity_id);
  if (path == nullptr) return "<no row>";
  GtkTreeView* view = entity_view(builder);
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  std::string text;
  GtkTreeViewColumn* view_column = gtk_tree_view_get_column(view, column);
  GList* cells = view_column != nullptr ? gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view_column)) : nullptr;
  if (cells != nullptr && gtk_tree_model_get_iter(model, &iter, path)) {
    gtk_tree_view_column_cell_set_cell_data(view_column, model, &iter, FALSE, FALSE);
    gchar* value = nullptr;
    g_object_get(cells->data, "text", &value, nullptr);
    text = value != nullptr ? value : "";
    g_free(value);
  }
  g_list_free(cells);
  gtk_tree_path_free(path);
  return text;
}

}  // namespace e2e
