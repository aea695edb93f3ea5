/*
 * Plays the user by running xdotool and ImageMagick's import as child processes, and reads the
 * saved pictures back as pixels. Each pointer action asks the GTK side, through the session, for
 * the window's origin, adds it to a point in window coordinates and hands xdotool the screen
 * position. Clicks on tree rows go further: they scroll the row into view, click it and wait for
 * the program's own state to show the effect. Failure travels as a false result, so steps chain
 * with && and stop at the first that fails. find_window comes first, since it sets the focus and
 * the window id that screenshots need.
 */
#include "person.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "e2e_domain.h"
#include "ui/zomlet_ui.h"

namespace e2e {

namespace {

constexpr auto kBound = std::chrono::milliseconds(10000);
// xdotool takes this as a regular expression: the anchors and the escaped dot keep out longer
// titles that merely contain this one.
const char* const kWindowTitle = "^OvrenDDS Monitor 2\\.0$";

}  // namespace

// A file that cannot be loaded leaves ok() false, while path() still names it.
Screenshot::Screenshot(const std::string& path) : path_(path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (pixbuf != nullptr) pixbuf_.reset(pixbuf, g_object_unref);
}

Screenshot::Screenshot(GdkPixbuf* pixbuf) {
  if (pixbuf != nullptr) pixbuf_.reset(pixbuf, g_object_unref);
}

int Screenshot::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }
int Screenshot::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }

// x and y must lie inside a loaded image; the loops that call this clip to width() and height(),
// which are 0 without one. Rows may be padded, hence the rowstride, and a pixel may have a fourth,
// alpha byte, which is ignored. Bytes 12 34 56 (hex) give 0x123456.
uint32_t Screenshot::pixel(int x, int y) const {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf_.get()) + y * gdk_pixbuf_get_rowstride(pixbuf_.get()) +
                    x * gdk_pixbuf_get_n_channels(pixbuf_.get());
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// Only the part of the box inside the image counts: a box at x = -4, 10 wide, contributes 6
// columns at most, and the share is taken of those. An empty part gives colour 0 and share 0.
uint32_t Screenshot::dominant(const Box& box, double* share) const {
  std::map<uint32_t, int> counts;
  int total = 0;
  for (int y = std::max(0, box.y); y < std::min(height(), box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(width(), box.x + box.width); ++x, ++total) ++counts[pixel(x, y)];
  uint32_t best = 0;
  int best_count = 0;
  // The map runs in ascending order and the comparison is strict, so the lowest colour value wins
  // a tie.
  for (const auto& [colour, count] : counts)
    if (count > best_count) {
      best = colour;
      best_count = count;
    }
  *share = total > 0 ? static_cast<double>(best_count) / total : 0;
  return best;
}

int Screenshot::colours(const Box& box) const {
  std::map<uint32_t, int> counts;
  for (int y = std::max(0, box.y); y < std::min(height(), box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(width(), box.x + box.width); ++x) ++counts[pixel(x, y)];
  return static_cast<int>(counts.size());
}

int Screenshot::dark_pixels(const Box& box) const {
  int dark = 0;
  for (int y = std::max(0, box.y); y < std::min(height(), box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(width(), box.x + box.width); ++x) {
      const uint32_t p = pixel(x, y);
      // The channel sum is compared with three times 128, without weights: 0x7f7f7f sums to 381
      // and is dark, 0x808080 sums to 384 and is not, and pure red (255) is dark.
      if ((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff) < 3 * 128) ++dark;
    }
  return dark;
}

// Images of different sizes never match; a box wholly outside two images of equal size does, as no
// pixel differs.
bool Screenshot::same(const Screenshot& other, const Box& box) const {
  if (!ok() || !other.ok() || width() != other.width() || height() != other.height()) return false;
  for (int y = std::max(0, box.y); y < std::min(height(), box.y + box.height); ++y)
    for (int x = std::max(0, box.x); x < std::min(width(), box.x + box.width); ++x)
      if (pixel(x, y) != other.pixel(x, y)) return false;
  return true;
}

Person::Person(ZomletSession* session, std::string directory) : session_(session), directory_(std::move(directory)) {}

GtkBuilder* Person::builder() const { return session_->ui()->builder; }

bool Person::xdotool(const std::string& arguments, std::string* output) {
  // The timeout ends a --sync command whose event never comes; its nonzero exit status then counts
  // as a failure.
  const bool ok = run_command("timeout 20 xdotool " + arguments, output) == 0;
  if (!ok) ADD_FAILURE() << "xdotool " << arguments << " failed";
  return ok;
}

bool Person::find_window() {
  std::string output;
  if (!xdotool(std::string("search --sync --onlyvisible --name '") + kWindowTitle + "'", &output)) return false;
  // The search prints one id per line; the first is taken.
  window_id_ = output.substr(0, output.find('\n'));
  return !window_id_.empty() && xdotool("windowfocus --sync " + window_id_);
}

bool Person::point_at(Point point) {
  Point origin{};
  if (!session_->on_gtk([&] { origin = window_origin(builder()); })) return false;
  const std::string x = std::to_string(origin.x + point.x), y = std::to_string(origin.y + point.y);
  // "mousemove --sync" waits for a motion event, and there is none when the
  // pointer is already there.
  std::string where;
  if (!xdotool("getmouselocation --shell", &where)) return false;
  // The newline after Y matters: without it, a target of Y=12 would also match a pointer at Y=120.
  if (where.find("X=" + x + "\nY=" + y + "\n") == 0) return true;
  return xdotool("mousemove --sync " + x + " " + y);
}

bool Person::click(Point point) { return point_at(point) && xdotool("click 1"); }

bool Person::right_click(Point point) { return point_at(point) && xdotool("click 3"); }

// The two points must differ, because this --sync move has no check for a pointer already in
// place.
bool Person::drag(Point from, Point to) {
  Point origin{};
  if (!point_at(from) || !session_->on_gtk([&] { origin = window_origin(builder()); })) return false;
  return xdotool("mousedown 1") &&
         xdotool("mousemove --sync " + std::to_string(origin.x + to.x) + " " + std::to_string(origin.y + to.y)) &&
         xdotool("mouseup 1");
}

bool Person::type(const std::string& text) {
  std::string quoted = "'";
  // A single quote closes the quoted string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return xdotool("type --delay 40 " + quoted + "'");
}

bool Person::key(const std::string& keys) { return xdotool("key " + keys); }

// X reports the wheel as buttons: 4 is up, 5 is down.
bool Person::scroll(Point point, bool down) { return point_at(point) && xdotool(down ? "click 5" : "click 4"); }

bool Person::reveal(const std::string& entity_id) {
  for (int step = 0; step < 60; ++step) {
    RowPlace place{};
    Point center{};
    // Both places are read in one visit to the GTK side, so they describe the same layout.
    if (!session_->on_gtk([&] {
          place = row_place(builder(), entity_id);
          center = entity_tree_center(builder());
        }))
      return false;
    if (!place.found) {
      ADD_FAILURE() << "no row " << entity_id << " in the view's model";
      return false;
    }
    if (place.visible) return true;
    if (!scroll(center, place.below)) return false;
    // Scrolling toward a row that is not entirely visible moves it.
    if (!session_->wait_gtk(
            [&] {
              // A row that vanishes ends the wait too, and the next step reports it as missing.
              const RowPlace now = row_place(builder(), entity_id);
              return !now.found || now.row.y != place.row.y;
            },
            kBound)) {
      ADD_FAILURE() << "the wheel did not move row " << entity_id;
      return false;
    }
  }
  ADD_FAILURE() << "row " << entity_id << " never scrolled into view";
  return false;
}

// A row can move between reading its place and the click landing there (a
// participant discovered late sorts in above it): as a person would, the
// click is made again at the row's new place.
bool Person::click_row(const std::string& entity_id, bool expander, const std::function<bool()>& done) {
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (!reveal(entity_id)) return false;
    RowPlace place{};
    if (!session_->on_gtk([&] { place = row_place(builder(), entity_id); })) return false;
    if (!click(expander ? place.expander.center() : place.first_cell.center())) return false;
    // The first two attempts wait 2.5 s each, the last the full 10 s.
    if (session_->wait_gtk(done, attempt < kAttempts ? kBound / 4 : kBound)) return true;
  }
  return false;
}

bool Person::expand(const std::string& entity_id) {
  return click_row(entity_id, true, [&] {
    const std::vector<DisplayedRow> rows = displayed_rows(builder());
    const DisplayedRow* row = row_of(rows, entity_id);
    return row != nullptr && row->expanded;
  });
}

bool Person::select(const std::string& entity_id) {
  return click_row(entity_id, false, [&] { return cursor_entity_id(builder()) == entity_id; });
}

bool Person::click_widget(const char* id) {
  Box box{};
  if (!session_->on_gtk([&] { box = widget_box(builder(), id); })) return false;
  return click(box.center());
}

bool Person::drawn() {
  // What the last change asked for is queued by now; a frame that begins
  // after it has been handled draws it, and the frame after that begins
  // only once that one has been painted.
  if (!session_->settle()) return false;
  // The tick callback owns a heap copy of this pointer, freed when the callback is removed. The
  // counter therefore outlives this function if the wait below times out first.
  auto ticks = std::make_shared<std::atomic<int>>(0);
  if (!session_->on_gtk([&] {
        GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder(), "window"));
        gtk_widget_add_tick_callback(
            window,
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
              // The first tick returns 1 and continues; the second returns 2 and removes the
              // callback.
              return ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data) < 2 ? G_SOURCE_CONTINUE
                                                                                     : G_SOURCE_REMOVE;
            },
            new std::shared_ptr<std::atomic<int>>(ticks),
            [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); });
      }))
    return false;
  if (!session_->wait_gtk([&] { return ticks->load() >= 2; }, kBound)) return false;
  // The X server has every drawing request before import asks for pixels.
  return session_->on_gtk([] { gdk_display_sync(gdk_display_get_default()); });
}

Screenshot Person::screenshot(const std::string& name) {
  const std::string path = directory_ + "/" + name + ".png";
  if (!drawn()) {
    ADD_FAILURE() << "the window never drew its frame for " << path;
    return Screenshot();
  }
  // The name ends up inside single quotes, so it must not contain one.
  if (run_command("timeout 20 import -window " + window_id_ + " '" + path + "'") != 0) {
    ADD_FAILURE() << "import could not take " << path;
    return Screenshot();
  }
  return Screenshot(path);
}

}  // namespace e2e
