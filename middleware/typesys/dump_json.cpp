// TypeMeta::dump_sample_json: a sample as one line of JSON.
//
// A record is an object of its members in declaration order; a union an
// object of "discriminator" and the selected branch (only the
// discriminator when no branch is selected); an absent optional member
// null; arrays (an array of arrays nested) and sequences arrays; an
// enumeration its enumerator's name (the number when none has the value);
// a bitmask the array of the names of its bits set, then the bits without a
// name as one number; char8 a one-character string; octets and other
// integers numbers; a real the shortest text that reads back as the same
// value (null for NaN and infinities). Every text (strings, characters,
// member, enumerator and flag names, all from the network) goes through the
// caller's string writer: how network text is escaped is the caller's rule
// (zomlet-ls writes it as its listing does).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "middleware/typesys/type_support_impl.h"
#include "types/sequence.h"

namespace DDS {

namespace {

using typesys::Kind;
using typesys::TypeNode;

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class JsonOut {
 public:
  JsonOut(TypeMeta::JsonStringWriter strings, std::string* out) : strings_(strings), out_(out) {}

  void value(const TypeNode* t, const uint8_t* addr) {
    char tmp[48];
    switch (t->kind) {
      case Kind::Bool: out_->append(*addr ? "true" : "false"); return;
      case Kind::Int8: number("%d", static_cast<int>(load<int8_t>(addr))); return;
      case Kind::UInt8: number("%u", static_cast<unsigned>(*addr)); return;
      case Kind::Char8: text(reinterpret_cast<const char*>(addr), 1); return;
      case Kind::Int16: number("%d", static_cast<int>(load<int16_t>(addr))); return;
      case Kind::UInt16: number("%u", static_cast<unsigned>(load<uint16_t>(addr))); return;
      case Kind::Int32: number("%" PRId32, load<int32_t>(addr)); return;
      case Kind::UInt32: number("%" PRIu32, load<uint32_t>(addr)); return;
      case Kind::Int64: number("%" PRId64, load<int64_t>(addr)); return;
      case Kind::UInt64: number("%" PRIu64, load<uint64_t>(addr)); return;
      case Kind::Float32: real(load<float>(addr), 9); return;
      case Kind::Float64: real(load<double>(addr), 17); return;
      case Kind::Enum: {
        const int32_t v = load<int32_t>(addr);
        if (const char* name = t->enumerator_name(v)) text(name, std::strlen(name));
        else number("%" PRId32, v);
        return;
      }
      case Kind::Bitmask: bitmask(t, addr); return;
      case Kind::String: {
        const char* s = load<const char*>(addr);
        text(s ? s : "", s ? std::strlen(s) : 0);
        return;
      }
      case Kind::Optional: {
        const uint8_t* v = load<const uint8_t*>(addr);
        if (v) value(t->element, v);
        else out_->append("null");
        return;
      }
      case Kind::Struct:
        out_->push_back('{');
        for (size_t i = 0; i < t->members.size(); ++i) {
          if (i) out_->push_back(',');
          member(t->members[i].name, t->members[i].type, addr + t->members[i].offset);
        }
        out_->push_back('}');
        return;
      case Kind::Union: {
        out_->push_back('{');
        member("discriminator", t->discriminator, addr);
        if (const typesys::Member* b = t->branch_for(typesys::load_discriminator(t, addr))) {
          out_->push_back(',');
          member(b->name, b->type, addr + t->value_offset);
        }
        out_->push_back('}');
        return;
      }
      case Kind::Array: case Kind::Sequence: {
        uint32_t n = t->bound;
        const uint8_t* elems = addr;
        if (t->kind == Kind::Sequence) {
          const auto* seq = load<const UntypedSequence*>(addr);
          n = seq ? seq->length : 0;
          elems = seq ? static_cast<const uint8_t*>(seq->buffer) : nullptr;
          if (n && !elems) n = 0;
        }
        out_->push_back('[');
        for (uint32_t i = 0; i < n; ++i) {
          if (i) out_->push_back(',');
          value(t->element, elems + static_cast<size_t>(i) * t->element->size);
        }
        out_->push_back(']');
        return;
      }
    }
    std::snprintf(tmp, sizeof tmp, "null");
    out_->append(tmp);
  }

  void member(const std::string& name, const TypeNode* t, const uint8_t* addr) {
    text(name.data(), name.size());
    out_->push_back(':');
    value(t, addr);
  }

  void text(const char* s, size_t n) { strings_(s, n, out_); }

 private:
  template <typename T>
  void number(const char* fmt, T v) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, fmt, v);
    out_->append(tmp);
  }

  template <typename T>
  void real(T v, int full_digits) {
    if (!std::isfinite(v)) {
      out_->append("null");
      return;
    }
    char tmp[40];
    std::snprintf(tmp, sizeof tmp, "%.*g", full_digits - 2, static_cast<double>(v));
    if (static_cast<T>(std::strtod(tmp, nullptr)) != v) std::snprintf(tmp, sizeof tmp, "%.*g", full_digits, static_cast<double>(v));
    out_->append(tmp);
  }

  void bitmask(const TypeNode* t, const uint8_t* addr) {
    uint64_t bits = t->size == 1 ? *addr : t->size == 2 ? load<uint16_t>(addr)
                    : t->size == 4 ? load<uint32_t>(addr) : load<uint64_t>(addr);
    out_->push_back('[');
    bool first = true;
    for (const typesys::Enumerator& f : t->enumerators) {
      const uint64_t bit = uint64_t{1} << f.value;
      if ((bits & bit) == 0) continue;
      if (!first) out_->push_back(',');
      text(f.name.data(), f.name.size());
      first = false;
      bits &= ~bit;
    }
    if (bits) {
      if (!first) out_->push_back(',');
      number("%" PRIu64, bits);
    }
    out_->push_back(']');
  }

  TypeMeta::JsonStringWriter strings_;
  std::string* out_;
};

}  // namespace

bool TypeMeta::dump_sample_json(const TypeMeta* meta, const void* sample, JsonStringWriter strings,
                                std::string* out) {
  if (!meta || !sample || !strings || !out) return false;
  const auto* impl = static_cast<const typesys::TypeMetaImpl*>(meta);
  if (!impl->graph) return false;
  out->clear();
  JsonOut json(strings, out);
  json.value(impl->graph->root(), static_cast<const uint8_t*>(sample));
  return true;
}

}  // namespace DDS
