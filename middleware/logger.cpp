#include "middleware/logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

namespace DDS {
namespace {

const char* level_name(int32_t level) {
  switch (level) {
    case LOG_LEVEL_VERBOSE: return "VERBOSE";
    case LOG_LEVEL_DEBUG: return "DEBUG";
    case LOG_LEVEL_INFO: return "INFO";
    case LOG_LEVEL_WARN: return "WARN";
    case LOG_LEVEL_ERROR: return "ERROR";
    case LOG_LEVEL_FATAL: return "FATAL";
    default: return "LOG";
  }
}

// The concrete logger. The level is atomic so the test before formatting
// needs no lock; output is serialised by the mutex, one whole line per write.
class LoggerImpl : public Logger {
 public:
  explicit LoggerImpl(const LoggerConfig& config)
      : level_(config.level),
        type_(config.type),
        name_(config.name != nullptr ? config.name : ""),
        path_(config.path != nullptr ? config.path : ""),
        print_time_(config.print_time),
        print_name_(config.print_name),
        print_level_(config.print_level),
        max_size_(config.max_size),
        max_lifespan_(config.max_lifespan),
        max_rotation_(config.max_rotation) {
    console_ = config.console_stream == LOGGER_STREAM_STDERR ? stderr : stdout;
  }
  ~LoggerImpl() {
    if (file_ != nullptr) fclose(file_);
  }

  bool open() {
    if (type_ != LOGGER_TYPE_FILE) return true;
    if (path_.empty()) return false;
    return open_file();
  }

  int32_t level() const { return level_.load(std::memory_order_relaxed); }
  void set_level(int32_t level) { level_.store(level, std::memory_order_relaxed); }

  void vwrite(int32_t level, const char* format, va_list args) {
    char stack[1024];
    std::string line;
    line.reserve(sizeof stack);
    append_prefix(&line, level);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof stack) {
      line.append(stack, static_cast<size_t>(n));
    } else {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      vsnprintf(&big[0], big.size(), format, args);
      line.append(big.data(), static_cast<size_t>(n));
    }
    while (!line.empty() && line.back() == '\n') line.pop_back();
    line.push_back('\n');

    std::lock_guard<std::mutex> guard(mutex_);
    FILE* out = console_;
    if (type_ == LOGGER_TYPE_FILE) {
      rotate_if_needed(line.size());
      if (file_ == nullptr && !open_file()) {
        if (!reopen_failed_) {
          fprintf(stderr, "%s: cannot reopen log file %s after rotation: %s; its lines are lost until it can be\n",
                  name_.c_str(), path_.c_str(), strerror(errno));
        }
        reopen_failed_ = true;
        return;
      }
      reopen_failed_ = false;
      out = file_;
    }
    const bool written = fwrite(line.data(), 1, line.size(), out) == line.size();
    const bool flushed = fflush(out) == 0;
    if (type_ == LOGGER_TYPE_FILE) note_write(written && flushed);
    written_ += line.size();
  }

 private:
  // A file that takes no more lines (a full disk, an I/O error) is said
  // once on standard error, with the reason, until a line goes in again.
  void note_write(bool ok) {
    if (ok) {
      write_failed_ = false;
      return;
    }
    const int error = errno;
    clearerr(file_);
    if (write_failed_) return;
    write_failed_ = true;
    fprintf(stderr, "%s: cannot write log file %s: %s; its lines are lost until it can be\n", name_.c_str(),
            path_.c_str(), strerror(error));
  }

  void append_prefix(std::string* line, int32_t level) const {
    if (print_time_) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      struct tm tm;
      localtime_r(&ts.tv_sec, &tm);
      char when[48];
      size_t n = strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      snprintf(when + n, sizeof when - n, ".%06ld ", ts.tv_nsec / 1000);
      line->append(when);
    }
    if (print_name_ && !name_.empty()) {
      line->append(name_);
      line->push_back(' ');
    }
    if (print_level_) {
      line->append(level_name(level));
      line->push_back(' ');
    }
  }

  bool open_file() {
    file_ = fopen(path_.c_str(), "a");
    if (file_ == nullptr) return false;
    struct stat st;
    written_ = fstat(fileno(file_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    opened_at_ = time(nullptr);
    return true;
  }

  // Called with the mutex held, before a line of `incoming` bytes is written.
  // A rotation that fails says so in the file it goes on writing to (or on
  // standard error when no file can be opened), and is not tried again until
  // another max_size bytes or max_lifespan seconds have passed: no line is
  // lost to it, and its message does not repeat with every line.
  void rotate_if_needed(size_t incoming) {
    bool by_size = max_size_ > 0 && written_ > 0 && written_ + incoming > max_size_;
    bool by_age = max_lifespan_ > 0 && time(nullptr) - opened_at_ >= max_lifespan_;
    if (!by_size && !by_age) return;
    if (file_ != nullptr) fclose(file_);
    file_ = nullptr;
    std::string failure;
    const auto note = [&failure](const char* call, const std::string& path) {
      if (errno == ENOENT || !failure.empty()) return;  // a rotation not made yet; the first failure says it
      failure = std::string(call) + " " + path + ": " + strerror(errno);
    };
    if (max_rotation_ == 0) {
      if (truncate(path_.c_str(), 0) != 0) note("truncate", path_);
    } else {
      std::string oldest = path_ + "." + std::to_string(max_rotation_);
      if (unlink(oldest.c_str()) != 0) note("unlink", oldest);
      for (uint64_t i = max_rotation_; i > 1; --i) {
        std::string from = path_ + "." + std::to_string(i - 1);
        std::string to = path_ + "." + std::to_string(i);
        if (rename(from.c_str(), to.c_str()) != 0) note("rename", from);
      }
      if (rename(path_.c_str(), (path_ + ".1").c_str()) != 0) note("rename", path_);
    }
    if (!open_file() || failure.empty()) return;
    std::string line;
    append_prefix(&line, LOG_LEVEL_WARN);
    line += "Logger cannot rotate " + path_ + " (" + failure + "); lines go on in it\n";
    fwrite(line.data(), 1, line.size(), file_);
    written_ = 0;  // the next try after another max_size bytes of lines
    opened_at_ = time(nullptr);
  }

  std::atomic<int32_t> level_;
  int32_t type_;
  std::string name_;
  std::string path_;
  bool print_time_;
  bool print_name_;
  bool print_level_;
  uint64_t max_size_;
  int32_t max_lifespan_;
  uint64_t max_rotation_;
  FILE* console_ = stdout;
  FILE* file_ = nullptr;
  uint64_t written_ = 0;
  bool reopen_failed_ = false;  // said once on standard error until a reopen succeeds
  bool write_failed_ = false;   // the same for lines the file did not take
  time_t opened_at_ = 0;
  std::mutex mutex_;
};

LoggerImpl* impl(Logger* logger) { return static_cast<LoggerImpl*>(logger); }
const LoggerImpl* impl(const Logger* logger) { return static_cast<const LoggerImpl*>(logger); }

LoggerImpl* make_global_logger() {
  LoggerConfig config;
  Logger::copy_default_stdout_config(&config);
  config.console_stream = LOGGER_STREAM_STDERR;
  config.name = "OVRENDDS";
  return new LoggerImpl(config);
}

}  // namespace

// Never destroyed: listener threads may log until the process ends.
Logger* const GLOBAL_LOGGER = make_global_logger();

void Logger::copy_default_stdout_config(LoggerConfig* config) {
  if (config == nullptr) return;
  *config = LoggerConfig{};
  config->type = LOGGER_TYPE_CONSOLE;
  config->level = LOG_LEVEL_WARN;
  config->name = "";
  config->console_stream = LOGGER_STREAM_STDOUT;
  config->print_time = true;
  config->print_name = true;
  config->print_level = true;
  config->path = nullptr;
  config->max_size = 0;
  config->max_lifespan = 0;
  config->max_rotation = 0;
}

Logger* Logger::create(const LoggerConfig* config) {
  if (config == nullptr) return nullptr;
  if (config->type != LOGGER_TYPE_CONSOLE && config->type != LOGGER_TYPE_FILE) return nullptr;
  auto* logger = new (std::nothrow) LoggerImpl(*config);
  if (logger == nullptr) return nullptr;
  if (!logger->open()) {
    delete logger;
    return nullptr;
  }
  return logger;
}

void Logger::destroy(Logger* logger) {
  if (logger == nullptr || logger == GLOBAL_LOGGER) return;
  delete impl(logger);
}

int32_t Logger::get_level(const Logger* logger) {
  return logger != nullptr ? impl(logger)->level() : LOG_LEVEL_FATAL + 1;
}

void Logger::set_level(Logger* logger, int32_t level) {
  if (logger != nullptr) impl(logger)->set_level(level);
}

void Logger::write(Logger* logger, int32_t level, const char* file, int32_t line, const char* function,
                   const char* format, ...) {
  if (logger == nullptr || format == nullptr || impl(logger)->level() > level) return;
  va_list args;
  va_start(args, format);
  impl(logger)->vwrite(level, format, args);
  va_end(args);
}

}  // namespace DDS
