// Helpers of the window fault tests: the program's shutdown sequence under a
// time bound, rows found by topic, and the texts a window shows checked for
// what GTK accepts.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "window_view.h"
#include "zomlet_session.h"

namespace e2e {

// Runs the session's shutdown sequence (the entry point's) on this thread,
// the GTK thread, and returns how long it took in seconds. A sequence that
// has not returned within bound ends the test process with a message: a
// hang there would otherwise hold the test until ctest gives up.
double shut_down_within(std::unique_ptr<ZomletSession>* session, std::chrono::seconds bound);

// The first writer or reader row on topic under a participant row: the
// participant's and the row's EntityIds.
bool find_on_topic(const std::vector<DisplayedRow>& rows, const std::string& topic, std::string* parent_id,
                   std::string* child_id);

// The cells of every row (Entity, EntityId, Type, Topic, Status) that are
// not valid UTF-8, one line each; empty when every cell is.
std::vector<std::string> invalid_cells(const std::vector<DisplayedRow>& rows);
bool valid_utf8(const std::string& text);

// Kilobytes of this process's resident set (VmRSS).
size_t rss_kb();

}  // namespace e2e
