// The program logger ZOMLET_LOG ("ZOMLET"), configured from /LOGGING.
//
// Write rule at every call site: test the level first, so a suppressed
// message is never formatted. ZLOG does exactly that.
#pragma once
#include <atomic>

#include "middleware/logger.h"

extern std::atomic<DDS::Logger*> ZOMLET_LOG;

// True when ZOMLET_LOG exists afterwards.
bool zomlet_logger_init();
// Destroys the logger; safe when there is none.
void zomlet_logger_shutdown();

// Writes a message of `level` to `logger` when the logger's level is at most `level`.
#define ZLOG_TO(logger, level, ...)                                             \
  do {                                                                          \
    DDS::Logger* zlog_target_ = (logger);                                       \
    if (DDS::Logger::get_level(zlog_target_) <= (level))                        \
      DDS::Logger::write(zlog_target_, (level), 0, 0, 0, __VA_ARGS__);          \
  } while (0)

// The same on the program logger.
#define ZLOG(level, ...) ZLOG_TO(ZOMLET_LOG.load(std::memory_order_acquire), level, __VA_ARGS__)
