/*
 * Destroys a session under a watchdog thread, and gives the fault tests their readings: rows by
 * topic, cells with invalid UTF-8 and resident memory. The row helpers work on rows already copied
 * out of the window, so they touch no widget.
 */
#include "window_fault.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace e2e {

namespace {

size_t status_kb(const char* name) {
  // For "VmRSS:   1234 kB" the number is parsed after the name, skipping blanks and stopping at
  // the unit, giving 1234; a missing field gives 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::strtoull(line.c_str() + strlen(name), nullptr, 10);
  return 0;
}

}  // namespace

double shut_down_within(std::unique_ptr<ZomletSession>* session, std::chrono::seconds bound) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a shutdown that finishes before this wait begins, when the notification
    // finds nobody waiting, as well as spurious wakeups.
    if (!done_changed.wait_for(lock, bound, [&] { return done; })) {
      fprintf(stderr, "the shutdown sequence did not return within %lld s\n", static_cast<long long>(bound.count()));
      fflush(stderr);
      std::abort();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // Destroying the session here is the timed work; the caller's pointer is null afterwards.
  session->reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_changed.notify_one();
  // The watchdog uses this function's locals by reference, so it must end before they do.
  watchdog.join();
  return seconds;
}

bool find_on_topic(const std::vector<DisplayedRow>& rows, const std::string& topic, std::string* parent_id,
                   std::string* child_id) {
  for (const DisplayedRow& row : rows) {
    if (row.depth != 0) continue;
    for (const DisplayedRow& child : children_of(rows, row.entity_id))
      if (child.topic == topic) {
        *parent_id = row.entity_id;
        *child_id = child.entity_id;
        return true;
      }
  }
  return false;
}

bool valid_utf8(const std::string& text) {
  // The explicit length makes an embedded NUL count as invalid instead of ending the check early.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

std::vector<std::string> invalid_cells(const std::vector<DisplayedRow>& rows) {
  std::vector<std::string> found;
  for (const DisplayedRow& row : rows)
    for (const std::string* cell : {&row.entity, &row.entity_id, &row.type, &row.topic, &row.status})
      if (!valid_utf8(*cell)) found.push_back(row.path + ": " + *cell);
  return found;
}

size_t rss_kb() { return status_kb("VmRSS:"); }

}  // namespace e2e
