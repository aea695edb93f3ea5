// The entity tree's cell functions (row_look.h).
#include "ui/entity_tree/row_look.h"

#include "monitor/ros_names.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/entity_tree/status_cell.h"

namespace {

// One per view column, owned by that column's cell function and freed with it.
struct CellLook {
  EntityInfo* info;
  int column;  // of the model
};

// The store row under a row of the view's model (the sort model).
bool store_iter_of(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* store_iter) {
  // With no sort model on top, the iter counts as a store iter only if the model is the store
  // itself; otherwise the caller gets false and draws the row as present.
  if (!GTK_IS_TREE_MODEL_SORT(model)) {
    *store_iter = *iter;
    return GTK_IS_TREE_STORE(model);
  }
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(model));
  if (!GTK_IS_TREE_MODEL_FILTER(filter)) return false;
  GtkTreeIter filter_iter;
  gtk_tree_model_sort_convert_iter_to_child_iter(GTK_TREE_MODEL_SORT(model), &filter_iter, iter);
  gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter), store_iter, &filter_iter);
  return true;
}

// Runs for the rows being drawn only (fixed-height mode measures no cell),
// after the column's attributes have set the cell's text.
void render_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                 gpointer data) {
  const auto* look = static_cast<const CellLook*>(data);
  GtkTreeIter store_iter;
  const bool gone = store_iter_of(model, iter, &store_iter) && row_look_gone(look->info, &store_iter);
  // Set both ways, since the renderer is shared and would carry the grey of one row over to the
  // next.
  g_object_set(cell, "sensitive", gone ? FALSE : TRUE, nullptr);
  const bool names = (look->column == ENTITY_TREE_COL_TYPE || look->column == ENTITY_TREE_COL_TOPIC) &&
                     look->info->state->look.ros_names;
  // Status text is always made here, Type and Topic only while ROS names are on; other cells keep
  // the text their attributes set.
  if (look->column == ENTITY_TREE_COL_STATUS || names) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, iter, look->column, &text, -1);
    const std::string shown = look->column == ENTITY_TREE_COL_STATUS ? status_cell_display(text)
                                                                    : row_look_shown(look->info, look->column, text);
    g_object_set(cell, "text", shown.c_str(), nullptr);
    g_free(text);
  }
}

}  // namespace

void row_look_attach(EntityInfo* info, GtkTreeView* view) {
  info->state->look.view = view;
  const int columns = static_cast<int>(gtk_tree_view_get_n_columns(view));
  // The view index doubles as the model column number in CellLook, so Status, Type and Topic must
  // stand in the view at their model positions.
  for (int column = 0; column < columns; ++column) {
    GtkTreeViewColumn* view_column = gtk_tree_view_get_column(view, column);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view_column));
    if (cells != nullptr) {
      // render_cell alone supplies the status text, so the raw cell is not mapped to the renderer
      // first.
      if (column == ENTITY_TREE_COL_STATUS)
        gtk_tree_view_column_clear_attributes(view_column, GTK_CELL_RENDERER(cells->data));
      auto* look = new CellLook{info, column};
      // GTK calls the deleter when the function is replaced or the column goes, so a later cell
      // function on the same cell, such as the Host column's, frees this CellLook.
      gtk_tree_view_column_set_cell_data_func(view_column, GTK_CELL_RENDERER(cells->data), render_cell, look,
                                              [](gpointer data) { delete static_cast<CellLook*>(data); });
    }
    g_list_free(cells);
  }
}

// Rebuilds the set of left rows from the scratch entries of the refresh, so a row that is alive
// again drops out by not being added.
void row_look_collect(EntityInfo* info) {
  EntityTreeState* state = info->state;
  std::unordered_set<const void*> gone;
  for (const ParticipantEntry& participant : state->scratch.participants) {
    const ParticipantRow* parent = state->rows.find_participant(participant.key);
    // Children are found through their parent's position, so without a parent row they are skipped
    // too.
    if (parent == nullptr) continue;
    if (!participant.alive) gone.insert(parent->iter.user_data);
    // All children share one array and each participant owns a run of it: first_child 5 with
    // child_count 3 means entries 5, 6 and 7.
    for (size_t i = participant.first_child; i < participant.first_child + participant.child_count; ++i) {
      const ChildEntry& child = state->scratch.children[i];
      if (child.alive) continue;
      // A row this refresh made is not in the entry yet.
      const ChildRow* row = child.row != nullptr ? child.row : state->rows.find_child(parent->position, child.key);
      if (row != nullptr) gone.insert(row->iter.user_data);
    }
  }
  // Redraws only when some row left or came back since the last call.
  if (gone == state->look.gone) return;
  state->look.gone.swap(gone);
  if (state->look.view != nullptr) gtk_widget_queue_draw(GTK_WIDGET(state->look.view));
}

bool row_look_gone(const EntityInfo* info, const GtkTreeIter* store_iter) {
  return info->state->look.gone.count(store_iter->user_data) != 0;
}

void entity_tree_set_ros_names(EntityInfo* info, bool on) {
  RowLook& look = info->state->look;
  if (look.ros_names == on) return;
  // The flag changes before the filter is invalidated and the tree updated, so whatever they read
  // through row_look_shown follows the new setting. The update is needed only with a filter text
  // set; otherwise a redraw shows the new names.
  look.ros_names = on;
  entity_filter_invalidate(info);
  if (!info->state->filter.needle.empty()) entity_tree_update(info);
  if (look.view != nullptr) gtk_widget_queue_draw(GTK_WIDGET(look.view));
}

bool entity_tree_ros_names(const EntityInfo* info) { return info->state->look.ros_names; }

// The text as the user sees it: a null cell becomes "", and columns other than Topic and Type come
// back unchanged.
std::string row_look_shown(const EntityInfo* info, int column, const char* text) {
  const std::string cell = text != nullptr ? text : "";
  if (!info->state->look.ros_names) return cell;
  if (column == ENTITY_TREE_COL_TOPIC) return ros_topic_name(cell);
  if (column == ENTITY_TREE_COL_TYPE) return ros_type_name(cell);
  return cell;
}
