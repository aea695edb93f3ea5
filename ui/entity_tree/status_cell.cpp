/*
 * Shows a status text of several lines as one line while leaving the model alone.
 * status_cell_attach puts render_status in charge of the column's first renderer, and
 * render_status sends text holding a newline through status_cell_display.
 */
#include "ui/entity_tree/status_cell.h"

#include <cstring>

namespace {

// Between two lines of a status text on one line.
constexpr const char* kLineJoint = " \u00b7 ";

// Runs for the rows being drawn only (fixed-height mode measures no cell).
void render_status(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                   gpointer column) {
  gchar* text = nullptr;
  gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &text, -1);
  if (text != nullptr && strchr(text, '\n') != nullptr)
    g_object_set(cell, "text", status_cell_display(text).c_str(), nullptr);
  else
    g_object_set(cell, "text", text, nullptr);
  g_free(text);
}

}  // namespace

std::string status_cell_display(const char* text) {
  std::string shown;
  if (text == nullptr) return shown;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '\n') {
      shown.push_back(*p);
    } else if (p[1] != '\0' && p != text) {
      shown += kLineJoint;
    }
  }
  return shown;
}

void status_cell_attach(GtkTreeView* view, int column) {
  GtkTreeViewColumn* view_column = gtk_tree_view_get_column(view, column);
  if (view_column == nullptr) return;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view_column));
  if (cells != nullptr) {
    auto* cell = GTK_CELL_RENDERER(cells->data);
    // Otherwise an attribute mapping would also write the raw model text to the cell.
    gtk_tree_view_column_clear_attributes(view_column, cell);
    gtk_tree_view_column_set_cell_data_func(view_column, cell, render_status, GINT_TO_POINTER(column), nullptr);
  }
  // Frees the list only; the renderers belong to the column.
  g_list_free(cells);
}
