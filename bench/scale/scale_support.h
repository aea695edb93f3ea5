// Shared by the scale benchmarks: zomlet's real UI stack in this process
// (program configuration, logger, controller, the real monitor, the window
// shown under a private Xvfb), zomlet-load in child processes, the one-second
// refresh driven as the controller drives it, and the process figures read
// from /proc.
#pragma once
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/dds_env.h"
#include "xvfb.h"

struct zomlet_ui;

namespace scale {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to);

// "name: value unit" and, with a target, "name_target: target unit".
void print_figure(const char* name, double value, const char* unit);
void print_target(const char* name, double value, double target, const char* unit);

// This process's CPU time (user + system, in nanoseconds) and resident
// memory.
double process_cpu_seconds();
double process_rss_mb();

// CPU seconds of each thread of this process (nanoseconds), by thread name
// (threads of one name summed; the GTK thread is "main").
std::vector<std::pair<std::string, double>> thread_cpu_seconds();
// The threads that used CPU between two snapshots, busiest first, as
// "<prefix><name>: <%> % of one core" lines.
void print_thread_cpu(const std::vector<std::pair<std::string, double>>& before,
                      const std::vector<std::pair<std::string, double>>& after, double seconds,
                      const char* prefix = "thread_cpu_");

// CPU seconds of the Cyclone threads that receive and deliver (names
// beginning with "recv", "dq." or "tev") in a thread_cpu_seconds snapshot.
double cyclone_receive_seconds(const std::vector<std::pair<std::string, double>>& threads);
// CPU seconds of one thread name (0 when absent).
double thread_seconds(const std::vector<std::pair<std::string, double>>& threads, const std::string& name);

// The main loop's longest gap: a 5 ms timeout that notes the longest time
// between two of its calls (the timer's own period included) since the last
// restart(). Runs while the main loop runs, from start() to the end.
class GapProbe {
 public:
  // The timer wakes the main loop 200 times a second, which costs the
  // process CPU of its own: windows that measure CPU stop it.
  ~GapProbe() { stop(); }
  void start();
  void stop();
  void restart();
  double longest_ms() const { return longest_ms_; }
  // The longest scope set aside since the last restart().
  double longest_aside_ms() const { return longest_aside_ms_; }

  // The benchmark's own work in the main loop (counting rows and records
  // while it waits for them) for the life of a scope: the running probe
  // does not count it in the gap it falls in, which is the window's.
  class Aside {
   public:
    Aside() : start_(Clock::now()) {}
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

   private:
    Clock::time_point start_;
  };

 private:
  static gboolean on_timer(gpointer self);
  static GapProbe* running_;  // the started probe (one at a time), null when none
  guint source_ = 0;
  Clock::time_point last_{};
  double longest_ms_ = 0;
  double longest_aside_ms_ = 0;
};

struct Series {
  std::vector<double> values;
  double median() const;
  double min() const;
  double max() const;
};

// The shipped program configuration (config/zomlet.yaml) on domain, with
// monitoring_yaml after its domain line, the capture's minimum separation 0
// when zero_separation, and logging to the file log_path. False when the
// shipped file is not laid out as expected.
bool program_config(int domain, const std::string& log_path, bool zero_separation, const std::string& monitoring_yaml,
                    std::string* text);

// Seconds from an environment variable (a positive number), else fallback.
double seconds_from_env(const char* name, double fallback);

// Endpoints per load participant: ZOMLET_SCALE_PER_PARTICIPANT (default
// 100, half writers; an even number).
int per_participant();
// The participants of a size in load processes: 25 a process, up to 8
// processes (zomlet-load allows 18 on one domain; the scale's own take a
// few indexes more).
void layout(int64_t endpoints, int* processes, int* per_process);

// Writer and reader rows of view (the entity tree) whose Topic begins with
// topic_prefix that pass its filter model (their participant's row too).
int64_t rows_shown(GtkTreeView* view, const std::string& topic_prefix);

// The plain Cyclone reader (scale_anchor) in a process of its own: it says
// when it has discovered every load endpoint.
class PlainReader {
 public:
  bool start(int domain, int64_t writers, int64_t readers, const char* topics);
  // Milliseconds from start to when the reader had every endpoint, waiting
  // up to a minute for its word; ends the reader. False when it had not.
  bool seen_ms(Clock::time_point start, double* ms);

 private:
  zomlet_test::ChildProcess process_;
};

// zomlet-load started as a child of this process.
class Load {
 public:
  // Starts it with the arguments after the domain and tag, and waits for
  // its READY line; false with the reason.
  bool start(int domain, const std::string& tag, const std::vector<std::string>& args, std::string* error);
  // Switches the load between steady and changing burst sizes.
  void switch_rates();
  // SIGTERM, and waits for it to have stopped every process.
  bool stop();
  int64_t endpoints() const { return endpoints_; }

 private:
  zomlet_test::ChildProcess process_;
  int64_t endpoints_ = 0;
};

// zomlet in this process.
class Zomlet {
 public:
  Zomlet() = default;
  ~Zomlet();
  Zomlet(const Zomlet&) = delete;
  Zomlet& operator=(const Zomlet&) = delete;

  // Starts the Xvfb and GTK, and writes the program and middleware
  // configurations (domain, discovery tag; a capture minimum separation of
  // 0 when zero_separation; the log to a file removed at the end). Call
  // before anything else. monitoring_yaml is added to the MONITORING
  // section (each line indented by two blanks, starting with a line break).
  bool prepare(int domain, const std::string& tag, bool zero_separation, std::string* error,
               const std::string& monitoring_yaml = "");
  // What zomlet's main does before its main loop: configuration, logger,
  // controller (which brings the monitor up); then shows the window.
  bool start(std::string* error);

  // Runs the main loop with the controller's one-second timeout of the
  // window's refresh (zomlet_ui_refresh: entity tree, rates, detail panel,
  // Problems page, in steps of their own); after each refresh's last step,
  // after_tick(the ms its steps took), until that returns false.
  void run_ticks(const std::function<bool(double)>& after_tick);
  // Runs the main loop for a while without refreshing.
  void run_for(std::chrono::milliseconds duration);

  // Writer and reader rows whose Topic begins with prefix that pass the
  // filter model (their participant's row too).
  int64_t rows_shown(const std::string& topic_prefix);
  // Runs ticks until rows_shown(topic_prefix) reaches endpoints, at most ten
  // minutes after start; the rows shown then, and when (*at).
  int64_t run_until_rows(const std::string& topic_prefix, int64_t endpoints, Clock::time_point start,
                         Clock::time_point* at);
  // Expands every participant as the window does: in slices from the main
  // loop (entity_tree_expand_all); expanding() holds until the last one.
  void expand_all();
  bool expanding() const;
  // expand_all, and runs the main loop until it is done.
  void expand_all_now();
  void collapse_all();
  // Writer and reader records in the registry, and those with a
  // description (under description_lock).
  void registry_counts(int64_t* records, int64_t* described) const;
  // Calls probe every `interval` while the main loop runs, until it
  // returns false.
  void add_probe(std::chrono::milliseconds interval, const std::function<bool()>& probe);
  // Puts the cursor on the first writer row of topic, as a click would
  // (the selection handler targets it); false when there is none.
  bool select_writer(const std::string& topic);
  void set_capture(bool on);
  // Capture renderings that reached the capture view so far.
  uint64_t renderings_shown() const { return renderings_; }

  zomlet_ui* ui() const { return ui_; }

 private:
  GtkTreeView* view() const;

  XvfbServer xvfb_;
  std::string program_config_;
  std::string middleware_config_;
  std::string log_file_;
  std::string state_dir_;  // XDG_STATE_HOME of its own: no saved window layout
  zomlet_ui* ui_ = nullptr;
  uint64_t renderings_ = 0;
  std::vector<std::unique_ptr<std::function<bool()>>> probes_;
};

}  // namespace scale
