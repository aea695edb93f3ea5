/*
 * Measures what a monitor program costs as the number of endpoints grows, and drives the processes
 * that take part. The first half turns kernel counters and main-loop timer gaps into printed
 * figures; the rest starts the helper processes and runs the program's own window inside this
 * process. A Zomlet goes through prepare, which sets up environment, display and configuration
 * files, then start, which creates the window. After that run_ticks refreshes it once a second and
 * hands each finished refresh to a callback, from which run_until_rows counts rows. GapProbe and
 * its Aside scopes share one static pointer, so that the bench's own work stays out of the
 * measured gaps.
 */
#include "scale_support.h"

#include <signal.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/config.h"
#include "app/logger.h"
#include "middleware/dcps.h"
#include "monitor/monitor.h"
#include "ui/detail/detail_info.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/zomlet_ui.h"

namespace scale {

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Flushed at once: stdout into a pipe or file is fully buffered, and a figure would otherwise be
// lost if a later step aborted.
void print_figure(const char* name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

// Prints the target as a figure of its own and compares nothing: "load" gives the lines "load:
// ..." and "load_target: ...".
void print_target(const char* name, double value, double target, const char* unit) {
  std::printf("%s: %.3f %s\n%s_target: %.3f %s\n", name, value, unit, name, target, unit);
  std::fflush(stdout);
}

namespace {

// utime + stime of a /proc stat file, in clock ticks.
unsigned long long stat_ticks(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command may hold blanks and parentheses: fields count from the last ')'.
  const size_t end = text.rfind(')');
  // The offset 2 skips ") ", so "7 (a b) S 1" goes on from "S". An unreadable file gives empty
  // text and therefore 0.
  if (end == std::string::npos || end + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return utime + stime;
}

// With 100 ticks a second, 250 ticks are 2.5 s.
double ticks_to_seconds(unsigned long long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A thread's runtime from its schedstat (nanoseconds, the figure the
// process clock sums), or its stat ticks where the kernel has none.
double thread_runtime_seconds(const std::string& task_dir) {
  std::ifstream in(task_dir + "/schedstat");
  unsigned long long ns = 0;
  // A missing file and an empty one both fail this extraction, so either leads to the stat ticks.
  if (in >> ns) return static_cast<double>(ns) * 1e-9;
  return ticks_to_seconds(stat_ticks(task_dir + "/stat"));
}

}  // namespace

// The kernel's own runtime (nanoseconds), not the clock-tick samples of
// /proc stat: a window of 20 s at 1,000 endpoints is only a few ticks.
double process_cpu_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return ticks_to_seconds(stat_ticks("/proc/self/stat"));
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Threads of the same name are added up, and the result is sorted by name because it comes out of
// a map. The times are totals since each thread began; a window needs two calls and their
// difference.
std::vector<std::pair<std::string, double>> thread_cpu_seconds() {
  std::map<std::string, double> by_name;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    // The first thread's id equals the process id, and its comm would otherwise show the program's
    // name.
    if (std::strtol(entry->d_name, nullptr, 10) == getpid()) name = "main";  // the GTK thread
    by_name[name] += thread_runtime_seconds(base);
  }
  closedir(dir);
  return {by_name.begin(), by_name.end()};
}

// Takes two results of thread_cpu_seconds and prints the difference, busiest name first. A name
// absent from the first counts from 0. A sum that shrank because a thread ended is left out. 3 s
// used in a window of 20 s prints as 15 %; the window must not be 0.
void print_thread_cpu(const std::vector<std::pair<std::string, double>>& before,
                      const std::vector<std::pair<std::string, double>>& after, double seconds,
                      const char* prefix) {
  std::map<std::string, double> start(before.begin(), before.end());
  std::vector<std::pair<double, std::string>> used;
  for (const auto& [name, cpu] : after) {
    const double delta = cpu - start[name];
    if (delta > 0) used.emplace_back(delta, name);
  }
  // Sorting through reverse iterators puts the largest value first.
  std::sort(used.rbegin(), used.rend());
  for (const auto& [cpu, name] : used) {
    std::string clean = name;
    // Keeps the name usable as part of a figure's name: "dq.user" becomes "dq_user". The cast
    // matters because isalnum is undefined for negative values.
    for (char& c : clean)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::printf("%s%s: %.2f %% of one core\n", prefix, clean.c_str(), cpu / seconds * 100);
  }
  std::fflush(stdout);
}

// rfind with position 0 can match at the start alone, so these are prefix tests. The sum covers
// the totals passed in, not a window.
double cyclone_receive_seconds(const std::vector<std::pair<std::string, double>>& threads) {
  double sum = 0;
  for (const auto& [name, cpu] : threads)
    if (name.rfind("recv", 0) == 0 || name.rfind("dq.", 0) == 0 || name.rfind("tev", 0) == 0) sum += cpu;
  return sum;
}

// A thread that is not in the list gives 0, the same as one that has used no time.
double thread_seconds(const std::vector<std::pair<std::string, double>>& threads, const std::string& name) {
  for (const auto& [thread, cpu] : threads)
    if (thread == name) return cpu;
  return 0;
}

// The probe that Aside scopes correct: the one started last, or null after it has stopped.
GapProbe* GapProbe::running_ = nullptr;

// A second start clears the figures but keeps the existing timer. The timer holds a bare pointer
// to the probe, so it has to be stopped before the probe goes away. With a period of 5 ms, even an
// idle loop shows gaps of about that length.
void GapProbe::start() {
  restart();
  if (source_ == 0) source_ = g_timeout_add(5, on_timer, this);
  running_ = this;
}

void GapProbe::stop() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  if (running_ == this) running_ = nullptr;
}

// Example: the timer last ran at 100 ms, a scope lasts from 103 to 143, and the timer runs again
// at 146. last_ has moved to 140, so the gap is 6 ms and not 46; the 40 ms are kept apart in
// longest_aside_ms_.
GapProbe::Aside::~Aside() {
  // The probe's timer cannot run inside the scope (the main loop is busy
  // with it), so its gap so far began before: moved on by the scope's time.
  if (running_ == nullptr) return;
  const Clock::duration aside = Clock::now() - start_;
  running_->last_ += aside;
  running_->longest_aside_ms_ = std::max(running_->longest_aside_ms_, std::chrono::duration<double, std::milli>(aside).count());
}

void GapProbe::restart() {
  last_ = Clock::now();
  longest_ms_ = 0;
  longest_aside_ms_ = 0;
}

// A blocked main loop delays this call, so the time since the previous one shows how long events
// had to wait.
gboolean GapProbe::on_timer(gpointer self) {
  auto* probe = static_cast<GapProbe*>(self);
  const Clock::time_point now = Clock::now();
  probe->longest_ms_ = std::max(probe->longest_ms_, ms_between(probe->last_, now));
  probe->last_ = now;
  return G_SOURCE_CONTINUE;
}

// The kernel gives the value in kB: "VmRSS: 204800 kB" returns 200. strtod skips the blanks and
// stops at the unit. Without such a line the result is 0.
double process_rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// Sorts a copy, so the samples keep their order. An even count takes the upper of the two middle
// values: 1, 2, 3, 10 gives 3.
double Series::median() const {
  if (values.empty()) return 0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

double Series::min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }

double Series::max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }

// True means just that the process was started; its result is read later by seen_ms.
bool PlainReader::start(int domain, int64_t writers, int64_t readers, const char* topics) {
  return process_.start(zomlet_test::built_program("bench/scale/scale_anchor"),
                        {std::to_string(domain), std::to_string(writers), std::to_string(readers), topics});
}

// Waits up to 60 s for "SEEN " and a nanosecond count, which must run from the same epoch as Clock
// for the difference to mean anything. A count 2,500,000 above the start gives 2.5 ms. On failure
// *ms is left as it was.
bool PlainReader::seen_ms(Clock::time_point start, double* ms) {
  std::string seen;
  if (!process_.read_line(&seen, std::chrono::seconds(60)) || seen.rfind("SEEN ", 0) != 0) return false;
  process_.kill_now(SIGTERM);
  const int64_t start_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  *ms = static_cast<double>(std::strtoll(seen.c_str() + 5, nullptr, 10) - start_ns) / 1e6;
  return true;
}

// Cuts to an even number, at least 2: 101 gives 100, and 1 gives 2.
int per_participant() {
  const int value = static_cast<int>(seconds_from_env("ZOMLET_SCALE_PER_PARTICIPANT", 100));
  return std::max(2, value - value % 2);
}

// Aims at 25 participants a process, with at most 8 processes, then lowers the count until it
// divides evenly; 1 always does. With 100 endpoints each, 10,000 endpoints make 100 participants
// in 4 processes of 25. 500 participants start at 8 and end at 5 processes of 100. Endpoints that
// do not fill a participant are dropped.
void layout(int64_t endpoints, int* processes, int* per_process) {
  const int participants = static_cast<int>(endpoints / per_participant());
  int count = std::clamp((participants + 24) / 25, 1, 8);
  while (participants % count != 0) --count;
  *processes = count;
  *per_process = participants / count;
}

// Zero, negative values and text that is no number all give the fallback, so a variable cannot set
// 0.
double seconds_from_env(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const double value = std::strtod(text, nullptr);
  return value > 0 ? value : fallback;
}

// Returns once the child has printed "READY " and its endpoint count, which can take up to 15
// minutes. That count, not the one asked for in args, is stored in endpoints_.
bool Load::start(int domain, const std::string& tag, const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> all = {"--domain", std::to_string(domain), "--tag", tag};
  all.insert(all.end(), args.begin(), args.end());
  if (!process_.start(zomlet_test::built_program("tools/zomlet-load/zomlet-load"), all)) {
    *error = "cannot start zomlet-load (is ZOMLET_BINARY_DIR the build directory?)";
    return false;
  }
  std::string line;
  if (!process_.read_line(&line, std::chrono::minutes(15)) || line.rfind("READY ", 0) != 0) {
    *error = "zomlet-load did not get ready: " + line;
    return false;
  }
  endpoints_ = std::strtoll(line.c_str() + 6, nullptr, 10);
  return true;
}

// Call it after start has succeeded: SIGUSR1 ends a process that has not yet installed a handler.
// The pid check matters because kill with 0 or a negative pid signals a whole group.
void Load::switch_rates() {
  if (process_.pid() > 0) kill(process_.pid(), SIGUSR1);
}

// A load that was never started counts as stopped. Otherwise the child must exit with status 0
// within 60 s.
bool Load::stop() {
  if (process_.pid() <= 0) return true;
  process_.kill_now(SIGTERM);
  int status = -1;
  return process_.wait_exit(&status, std::chrono::seconds(60)) && status == 0;
}

// Takes down the window before the monitor, configuration and logger under it, and the DDS factory
// after them. Files go last; an empty name means that prepare did not get as far as making that
// one. The error_code overload keeps a failed removal from throwing out of the destructor.
Zomlet::~Zomlet() {
  if (ui_ != nullptr) zomlet_ui_destroy(ui_);
  zomlet_monitor_shutdown();
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
  DDS::DomainParticipantFactory::shutdown();
  if (!program_config_.empty()) unlink(program_config_.c_str());
  if (!middleware_config_.empty()) unlink(middleware_config_.c_str());
  if (!log_file_.empty()) unlink(log_file_.c_str());
  std::error_code ignored;
  if (!state_dir_.empty()) std::filesystem::remove_all(state_dir_, ignored);
}

// Edits the source tree's configuration as text. monitoring_yaml lands directly behind the domain
// number, so it has to bring its own leading newline and indentation. On false, *text may already
// be partly changed.
bool program_config(int domain, const std::string& log_path, bool zero_separation, const std::string& monitoring_yaml,
                    std::string* text) {
  std::ifstream in(std::string(ZOMLET_SOURCE_DIR) + "/config/zomlet.yaml");
  *text = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Changes the first match alone. A missing one is reported, so that a bench does not run with a
  // setting that was never applied.
  auto replace = [text](const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    if (at == std::string::npos) return false;
    text->replace(at, from.size(), to);
    return true;
  };
  return replace("domain_id: 0", "domain_id: " + std::to_string(domain) + monitoring_yaml) &&
         (!zero_separation || replace("nanosec: 100000000", "nanosec: 0")) && replace("type: console", "type: file") &&
         replace("path: zomlet.log", "path: " + log_path);
}

// Must come before start, which relies on the environment set here. The display has to be up
// before GTK is initialised, and NO_AT_BRIDGE set before that too, since GTK reads it while
// initialising.
bool Zomlet::prepare(int domain, const std::string& tag, bool zero_separation, std::string* error,
                     const std::string& monitoring_yaml) {
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!xvfb_.start(error)) return false;
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "gtk_init_check failed";
    return false;
  }
  // Has to follow the GTK initialisation, which takes the locale from the environment; a decimal
  // comma would otherwise get into printed and parsed numbers.
  setlocale(LC_NUMERIC, "C");
  const std::string source = ZOMLET_SOURCE_DIR;
  setenv("ZOMLET_STYLE", (source + "/config/style.css").c_str(), 1);
  // The window as it first opens, whatever layout a user saved on this
  // machine (its size and panes decide how many rows are drawn).
  char state[] = "/tmp/zomlet_scale_state_XXXXXX";
  if (mkdtemp(state) == nullptr) {
    *error = "cannot make a state directory";
    return false;
  }
  // Stored once the directory exists, because the destructor removes whatever this names.
  state_dir_ = state;
  setenv("XDG_STATE_HOME", state_dir_.c_str(), 1);

  // The program's log goes to a file of its own, out of the figures' way.
  log_file_ = "/tmp/zomlet_scale_" + std::to_string(getpid()) + ".log";
  std::string text;
  if (!program_config(domain, log_file_, zero_separation, monitoring_yaml, &text)) {
    *error = "config/zomlet.yaml is not laid out as expected";
    return false;
  }
  char name[] = "/tmp/zomlet_scale_XXXXXX.yaml";
  // 5 is the length of ".yaml", which stays behind the replaced X characters.
  const int fd = mkstemps(name, 5);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    *error = "cannot write the program configuration";
    return false;
  }
  close(fd);
  program_config_ = name;
  setenv("ZOMLET_CONFIG", program_config_.c_str(), 1);
  // The monitor's own middleware configuration: subscribing, not publishing.
  middleware_config_ = zomlet_test::use_loopback_config("monitoring:\n  subscribe: true\n  publish: false\n", tag);
  if (middleware_config_.empty()) {
    *error = "cannot write the middleware configuration";
    return false;
  }
  return true;
}

bool Zomlet::start(std::string* error) {
  if (!zomlet_config_init() || !zomlet_logger_init()) {
    *error = "cannot load the program configuration or create the logger";
    return false;
  }
  ui_ = zomlet_ui_create();
  if (ui_ == nullptr) {
    *error = "zomlet_ui_create failed";
    return false;
  }
  gtk_widget_show(GTK_WIDGET(gtk_builder_get_object(ui_->builder, "window")));
  // Counts insertions into the capture buffer, whatever their length. Swapped, the handler gets
  // the counter as its first argument; the unary plus turns the lambda into the plain function
  // pointer G_CALLBACK can cast.
  g_signal_connect_swapped(ui_->detail_info->capture_buffer, "insert-text",
                           G_CALLBACK(+[](gpointer count, GtkTextIter*, gchar*, gint) {
                             *static_cast<uint64_t*>(count) += 1;
                           }),
                           &renderings_);
  return true;
}

namespace {

// Lives on the stack of run_ticks and is reached through on_refreshed_data. A timer of 0 means the
// loop has already been told to quit.
struct TickLoop {
  const std::function<bool(double)>* after_tick;
  GMainLoop* loop;
  guint timer;
};

gboolean on_tick(gpointer data) {
  zomlet_ui_refresh(static_cast<zomlet_ui*>(data));
  return G_SOURCE_CONTINUE;
}

// A refresh's last step done (one overtaken by the next tick never is).
void on_refreshed(gpointer data, double busy_ms) {
  auto* state = static_cast<TickLoop*>(data);
  bool more;
  {
    // The callback's own work, such as counting rows, is not a delay of the program, so it is
    // taken out of the probe's gap.
    GapProbe::Aside aside;
    more = (*state->after_tick)(busy_ms);
  }
  // Without the timer check, a refresh that finishes after the quit would remove the same source
  // twice.
  if (more || state->timer == 0) return;
  g_source_remove(state->timer);
  state->timer = 0;
  g_main_loop_quit(state->loop);
}

gboolean on_timeout_quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Blocks in a main loop of its own until after_tick returns false. The first tick comes after one
// second, and after_tick gets the busy time of the refresh that has just finished.
void Zomlet::run_ticks(const std::function<bool(double)>& after_tick) {
  TickLoop state{&after_tick, g_main_loop_new(nullptr, FALSE), 0};
  ui_->on_refreshed = on_refreshed;
  ui_->on_refreshed_data = &state;
  state.timer = g_timeout_add_seconds(1, on_tick, ui_);  // as zomlet_ui_start does
  g_main_loop_run(state.loop);
  // The hooks must be cleared before returning, as they point to the local state.
  ui_->on_refreshed = nullptr;
  ui_->on_refreshed_data = nullptr;
  zomlet_ui_stop_refresh(ui_);
  g_main_loop_unref(state.loop);
}

// Lets the main loop run without adding refresh ticks; timers already set, such as probes, go on.
void Zomlet::run_for(std::chrono::milliseconds duration) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(duration.count()), on_timeout_quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

GtkTreeView* Zomlet::view() const { return GTK_TREE_VIEW(gtk_builder_get_object(ui_->builder, "entity_tree")); }

namespace {

// With whole set the topic must be equal, otherwise it need just begin with prefix. The model
// hands out a copy of the string, hence the g_free; a null topic never matches.
bool has_prefix(GtkTreeModel* model, GtkTreeIter* iter, const std::string& prefix, bool whole) {
  gchar* topic = nullptr;
  gtk_tree_model_get(model, iter, ENTITY_TREE_COL_TOPIC, &topic, -1);
  const bool match = topic != nullptr && (whole ? prefix == topic : std::strncmp(topic, prefix.c_str(), prefix.size()) == 0);
  g_free(topic);
  return match;
}

}  // namespace

// Rows are counted when a refresh finishes, so *at is no finer than the ticks. It also ends ten
// minutes after start, so compare the result with endpoints to tell success from a timeout.
int64_t Zomlet::run_until_rows(const std::string& topic_prefix, int64_t endpoints, Clock::time_point start,
                               Clock::time_point* at) {
  int64_t rows = 0;
  run_ticks([&](double) {
    rows = rows_shown(topic_prefix);
    *at = Clock::now();
    return rows < endpoints && *at - start < std::chrono::minutes(10);
  });
  return rows;
}

int64_t Zomlet::rows_shown(const std::string& topic_prefix) { return scale::rows_shown(view(), topic_prefix); }

// Walks the filter model beneath the view's sort model, so children of collapsed parents count
// too. Parent rows themselves do not.
int64_t rows_shown(GtkTreeView* view, const std::string& topic_prefix) {
  GtkTreeModel* sort = gtk_tree_view_get_model(view);
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  int64_t count = 0;
  GtkTreeIter parent;
  for (bool p = gtk_tree_model_get_iter_first(filter, &parent); p; p = gtk_tree_model_iter_next(filter, &parent)) {
    GtkTreeIter child;
    for (bool c = gtk_tree_model_iter_children(filter, &child, &parent); c; c = gtk_tree_model_iter_next(filter, &child))
      if (has_prefix(filter, &child, topic_prefix, false)) ++count;
  }
  return count;
}

void Zomlet::expand_all() { entity_tree_expand_all(ui_->entity_tree); }
bool Zomlet::expanding() const { return entity_tree_expanding(ui_->entity_tree); }
// Turns the main loop until the tree reports that it has finished; TRUE makes each turn wait for
// an event instead of spinning.
void Zomlet::expand_all_now() {
  expand_all();
  while (expanding()) g_main_context_iteration(nullptr, TRUE);
}
void Zomlet::collapse_all() { entity_tree_collapse_all(ui_->entity_tree); }

void Zomlet::registry_counts(int64_t* records, int64_t* described) const {
  *records = 0;
  *described = 0;
  Monitor* monitor = ZOMLET_MONITOR.load();
  if (monitor == nullptr) return;
  // Held across both visits, since each reads description pointers.
  MonitorLockGuard guard(&monitor->description_lock);
  registry_visit<DataWriterInfo>(monitor->writers, [&](DataWriterInfo* record) {
    ++*records;
    if (record->description != nullptr) ++*described;
  });
  registry_visit<DataReaderInfo>(monitor->readers, [&](DataReaderInfo* record) {
    ++*records;
    if (record->description != nullptr) ++*described;
  });
}

// The timer keeps the function's address, so each one is allocated on its own: growing the vector
// moves the pointers, not the functions. A probe repeats until it returns false.
void Zomlet::add_probe(std::chrono::milliseconds interval, const std::function<bool()>& probe) {
  probes_.push_back(std::make_unique<std::function<bool()>>(probe));
  g_timeout_add(static_cast<guint>(interval.count()),
                [](gpointer data) -> gboolean {
                  GapProbe::Aside aside;
                  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                },
                probes_.back().get());
}

// Searches the view's own sorted model, because the path is handed back to the view. The first
// child with exactly this topic is taken and its kind is not looked at, so the topic should be the
// writer's alone.
bool Zomlet::select_writer(const std::string& topic) {
  GtkTreeModel* model = gtk_tree_view_get_model(view());
  GtkTreeIter parent;
  for (bool p = gtk_tree_model_get_iter_first(model, &parent); p; p = gtk_tree_model_iter_next(model, &parent)) {
    GtkTreeIter child;
    for (bool c = gtk_tree_model_iter_children(model, &child, &parent); c; c = gtk_tree_model_iter_next(model, &child)) {
      if (!has_prefix(model, &child, topic, true)) continue;
      GtkTreePath* path = gtk_tree_model_get_path(model, &child);
      // A child of a closed parent has no line in the view, so the parent is opened before the
      // cursor is set.
      gtk_tree_view_expand_to_path(view(), path);
      gtk_tree_view_set_cursor(view(), path, nullptr, FALSE);
      gtk_tree_path_free(path);
      return true;
    }
  }
  return false;
}

// Goes through the switch itself, so handlers connected to its state run as they do for a click.
void Zomlet::set_capture(bool on) { gtk_switch_set_active(ui_->detail_info->capture_switch, on ? TRUE : FALSE); }

}  // namespace scale
