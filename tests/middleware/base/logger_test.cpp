// The middleware logger: the level test before formatting, file output and
// rotation, and whole lines under concurrent writers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "middleware/logger.h"

namespace {

DDS::Logger* file_logger(const std::string& path, uint64_t max_size, uint64_t max_rotation, int32_t level = 0) {
  DDS::LoggerConfig config;
  DDS::Logger::copy_default_stdout_config(&config);
  config.type = DDS::LOGGER_TYPE_FILE;
  config.level = level;
  config.name = "TEST";
  config.path = path.c_str();
  config.max_size = max_size;
  config.max_rotation = max_rotation;
  return DDS::Logger::create(&config);
}

TEST(Logger, SuppressedMessageIsNeverFormatted) {
  ScratchDir dir;
  DDS::Logger* logger = file_logger(dir.file("a.log"), 0, 0, DDS::LOG_LEVEL_WARN);
  ASSERT_NE(logger, nullptr);
  // %n stores the number of characters formatted so far: it changes only
  // when the message is really formatted.
  int formatted = -1;
  DDS::Logger::write(logger, DDS::LOG_LEVEL_DEBUG, 0, 0, 0, "abc%n", &formatted);
  EXPECT_EQ(formatted, -1);
  DDS::Logger::write(logger, DDS::LOG_LEVEL_WARN, 0, 0, 0, "abc%n", &formatted);
  EXPECT_EQ(formatted, 3);
  DDS::Logger::destroy(logger);
}

TEST(Logger, LineCarriesNameAndLevel) {
  ScratchDir dir;
  DDS::Logger* logger = file_logger(dir.file("a.log"), 0, 0);
  DDS::Logger::write(logger, DDS::LOG_LEVEL_ERROR, 0, 0, 0, "Main %s %d", "value", 42);
  DDS::Logger::destroy(logger);
  std::vector<std::string> lines = lines_of(read_file(dir.file("a.log")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("TEST ERROR Main value 42"), std::string::npos) << lines[0];
}

TEST(Logger, RotatesBySizeAndKeepsAtMostMaxRotationFiles) {
  ScratchDir dir;
  std::string path = dir.file("r.log");
  DDS::Logger* logger = file_logger(path, 200, 2);
  for (int i = 0; i < 40; ++i) DDS::Logger::write(logger, DDS::LOG_LEVEL_ERROR, 0, 0, 0, "message number %02d", i);
  DDS::Logger::destroy(logger);

  struct stat st;
  EXPECT_EQ(stat((path + ".1").c_str(), &st), 0);
  EXPECT_EQ(stat((path + ".2").c_str(), &st), 0);
  EXPECT_NE(stat((path + ".3").c_str(), &st), 0);
  for (const std::string& file : {path, path + ".1", path + ".2"}) {
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 200) << file;
  }
  // The newest message is in the current file; the oldest kept one in .2.
  EXPECT_NE(read_file(path).find("message number 39"), std::string::npos);
  EXPECT_EQ(read_file(path + ".2").find("message number 00"), std::string::npos);
}

// A rotation that cannot be made (here the name of the first rotated file
// is taken by a folder that is not empty) loses no line and says so once in
// the file the logger goes on writing to.
TEST(Logger, FailedRotationKeepsEveryLineAndSaysWhy) {
  ScratchDir dir;
  const std::string path = dir.file("f.log");
  ASSERT_EQ(mkdir((path + ".1").c_str(), 0755), 0);
  std::ofstream(path + ".1/keep") << "x";
  constexpr size_t kMaxSize = 400;
  DDS::Logger* logger = file_logger(path, kMaxSize, 1);
  for (int i = 0; i < 40; ++i) DDS::Logger::write(logger, DDS::LOG_LEVEL_ERROR, 0, 0, 0, "message number %02d", i);
  DDS::Logger::destroy(logger);
  const std::string text = read_file(path);
  for (int i = 0; i < 40; ++i) {
    const std::string message = "message number " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_NE(text.find(message), std::string::npos) << message;
  }
  size_t said = 0;
  size_t message_bytes = 0;
  for (const std::string& line : lines_of(text)) {
    if (line.find("WARN Logger cannot rotate " + path + " (") != std::string::npos &&
        line.find(path + ".1: ") != std::string::npos) {
      ++said;
    } else {
      message_bytes += line.size() + 1;
    }
  }
  EXPECT_GE(said, 1u) << text;
  // A try comes when the next line would pass max_size; each line is under
  // 100 bytes, so tries are at least kMaxSize - 100 bytes of lines apart.
  EXPECT_LE(said, message_bytes / (kMaxSize - 100) + 1) << "once per max_size bytes of lines, not once per line";
}

// A file that takes no line (a full disk) is said once on standard error,
// naming the file and the reason, not once per line and not never.
TEST(Logger, AFullDiskIsSaidOnceOnStandardError) {
  DDS::Logger* logger = file_logger("/dev/full", 0, 0);
  ASSERT_NE(logger, nullptr);
  StreamCapture err(2);
  for (int i = 0; i < 5; ++i) DDS::Logger::write(logger, DDS::LOG_LEVEL_ERROR, 0, 0, 0, "message number %d", i);
  DDS::Logger::destroy(logger);
  const std::vector<std::string> said = lines_of(err.stop());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("cannot write log file /dev/full: No space left on device"), std::string::npos) << said[0];
}

TEST(Logger, EightThreadsWriteWholeLines) {
  ScratchDir dir;
  std::string path = dir.file("t.log");
  DDS::Logger* logger = file_logger(path, 0, 0);
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([logger, t] {
      for (int i = 0; i < kLines; ++i)
        DDS::Logger::write(logger, DDS::LOG_LEVEL_ERROR, 0, 0, 0, "thread=%d line=%d payload=%s", t, i,
                           "0123456789abcdefghijklmnopqrstuvwxyz");
    });
  for (auto& th : threads) th.join();
  DDS::Logger::destroy(logger);

  std::vector<std::string> lines = lines_of(read_file(path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    size_t at = line.find("thread=");
    ASSERT_NE(at, std::string::npos) << line;
    std::string body = line.substr(at);
    ASSERT_EQ(body.substr(body.size() - 10), "qrstuvwxyz") << line;
    seen.insert(body);
  }
  EXPECT_EQ(seen.size(), lines.size());
}

TEST(Logger, CreationFailsForAnUnwritableFileOrBadType) {
  ScratchDir dir;
  EXPECT_EQ(file_logger(dir.file("no/such/dir/x.log"), 0, 0), nullptr);
  DDS::LoggerConfig config;
  DDS::Logger::copy_default_stdout_config(&config);
  config.type = 7;
  EXPECT_EQ(DDS::Logger::create(&config), nullptr);
  DDS::Logger::destroy(nullptr);
}

TEST(Logger, GlobalLoggerWritesWarningsToStandardError) {
  ASSERT_NE(DDS::GLOBAL_LOGGER, nullptr);
  EXPECT_EQ(DDS::Logger::get_level(DDS::GLOBAL_LOGGER), DDS::LOG_LEVEL_WARN);
  StreamCapture err(2);
  DDS::Logger::write(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_INFO, 0, 0, 0, "hidden");
  DDS::Logger::write(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_WARN, 0, 0, 0, "shown");
  std::string text = err.stop();
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("shown"), std::string::npos);
}

}  // namespace
