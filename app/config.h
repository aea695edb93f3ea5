// The program configuration ("zomlet.yaml"), loaded once into ZOMLET_CONFIG.
//
// Every key is required except the retention of departed entities, which
// has defaults. The record owns the open YAML document; every text
// pointer in it points into that document and is valid until
// zomlet_config_shutdown.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "middleware/logger.h"
#include "middleware/yaml_config.h"

// The capture filter's minimum separation, laid out as DDS::Duration_t.
struct ZomletDuration {
  int32_t sec;
  uint32_t nanosec;
};

struct ZomletConfig {
  DDS::YamlConfig* yaml;
  int32_t domain_id;
  const char* participant_description_topic_name;
  const char* participant_description_type_name;
  const char* writer_description_topic_name;
  const char* writer_description_type_name;
  const char* reader_description_topic_name;
  const char* reader_description_type_name;
  const char* participant_statistics_topic_name;
  const char* participant_statistics_type_name;
  const char* writer_statistics_topic_name;
  const char* writer_statistics_type_name;
  const char* reader_statistics_topic_name;
  const char* reader_statistics_type_name;
  ZomletDuration capture_minimum_separation;
  DDS::LoggerConfig logging;
  // How long the record of an entity that left the domain is kept (and
  // shown with "Show disposed entity"), and how many such records at most;
  // the oldest departures go first. /MONITORING/disposed_retention/seconds
  // and /max_count, optional.
  int32_t disposed_retention_seconds;
  uint32_t disposed_retention_max_count;
};

constexpr int32_t ZOMLET_DEFAULT_RETENTION_SECONDS = 3600;
constexpr uint32_t ZOMLET_DEFAULT_RETENTION_MAX_COUNT = 10000;

extern std::atomic<ZomletConfig*> ZOMLET_CONFIG;

// Where the file is looked for when ZOMLET_CONFIG (the variable) is unset or
// names no file.
extern const char* const ZOMLET_CONFIG_DEFAULT_NAME;       // "zomlet.yaml"
extern const char* const ZOMLET_CONFIG_FALLBACK_PATH;      // under /etc/davozori/dds-tools/zomlet/

// True when the record is loaded (also when it was loaded before).
bool zomlet_config_init();
// Releases the record and its document; safe when nothing is loaded.
void zomlet_config_shutdown();

// Reads one string for the logger. size 0: stores the document's own text
// pointer in *(const char**)destination; size 1024: clears the buffer and
// copies at most 1023 characters. Writes its own message on failure.
bool config_string(DDS::YamlConfig* yaml, const char* path, void* destination, size_t size);
// Validates the /LOGGING section into logging.
bool config_logging(DDS::LoggerConfig* logging, DDS::YamlConfig* yaml);

// The level table shared with the program logger; -1 for an unknown name.
int32_t zomlet_level_from_name(const char* name);
