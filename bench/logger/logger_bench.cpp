// Cost of the logging write rule: a suppressed debug message (the level
// test alone) and a console line that is written. Console output goes to
// /dev/null so the figure is the logger's own cost.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/logger.h"

namespace {

template <typename F>
double ns_per_call(long iterations, F&& body) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) body(i);
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(iterations);
}

}  // namespace

int main() {
  if (!zomlet_logger_init()) return 1;  // console, level warn
  int saved = dup(1);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);

  volatile long sink = 0;
  double suppressed = ns_per_call(50000000, [&](long i) {
    ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Update DataWriterDescription -> %s %ld", "topic", i);
    sink = sink + 1;
  });
  double written = ns_per_call(200000, [&](long i) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Monitor Cannot find DataWriterinfo(%08x %08x %08x %08x). Skip update description",
         0x01020304u, 0x05060708u, 0x090a0b0cu, static_cast<unsigned>(i));
  });

  fflush(stdout);
  dup2(saved, 1);
  close(null_fd);
  printf("logger_suppressed_debug_message: %.2f ns\n", suppressed);
  printf("logger_suppressed_debug_message_target: 5 ns\n");
  printf("logger_written_console_line: %.0f ns\n", written);
  zomlet_logger_shutdown();
  return 0;
}
