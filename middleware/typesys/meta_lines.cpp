// Reading metadata lines: one line is a kind code, "(", comma-separated
// attributes in a fixed order, ")". A definition is a header line and the
// lines of its members, enumerators or alias body.
#include <cstring>
#include <unordered_set>

#include "middleware/typesys/meta_model.h"

namespace DDS {
namespace typesys {
namespace {

// Parses the text lines of one type definition into a TypeDef. Each line is first split into a
// code and attributes, then matched against the ordered attribute list of its form, and only then
// are the values converted and stored. A position shared with the caller moves forward by one with
// every line taken, so nested element lines and following definitions are found by order alone.
// The first error stops the reading, leaves a message and is passed up as false, with the
// definition possibly half filled.
struct Attr {
  std::string name;
  std::string value;
  bool has_value = false;
};

struct Line {
  std::string code;  // "!a{" and friends, or one character
  std::vector<Attr> attrs;
};

// A Flag stands alone without "="; the other kinds need a value. Word and Identifier pass the same
// check here; the reader compares a Word with the words it knows afterwards.
enum class ValueKind : uint8_t { Flag, Unsigned, Signed, Identifier, ScopedName, Word, Labels };

// One slot of a line form. The position of a slot in its list is both the order required in the
// text and the index of its value in the result of match_attrs.
struct AttrSpec {
  const char* name;
  ValueKind kind;
  bool optional;
};

// Returns false so that a caller can report and leave in one statement; a null error pointer just
// drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool valid_identifier(const std::string& s) {
  if (s.empty() || s.size() > kMaxNameLength || !is_ident_start(s[0])) return false;
  for (char c : s)
    if (!is_ident_char(c)) return false;
  return true;
}

// Each part between "::" must be an identifier. For "a::B", sep is 1 and "a" is checked, then
// start becomes 3 and "B" is the last part. A leading, trailing or doubled "::" leaves an empty
// part, which is refused.
bool valid_scoped_name(const std::string& s) {
  if (s.empty() || s.size() > kMaxNameLength) return false;
  size_t start = 0;
  while (true) {
    size_t sep = s.find("::", start);
    if (!valid_identifier(s.substr(start, sep == std::string::npos ? std::string::npos : sep - start))) return false;
    if (sep == std::string::npos) return true;
    start = sep + 2;
  }
}

bool parse_unsigned(const std::string& s, uint32_t* out) {
  // Ten digits are enough for 4294967295, and even 9999999999 fits the 64-bit accumulator, so one
  // range check after the loop is sufficient. Leading zeros count towards the ten.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xffffffffull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool parse_signed(const std::string& s, int32_t* out) {
  bool negative = !s.empty() && s[0] == '-';
  uint32_t magnitude = 0;
  if (!parse_unsigned(negative ? s.substr(1) : s, &magnitude)) return false;
  // The negative range reaches one further: "-2147483648" has magnitude 0x80000000, which is
  // accepted only with the sign. The negation below is done in 64 bits because that magnitude does
  // not fit an int32_t. A lone "-" has already failed as an empty number.
  if (negative ? magnitude > 0x80000000u : magnitude > 0x7fffffffu) return false;
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

// Union case labels: signed integers separated by '|' ("1", "-1|5").
bool parse_labels(const std::string& s, std::vector<int32_t>* out) {
  // For "-1|5", bar is 2 and "-1" is parsed, then start is 3 and "5" ends the list. An empty
  // label, as in "1||5", fails in parse_signed, so success means at least one label. On failure
  // out keeps the labels read so far.
  out->clear();
  size_t start = 0;
  while (true) {
    size_t bar = s.find('|', start);
    int32_t v = 0;
    if (!parse_signed(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start), &v)) return false;
    if (out->size() >= kMaxMembers) return false;
    out->push_back(v);
    if (bar == std::string::npos) return true;
    start = bar + 1;
  }
}

// Splits a line into its code and attributes; checks the outer syntax only.
bool tokenize(const std::string& text, Line* line, std::string* error) {
  if (text.size() > kMaxLineLength) return fail(error, "metadata line too long");
  // Spaces are refused as well as control and non-ASCII characters, so no later step has to trim
  // anything.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return fail(error, "invalid character in metadata line \"" + text.substr(0, 64) + "\"");
  // Header codes such as "!a{" take three characters, others one. The length test that follows
  // comes before text[code_len] is read and leaves room for both parentheses; an empty line fails
  // it too.
  size_t code_len = (!text.empty() && text[0] == '!') ? 3 : 1;
  if (text.size() < code_len + 2 || text[code_len] != '(')
    return fail(error, "malformed metadata line \"" + text.substr(0, 64) + "\"");
  size_t close = text.find(')');
  if (close == std::string::npos) return fail(error, "metadata line without closing parenthesis \"" + text.substr(0, 64) + "\"");
  // The first ")" must also be the last character, so no attribute can contain one.
  if (close != text.size() - 1) return fail(error, "text after closing parenthesis in \"" + text.substr(0, 64) + "\"");
  line->code = text.substr(0, code_len);
  line->attrs.clear();
  std::string body = text.substr(code_len + 1, close - code_len - 1);
  // A line such as "l()" is complete without attributes; without this return the loop would report
  // an empty one.
  if (body.empty()) return true;
  size_t start = 0;
  // The bound includes body.size() so that a trailing comma is caught: for "key," start becomes 4,
  // the size of the body, and one more pass finds the empty item and refuses it.
  while (start <= body.size()) {
    size_t comma = body.find(',', start);
    std::string item = body.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) return fail(error, "empty attribute in \"" + text.substr(0, 64) + "\"");
    Attr attr;
    size_t eq = item.find('=');
    attr.name = item.substr(0, eq);
    if (eq != std::string::npos) {
      attr.value = item.substr(eq + 1);
      attr.has_value = true;
      // An empty value is an error here, which lets match_attrs use an empty string to mean that
      // an attribute was not given.
      if (attr.value.empty() || attr.value.find('=') != std::string::npos || attr.value.find('(') != std::string::npos)
        return fail(error, "malformed attribute value in \"" + text.substr(0, 64) + "\"");
    }
    if (!valid_identifier(attr.name)) return fail(error, "malformed attribute name in \"" + text.substr(0, 64) + "\"");
    line->attrs.push_back(std::move(attr));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Matches the attributes of a line against the form's ordered list; stores
// each value found (by position in specs) in values, flags as "1".
bool match_attrs(const Line& line, const AttrSpec* specs, size_t count, std::vector<std::string>* values,
                 std::string* error) {
  // Both lists are walked in step, and a moves on only when a name matches. With the slots key,
  // optional, id, name, the line "l(id=3,name=x)" skips two slots and gives "", "", "3", "x". In
  // "l(name=x,id=3)" the id slot is passed before name matches, so id is left over and reported
  // below.
  values->assign(count, std::string());
  size_t a = 0;
  for (size_t s = 0; s < count; ++s) {
    const AttrSpec& spec = specs[s];
    if (a < line.attrs.size() && line.attrs[a].name == spec.name) {
      const Attr& attr = line.attrs[a++];
      // The equality catches both mistakes: a flag written with a value, and a valued attribute
      // written without one.
      if ((spec.kind == ValueKind::Flag) == attr.has_value)
        return fail(error, std::string("attribute '") + spec.name + "' has the wrong form on a '" + line.code + "' line");
      (*values)[s] = spec.kind == ValueKind::Flag ? "1" : attr.value;
      // The parsed results are thrown away; this only checks the text. Callers rely on it when
      // they parse the same string again and ignore the return value.
      bool ok = true;
      uint32_t u;
      int32_t i;
      std::vector<int32_t> labels;
      switch (spec.kind) {
        case ValueKind::Flag: break;
        case ValueKind::Unsigned: ok = parse_unsigned(attr.value, &u); break;
        case ValueKind::Signed: ok = parse_signed(attr.value, &i); break;
        case ValueKind::Identifier: ok = valid_identifier(attr.value); break;
        case ValueKind::ScopedName: ok = valid_scoped_name(attr.value); break;
        case ValueKind::Word: ok = valid_identifier(attr.value); break;
        case ValueKind::Labels: ok = parse_labels(attr.value, &labels); break;
      }
      if (!ok) return fail(error, std::string("invalid value of attribute '") + spec.name + "': \"" + attr.value.substr(0, 64) + "\"");
    } else if (!spec.optional) {
      return fail(error, std::string("missing attribute '") + spec.name + "' on a '" + line.code + "' line");
    }
  }
  // What remains here is unknown, repeated or out of order.
  if (a != line.attrs.size())
    return fail(error, "unexpected attribute '" + line.attrs[a].name + "' on a '" + line.code + "' line");
  return true;
}

// Kinds that are recognised only to be refused by name, both as header kinds and as codes of
// member or element lines. Null means the character is not one of them, not that it is supported.
const char* unsupported_kind(char c) {
  switch (c) {
    case 'm': return "map";
    case 't': return "bitset";
    default: return nullptr;
  }
}

// What a line describes: an element (array or sequence element, alias
// body, union discriminator), a record member or a union branch.
enum class LineRole : uint8_t { Element, RecordMember, Branch };

// strchr also finds the terminating null of the list, hence the test for 0.
bool is_primitive_code(char c) { return std::strchr("siILBzbSlfdc", c) != nullptr && c != 0; }

// Keeps a reference to the lines and pointers to the caller's position and error text, so these
// must outlive the reader. The position is not restored on failure.
class DefinitionReader {
 public:
  DefinitionReader(const std::vector<std::string>& lines, size_t* pos, std::string* error)
      : lines_(lines), pos_(pos), error_(error) {}

  bool read(TypeDef* def) {
    size_t first = *pos_;
    Line header;
    if (!next(&header)) return false;
    if (header.code.size() != 3 || header.code[0] != '!' || header.code[1] != 'a')
      return fail(error_, "metadata does not start with a header line");
    char kind = header.code[2];
    if (const char* what = unsupported_kind(kind)) return fail(error_, std::string("unsupported type kind ") + what);
    std::vector<std::string> v;
    // In every header form v[0] is the type name and v[1] the member count, which the shared code
    // after the branches depends on. Slot 2 is the bit bound or the extensibility, depending on
    // the form.
    uint32_t count = 0;
    if (kind == '{') {
      static const AttrSpec specs[] = {{"type", ValueKind::ScopedName, false},
                                       {"member", ValueKind::Unsigned, false},
                                       {"extensibility", ValueKind::Word, true}};
      if (!match_attrs(header, specs, 3, &v, error_)) return false;
      def->kind = DefKind::Record;
    } else if (kind == 'e') {
      static const AttrSpec specs[] = {{"type", ValueKind::ScopedName, false},
                                       {"member", ValueKind::Unsigned, false},
                                       {"bit_bound", ValueKind::Unsigned, false},
                                       {"extensibility", ValueKind::Word, true}};
      if (!match_attrs(header, specs, 4, &v, error_)) return false;
      def->kind = DefKind::Enumeration;
      parse_unsigned(v[2], &def->bit_bound);
      if (def->bit_bound > 32) return fail(error_, "bit_bound out of range in " + v[0]);
    } else if (kind == 'a') {
      static const AttrSpec specs[] = {{"type", ValueKind::ScopedName, false}, {"member", ValueKind::Unsigned, false}};
      if (!match_attrs(header, specs, 2, &v, error_)) return false;
      def->kind = DefKind::Alias;
    } else if (kind == 'u') {
      static const AttrSpec specs[] = {{"type", ValueKind::ScopedName, false},
                                       {"member", ValueKind::Unsigned, false},
                                       {"extensibility", ValueKind::Word, true}};
      if (!match_attrs(header, specs, 3, &v, error_)) return false;
      def->kind = DefKind::Union;
    } else if (kind == 'k') {
      static const AttrSpec specs[] = {{"type", ValueKind::ScopedName, false},
                                       {"member", ValueKind::Unsigned, false},
                                       {"bit_bound", ValueKind::Unsigned, false}};
      if (!match_attrs(header, specs, 3, &v, error_)) return false;
      def->kind = DefKind::Bitmask;
      parse_unsigned(v[2], &def->bit_bound);
      // Flag positions must be below the bound, so 0 would leave room for none, and 64 is the most
      // that a 64-bit mask can hold.
      if (def->bit_bound == 0 || def->bit_bound > 64) return fail(error_, "bit_bound out of range in " + v[0]);
    } else {
      return fail(error_, std::string("unknown header kind '") + kind + "'");
    }
    def->name = v[0];
    parse_unsigned(v[1], &count);
    if (def->kind == DefKind::Record || def->kind == DefKind::Enumeration || def->kind == DefKind::Union) {
      // The bit bound of an enumeration comes first and moves its extensibility to slot 3. A
      // missing extensibility is an empty string here and is taken as final.
      const std::string& ext = def->kind == DefKind::Enumeration ? v[3] : v[2];
      if (ext == "appendable") def->extensibility = Extensibility::Appendable;
      else if (ext == "mutable") def->extensibility = Extensibility::Mutable;
      else if (ext == "final" || ext.empty()) def->extensibility = Extensibility::Final;
      else return fail(error_, "unknown extensibility \"" + ext.substr(0, 32) + "\"");
      if (def->kind == DefKind::Union && def->extensibility == Extensibility::Mutable)
        return fail(error_, "unsupported type kind mutable union (" + def->name + ")");
    }
    bool ok = false;
    switch (def->kind) {
      case DefKind::Record: ok = read_record(def, count); break;
      case DefKind::Enumeration: ok = read_enumeration(def, count); break;
      case DefKind::Bitmask: ok = read_bitmask(def, count); break;
      case DefKind::Union: ok = read_union(def, count); break;
      case DefKind::Alias:
        // The count is of bodies, not of lines: an alias of a sequence has member=1 although its
        // element takes another line.
        if (count != 1) return fail(error_, "alias " + def->name + " must have member=1");
        ok = read_type(&def->alias_body, LineRole::Element, nullptr, 0);
        break;
    }
    if (!ok) return false;
    // Keeps the source text of the definition, from its header up to the last line taken. This
    // must come after the body is read, because only then does the position mark the end.
    def->lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.begin() + static_cast<std::ptrdiff_t>(*pos_));
    return true;
  }

 private:
  bool next(Line* line) {
    // The position moves past a line before it is tokenized, so after a syntax error it already
    // points behind the bad line.
    if (*pos_ >= lines_.size()) return fail(error_, "metadata ends in the middle of a definition");
    return tokenize(lines_[(*pos_)++], line, error_);
  }

  bool read_record(TypeDef* def, uint32_t count) {
    if (count == 0) return fail(error_, "record " + def->name + " has no members");
    if (count > kMaxMembers) return fail(error_, "record " + def->name + " has too many members");
    std::unordered_set<std::string> names;
    // count is the number of members, not of lines; read_type also takes the element lines of an
    // array or sequence. A count that is too high therefore runs into the next header line, which
    // read_type refuses, or off the end of the input.
    for (uint32_t i = 0; i < count; ++i) {
      MemberDef member;
      if (!read_type(&member.type, LineRole::RecordMember, &member, 0)) return false;
      if (!names.insert(member.name).second) return fail(error_, "duplicate member " + member.name + " in " + def->name);
      // The checks come before the move into def->members, since their messages still need the
      // name.
      if (member.key && member.optional) return fail(error_, "key member " + member.name + " cannot be optional");
      def->members.push_back(std::move(member));
    }
    return true;
  }

  // The discriminator's element line, then one line per branch.
  bool read_union(TypeDef* def, uint32_t count) {
    if (count == 0) return fail(error_, "union " + def->name + " has no branches");
    if (count > kMaxMembers) return fail(error_, "union " + def->name + " has too many branches");
    // The discriminator line comes before the branches and is not included in count.
    if (!read_type(&def->discriminator, LineRole::Element, nullptr, 0)) return false;
    // Decided by code alone: floating-point numbers, strings, collections and records are out. An
    // alias passes because only its name is known at this point, not the type behind it.
    if (!std::strchr("zbBcsSiIlLea", def->discriminator.code))
      return fail(error_, "union " + def->name + " has a discriminator that is not an integer, char, boolean or enum");
    std::unordered_set<std::string> names;
    bool has_default = false;
    for (uint32_t i = 0; i < count; ++i) {
      MemberDef branch;
      if (!read_type(&branch.type, LineRole::Branch, &branch, 0)) return false;
      if (!names.insert(branch.name).second) return fail(error_, "duplicate branch " + branch.name + " in " + def->name);
      // A branch may have labels, the default flag or both, but one with neither could never be
      // selected.
      if (branch.labels.empty() && !branch.is_default)
        return fail(error_, "branch " + branch.name + " of " + def->name + " has no label");
      if (branch.is_default && has_default) return fail(error_, "union " + def->name + " has two default branches");
      has_default = has_default || branch.is_default;
      def->members.push_back(std::move(branch));
    }
    return true;
  }

  // Flag lines: "z(name=F,value=position)".
  bool read_bitmask(TypeDef* def, uint32_t count) {
    // There cannot be more flags than bit positions; as the bound is at most 64, this also limits
    // the loop.
    if (count == 0 || count > def->bit_bound) return fail(error_, "bitmask " + def->name + " has no or too many flags");
    std::unordered_set<std::string> names;
    static const AttrSpec specs[] = {{"name", ValueKind::Identifier, false}, {"value", ValueKind::Unsigned, false}};
    for (uint32_t i = 0; i < count; ++i) {
      Line line;
      std::vector<std::string> v;
      if (!next(&line)) return false;
      if (line.code != "z") return fail(error_, "expected a flag line in " + def->name);
      if (!match_attrs(line, specs, 2, &v, error_)) return false;
      EnumeratorDef e;
      e.name = v[0];
      uint32_t position = 0;
      parse_unsigned(v[1], &position);
      // With bit_bound 8 the positions 0 to 7 pass. Staying below 64 also makes the narrowing to
      // int32_t on the next line lossless.
      if (position >= def->bit_bound) return fail(error_, "flag " + e.name + " beyond the bit bound of " + def->name);
      e.value = static_cast<int32_t>(position);
      if (!names.insert(e.name).second) return fail(error_, "duplicate flag " + e.name + " in " + def->name);
      def->enumerators.push_back(std::move(e));
    }
    return true;
  }

  bool read_enumeration(TypeDef* def, uint32_t count) {
    if (count == 0) return fail(error_, "enumeration " + def->name + " has no enumerators");
    if (count > kMaxMembers) return fail(error_, "enumeration " + def->name + " has too many enumerators");
    std::unordered_set<std::string> names;
    static const AttrSpec specs[] = {{"name", ValueKind::Identifier, false}, {"value", ValueKind::Signed, false}};
    for (uint32_t i = 0; i < count; ++i) {
      Line line;
      std::vector<std::string> v;
      if (!next(&line)) return false;
      // "z" is also a primitive code in read_type; it means an enumerator or flag only inside
      // these definitions, so the same line reads differently depending on its header.
      if (line.code != "z") return fail(error_, "expected an enumerator line in " + def->name);
      if (!match_attrs(line, specs, 2, &v, error_)) return false;
      EnumeratorDef e;
      e.name = v[0];
      parse_signed(v[1], &e.value);
      if (!names.insert(e.name).second) return fail(error_, "duplicate enumerator " + e.name + " in " + def->name);
      def->enumerators.push_back(std::move(e));
    }
    return true;
  }

  // Reads an element line, a record member line (key, optional and id
  // before the name) or a union branch line (labels and default after the
  // name), and the element lines that follow an array or sequence.
  bool read_type(TypeRef* ref, LineRole role, MemberDef* member, uint32_t depth) {
    // Each array or sequence level is one recursive call, so this limit keeps a long run of "[" or
    // "<" lines from exhausting the stack.
    if (depth >= kMaxNestingDepth) return fail(error_, "array or sequence nesting too deep");
    Line line;
    if (!next(&line)) return false;
    if (line.code.size() != 1) return fail(error_, "unexpected header line inside a definition");
    char c = line.code[0];
    if (const char* what = unsupported_kind(c)) return fail(error_, std::string("unsupported type kind ") + what);
    // The attributes before key/name, by code.
    std::vector<AttrSpec> specs;
    // Strings and sequences may state a maximum, arrays must state a dimension, and named types
    // must give their name. Primitives add no slot.
    if (c == '\'' || c == '<') specs.push_back({"maximum", ValueKind::Unsigned, true});
    else if (c == '[') specs.push_back({"dimension", ValueKind::Unsigned, false});
    else if (c == '{' || c == 'e' || c == 'a' || c == 'u' || c == 'k') specs.push_back({"type", ValueKind::ScopedName, false});
    else if (!is_primitive_code(c)) return fail(error_, std::string("unknown type code '") + c + "'");
    // lead is 0 or 1 and shifts the slots that follow. For "<(maximum=4,key,name=x)" it is 1: v[0]
    // is "4", v[1] the key flag, v[2] and v[3] are empty and v[4] is "x". For "l(name=x)" it is 0
    // and the name is v[3]. An Element adds no further slots, so a name on such a line is refused.
    size_t lead = specs.size();
    if (role == LineRole::RecordMember) {
      specs.push_back({"key", ValueKind::Flag, true});
      specs.push_back({"optional", ValueKind::Flag, true});
      specs.push_back({"id", ValueKind::Unsigned, true});
      specs.push_back({"name", ValueKind::Identifier, false});
    } else if (role == LineRole::Branch) {
      specs.push_back({"name", ValueKind::Identifier, false});
      specs.push_back({"labels", ValueKind::Labels, true});
      specs.push_back({"default", ValueKind::Flag, true});
    }
    std::vector<std::string> v;
    if (!match_attrs(line, specs.data(), specs.size(), &v, error_)) return false;
    ref->code = c;
    if (lead == 1) {
      if (c == '\'' || c == '<') {
        // Keeps a missing maximum apart from an explicit maximum=0.
        ref->has_maximum = !v[0].empty();
        if (ref->has_maximum) parse_unsigned(v[0], &ref->maximum);
      } else if (c == '[') {
        parse_unsigned(v[0], &ref->dimension);
        if (ref->dimension == 0) return fail(error_, "array dimension 0");
      } else {
        ref->type_name = v[0];
      }
    }
    if (role == LineRole::RecordMember) {
      member->key = !v[lead].empty();
      member->optional = !v[lead + 1].empty();
      member->has_id = !v[lead + 2].empty();
      if (member->has_id) parse_unsigned(v[lead + 2], &member->id);
      // The message takes the name from v because member->name is not set until the next line.
      if (member->id > kMaxMemberId) return fail(error_, "member id out of range on member " + v[lead + 3]);
      member->name = v[lead + 3];
    } else if (role == LineRole::Branch) {
      member->name = v[lead];
      // Without the attribute the labels stay empty, and read_union then insists on the default
      // flag.
      if (!v[lead + 1].empty()) parse_labels(v[lead + 1], &member->labels);
      member->is_default = !v[lead + 2].empty();
    }
    // The element stands on the next line, and its own element on the one after. "[(dimension=2)",
    // "<()", "l()" are three lines for one member: an array of two sequences. The role Element
    // never touches member, so null is passed.
    if (c == '[' || c == '<') {
      auto element = std::make_shared<TypeRef>();
      if (!read_type(element.get(), LineRole::Element, nullptr, depth + 1)) return false;
      ref->element = std::move(element);
    }
    return true;
  }

  const std::vector<std::string>& lines_;
  size_t* pos_;
  std::string* error_;
};

// Follows elements down to the innermost type and lists a name only the first time it is met, so
// the order is that of first use.
void collect_names(const TypeRef& ref, std::vector<std::string>* out, std::unordered_set<std::string>* seen) {
  if (!ref.type_name.empty() && seen->insert(ref.type_name).second) out->push_back(ref.type_name);
  if (ref.element) collect_names(*ref.element, out, seen);
}

}  // namespace

// Reads one definition and leaves pos behind it, so repeated calls with the same pos read
// definitions that follow one another.
bool parse_definition(const std::vector<std::string>& lines, size_t* pos, TypeDef* def, std::string* error) {
  DefinitionReader reader(lines, pos, error);
  return reader.read(def);
}

std::vector<std::string> referenced_names(const TypeDef& def) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // No test of the definition's kind is needed: a part that the kind does not use has no type name
  // and adds nothing. The definition's own name is listed too when it refers to itself.
  collect_names(def.discriminator, &out, &seen);
  for (const MemberDef& m : def.members) collect_names(m.type, &out, &seen);
  collect_names(def.alias_body, &out, &seen);
  return out;
}

}  // namespace typesys
}  // namespace DDS
