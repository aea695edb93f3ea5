/*
 * Loads YAML with yaml-cpp and answers path lookups on it through static functions. The create
 * functions parse the input and wrap the root in a YamlDocument, which callers hold as a plain
 * YamlConfig pointer and give back to destroy. A lookup casts that pointer back, walks the path
 * and, for scalars, stores the text in the document. The numeric getters parse that stored text on
 * each call. Parse and lookup exceptions are caught here and become null, zero or undefined.
 */
#include "middleware/yaml_config.h"

#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace DDS {
namespace {

// The one concrete type behind a YamlConfig pointer; doc() and destroy() cast to it without a
// check.
class YamlDocument : public YamlConfig {
 public:
  explicit YamlDocument(YAML::Node root) : root_(std::move(root)) {}

  // Walks the path over const nodes, so a lookup never adds to the document.
  YAML::Node find(const char* path) const {
    if (path == nullptr) return YAML::Node(YAML::NodeType::Undefined);
    YAML::Node current;
    // reset() points current at another node. Plain assignment in yaml-cpp would write through to
    // the node it refers to and change the document.
    current.reset(root_);
    std::string segment;
    const char* p = path;
    while (*p != '\0') {
      while (*p == '/') ++p;
      if (*p == '\0') break;
      const char* end = p;
      while (*end != '\0' && *end != '/') ++end;
      segment.assign(p, end);
      p = end;
      const YAML::Node parent = current;
      if (parent.IsMap()) {
        current.reset(parent[segment]);
      } else if (parent.IsSequence() && is_index(segment)) {
        current.reset(parent[std::stoul(segment)]);
      } else {
        return YAML::Node(YAML::NodeType::Undefined);
      }
      if (!current.IsDefined()) return current;
    }
    return current;
  }

  // The scalar text at path, kept in a node-based map so that the pointer
  // handed out stays valid until the document is destroyed.
  const char* text(const char* path) const {
    YAML::Node node = find(path);
    if (!node.IsDefined() || !node.IsScalar()) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    // emplace keeps an existing entry, so asking for the same path again returns the same pointer.
    auto it = texts_.emplace(path, node.Scalar()).first;
    return it->second.c_str();
  }

 private:
  static bool is_index(const std::string& s) {
    // Nine digits at most, so the value fits even a 32-bit unsigned long and stoul cannot go out
    // of range.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  }

  YAML::Node root_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::string> texts_;
};

const YamlDocument* doc(const YamlConfig* yaml) { return static_cast<const YamlDocument*>(yaml); }

// Strict integer reading: optional sign (a '-' only when allowed), then
// decimal digits, or 0x/0o prefixed hex/octal as YAML 1.2 writes them.
bool parse_integer(const std::string& text, bool allow_negative, long double lo, long double hi,
                   long long* out_signed, unsigned long long* out_unsigned) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (negative && !allow_negative) return false;
  int base = 10;
  // A prefix needs at least one character after it. A bare "0x" is read as decimal and fails at
  // the x.
  if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (text.size() > i + 2 && text[i] == '0' && text[i + 1] == 'o') {
    base = 8;
    i += 2;
  }
  // Rejects a lone sign.
  if (i >= text.size()) return false;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // Catches 8 and 9 in octal text such as "0o18".
    if (digit >= base) return false;
    // Tests before multiplying, so the sum cannot wrap. For 64 bits in base 10,
    // 1844674407370955161 may still take the digit 5, giving the maximum, but not 6.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(digit)) / base)
      return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  long double value = negative ? -static_cast<long double>(magnitude) : static_cast<long double>(magnitude);
  if (value < lo || value > hi) return false;
  if (negative && magnitude == 0) negative = false;
  if (out_signed != nullptr) *out_signed = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (out_unsigned != nullptr) *out_unsigned = magnitude;
  return true;
}

bool read_int32(const char* text, int32_t* out) {
  long long v = 0;
  if (text == nullptr ||
      !parse_integer(text, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &v,
                     nullptr))
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// hi is inclusive, and any minus sign is refused, even in "-0".
bool read_unsigned(const char* text, long double hi, uint64_t* out) {
  unsigned long long v = 0;
  if (text == nullptr || !parse_integer(text, false, 0, hi, nullptr, &v)) return false;
  *out = v;
  return true;
}

// A parser message may quote the offending bytes: printable ASCII stays,
// anything else becomes \xNN, so a binary file cannot put control
// characters into a log line.
std::string printable(const std::string& text) {
  std::string out;
  // Read as unsigned char so that a high byte such as 0xff prints as \xff and is not sign-extended
  // to more digits.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

YamlConfig* adopt(YAML::Node root) { return new (std::nothrow) YamlDocument(std::move(root)); }

}  // namespace

YamlConfig* YamlConfig::create(const char* path) { return create(path, nullptr); }

// On success *reason is left as it was.
YamlConfig* YamlConfig::create(const char* path, std::string* reason) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  if (path == nullptr) {
    why = "no path";
    return nullptr;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    why = strerror(errno);
    return nullptr;
  }
  // Checked separately because opening a directory as a stream can succeed on some systems and
  // fail only on reading.
  if (S_ISDIR(st.st_mode)) {
    why = "is a directory";
    return nullptr;
  }
  std::ifstream in(path);
  if (!in) {
    why = strerror(errno);
    return nullptr;
  }
  try {
    YamlConfig* yaml = adopt(YAML::Load(in));
    if (yaml == nullptr) why = "out of memory";
    return yaml;
  } catch (const YAML::ParserException& e) {
    why = "not valid YAML (line " + std::to_string(e.mark.line + 1) + ": " + printable(e.msg) + ")";
  } catch (const std::exception& e) {
    why = printable(e.what());
  }
  return nullptr;
}

YamlConfig* YamlConfig::create_from_string(const char* text) {
  if (text == nullptr) return nullptr;
  try {
    return adopt(YAML::Load(text));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Deletes through the derived type because the base destructor is protected and not virtual, so
// the node and stored texts are released.
void YamlConfig::destroy(YamlConfig* yaml) { delete static_cast<YamlDocument*>(yaml); }

int32_t YamlConfig::type(const YamlConfig* yaml, const char* path) {
  if (yaml == nullptr) return YAML_TYPE_UNDEFINED;
  try {
    YAML::Node node = doc(yaml)->find(path);
    switch (node.Type()) {
      case YAML::NodeType::Null: return YAML_TYPE_NULL;
      case YAML::NodeType::Scalar: return YAML_TYPE_SCALAR;
      case YAML::NodeType::Sequence: return YAML_TYPE_SEQUENCE;
      case YAML::NodeType::Map: return YAML_TYPE_MAP;
      default: return YAML_TYPE_UNDEFINED;
    }
  } catch (const std::exception&) {
    return YAML_TYPE_UNDEFINED;
  }
}

const char* YamlConfig::get(const YamlConfig* yaml, const char* path) {
  if (yaml == nullptr) return nullptr;
  try {
    return doc(yaml)->text(path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

int32_t YamlConfig::get_int32(const YamlConfig* yaml, const char* path) {
  int32_t v = 0;
  return read_int32(get(yaml, path), &v) ? v : 0;
}

uint32_t YamlConfig::get_uint32(const YamlConfig* yaml, const char* path) {
  uint64_t v = 0;
  return read_unsigned(get(yaml, path), std::numeric_limits<uint32_t>::max(), &v) ? static_cast<uint32_t>(v) : 0;
}

uint64_t YamlConfig::get_uint64(const YamlConfig* yaml, const char* path) {
  uint64_t v = 0;
  return read_unsigned(get(yaml, path), std::numeric_limits<uint64_t>::max(), &v) ? v : 0;
}

// Tries each reader in turn and sets a bit for each that accepts the text. "-5" gives string and
// int32, 0x2040; "3000000000" is too big for int32 and gives 0x2280; "42" gives all four, 0x22c0.
uint32_t YamlConfig::get_datatypes(const YamlConfig* yaml, const char* path) {
  const char* text = get(yaml, path);
  if (text == nullptr) return 0;
  uint32_t types = YAML_DATATYPE_STRING;
  int32_t i32;
  uint64_t u64;
  if (read_int32(text, &i32)) types |= YAML_DATATYPE_INT32;
  if (read_unsigned(text, std::numeric_limits<uint32_t>::max(), &u64)) types |= YAML_DATATYPE_UINT32;
  if (read_unsigned(text, std::numeric_limits<uint64_t>::max(), &u64)) types |= YAML_DATATYPE_UINT64;
  return types;
}

}  // namespace DDS
