// Grow-only column widths for the entity tree in fixed-height mode.
//
// GTK sizes a tree view's columns by measuring every cell of every changed
// row: with 10,000 rows expanded and their counters changing each second
// that is more than a second of text layout per second. In fixed-height
// mode, with fixed-width columns, GTK measures nothing; these widths then
// grow as GTK's own grow-only columns would. A text is measured when its
// column has not met it before (Type, Topic, labels and status texts repeat
// across rows), and an EntityId or a counter when it has more digits than
// any before it.
#pragma once
#include <gtk/gtk.h>

#include <vector>

class ColumnWidths {
 public:
  ColumnWidths() = default;
  ~ColumnWidths();
  ColumnWidths(const ColumnWidths&) = delete;
  ColumnWidths& operator=(const ColumnWidths&) = delete;

  // Puts view in fixed-height mode with every column fixed and resizable,
  // each as wide as its title. The view's columns show the model's columns
  // in the model's order.
  void attach(GtkTreeView* view);
  // A text written into model column `column` of a row at `depth` (0: top
  // level); null texts take no room.
  void note(int column, const char* text, int depth);
  // The width a column has grown to (0 when there is no such column).
  int width(int column) const;

 private:
  struct Column {
    GtkTreeViewColumn* column = nullptr;
    int width = 0;
    size_t longest = 0;        // characters of the longest text measured
    GHashTable* seen = nullptr;  // texts measured (owned copies), bounded
  };
  int measure(const char* text);

  GtkTreeView* view_ = nullptr;
  PangoLayout* layout_ = nullptr;
  int padding_ = 0;  // cell padding and column spacing
  int indent_ = 0;   // one tree level in the first column
  std::vector<Column> columns_;
};
