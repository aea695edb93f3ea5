// The window's layout between runs (window_layout.h).
#include "ui/layout/window_layout.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdlib>

#include "app/logger.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/zomlet_ui.h"

namespace {

// Moves the layout between the live widgets and a key file, both addressed by builder ids or, for
// columns, by title. Restoring checks each value by itself, so one bad entry costs only that
// setting. Saving builds a new key file from the widgets and writes it in one go. A save can come
// from the window's "destroy" handler or from the finishing call, and the mark kept on the window
// under this key lets only the first one through.
constexpr const char* kSaved = "zomlet-layout-saved";  // window data: saved already

// The toggles kept, by id; a toggle missing from the window is skipped.
constexpr const char* kToggles[] = {"cb_builtin",       "cb_entity_id",  "cb_show_total", "cb_show_disposed",
                                    "cb_problems_only", "cb_ros_names", "cb_host"};
// Panes by id.
constexpr const char* kPanes[] = {"main_paned", "top_paned"};
// Sizes beyond this are not a screen's.
constexpr int kLargest = 100000;

// An id the builder does not know gives null, which the type check also turns down, so callers
// test a single nullptr for both cases.
GtkWidget* widget(GtkBuilder* builder, const char* id) {
  GObject* object = gtk_builder_get_object(builder, id);
  return GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
}

// An integer in [least, kLargest], or -1 when absent or out of range (a
// value out of range is said once).
int read_int(GKeyFile* file, const char* group, const char* key, int least, const std::string& path) {
  // An absent key is normal and stays silent; without this test the read below would fail and log
  // a warning for it.
  if (!g_key_file_has_key(file, group, key, nullptr)) return -1;
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(file, group, key, &error);
  // The error is tested apart from the range because a failed read returns 0, which would pass as
  // a valid pane position where least is 0.
  if (error != nullptr || value < least || value > kLargest) {
    ZLOG(DDS::LOG_LEVEL_WARN, "Layout Ignoring [%s] %s of %s: %s", group, key, path.c_str(),
         error != nullptr ? error->message : "out of range");
    if (error != nullptr) g_error_free(error);
    return -1;
  }
  return value;
}

void restore_toggles(GtkBuilder* builder, GKeyFile* file) {
  for (const char* id : kToggles) {
    GObject* toggle = gtk_builder_get_object(builder, id);
    GError* error = nullptr;
    const gboolean active = g_key_file_get_boolean(file, "options", id, &error);
    // Set when the key is absent or is not a boolean; the toggle then keeps its present state.
    if (error != nullptr) {
      g_error_free(error);
      continue;
    }
    // Changing a toggle emits "toggled", so handlers connected by then run as they would for a
    // click.
    if (GTK_IS_TOGGLE_BUTTON(toggle) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != active)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active);
  }
}

// Widths are keyed by column title, so a column whose title has changed since the save finds no
// entry and keeps its width.
void restore_columns(GtkBuilder* builder, GKeyFile* file, const std::string& path) {
  GtkWidget* view = widget(builder, "entity_tree");
  if (view == nullptr) return;
  GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(view));
  for (GList* item = columns; item != nullptr; item = item->next) {
    const gchar* title = gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(item->data));
    if (title == nullptr) continue;
    // Set as the user's: the entity tree grows no column the user has sized.
    const int width = read_int(file, "columns", title, 1, path);
    if (width > 0) gtk_tree_view_column_set_fixed_width(GTK_TREE_VIEW_COLUMN(item->data), width);
  }
  // Only the list is the caller's; the columns in it belong to the view.
  g_list_free(columns);
}

// Handlers connected to "destroy" run before GTK's own teardown of the window, so the panes and
// columns can still be read here.
void on_destroy(GtkWidget*, gpointer ui) { window_layout_save(static_cast<zomlet_ui*>(ui)); }

}  // namespace

std::string window_layout_path() {
  const char* state = getenv("XDG_STATE_HOME");
  std::string base;
  // Only an absolute path counts: "/var/s" gives /var/s/zomlet/layout.ini, while "var/s" or an
  // empty value falls back to the home directory.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = g_get_home_dir();
    base = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  return base + "/zomlet/layout.ini";
}

void window_layout_restore(zomlet_ui* ui) {
  const std::string path = window_layout_path();
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    ZLOG(DDS::LOG_LEVEL_WARN, "Layout Cannot read %s: %s (the window keeps its first layout)", path.c_str(),
         error->message);
    g_error_free(error);
    g_key_file_free(file);
    return;
  }
  GtkBuilder* builder = ui->builder;
  if (GtkWidget* window = widget(builder, "window")) {
    const int width = read_int(file, "window", "width", 1, path);
    const int height = read_int(file, "window", "height", 1, path);
    // Applied as a pair: one usable dimension without the other leaves the window's size alone.
    if (width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(window), width, height);
    if (g_key_file_get_boolean(file, "window", "maximized", nullptr)) gtk_window_maximize(GTK_WINDOW(window));
  }
  for (const char* id : kPanes) {
    GtkWidget* pane = widget(builder, id);
    // 0 is a valid position, so the least is 0 here and only -1 means nothing to apply.
    const int position = read_int(file, "panes", id, 0, path);
    if (pane != nullptr && GTK_IS_PANED(pane) && position >= 0) gtk_paned_set_position(GTK_PANED(pane), position);
  }
  restore_columns(builder, file, path);
  restore_toggles(builder, file);
  g_key_file_free(file);
}

bool window_layout_save(zomlet_ui* ui) {
  GtkBuilder* builder = ui != nullptr ? ui->builder : nullptr;
  GtkWidget* window = builder != nullptr ? widget(builder, "window") : nullptr;
  // True here means there is nothing to do, not that a file was written.
  if (window == nullptr || g_object_get_data(G_OBJECT(window), kSaved) != nullptr) return true;
  // Marked before anything is written, so a save that fails is not tried again by a later call.
  g_object_set_data(G_OBJECT(window), kSaved, GINT_TO_POINTER(1));

  GKeyFile* file = g_key_file_new();
  gint width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  const bool maximized = gtk_window_is_maximized(GTK_WINDOW(window));
  // A maximized window keeps the size it had before.
  if (!maximized) {
    g_key_file_set_integer(file, "window", "width", width);
    g_key_file_set_integer(file, "window", "height", height);
  }
  g_key_file_set_boolean(file, "window", "maximized", maximized);
  for (const char* id : kPanes) {
    GtkWidget* pane = widget(builder, id);
    if (pane != nullptr && GTK_IS_PANED(pane)) g_key_file_set_integer(file, "panes", id, gtk_paned_get_position(GTK_PANED(pane)));
  }
  // The widths the user gave: those that differ from the ones the tree grew.
  GtkWidget* view = widget(builder, "entity_tree");
  // The entity tree must still be alive, or its pointer null, since its state is read here.
  if (view != nullptr && ui->entity_tree != nullptr) {
    const ColumnWidths& grown = ui->entity_tree->state->widths;
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(view));
    int index = 0;
    for (GList* item = columns; item != nullptr; item = item->next, ++index) {
      auto* column = GTK_TREE_VIEW_COLUMN(item->data);
      const gchar* title = gtk_tree_view_column_get_title(column);
      const int fixed = gtk_tree_view_column_get_fixed_width(column);
      // With a grown width of 180, a column still at 180 gets no key and one dragged to 240 is
      // written as 240. Without a key, the next restore leaves the column to the tree.
      if (title != nullptr && fixed > 0 && fixed != grown.width(index))
        g_key_file_set_integer(file, "columns", title, fixed);
    }
    g_list_free(columns);
  }
  for (const char* id : kToggles) {
    GObject* toggle = gtk_builder_get_object(builder, id);
    if (GTK_IS_TOGGLE_BUTTON(toggle))
      g_key_file_set_boolean(file, "options", id, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  }

  const std::string path = window_layout_path();
  gchar* directory = g_path_get_dirname(path.c_str());
  GError* error = nullptr;
  // A directory that already exists counts as success; those made here are open to their owner
  // only.
  bool saved = g_mkdir_with_parents(directory, 0700) == 0;
  if (!saved) {
    ZLOG(DDS::LOG_LEVEL_WARN, "Layout Cannot make %s: %s (the layout is not kept)", directory, g_strerror(errno));
  } else if (!g_key_file_save_to_file(file, path.c_str(), &error)) {
    ZLOG(DDS::LOG_LEVEL_WARN, "Layout Cannot write %s: %s (the layout is not kept)", path.c_str(), error->message);
    g_error_free(error);
    saved = false;
  }
  g_free(directory);
  g_key_file_free(file);
  return saved;
}

void window_layout_watch(zomlet_ui* ui) {
  GtkWidget* window = ui->builder != nullptr ? widget(ui->builder, "window") : nullptr;
  if (window != nullptr) g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), ui);
}

void window_layout_finish(zomlet_ui* ui) {
  // Saving comes before disconnecting, while the widgets can still be read; if "destroy" has
  // already saved, the mark makes this return at once.
  window_layout_save(ui);
  GtkWidget* window = ui->builder != nullptr ? widget(ui->builder, "window") : nullptr;
  // Matches handler and data together, so it needs the same ui that was watched. Afterwards a late
  // "destroy" can no longer reach ui.
  if (window != nullptr) g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_destroy), ui);
}
