// Parsed type metadata: the definitions read from metadata lines, before
// any name is resolved or any layout computed.
//
// One TypeDef is one metadata array (a header line and its body lines). A
// member's or element's type is a TypeRef: a kind code with its attributes,
// naming another definition for records, enumerations and aliases.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DDS {
namespace typesys {

// Limits on metadata from outside the process. A metastring arrives in a
// description sample from the network, so everything is bounded.
constexpr size_t kMaxMetaTextSize = 256 * 1024;   // whole metastring
constexpr size_t kMaxLineLength = 2048;           // one line, without its terminator
constexpr uint32_t kMaxLines = 16384;             // lines of one metastring or array
constexpr uint32_t kMaxMembers = 4096;            // members or enumerators of one type
constexpr uint32_t kMaxNameLength = 512;          // identifiers and scoped names
constexpr uint32_t kMaxNestingDepth = 32;         // records, arrays and sequences inside each other
constexpr uint64_t kMaxSampleSize = 64ull << 20;  // in-memory size of one sample (inline part)

enum class Extensibility : uint8_t { Final, Appendable, Mutable };
enum class DefKind : uint8_t { Record, Enumeration, Alias, Union, Bitmask };

// Member ids of mutable records and union branches: 28 bits on the wire.
constexpr uint32_t kMaxMemberId = 0x0fffffff;

// The type of a member, of an element or of an alias body, as written.
struct TypeRef {
  char code = 0;              // one of the member codes: s i I L B z b S l f d c ' { e a u k [ <
  std::string type_name;      // for '{', 'e', 'a', 'u' and 'k'
  bool has_maximum = false;   // for '\'' and '<'
  uint32_t maximum = 0;
  uint32_t dimension = 0;     // for '['
  std::shared_ptr<const TypeRef> element;  // for '[' and '<'
};

// A record member or a union branch.
struct MemberDef {
  std::string name;
  bool key = false;
  bool optional = false;       // records: @optional (absent is a value)
  bool has_id = false;         // records: an explicit member id (else the declaration index)
  uint32_t id = 0;
  std::vector<int32_t> labels; // union branches: the case labels
  bool is_default = false;     // union branches: the default branch
  TypeRef type;
};

struct EnumeratorDef {
  std::string name;
  int32_t value = 0;
};

struct TypeDef {
  DefKind kind = DefKind::Record;
  std::string name;
  Extensibility extensibility = Extensibility::Final;
  uint32_t bit_bound = 0;                 // enumerations (0 = none given: 32 bits) and bitmasks
  std::vector<MemberDef> members;         // records; union branches
  std::vector<EnumeratorDef> enumerators; // enumerations; bitmask flags (value = bit position)
  TypeRef discriminator;                  // unions
  TypeRef alias_body;                     // aliases
  std::vector<std::string> lines;         // the lines this definition was read from
};

// Parses one definition from lines[*pos ...]; advances *pos past it. False
// with a message in *error when the lines are not a well-formed definition.
bool parse_definition(const std::vector<std::string>& lines, size_t* pos, TypeDef* def, std::string* error);

// The distinct type names a definition refers to, first appearance first.
std::vector<std::string> referenced_names(const TypeDef& def);

}  // namespace typesys
}  // namespace DDS
