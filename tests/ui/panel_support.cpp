/*
 * Turns tree models and text buffers into plain strings and runs the main loop for tests that wait
 * on it. Rows are addressed by a path of labels from the top level down, and the value, expansion
 * and collapse helpers resolve that path through tree_find. Column 0 is read as the label and
 * column 1 as the value, both as strings.
 */
#include "panel_support.h"

#include <thread>

namespace {

// Writes a row before its children, so the text has the order of a fully expanded tree. A row at
// depth 1 labelled "a" with value "b" gives "  a = b".
void dump_level(GtkTreeModel* model, GtkTreeIter* parent, int depth, std::string* out) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_children(model, &iter, parent)) return;
  do {
    gchar* label = nullptr;
    gchar* value = nullptr;
    gtk_tree_model_get(model, &iter, 0, &label, 1, &value, -1);
    out->append(static_cast<size_t>(depth) * 2, ' ');
    out->append(label != nullptr ? label : "<null>");
    if (value != nullptr) out->append(" = ").append(value);
    out->append("\n");
    g_free(label);
    g_free(value);
    dump_level(model, &iter, depth + 1, out);
  } while (gtk_tree_model_iter_next(model, &iter));
}

}  // namespace

std::string tree_dump(GtkTreeModel* model) {
  std::string out;
  dump_level(model, nullptr, 0, &out);
  return out;
}

// Each label is looked for among the children of the row matched before it, and the first match
// wins without backtracking: with two siblings of the same label, only the first one's children
// are searched. An empty path gives false.
bool tree_find(GtkTreeModel* model, const std::vector<std::string>& labels, GtkTreeIter* iter) {
  GtkTreeIter parent;
  bool has_parent = false;
  for (const std::string& wanted : labels) {
    bool found = false;
    bool ok = gtk_tree_model_iter_children(model, iter, has_parent ? &parent : nullptr);
    while (ok && !found) {
      gchar* label = nullptr;
      gtk_tree_model_get(model, iter, 0, &label, -1);
      found = label != nullptr && wanted == label;
      g_free(label);
      if (!found) ok = gtk_tree_model_iter_next(model, iter);
    }
    if (!found) return false;
    parent = *iter;
    has_parent = true;
  }
  return has_parent;
}

std::string tree_value(GtkTreeModel* model, const std::vector<std::string>& labels) {
  GtkTreeIter iter;
  if (!tree_find(model, labels, &iter)) return "<no row>";
  gchar* value = nullptr;
  gtk_tree_model_get(model, &iter, 1, &value, -1);
  std::string result = value != nullptr ? value : "<null>";
  g_free(value);
  return result;
}

bool tree_expanded(GtkTreeView* view, const std::vector<std::string>& labels) {
  GtkTreeIter iter;
  if (!tree_find(gtk_tree_view_get_model(view), labels, &iter)) return false;
  // Iterator and path both come from the view's own model, as the view's row calls expect.
  GtkTreePath* path = gtk_tree_model_get_path(gtk_tree_view_get_model(view), &iter);
  const bool expanded = gtk_tree_view_row_expanded(view, path);
  gtk_tree_path_free(path);
  return expanded;
}

void tree_collapse(GtkTreeView* view, const std::vector<std::string>& labels) {
  GtkTreeIter iter;
  if (!tree_find(gtk_tree_view_get_model(view), labels, &iter)) return;
  GtkTreePath* path = gtk_tree_model_get_path(gtk_tree_view_get_model(view), &iter);
  gtk_tree_view_collapse_row(view, path);
  gtk_tree_path_free(path);
}

std::string buffer_text(GtkTextBuffer* buffer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// bound.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Iterations do not block, so the deadline is still checked when no event arrives; the short
    // sleep keeps an idle wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}
