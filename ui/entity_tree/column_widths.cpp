#include "ui/entity_tree/column_widths.h"

#include <cstring>

namespace {

// Columns whose texts differ in every row but are made of digits (EntityId:
// hexadecimal groups; the four counters): only a text longer than any
// before needs measuring, with a tenth more room for its widest digits.
bool by_length(int column) { return column == 1 || (column >= 4 && column <= 7); }

// Texts remembered per column before only length decides.
constexpr size_t kSeenBound = 4096;

}  // namespace

ColumnWidths::~ColumnWidths() {
  if (layout_ != nullptr) g_object_unref(layout_);
  for (Column& c : columns_) g_hash_table_destroy(c.seen);
}

void ColumnWidths::attach(GtkTreeView* view) {
  view_ = view;
  layout_ = gtk_widget_create_pango_layout(GTK_WIDGET(view), nullptr);
  gint expander = 0, separator = 0;
  gtk_widget_style_get(GTK_WIDGET(view), "expander-size", &expander, "horizontal-separator", &separator, nullptr);
  indent_ = expander + separator + gtk_tree_view_get_level_indentation(view);
  // The text renderers' default padding (2 px each side), GTK's separator
  // and a little room so that a text never touches the next column.
  padding_ = 2 * 2 + separator + 8;
  GList* list = gtk_tree_view_get_columns(view);
  for (GList* item = list; item != nullptr; item = item->next) {
    Column c;
    c.column = GTK_TREE_VIEW_COLUMN(item->data);
    c.seen = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    const gchar* title = gtk_tree_view_column_get_title(c.column);
    // The header also holds the sort indicator.
    c.width = measure(title != nullptr ? title : "") + padding_ + 16;
    gtk_tree_view_column_set_sizing(c.column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(c.column, c.width);
    gtk_tree_view_column_set_resizable(c.column, TRUE);
    columns_.push_back(c);
  }
  g_list_free(list);
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
}

int ColumnWidths::measure(const char* text) {
  if (layout_ == nullptr) return 0;
  pango_layout_set_text(layout_, text, -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout_, &w, &h);
  return w;
}

void ColumnWidths::note(int column, const char* text, int depth) {
  if (text == nullptr || column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
  Column& c = columns_[static_cast<size_t>(column)];
  const size_t length = std::strlen(text);
  const bool length_only = by_length(column);
  if (length_only || g_hash_table_size(c.seen) >= kSeenBound) {
    if (length <= c.longest) return;
  } else if (g_hash_table_contains(c.seen, text)) {
    return;
  } else {
    g_hash_table_add(c.seen, g_strdup(text));
  }
  if (length > c.longest) c.longest = length;
  // The first column also holds the expanders of the row and its parents.
  int text_width = measure(text);
  if (length_only) text_width += text_width / 10;
  const int needed = text_width + padding_ + (column == 0 ? (depth + 1) * indent_ : 0);
  if (needed <= c.width) return;
  // A column the user has resized keeps the width the user gave it.
  if (gtk_tree_view_column_get_fixed_width(c.column) != c.width) return;
  c.width = needed;
  gtk_tree_view_column_set_fixed_width(c.column, needed);
}

int ColumnWidths::width(int column) const {
  return column >= 0 && static_cast<size_t>(column) < columns_.size() ? columns_[static_cast<size_t>(column)].width
                                                                       : 0;
}
