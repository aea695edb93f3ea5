/*
 * Loads the YAML configuration into one heap record, published through ZOMLET_CONFIG, and refuses
 * it as a whole when a key does not serve. zomlet_config_init picks the path, opens the document,
 * fills the required fields from the key table, then checks ranges, reads the optional retention
 * keys and validates /LOGGING. Once the document is open, a rejected key is logged by name and the
 * record is released together with its document. config_string and zomlet_level_from_name also
 * serve the program logger, which reads /LOGGING again by itself.
 */
#include "app/config.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "middleware/util.h"

std::atomic<ZomletConfig*> ZOMLET_CONFIG{nullptr};

const char* const ZOMLET_CONFIG_DEFAULT_NAME = "zomlet.yaml";
const char* const ZOMLET_CONFIG_FALLBACK_PATH = "/etc/davozori/dds-tools/zomlet/zomlet.yaml";

namespace {

struct LevelItem {
  const char* name;
  int32_t level;
};

// zomlet_level_from_name returns the first match and ignores case, so two names must differ by
// more than their case.
const LevelItem items[] = {
    {"verbose", DDS::LOG_LEVEL_VERBOSE}, {"debug", DDS::LOG_LEVEL_DEBUG}, {"info", DDS::LOG_LEVEL_INFO},
    {"warn", DDS::LOG_LEVEL_WARN},       {"error", DDS::LOG_LEVEL_ERROR}, {"fatal", DDS::LOG_LEVEL_FATAL},
};

// Writes to GLOBAL_LOGGER at error level, under the level test.
#define CONFIG_ERROR(...)                                                                   \
  do {                                                                                      \
    if (DDS::Logger::get_level(DDS::GLOBAL_LOGGER) <= DDS::LOG_LEVEL_ERROR)                 \
      DDS::Logger::write(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, 0, 0, 0, __VA_ARGS__);   \
  } while (0)

enum class KeyKind { Int32, Uint32, String };

struct KeySpec {
  const char* path;
  KeyKind kind;
  size_t offset;
};

#define FIELD(member) offsetof(ZomletConfig, member)
// The kind must fit the C++ type of the field at the offset. read_key copies raw bytes there and
// the compiler cannot check it: a String entry on an int32_t field would write a whole pointer,
// over its neighbour too. The entries are read in this order up to the first failure, so one bad
// key is reported per call.
const KeySpec keys[] = {
    {"/MONITORING/domain_id", KeyKind::Int32, FIELD(domain_id)},
    {"/MONITORING/DomainParticipantDescription/topic_name", KeyKind::String, FIELD(participant_description_topic_name)},
    {"/MONITORING/DomainParticipantDescription/type_name", KeyKind::String, FIELD(participant_description_type_name)},
    {"/MONITORING/DataWriterDescription/topic_name", KeyKind::String, FIELD(writer_description_topic_name)},
    {"/MONITORING/DataWriterDescription/type_name", KeyKind::String, FIELD(writer_description_type_name)},
    {"/MONITORING/DataReaderDescription/topic_name", KeyKind::String, FIELD(reader_description_topic_name)},
    {"/MONITORING/DataReaderDescription/type_name", KeyKind::String, FIELD(reader_description_type_name)},
    {"/MONITORING/DomainParticipantEntityStatistics/topic_name", KeyKind::String, FIELD(participant_statistics_topic_name)},
    {"/MONITORING/DomainParticipantEntityStatistics/type_name", KeyKind::String, FIELD(participant_statistics_type_name)},
    {"/MONITORING/DataWriterEntityStatistics/topic_name", KeyKind::String, FIELD(writer_statistics_topic_name)},
    {"/MONITORING/DataWriterEntityStatistics/type_name", KeyKind::String, FIELD(writer_statistics_type_name)},
    {"/MONITORING/DataReaderEntityStatistics/topic_name", KeyKind::String, FIELD(reader_statistics_topic_name)},
    {"/MONITORING/DataReaderEntityStatistics/type_name", KeyKind::String, FIELD(reader_statistics_type_name)},
    {"/DATA_CAPTURE/time_based_filter/minimum_separation/sec", KeyKind::Int32, FIELD(capture_minimum_separation.sec)},
    {"/DATA_CAPTURE/time_based_filter/minimum_separation/nanosec", KeyKind::Uint32,
     FIELD(capture_minimum_separation.nanosec)},
};
#undef FIELD

// Reads one key of the table into the record; false when absent or mistyped.
bool read_key(DDS::YamlConfig* yaml, const KeySpec& key, ZomletConfig* record) {
  char path[256];
  snprintf(path, sizeof path, "%s", key.path);
  // The result is tested as a bit set, so a scalar that fits more than one type can still serve
  // for the kind asked.
  uint32_t types = DDS::YamlConfig::get_datatypes(yaml, path);
  char* field = reinterpret_cast<char*>(record) + key.offset;
  switch (key.kind) {
    case KeyKind::Int32: {
      if ((types & DDS::YAML_DATATYPE_INT32) == 0) return false;
      int32_t v = DDS::YamlConfig::get_int32(yaml, path);
      memcpy(field, &v, sizeof v);
      return true;
    }
    case KeyKind::Uint32: {
      if ((types & DDS::YAML_DATATYPE_UINT32) == 0) return false;
      uint32_t v = DDS::YamlConfig::get_uint32(yaml, path);
      memcpy(field, &v, sizeof v);
      return true;
    }
    case KeyKind::String: {
      if ((types & DDS::YAML_DATATYPE_STRING) == 0) return false;
      const char* text = DDS::YamlConfig::get(yaml, path);
      if (text == nullptr) return false;
      // Copies the address held in text, not the characters, so the record has no strings of its
      // own to free.
      memcpy(field, &text, sizeof text);
      return true;
    }
  }
  return false;
}

void release(ZomletConfig* record) {
  if (record == nullptr) return;
  // The document goes first, because its pointer is read from the record that free is about to
  // end.
  DDS::YamlConfig::destroy(record->yaml);
  free(record);
}

// Unpublishes and releases the record after a failed load.
void release_published() { release(ZOMLET_CONFIG.exchange(nullptr)); }

const char* resolve_path() {
  // A ZOMLET_CONFIG that names no file leads straight to the fallback path; the default name is
  // tried only when the variable is unset. The fallback is returned untested, so a file missing
  // there shows up as a failed create in zomlet_config_init.
  const char* path = getenv("ZOMLET_CONFIG");
  if (path == nullptr) path = ZOMLET_CONFIG_DEFAULT_NAME;
  return DDS::file_exists(path) ? path : ZOMLET_CONFIG_FALLBACK_PATH;
}

// Values read from the network's peers never reach these; they are the
// user's, and a value outside what it configures is refused with its key.
constexpr int32_t kLastDomainId = 230;  // what the middleware accepts
constexpr uint32_t kNanosecondsPerSecond = 1000000000u;

// Runs after the key table is filled, since it looks at the record and not at the document.
// nanosec may be 0 to 999999999, as 1000000000 is a full second and belongs in sec; being
// unsigned, it needs no lower test.
bool check_ranges(const ZomletConfig* record) {
  if (record->domain_id < 0 || record->domain_id > kLastDomainId) {
    CONFIG_ERROR("Config Cannot get %s: %d is not a DDS domain id (0 to %d)", "/MONITORING/domain_id",
                 record->domain_id, kLastDomainId);
    return false;
  }
  if (record->capture_minimum_separation.sec < 0) {
    CONFIG_ERROR("Config Cannot get %s: %d is negative", "/DATA_CAPTURE/time_based_filter/minimum_separation/sec",
                 record->capture_minimum_separation.sec);
    return false;
  }
  if (record->capture_minimum_separation.nanosec >= kNanosecondsPerSecond) {
    CONFIG_ERROR("Config Cannot get %s: %u is not below 1000000000",
                 "/DATA_CAPTURE/time_based_filter/minimum_separation/nanosec",
                 record->capture_minimum_separation.nanosec);
    return false;
  }
  return true;
}

// Names a /LOGGING key that does not serve, with its value.
void logging_key_error(DDS::YamlConfig* yaml, const char* path, const char* expected) {
  // Tells two causes apart: an absent key has no value to show, while a present one is shown with
  // its text, or as "(not a scalar)" when get returns null.
  if (DDS::YamlConfig::type(yaml, path) == DDS::YAML_TYPE_UNDEFINED) {
    CONFIG_ERROR("Config Invalid configuration. [%s] is missing", path);
    return;
  }
  const char* value = DDS::YamlConfig::get(yaml, path);
  CONFIG_ERROR("Config Invalid configuration. [%s: %s] is not %s", path, value != nullptr ? value : "(not a scalar)",
               expected);
}

// On failure the output is null and the reason is already logged, so callers need only pass the
// false on.
bool logging_string(DDS::YamlConfig* yaml, const char* path, const char** out) {
  *out = nullptr;
  if ((DDS::YamlConfig::get_datatypes(yaml, path) & DDS::YAML_DATATYPE_STRING) != 0)
    *out = DDS::YamlConfig::get(yaml, path);
  if (*out != nullptr) return true;
  logging_key_error(yaml, path, "a text");
  return false;
}

bool logging_uint64(DDS::YamlConfig* yaml, const char* path, uint64_t* out) {
  if ((DDS::YamlConfig::get_datatypes(yaml, path) & DDS::YAML_DATATYPE_UINT64) == 0) {
    logging_key_error(yaml, path, "a whole number from 0 to 18446744073709551615");
    return false;
  }
  *out = DDS::YamlConfig::get_uint64(yaml, path);
  return true;
}

bool logging_int32(DDS::YamlConfig* yaml, const char* path, int32_t* out) {
  if ((DDS::YamlConfig::get_datatypes(yaml, path) & DDS::YAML_DATATYPE_INT32) == 0) {
    logging_key_error(yaml, path, "a whole number from -2147483648 to 2147483647");
    return false;
  }
  *out = DDS::YamlConfig::get_int32(yaml, path);
  return true;
}

// The optional retention keys: their defaults when absent; false with a
// message naming the key when present but not a number of the range.
bool read_retention(DDS::YamlConfig* yaml, ZomletConfig* record) {
  // The defaults go in first, so an absent key needs no further handling and a present one
  // overwrites its default. An explicit 0 is accepted for both keys and is not treated as absent.
  record->disposed_retention_seconds = ZOMLET_DEFAULT_RETENTION_SECONDS;
  record->disposed_retention_max_count = ZOMLET_DEFAULT_RETENTION_MAX_COUNT;
  const char* const seconds = "/MONITORING/disposed_retention/seconds";
  const char* const max_count = "/MONITORING/disposed_retention/max_count";
  if (DDS::YamlConfig::type(yaml, seconds) != DDS::YAML_TYPE_UNDEFINED) {
    // A negative number such as -5 is still an int32 and needs a test of its own. The order of the
    // two tests makes sure the value is read only once its type is known.
    if ((DDS::YamlConfig::get_datatypes(yaml, seconds) & DDS::YAML_DATATYPE_INT32) == 0 ||
        DDS::YamlConfig::get_int32(yaml, seconds) < 0) {
      CONFIG_ERROR("Config Cannot get %s: a whole number of seconds from 0 to 2147483647 expected", seconds);
      return false;
    }
    record->disposed_retention_seconds = DDS::YamlConfig::get_int32(yaml, seconds);
  }
  if (DDS::YamlConfig::type(yaml, max_count) != DDS::YAML_TYPE_UNDEFINED) {
    if ((DDS::YamlConfig::get_datatypes(yaml, max_count) & DDS::YAML_DATATYPE_UINT32) == 0) {
      CONFIG_ERROR("Config Cannot get %s: a count from 0 to 4294967295 expected", max_count);
      return false;
    }
    record->disposed_retention_max_count = DDS::YamlConfig::get_uint32(yaml, max_count);
  }
  return true;
}

}  // namespace

int32_t zomlet_level_from_name(const char* name) {
  if (name == nullptr) return -1;
  for (const LevelItem& item : items)
    if (strcasecmp(item.name, name) == 0) return item.level;
  return -1;
}

bool config_string(DDS::YamlConfig* yaml, const char* path, void* destination, size_t size) {
  if (DDS::YamlConfig::type(yaml, path) == DDS::YAML_TYPE_UNDEFINED) {
    CONFIG_ERROR("Invalid configuration. [%s] is undefined.", path);
    return false;
  }
  const char* text = DDS::YamlConfig::get(yaml, path);
  if (text == nullptr) {
    CONFIG_ERROR("Invalid configuration. [%s] cannot be represented by string in yaml", path);
    return false;
  }
  if (size == 0) {
    memcpy(destination, &text, sizeof text);
  } else {
    char* buffer = static_cast<char*>(destination);
    // The zeroed buffer supplies the terminator, since at most size - 1 characters are copied over
    // it. With size 4 the text "debug" becomes "deb" and a zero byte; a text that is too long is
    // cut without an error.
    memset(buffer, 0, size);
    memcpy(buffer, text, strnlen(text, size - 1));
  }
  return true;
}

// The flag ok carries the first failure down the steps, so later keys are not read and the closing
// /LOGGING message follows the specific one. Fields stored before the failure stay changed;
// zomlet_config_init then drops the whole record.
bool config_logging(DDS::LoggerConfig* logging, DDS::YamlConfig* yaml) {
  const char* type = nullptr;
  const char* level = nullptr;
  bool ok = logging_string(yaml, "/LOGGING/type", &type);
  if (ok) {
    // A text other than "file", compared without case, selects the console, and the /LOGGING/file
    // keys are then neither read nor required.
    logging->type = strcasecmp(type, "file") == 0 ? DDS::LOGGER_TYPE_FILE : DDS::LOGGER_TYPE_CONSOLE;
    ok = logging_string(yaml, "/LOGGING/level", &level);
  }
  if (ok) {
    int32_t number = zomlet_level_from_name(level);
    if (number < 0) {
      CONFIG_ERROR("Config Invalid configuration. [%s: %s] cannot be represented by logger level", "/LOGGING/level",
                   level);
      ok = false;
    } else {
      logging->level = number;
    }
  }
  if (ok && logging->type == DDS::LOGGER_TYPE_FILE) {
    ok = logging_string(yaml, "/LOGGING/file/path", &logging->path) &&
         logging_uint64(yaml, "/LOGGING/file/max_size", &logging->max_size) &&
         logging_uint64(yaml, "/LOGGING/file/max_rotation", &logging->max_rotation) &&
         logging_int32(yaml, "/LOGGING/file/max_lifespan", &logging->max_lifespan);
  }
  if (!ok) CONFIG_ERROR("Config Invalid configuration. [%s] cannot be represented by logger", "/LOGGING");
  return ok;
}

bool zomlet_config_init() {
  if (ZOMLET_CONFIG.load() != nullptr) return true;
  auto* record = static_cast<ZomletConfig*>(calloc(1, sizeof(ZomletConfig)));
  if (record == nullptr) return false;
  ZOMLET_CONFIG.store(record);

  const char* path = resolve_path();
  std::string reason;
  record->yaml = DDS::YamlConfig::create(path, &reason);
  if (record->yaml == nullptr) {
    // The zeroed record stays published until zomlet_config_shutdown.
    CONFIG_ERROR("Config Cannot read zomlet.yaml");
    CONFIG_ERROR("Config %s: %s", path, reason.c_str());
    const char* named = getenv("ZOMLET_CONFIG");
    // The two differ when the variable named a missing file and resolve_path went on to the
    // fallback. Without this message the user would see only a path they never set.
    if (named != nullptr && strcmp(named, path) != 0)
      CONFIG_ERROR("Config ZOMLET_CONFIG names %s, which does not exist; %s was tried instead", named, path);
    return false;
  }
  for (const KeySpec& key : keys) {
    if (!read_key(record->yaml, key, record)) {
      CONFIG_ERROR("Config Cannot get %s", key.path);
      release_published();
      return false;
    }
  }
  // The || ends at the first failure, and each of the three has logged its own reason by then, so
  // nothing is added here.
  if (!check_ranges(record) || !read_retention(record->yaml, record) ||
      !config_logging(&record->logging, record->yaml)) {
    release_published();
    return false;
  }
  return true;
}

// The exchange clears the global before the memory is freed, so a second call gets null and
// release returns at once.
void zomlet_config_shutdown() { release(ZOMLET_CONFIG.exchange(nullptr)); }
