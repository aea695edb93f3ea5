// A person at the window: finds it by its title, moves the pointer and
// clicks with xdotool (so X delivers real events to the program), scrolls
// with the wheel, and takes screenshots with ImageMagick's import. Every
// place comes from the program itself (window_view.h); nothing is a fixed
// screen coordinate. Runs on the script thread of a ZomletSession.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>

#include "window_view.h"
#include "zomlet_session.h"

namespace e2e {

// A screenshot of the window (window coordinates are pixel coordinates).
class Screenshot {
 public:
  Screenshot() = default;
  explicit Screenshot(const std::string& path);
  // Holds pixbuf (takes the caller's reference; null gives !ok()).
  explicit Screenshot(GdkPixbuf* pixbuf);
  bool ok() const { return pixbuf_ != nullptr; }
  int width() const;
  int height() const;
  // The most frequent colour inside box (0xRRGGBB) and its share of the box.
  uint32_t dominant(const Box& box, double* share) const;
  // Number of different colours inside box.
  int colours(const Box& box) const;
  // Number of pixels inside box darker than mid grey (text, mostly).
  int dark_pixels(const Box& box) const;
  // True when box holds the same pixels here and in other.
  bool same(const Screenshot& other, const Box& box) const;
  const std::string& path() const { return path_; }

 private:
  uint32_t pixel(int x, int y) const;
  std::shared_ptr<GdkPixbuf> pixbuf_;
  std::string path_;
};

class Person {
 public:
  // Screenshots go to directory (file names: <name>.png).
  Person(ZomletSession* session, std::string directory);

  // Waits for the window to be mapped, under its title, and focuses it.
  bool find_window();
  // Moves the pointer to a point of the window and clicks button 1.
  bool click(Point point);
  // The same with button 3 (a right-click).
  bool right_click(Point point);
  // Presses button 1 at from, moves to to and lets go (a drag).
  bool drag(Point from, Point to);
  // Types text at the keyboard focus, as keys.
  bool type(const std::string& text);
  // Presses a key or a chord ("Escape", "ctrl+a").
  bool key(const std::string& keys);
  // Scrolls the wheel once (down or up) with the pointer at point.
  bool scroll(Point point, bool down);

  // Scrolls the entity tree until the row of entity_id is visible.
  bool reveal(const std::string& entity_id);
  // Clicks the row's expander and waits until its children are shown.
  bool expand(const std::string& entity_id);
  // Clicks the row and waits until the view's cursor is on it.
  bool select(const std::string& entity_id);
  // Clicks the middle of a widget of the definition, by id.
  bool click_widget(const char* id);

  // Once the window has drawn what the changes so far asked for.
  Screenshot screenshot(const std::string& name);
  // The window's X id, once find_window has found it.
  const std::string& window_id() const { return window_id_; }
  ZomletSession& session() { return *session_; }
  GtkBuilder* builder() const;

 private:
  // Clicks the row's expander or first cell until done holds.
  bool click_row(const std::string& entity_id, bool expander, const std::function<bool()>& done);
  bool xdotool(const std::string& arguments, std::string* output = nullptr);
  // Moves the pointer to a point of the window.
  bool point_at(Point point);
  // Waits until a frame begun after everything queued has been painted and
  // the X server has its drawing.
  bool drawn();
  ZomletSession* session_;
  std::string directory_;
  std::string window_id_;
};

}  // namespace e2e
