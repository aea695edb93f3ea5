// Helpers of the QoS view and detail panel tests: two-column tree stores
// read back as text, text buffers, and the main loop run until something
// holds.
#pragma once
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Every row of a label/value model, depth first, one line each: two blanks
// per level, the label, then " = value" unless the value is null.
std::string tree_dump(GtkTreeModel* model);
// The value at a path of labels ("<no row>" when absent, "<null>" for none).
std::string tree_value(GtkTreeModel* model, const std::vector<std::string>& labels);
// The row at a path of labels; false when absent.
bool tree_find(GtkTreeModel* model, const std::vector<std::string>& labels, GtkTreeIter* iter);
// Whether the row at a path of labels is expanded in the view.
bool tree_expanded(GtkTreeView* view, const std::vector<std::string>& labels);
void tree_collapse(GtkTreeView* view, const std::vector<std::string>& labels);

std::string buffer_text(GtkTextBuffer* buffer);

// Runs main-loop iterations until condition holds or bound passes.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::milliseconds(20000));
// Runs the iterations that are ready now.
void pump_pending();
