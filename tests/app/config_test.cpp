// Loading zomlet.yaml: which files load, the exact messages on the
// middleware's default logger, and what ZOMLET_CONFIG holds afterwards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/config.h"
#include "capture.h"
#include "config_yaml.h"

namespace {

// What one load left behind, gathered before any shutdown so that the tests can compare it
// afterwards.
struct LoadResult {
  bool ok;
  std::string log;
  ZomletConfig* published;
  ZomletConfig copy;  // valid while published is non-null
};

// Each test works on the process-wide ZOMLET_CONFIG, both the variable of the environment and the
// published pointer, so the fixture resets the two after every test.
class ConfigTest : public ::testing::Test {
 protected:
  // A record left published would make the next init succeed without reading its file, as
  // SecondInitDoesNotReadTheFileAgain shows.
  void TearDown() override {
    zomlet_config_shutdown();
    unsetenv("ZOMLET_CONFIG");
  }

  // Always writes to the same path, so a later load in one test replaces the earlier file.
  LoadResult load(const YamlEntries& entries) {
    dir_.write("zomlet.yaml", to_yaml(entries));
    setenv("ZOMLET_CONFIG", dir_.file("zomlet.yaml").c_str(), 1);
    return load_current();
  }

  // Loads with the environment as it stands, for tests that set the variable themselves or repeat
  // an init.
  LoadResult load_current() {
    StreamCapture err(2);
    // Value-initialised, so `copy` is all zero when nothing gets published.
    LoadResult r{};
    r.ok = zomlet_config_init();
    // Ends the capture before the assertions run, so that their own output stays out of the log.
    r.log = err.stop();
    r.published = ZOMLET_CONFIG.load();
    if (r.published != nullptr) r.copy = *r.published;
    return r;
  }

  ScratchDir dir_;
};

// The numbers are those of valid_config_entries; the empty log shows that a successful load is
// silent.
TEST_F(ConfigTest, ValidFileFillsEveryField) {
  LoadResult r = load(valid_config_entries());
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(r.log, "");
  ASSERT_NE(r.published, nullptr);
  EXPECT_EQ(r.copy.domain_id, 7);
  EXPECT_STREQ(r.copy.writer_description_topic_name, "ovrendds/monitoring/DataWriterDescription");
  EXPECT_STREQ(r.copy.reader_statistics_type_name, "DDSMonitoring::DataReaderEntityStatistics");
  EXPECT_EQ(r.copy.capture_minimum_separation.sec, 1);
  EXPECT_EQ(r.copy.capture_minimum_separation.nanosec, 500u);
  EXPECT_EQ(r.copy.logging.type, DDS::LOGGER_TYPE_CONSOLE);
  EXPECT_EQ(r.copy.logging.level, DDS::LOG_LEVEL_WARN);
}

// An unreadable file differs from a bad value: init fails, yet a record stays published until
// shutdown, whereas ConfigBadCase expects null.
TEST_F(ConfigTest, MissingFileKeepsTheZeroedRecordPublished) {
  setenv("ZOMLET_CONFIG", dir_.file("absent.yaml").c_str(), 1);
  LoadResult r = load_current();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.log.find("Config Cannot read zomlet.yaml"), std::string::npos) << r.log;
  // Needed before the zero checks, which an unfilled copy would pass as well.
  ASSERT_NE(r.published, nullptr);
  EXPECT_EQ(r.copy.yaml, nullptr);
  EXPECT_EQ(r.copy.domain_id, 0);
  zomlet_config_shutdown();
  EXPECT_EQ(ZOMLET_CONFIG.load(), nullptr);
}

TEST_F(ConfigTest, SecondInitDoesNotReadTheFileAgain) {
  ASSERT_TRUE(load(valid_config_entries()).ok);
  // The file now says 99, so the 7 expected below can only come from the record of the first init.
  dir_.write("zomlet.yaml", to_yaml(with(valid_config_entries(), "/MONITORING/domain_id", "99")));
  LoadResult again = load_current();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.log, "");
  EXPECT_EQ(again.copy.domain_id, 7);
}

// Each case: a change to a valid file, and the one message it must produce.
struct BadCase {
  const char* name;
  // A plain function pointer, which is why the lambdas in the table capture nothing.
  YamlEntries (*make)(const std::string& dir);
  const char* message;
};

const char* const kLoggerMessage = "Config Invalid configuration. [/LOGGING] cannot be represented by logger";

// Each row spoils one key and leaves the rest valid. 4294967296 is 2 to the power 32, one more
// than 32 bits can hold; -1 is a number, but not one for the unsigned nanosec.
const BadCase kBadCases[] = {
    {"NonNumericDomainId", [](const std::string&) { return with(valid_config_entries(), "/MONITORING/domain_id", "zero"); },
     "Config Cannot get /MONITORING/domain_id"},
    {"DomainIdBeyondInt32", [](const std::string&) { return with(valid_config_entries(), "/MONITORING/domain_id", "4294967296"); },
     "Config Cannot get /MONITORING/domain_id"},
    {"NegativeNanosec",
     [](const std::string&) {
       return with(valid_config_entries(), "/DATA_CAPTURE/time_based_filter/minimum_separation/nanosec", "-1");
     },
     "Config Cannot get /DATA_CAPTURE/time_based_filter/minimum_separation/nanosec"},
    {"LevelNotInTable", [](const std::string&) { return with(valid_config_entries(), "/LOGGING/level", "trace"); },
     "Config Invalid configuration. [/LOGGING/level: trace] cannot be represented by logger level"},
    {"NoLoggingType", [](const std::string&) { return without(valid_config_entries(), "/LOGGING/type"); },
     kLoggerMessage},
    {"NoLoggingLevel", [](const std::string&) { return without(valid_config_entries(), "/LOGGING/level"); },
     kLoggerMessage},
};

class ConfigBadCase : public ConfigTest, public ::testing::WithParamInterface<BadCase> {};

// The null pointer is checked before TearDown, so it is init itself that withdraws the record.
TEST_P(ConfigBadCase, FailsWithItsMessageAndReleasesTheRecord) {
  LoadResult r = load(GetParam().make(dir_.path()));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.log.find(GetParam().message), std::string::npos) << r.log;
  EXPECT_EQ(r.published, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigBadCase, ::testing::ValuesIn(kBadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The two searches cannot hit the same message: the level message has "/level: trace" inside its
// brackets, while the section message closes them right after /LOGGING.
TEST_F(ConfigTest, UnknownLevelWritesBothLoggerMessagesInOrder) {
  LoadResult r = load(with(valid_config_entries(), "/LOGGING/level", "trace"));
  size_t level = r.log.find("cannot be represented by logger level");
  size_t section = r.log.find(kLoggerMessage);
  ASSERT_NE(level, std::string::npos) << r.log;
  ASSERT_NE(section, std::string::npos) << r.log;
  EXPECT_LT(level, section);
}

// The parameter is an index into valid_config_entries.
class ConfigMissingKey : public ConfigTest, public ::testing::WithParamInterface<int> {};

// Every key of the /MONITORING and /DATA_CAPTURE table is required.
TEST_P(ConfigMissingKey, NamesTheKey) {
  std::string path = valid_config_entries()[static_cast<size_t>(GetParam())].first;
  LoadResult r = load(without(valid_config_entries(), path));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.log.find("Config Cannot get " + path), std::string::npos) << r.log;
  EXPECT_EQ(r.published, nullptr);
}

// The range excludes 15. Indices 0 to 14 are domain_id, the twelve topic and type names, sec and
// nanosec; 15 and 16 are the /LOGGING keys, which fail with another message. A change to the order
// or number of entries has to be matched here.
INSTANTIATE_TEST_SUITE_P(TableKeys, ConfigMissingKey, ::testing::Range(0, 15));

TEST_F(ConfigTest, FileTypeInAnyCaseRequiresTheFourFileKeys) {
  YamlEntries base = with(valid_config_entries(), "/LOGGING/type", "FILE");
  YamlEntries complete = base;
  // Appended behind the /LOGGING entries that end the valid list, so the section stays in one
  // piece for to_yaml.
  for (const auto& e : file_logging_entries(dir_.path())) complete.push_back(e);

  LoadResult r = load(complete);
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(r.copy.logging.type, DDS::LOGGER_TYPE_FILE);
  EXPECT_EQ(r.copy.logging.max_size, 4096u);
  EXPECT_EQ(r.copy.logging.max_rotation, 3u);
  // Without this the loads below would find the record still published and succeed without reading
  // their files.
  zomlet_config_shutdown();

  // Drops one of the four keys at a time from the complete set, so each failure is due to that key
  // alone.
  for (const auto& key : file_logging_entries(dir_.path())) {
    LoadResult bad = load(without(complete, key.first));
    EXPECT_FALSE(bad.ok) << key.first;
    EXPECT_NE(bad.log.find(kLoggerMessage), std::string::npos) << key.first << ": " << bad.log;
    EXPECT_EQ(bad.published, nullptr);
    zomlet_config_shutdown();
  }
}

// "stdout" is accepted as a name for the console type, and the entries hold no /LOGGING/file key.
TEST_F(ConfigTest, ConsoleTypeNeedsNoFileSubtree) {
  LoadResult r = load(with(valid_config_entries(), "/LOGGING/type", "stdout"));
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(r.copy.logging.type, DDS::LOGGER_TYPE_CONSOLE);
}

TEST_F(ConfigTest, LevelNamesIgnoreCase) {
  LoadResult r = load(with(valid_config_entries(), "/LOGGING/level", "Fatal"));
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(r.copy.logging.level, 6);
}

}  // namespace
