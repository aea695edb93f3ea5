// The middleware's YAML reader, on yaml-cpp.
//
// Values are addressed by '/'-separated paths from the document root
// ("/LOGGING/file/path"); a numeric segment indexes a sequence. Text pointers
// returned by get() stay valid until the document is destroyed.
#pragma once
#include <cstdint>
#include <string>

namespace DDS {

// Node types reported by YamlConfig::type.
constexpr int32_t YAML_TYPE_UNDEFINED = 0;
constexpr int32_t YAML_TYPE_NULL = 1;
constexpr int32_t YAML_TYPE_SCALAR = 2;
constexpr int32_t YAML_TYPE_SEQUENCE = 3;
constexpr int32_t YAML_TYPE_MAP = 4;

// Bits of YamlConfig::get_datatypes: what a scalar can be read as.
constexpr uint32_t YAML_DATATYPE_INT32 = 0x40;
constexpr uint32_t YAML_DATATYPE_UINT32 = 0x80;
constexpr uint32_t YAML_DATATYPE_UINT64 = 0x200;
constexpr uint32_t YAML_DATATYPE_STRING = 0x2000;

class YamlConfig {
 public:
  // Null when the file cannot be opened or parsed.
  static YamlConfig* create(const char* path);
  // The same, and on failure the reason in *reason: the system's error
  // text, "is a directory", or the YAML parser's line and message.
  static YamlConfig* create(const char* path, std::string* reason);
  // Parses YAML text (used by tests and embedded defaults). Null on error.
  static YamlConfig* create_from_string(const char* text);
  // Safe with null.
  static void destroy(YamlConfig* yaml);

  static int32_t type(const YamlConfig* yaml, const char* path);
  // The scalar's text, or null when there is no scalar at path.
  static const char* get(const YamlConfig* yaml, const char* path);
  // Zero when the value cannot be read as that type (check get_datatypes).
  static int32_t get_int32(const YamlConfig* yaml, const char* path);
  static uint32_t get_uint32(const YamlConfig* yaml, const char* path);
  static uint64_t get_uint64(const YamlConfig* yaml, const char* path);
  // Which of int32 / uint32 / uint64 / string the value can be read as; 0
  // for anything that is not a scalar.
  static uint32_t get_datatypes(const YamlConfig* yaml, const char* path);

 protected:
  YamlConfig() = default;
  ~YamlConfig() = default;
};

}  // namespace DDS
