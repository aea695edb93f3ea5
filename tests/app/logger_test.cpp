// The program logger: configuration from /LOGGING, creation once, the write
// rule at call sites, and shutdown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "app/config.h"
#include "app/logger.h"
#include "capture.h"
#include "config_yaml.h"

namespace {

// The logger and the configuration are process-wide, so every test shuts both down. TearDown also
// runs after tests that loaded no configuration or have already shut the logger down.
class ProgramLoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    zomlet_logger_shutdown();
    zomlet_config_shutdown();
    unsetenv("ZOMLET_CONFIG");
  }

  // Must run before zomlet_logger_init(), which takes its settings from the record loaded here.
  void load(const YamlEntries& entries) {
    dir_.write("zomlet.yaml", to_yaml(entries));
    setenv("ZOMLET_CONFIG", dir_.file("zomlet.yaml").c_str(), 1);
    ASSERT_TRUE(zomlet_config_init());
  }

  // The path is applied last, after the file entries have been appended, so the caller's path is
  // the one in force.
  YamlEntries file_config(const std::string& path) {
    YamlEntries e = with(valid_config_entries(), "/LOGGING/type", "file");
    for (auto f : file_logging_entries(dir_.path())) e.push_back(f);
    return with(e, "/LOGGING/file/path", path);
  }

  ScratchDir dir_;
};

TEST_F(ProgramLoggerTest, WithoutConfigurationConsoleAtWarn) {
  ASSERT_TRUE(zomlet_logger_init());
  ASSERT_NE(ZOMLET_LOG.load(), nullptr);
  EXPECT_EQ(DDS::Logger::get_level(ZOMLET_LOG.load()), 3);
}

TEST_F(ProgramLoggerTest, SecondInitCreatesNothingAndShutdownTwiceIsSafe) {
  ASSERT_TRUE(zomlet_logger_init());
  DDS::Logger* first = ZOMLET_LOG.load();
  ASSERT_TRUE(zomlet_logger_init());
  // The same pointer shows that the second call kept the existing logger instead of replacing it.
  EXPECT_EQ(ZOMLET_LOG.load(), first);
  zomlet_logger_shutdown();
  EXPECT_EQ(ZOMLET_LOG.load(), nullptr);
  zomlet_logger_shutdown();
  EXPECT_EQ(ZOMLET_LOG.load(), nullptr);
}

TEST_F(ProgramLoggerTest, FatalLevelWritesOnlyFatalMessages) {
  load(with(file_config(dir_.file("z.log")), "/LOGGING/level", "fatal"));
  ASSERT_TRUE(zomlet_logger_init());
  EXPECT_EQ(DDS::Logger::get_level(ZOMLET_LOG.load()), 6);
  ZLOG(DDS::LOG_LEVEL_ERROR, "Monitor Cannot create DomainParticipant");
  ZLOG(DDS::LOG_LEVEL_FATAL, "Monitor Failed to allocate memory");
  // The logger is shut down before its file is read, so the check sees the finished log.
  zomlet_logger_shutdown();
  std::string log = read_file(dir_.file("z.log"));
  EXPECT_EQ(log.find("Cannot create DomainParticipant"), std::string::npos) << log;
  EXPECT_NE(log.find("Monitor Failed to allocate memory"), std::string::npos) << log;
  EXPECT_NE(log.find("ZOMLET"), std::string::npos) << log;
}

// The counter exposes evaluation order: at level error the WARN call must leave it at 0 and the
// ERROR call raise it to 1. A result of 2 would mean that ZLOG builds its arguments before it
// checks the level.
TEST_F(ProgramLoggerTest, SuppressedMessageArgumentsAreNeverEvaluated) {
  load(with(valid_config_entries(), "/LOGGING/level", "error"));
  ASSERT_TRUE(zomlet_logger_init());
  int evaluated = 0;
  auto expensive = [&evaluated]() {
    ++evaluated;
    return "x";
  };
  StreamCapture out(1);
  ZLOG(DDS::LOG_LEVEL_WARN, "EntityInfo %s", expensive());
  ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo %s", expensive());
  std::string text = out.stop();
  EXPECT_EQ(evaluated, 1);
  EXPECT_NE(text.find("EntityInfo x"), std::string::npos) << text;
}

TEST_F(ProgramLoggerTest, LongFilePathIsCutTo1023Characters) {
  // Directories of 200 characters, so that the first 1023 characters of the
  // path name a file inside them.
  std::string path = dir_.path();
  // Stops while there is still room for a separator and a file name. From a 23-character scratch
  // path the sizes run 224, 425, 626, 827; another 201 would give 1028, so four directories are
  // made.
  while (path.size() + 201 < 1023) {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0700);
  }
  path += "/";
  // Continuing that example, the slash makes 828 and 195 'f' characters fill up to 1023. The 477
  // 'g' characters then make 1500, with a last name of 672 characters, longer than the usual
  // 255-byte limit for one name. Only the cut path can therefore be opened, and the message has to
  // turn up in that file.
  std::string cut = path + std::string(1023 - path.size(), 'f');
  std::string full = cut + std::string(1500 - cut.size(), 'g');
  ASSERT_EQ(full.size(), 1500u);
  load(file_config(full));
  ASSERT_TRUE(zomlet_logger_init());
  ZLOG(DDS::LOG_LEVEL_ERROR, "Main written");
  zomlet_logger_shutdown();
  EXPECT_NE(read_file(cut).find("Main written"), std::string::npos);
}

struct BadLoggingCase {
  const char* name;
  const char* path;   // key to change
  const char* value;
  const char* first_message;  // written before the /LOGGING message, if any
};

// A null first_message means that only the general /LOGGING message is checked for that row.
const BadLoggingCase kBadLogging[] = {
    {"LevelNotInTable", "/LOGGING/level", "loud",
     "Invalid configuration. [/LOGGING/level: loud] cannot be represented by logger level"},
    {"SizeNotUnsigned", "/LOGGING/file/max_size", "-4", nullptr},
    {"LifespanNotInt32", "/LOGGING/file/max_lifespan", "lots", nullptr},
};

class ProgramLoggerBadCase : public ProgramLoggerTest, public ::testing::WithParamInterface<BadLoggingCase> {};

// A /LOGGING value that does not serve still gives a logger, at warn; the
// message says why. (The configuration loader itself rejects such files, so
// the document is swapped in behind the loaded record.)
TEST_P(ProgramLoggerBadCase, FallsBackToWarn) {
  load(file_config(dir_.file("z.log")));
  YamlEntries changed = with(file_config(dir_.file("z.log")), GetParam().path, GetParam().value);
  ZomletConfig* record = ZOMLET_CONFIG.load();
  // The swap must happen after load() and before the logger is created. The old document is
  // destroyed first because overwriting the pointer would lose it.
  DDS::YamlConfig::destroy(record->yaml);
  record->yaml = DDS::YamlConfig::create_from_string(to_yaml(changed).c_str());
  ASSERT_NE(record->yaml, nullptr);

  // The capture starts before initialization because the messages are written during it. They go
  // to standard error even though the configuration asks for a log file.
  StreamCapture err(2);
  ASSERT_TRUE(zomlet_logger_init());
  std::string log = err.stop();
  EXPECT_EQ(DDS::Logger::get_level(ZOMLET_LOG.load()), 3);
  if (GetParam().first_message != nullptr) {
    EXPECT_NE(log.find(GetParam().first_message), std::string::npos) << log;
  }
  EXPECT_NE(log.find("Invalid configuration. [/LOGGING] cannot be represented by logger"), std::string::npos) << log;
}

// The row's name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramLoggerBadCase, ::testing::ValuesIn(kBadLogging),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProgramLoggerTest, UndefinedKeyIsNamed) {
  load(file_config(dir_.file("z.log")));
  ZomletConfig* record = ZOMLET_CONFIG.load();
  DDS::YamlConfig::destroy(record->yaml);
  // Here the key is removed, not changed, so the expected message names the path alone, without
  // the ": value" part seen for "loud".
  record->yaml = DDS::YamlConfig::create_from_string(to_yaml(without(valid_config_entries(), "/LOGGING/level")).c_str());
  StreamCapture err(2);
  ASSERT_TRUE(zomlet_logger_init());
  std::string log = err.stop();
  EXPECT_NE(log.find("Invalid configuration. [/LOGGING/level] is undefined."), std::string::npos) << log;
}

}  // namespace
