/*
 * Creates the program logger once from the /LOGGING section and publishes it through ZOMLET_LOG.
 * zomlet_logger_init starts from a console default, lets read_logging overwrite it from the loaded
 * document, and sets the level to warn when there is no record or a key does not serve. Callers
 * may race: a spin lock lets one build the logger while the others wait and then find it. It has
 * to run after zomlet_config_init to pick up the user's settings.
 */
#include "app/logger.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/config.h"

std::atomic<DDS::Logger*> ZOMLET_LOG{nullptr};

namespace {

std::atomic<unsigned char> logger_lock{0};
// Static, because config->path points here and is still used after read_logging has returned, by
// create and by report_log_file_fault.
char file_path[1024];

// Reads /LOGGING into config; false at the first key that does not serve.
bool read_logging(DDS::YamlConfig* yaml, DDS::LoggerConfig* config) {
  char text[1024];
  if (!config_string(yaml, "/LOGGING/type", text, sizeof text)) return false;
  config->type = strcasecmp(text, "file") == 0 ? DDS::LOGGER_TYPE_FILE : DDS::LOGGER_TYPE_CONSOLE;

  if (!config_string(yaml, "/LOGGING/level", text, sizeof text)) return false;
  int32_t level = zomlet_level_from_name(text);
  if (level < 0) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR,
            "Invalid configuration. [%s: %s] cannot be represented by logger level", "/LOGGING/level", text);
    return false;
  }
  config->level = level;
  if (config->type != DDS::LOGGER_TYPE_FILE) return true;

  if (!config_string(yaml, "/LOGGING/file/path", file_path, sizeof file_path)) return false;
  config->path = file_path;
  uint32_t types = DDS::YamlConfig::get_datatypes(yaml, "/LOGGING/file/max_size");
  if ((types & DDS::YAML_DATATYPE_UINT64) == 0) return false;
  config->max_size = DDS::YamlConfig::get_uint64(yaml, "/LOGGING/file/max_size");
  types = DDS::YamlConfig::get_datatypes(yaml, "/LOGGING/file/max_rotation");
  if ((types & DDS::YAML_DATATYPE_UINT64) == 0) return false;
  config->max_rotation = DDS::YamlConfig::get_uint64(yaml, "/LOGGING/file/max_rotation");
  types = DDS::YamlConfig::get_datatypes(yaml, "/LOGGING/file/max_lifespan");
  if ((types & DDS::YAML_DATATYPE_INT32) == 0) return false;
  config->max_lifespan = DDS::YamlConfig::get_int32(yaml, "/LOGGING/file/max_lifespan");
  return true;
}

// Why a log file cannot be opened: the path and the system's error text,
// found by trying as the logger does (append, creating it).
void report_log_file_fault(const char* path) {
  if (path == nullptr) return;
  errno = 0;
  FILE* file = fopen(path, "a");
  if (file != nullptr) {
    fclose(file);
    return;  // it can now: nothing to add to the message
  }
  fprintf(stderr, "Cannot open log file %s (/LOGGING/file/path): %s\n", path, strerror(errno));
}

}  // namespace

bool zomlet_logger_init() {
  // Fast path without the lock. The acquire load pairs with the release store of the pointer
  // below, so a caller that sees the logger sees it fully built.
  if (ZOMLET_LOG.load(std::memory_order_acquire) != nullptr) return true;
  while (logger_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
  // Tested again under the lock: another thread may have created the logger while this one waited,
  // and a second one would replace and leak the first.
  if (ZOMLET_LOG.load(std::memory_order_acquire) != nullptr) {
    logger_lock.store(0, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }

  DDS::LoggerConfig config;
  DDS::Logger::copy_default_stdout_config(&config);
  ZomletConfig* loaded = ZOMLET_CONFIG.load();
  if (loaded == nullptr) {
    config.level = DDS::LOG_LEVEL_WARN;
  } else if (!read_logging(loaded->yaml, &config)) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Invalid configuration. [%s] cannot be represented by logger",
            "/LOGGING");
    // Replaces even a level that was read correctly before a later key failed.
    config.level = DDS::LOG_LEVEL_WARN;
    // A file logger whose path was never read cannot be created; the
    // console default still gives the logger the failure promises.
    if (config.type == DDS::LOGGER_TYPE_FILE && config.path == nullptr) config.type = DDS::LOGGER_TYPE_CONSOLE;
  }
  config.name = "ZOMLET";
  DDS::Logger* logger = DDS::Logger::create(&config);
  // A failed create stores null, so ZOMLET_LOG stays empty and the next call tries again.
  ZOMLET_LOG.store(logger, std::memory_order_release);
  bool result = logger != nullptr;
  if (!result) {
    fputs("Failed to create ovrendds logger\n", stderr);
    if (config.type == DDS::LOGGER_TYPE_FILE) report_log_file_fault(config.path);
  }

  logger_lock.store(0, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return result;
}

// Taking the pointer out first means that two calls cannot destroy the same logger.
void zomlet_logger_shutdown() { DDS::Logger::destroy(ZOMLET_LOG.exchange(nullptr)); }
