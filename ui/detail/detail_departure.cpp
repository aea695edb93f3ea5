// When the selected entity left: the first row of the Detail Info tree of
// an entity shown with "Show disposed entity".
#include <cstdio>
#include <cstring>

#include "monitor/registry.h"
#include "ui/detail/detail_info_private.h"

namespace {

// Keeps one row, labelled with this constant in column 0, at the top of a tree store in step with
// a departure time. departure_row finds the row by that label, then inserts it, rewrites it or,
// when the time is 0, removes it. departure_text supplies column 1, so repeated calls refresh the
// row rather than add another.
constexpr const char* kLabel = "departed";

// "5 s", "2 min 5 s", "3 h 4 min".
std::string elapsed_text(int64_t seconds) {
  char text[48];
  // Each branch drops what is below its last unit: 7384 s gives 2 h and 184 / 60 = 3 min. Hours
  // never roll over into days.
  if (seconds < 60)
    snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
  else if (seconds < 3600)
    snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
             static_cast<long long>(seconds % 60));
  else
    snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds % 3600 / 60));
  return text;
}

// The top-level row labelled kLabel; false when there is none.
bool find_row(GtkTreeModel* model, GtkTreeIter* iter) {
  for (gint index = 0; gtk_tree_model_iter_nth_child(model, iter, nullptr, index); ++index) {
    gchar* label = nullptr;
    // The label comes back as a copy, hence the g_free before either outcome.
    gtk_tree_model_get(model, iter, 0, &label, -1);
    const bool found = label != nullptr && strcmp(label, kLabel) == 0;
    g_free(label);
    if (found) return true;
  }
  return false;
}

}  // namespace

std::string departure_text(int64_t departed_ms, int64_t now_ms, time_t wall_now) {
  // A departure at or after now counts as 0 s ago. Otherwise 1000 and 126500 give 125 s, which is
  // taken off the wall clock to get the time shown.
  const int64_t ago = now_ms > departed_ms ? (now_ms - departed_ms) / 1000 : 0;
  const time_t left = wall_now - static_cast<time_t>(ago);
  struct tm local {};
  localtime_r(&left, &local);
  char clock[16];
  strftime(clock, sizeof clock, "%H:%M:%S", &local);
  return std::string(clock) + ", " + elapsed_text(ago) + " ago";
}

void departure_row(GtkTreeStore* store, int64_t departed_ms) {
  GtkTreeIter iter;
  const bool present = find_row(GTK_TREE_MODEL(store), &iter);
  if (departed_ms == 0) {
    if (present) gtk_tree_store_remove(store, &iter);
    return;
  }
  const std::string text = departure_text(departed_ms, registry_now_ms(), time(nullptr));
  if (present)
    gtk_tree_store_set(store, &iter, 1, text.c_str(), -1);
  else
    gtk_tree_store_insert_with_values(store, &iter, nullptr, 0, 0, kLabel, 1, text.c_str(), -1);
}
