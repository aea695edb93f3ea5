// TypeMeta::dump_sample: a sample as readable text.
//
//   name: value                  one line per member, "name: value"
//   record:                      a nested record: its name, then its
//       member: value            members one indentation level deeper
//   octets: 00 1f ff             octet arrays and sequences in hex
//   numbers: [1, 2, 3]           other arrays and sequences of numbers,
//   names: ["a", "b"]            enumerators, characters or strings
//   records:                     arrays and sequences of records or of
//       [0]:                     collections: one "[i]:" entry per element
//           member: value
//   choice:                      a union: its discriminator, then the
//       discriminator: 2         branch that value selects (none when no
//       text: "two"              branch does)
//   extra: <absent>              an optional member that is absent
//   flags: READ|WRITE|0x40       a bitmask: the names of the bits set, bits
//                                without a name in hex; 0 when none is set
//
// Strings are quoted and escaped (\" \\ \n \r \t, other control characters
// as \xNN); a null string is NULL. Enumerations show the enumerator's name,
// or the number when no enumerator has that value. Booleans are true/false.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "middleware/typesys/type_support_impl.h"
#include "types/sequence.h"

namespace DDS {

namespace {

using typesys::Kind;
using typesys::TypeNode;

class TextOut {
 public:
  TextOut(char* buf, size_t size) : buf_(buf), size_(size) { buf_[0] = 0; }

  void put(const char* s, size_t n) {
    if (full_) return;
    size_t room = size_ - 1 - len_;
    if (n > room) {
      n = room;
      full_ = true;
    }
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    buf_[len_] = 0;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void putc(char c) { put(&c, 1); }
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char tmp[64];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n > 0) put(tmp, static_cast<size_t>(n) < sizeof tmp ? static_cast<size_t>(n) : sizeof tmp - 1);
  }
  bool full() const { return full_; }
  size_t length() const { return len_; }

 private:
  char* buf_;
  size_t size_;
  size_t len_ = 0;
  bool full_ = false;
};

template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Dumper {
 public:
  Dumper(TextOut* out, int32_t indent) : out_(out), indent_(indent < 0 ? 0 : indent) {}

  void members(const TypeNode* rec, const uint8_t* base, int level) {
    for (const typesys::Member& m : rec->members) {
      if (out_->full()) return;
      entry(m.name.c_str(), m.type, base + m.offset, level);
    }
  }

  // "label: value" or "label:" and nested lines.
  void entry(const char* label, const TypeNode* t, const uint8_t* addr, int level) {
    if (t->kind == Kind::Optional) {
      const uint8_t* value = load<const uint8_t*>(addr);
      if (value) {
        entry(label, t->element, value, level);
        return;
      }
      pad(level);
      out_->put(label);
      out_->put(": <absent>\n");
      return;
    }
    pad(level);
    out_->put(label);
    out_->putc(':');
    if (t->kind == Kind::Struct) {
      out_->putc('\n');
      members(t, addr, level + 1);
      return;
    }
    if (t->kind == Kind::Union) {
      out_->putc('\n');
      entry("discriminator", t->discriminator, addr, level + 1);
      if (const typesys::Member* branch = t->branch_for(typesys::load_discriminator(t, addr)))
        entry(branch->name.c_str(), branch->type, addr + t->value_offset, level + 1);
      return;
    }
    if (t->kind == Kind::Array || t->kind == Kind::Sequence) {
      collection(t, addr, level);
      return;
    }
    out_->putc(' ');
    scalar(t, addr);
    out_->putc('\n');
  }

  void scalar(const TypeNode* t, const uint8_t* addr) {
    switch (t->kind) {
      case Kind::Bool: out_->put(*addr ? "true" : "false"); break;
      case Kind::Int8: out_->printf("%d", static_cast<int>(load<int8_t>(addr))); break;
      case Kind::UInt8: out_->printf("%02x", static_cast<unsigned>(*addr)); break;
      case Kind::Char8: {
        out_->putc('\'');
        escaped(reinterpret_cast<const char*>(addr), 1, '\'');
        out_->putc('\'');
        break;
      }
      case Kind::Int16: out_->printf("%d", static_cast<int>(load<int16_t>(addr))); break;
      case Kind::UInt16: out_->printf("%u", static_cast<unsigned>(load<uint16_t>(addr))); break;
      case Kind::Int32: out_->printf("%" PRId32, load<int32_t>(addr)); break;
      case Kind::UInt32: out_->printf("%" PRIu32, load<uint32_t>(addr)); break;
      case Kind::Int64: out_->printf("%" PRId64, load<int64_t>(addr)); break;
      case Kind::UInt64: out_->printf("%" PRIu64, load<uint64_t>(addr)); break;
      case Kind::Float32: real(load<float>(addr), 6, 9); break;
      case Kind::Float64: real(load<double>(addr), 15, 17); break;
      case Kind::Enum: {
        int32_t v = load<int32_t>(addr);
        if (const char* name = t->enumerator_name(v)) out_->put(name);
        else out_->printf("%" PRId32, v);
        break;
      }
      case Kind::Bitmask: bitmask(t, addr); break;
      case Kind::String: {
        const char* s = load<const char*>(addr);
        if (!s) {
          out_->put("NULL");
          break;
        }
        out_->putc('"');
        escaped(s, std::strlen(s), '"');
        out_->putc('"');
        break;
      }
      default: break;
    }
  }

 private:
  void pad(int level) {
    for (int i = 0; i < level * indent_ && !out_->full(); ++i) out_->putc(' ');
  }

  // The shorter of two precisions that reads back as the same value.
  template <typename T>
  void real(T v, int short_digits, int full_digits) {
    char tmp[40];
    std::snprintf(tmp, sizeof tmp, "%.*g", short_digits, static_cast<double>(v));
    if (static_cast<T>(std::strtod(tmp, nullptr)) != v) std::snprintf(tmp, sizeof tmp, "%.*g", full_digits, static_cast<double>(v));
    out_->put(tmp);
  }

  void escaped(const char* s, size_t n, char quote) {
    for (size_t i = 0; i < n && !out_->full(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == static_cast<unsigned char>(quote) || c == '\\') {
        out_->putc('\\');
        out_->putc(static_cast<char>(c));
      } else if (c == '\n') {
        out_->put("\\n");
      } else if (c == '\r') {
        out_->put("\\r");
      } else if (c == '\t') {
        out_->put("\\t");
      } else if (c < 0x20 || c == 0x7f) {
        out_->printf("\\x%02x", c);
      } else {
        out_->putc(static_cast<char>(c));
      }
    }
  }

  void bitmask(const TypeNode* t, const uint8_t* addr) {
    const uint64_t bits_set = t->size == 1 ? *addr : t->size == 2 ? load<uint16_t>(addr)
                              : t->size == 4 ? load<uint32_t>(addr) : load<uint64_t>(addr);
    uint64_t bits = bits_set;
    if (bits == 0) {
      out_->putc('0');
      return;
    }
    bool first = true;
    for (const typesys::Enumerator& f : t->enumerators) {
      const uint64_t bit = uint64_t{1} << f.value;
      if ((bits & bit) == 0) continue;
      if (!first) out_->putc('|');
      out_->put(f.name.c_str());
      first = false;
      bits &= ~bit;
    }
    if (bits) {
      if (!first) out_->putc('|');
      out_->printf("0x%" PRIx64, bits);
    }
  }

  void collection(const TypeNode* t, const uint8_t* addr, int level) {
    const TypeNode* e = t->element;
    const uint8_t* elems = addr;
    uint32_t n = t->bound;
    if (t->kind == Kind::Sequence) {
      const auto* seq = load<const UntypedSequence*>(addr);
      n = seq ? seq->length : 0;
      elems = seq ? static_cast<const uint8_t*>(seq->buffer) : nullptr;
      if (n && !elems) {
        out_->put(" <invalid sequence>\n");
        return;
      }
    }
    if (e->kind == Kind::Struct || e->kind == Kind::Array || e->kind == Kind::Sequence || e->kind == Kind::Union) {
      out_->putc('\n');
      char label[16];
      for (uint32_t i = 0; i < n && !out_->full(); ++i) {
        std::snprintf(label, sizeof label, "[%" PRIu32 "]", i);
        entry(label, e, elems + static_cast<size_t>(i) * e->size, level + 1);
      }
      return;
    }
    if (e->kind == Kind::UInt8) {
      for (uint32_t i = 0; i < n && !out_->full(); ++i) out_->printf(" %02x", static_cast<unsigned>(elems[i]));
      out_->putc('\n');
      return;
    }
    out_->put(" [");
    for (uint32_t i = 0; i < n && !out_->full(); ++i) {
      if (i) out_->put(", ");
      scalar(e, elems + static_cast<size_t>(i) * e->size);
    }
    out_->put("]\n");
  }

  TextOut* out_;
  int indent_;
};

}  // namespace

int32_t TypeMeta::dump_sample(const TypeMeta* meta, const void* sample, char* buffer, size_t size, int32_t indent) {
  if (!meta || !sample || !buffer || size == 0) return -1;
  const auto* impl = static_cast<const typesys::TypeMetaImpl*>(meta);
  if (!impl->graph) return -1;
  const TypeNode* root = impl->graph->root();
  TextOut out(buffer, size > 0x7fffffff ? 0x7fffffff : size);
  Dumper dumper(&out, indent);
  const auto* base = static_cast<const uint8_t*>(sample);
  if (root->kind == Kind::Struct) {
    dumper.members(root, base, 0);
  } else {
    dumper.scalar(root, base);
    out.putc('\n');
  }
  return static_cast<int32_t>(out.length());
}

}  // namespace DDS
