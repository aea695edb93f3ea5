// Copying from the tree views (tree_copy.h).
#include "ui/copy/tree_copy.h"

#include <gdk/gdkkeysyms.h>

namespace {

constexpr const char* kKeyColumn = "zomlet-copy-key-column";  // view data: key column + 1 (0: none)
constexpr const char* kText = "zomlet-copy-text";             // menu item data: the text it copies
constexpr const char* kItems = "zomlet-copy-items";           // view data: TreeMenuItems of the view's own
constexpr const char* kItemsData = "zomlet-copy-items-data";  // view data: their data

// Object data that was never set reads as null, that is 0, which becomes -1 for no key column. The
// stored value is one higher for that reason: column 0 is kept as 1 and stays distinct from unset.
int key_column_of(GtkTreeView* view) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kKeyColumn)) - 1; }

void to_clipboard(GtkWidget* widget, const std::string& text) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
}

// The text the column's (first) cell shows for the row: the model's value
// after the column's attributes and cell function have run.
std::string shown_text(GtkTreeViewColumn* column, GtkTreeModel* model, GtkTreeIter* iter) {
  // A renderer is shared by all rows of its column and holds whatever row it was last given, so
  // this row is loaded into it before its "text" is read. A column whose first cell is not a text
  // renderer gives an empty string.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  std::string text;
  if (cells != nullptr && GTK_IS_CELL_RENDERER_TEXT(cells->data)) {
    gtk_tree_view_column_cell_set_cell_data(column, model, iter, FALSE, FALSE);
    gchar* value = nullptr;
    g_object_get(cells->data, "text", &value, nullptr);
    if (value != nullptr) text = value;
    g_free(value);
  }
  // Frees the list only; the renderers in it belong to the column.
  g_list_free(cells);
  return text;
}

// Copies the text stored when the menu was built, so a row that changes or goes while the menu is
// open does not matter.
void on_item(GtkMenuItem* item, gpointer view) {
  const auto* text = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kText));
  if (text != nullptr) to_clipboard(GTK_WIDGET(view), text);
}

// The item owns a duplicate of text, freed with it by g_free. An empty text still gets its item,
// but greyed out.
void add_item(GtkWidget* menu, GtkTreeView* view, const char* label, const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_object_set_data_full(G_OBJECT(item), kText, g_strdup(text.c_str()), g_free);
  gtk_widget_set_sensitive(item, !text.empty());
  g_signal_connect(item, "activate", G_CALLBACK(on_item), view);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// The menu goes when it closes; the activation of its item has run by then.
gboolean destroy_later(gpointer menu) {
  // Runs from the idle loop; G_SOURCE_REMOVE makes it run once, as a second run would destroy a
  // menu already gone.
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}
void on_menu_done(GtkMenuShell* menu, gpointer) { g_idle_add(destroy_later, menu); }

// Opens the copy menu for the row under the pointer. FALSE leaves other buttons, double clicks and
// clicks beside the rows to the tree view; TRUE ends the handling of the event here.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  GtkTreePath* path = nullptr;
  GtkTreeViewColumn* column = nullptr;
  if (!gtk_tree_view_get_path_at_pos(view, static_cast<gint>(event->x), static_cast<gint>(event->y), &path, &column,
                                     nullptr, nullptr))
    return FALSE;
  GtkWidget* menu = gtk_menu_new();
  gtk_widget_set_name(menu, "copy_menu");
  // All texts are fetched now, so the path can be freed before the menu is shown.
  add_item(menu, view, "Copy value", tree_copy_value(view, path, column));
  add_item(menu, view, "Copy row", tree_copy_row(view, path));
  if (key_column_of(view) >= 0) add_item(menu, view, "Copy key", tree_copy_key(view, path));
  gtk_tree_path_free(path);
  if (auto items = reinterpret_cast<TreeMenuItems>(g_object_get_data(G_OBJECT(view), kItems))) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    items(GTK_MENU_SHELL(menu), g_object_get_data(G_OBJECT(view), kItemsData));
  }
  gtk_menu_attach_to_widget(GTK_MENU(menu), widget, nullptr);
  g_signal_connect(menu, "selection-done", G_CALLBACK(on_menu_done), nullptr);
  // Comes after the view's own items are added, so that those are shown as well.
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // The mask drops lock keys such as Caps Lock but keeps Shift, so Ctrl+Shift+C does not count as
  // Ctrl+C. Caps Lock can turn the key into a capital C, hence both key values below.
  const bool control = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (!control || (event->keyval != GDK_KEY_c && event->keyval != GDK_KEY_C)) return FALSE;
  return tree_copy_cursor_row(GTK_TREE_VIEW(widget)) ? TRUE : FALSE;
}

}  // namespace

// Pass a key_column of -1 for a view without keys. Call it once for each view, since every call
// connects both handlers again.
void tree_copy_attach(GtkTreeView* view, int key_column) {
  g_object_set_data(G_OBJECT(view), kKeyColumn, GINT_TO_POINTER(key_column + 1));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

// A view holds one such pair, and a second call replaces the first. data is stored without a
// destroy function, so the caller keeps it alive for as long as the menu can open.
void tree_copy_add_items(GtkTreeView* view, TreeMenuItems items, gpointer data) {
  g_object_set_data(G_OBJECT(view), kItems, reinterpret_cast<gpointer>(items));
  g_object_set_data(G_OBJECT(view), kItemsData, data);
}

std::string tree_copy_value(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  if (model == nullptr || column == nullptr || !gtk_tree_model_get_iter(model, &iter, path)) return "";
  return shown_text(column, model, &iter);
}

// Joins the visible columns with tabs. A column without any cell is skipped, but one whose cell is
// not text keeps an empty field: "a", an icon and "c" give "a", two tabs and "c".
std::string tree_copy_row(GtkTreeView* view, GtkTreePath* path) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  if (model == nullptr || !gtk_tree_model_get_iter(model, &iter, path)) return "";
  std::string row;
  // A flag is needed because row may still be empty after the first column: an empty text followed
  // by "b" must give a tab and "b".
  bool first = true;
  const int columns = static_cast<int>(gtk_tree_view_get_n_columns(view));
  for (int i = 0; i < columns; ++i) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, i);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    const bool has_cell = cells != nullptr;
    g_list_free(cells);
    if (!has_cell || !gtk_tree_view_column_get_visible(column)) continue;
    if (!first) row += '\t';
    row += shown_text(column, model, &iter);
    first = false;
  }
  return row;
}

// Reads the key from the model, not from a column on screen, so the key need not be shown. The
// model column must hold strings, as gtk_tree_model_get writes a newly allocated one into key,
// freed below.
std::string tree_copy_key(GtkTreeView* view, GtkTreePath* path) {
  const int key_column = key_column_of(view);
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  if (key_column < 0 || model == nullptr || !gtk_tree_model_get_iter(model, &iter, path)) return "";
  gchar* key = nullptr;
  gtk_tree_model_get(model, &iter, key_column, &key, -1);
  std::string text = key != nullptr ? key : "";
  g_free(key);
  return text;
}

bool tree_copy_cursor_row(GtkTreeView* view) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(view, &path, nullptr);
  // Without a cursor row the clipboard is left alone, and false lets on_key_press pass the key on.
  if (path == nullptr) return false;
  to_clipboard(GTK_WIDGET(view), tree_copy_row(view, path));
  gtk_tree_path_free(path);
  return true;
}
