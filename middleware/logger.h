// The middleware's logger: console or file output, printf-style, thread-safe.
//
// One line per message: "<time> <name> <LEVEL> <text>". A message of level L
// is formatted and written only when the logger's level is at most L. File
// loggers rotate by size (max_size bytes per file), by age (max_lifespan
// seconds, 0 = no bound) and keep at most max_rotation earlier files
// ("<path>.1" newest ... "<path>.<max_rotation>" oldest).
#pragma once
#include <cstdint>

namespace DDS {

constexpr int32_t LOG_LEVEL_VERBOSE = 0;
constexpr int32_t LOG_LEVEL_DEBUG = 1;
constexpr int32_t LOG_LEVEL_INFO = 2;
constexpr int32_t LOG_LEVEL_WARN = 3;
constexpr int32_t LOG_LEVEL_ERROR = 4;
constexpr int32_t LOG_LEVEL_FATAL = 6;

constexpr int32_t LOGGER_TYPE_CONSOLE = 0;
constexpr int32_t LOGGER_TYPE_FILE = 1;

constexpr int32_t LOGGER_STREAM_STDOUT = 1;
constexpr int32_t LOGGER_STREAM_STDERR = 2;

struct LoggerConfig {
  int32_t type;             // LOGGER_TYPE_CONSOLE or LOGGER_TYPE_FILE
  int32_t level;            // initial threshold
  const char* name;         // printed on every line; copied by create
  int32_t console_stream;   // LOGGER_STREAM_STDOUT or LOGGER_STREAM_STDERR
  bool print_time;
  bool print_name;
  bool print_level;
  const char* path;         // log file (type FILE); copied by create
  uint64_t max_size;        // bytes per file before rotation; 0 = no bound
  int32_t max_lifespan;     // seconds before rotation regardless of size; 0 = no bound
  uint64_t max_rotation;    // earlier files kept; 0 = the file is truncated on rotation
};

class Logger {
 public:
  // Console defaults: standard output, level warn, time, name and level printed.
  static void copy_default_stdout_config(LoggerConfig* config);
  // Null when the output cannot be opened or the configuration is invalid.
  static Logger* create(const LoggerConfig* config);
  // Safe with null.
  static void destroy(Logger* logger);
  static int32_t get_level(const Logger* logger);
  static void set_level(Logger* logger, int32_t level);
  // file, line and function are optional context (callers may pass 0).
  static void write(Logger* logger, int32_t level, const char* file, int32_t line, const char* function,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

 protected:
  Logger() = default;
  ~Logger() = default;
};

// The process-wide default logger: standard error, level warn unless the
// middleware configuration file sets another level. Never null.
extern Logger* const GLOBAL_LOGGER;

}  // namespace DDS
