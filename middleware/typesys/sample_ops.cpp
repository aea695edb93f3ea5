// Allocation, release, copy and comparison of samples (see sample_ops.h).
#include "middleware/typesys/sample_ops.h"

#include <cstdlib>
#include <cstring>

#include "types/sequence.h"

namespace DDS {
namespace typesys {
namespace {

// Walks samples in memory by recursion over the TypeNode tree, switching on each node's kind and
// finding nested values at member offsets or element strides. The plain flag cuts the walk short:
// a plain subtree owns no pointers, so it is copied whole and skipped on release. copy_value
// attaches new sequences and optional values to dst before filling them, which lets release_value
// clean up after a failure at any depth. This relies on zeroed memory, since a null pointer tells
// release_value that there is nothing to free.
template <typename T>
T load(const void* addr) {
  T v;
  std::memcpy(&v, addr, sizeof v);
  return v;
}

template <typename T>
void store(void* addr, T v) {
  std::memcpy(addr, &v, sizeof v);
}

UntypedSequence* new_empty_sequence() {
  auto* seq = static_cast<UntypedSequence*>(std::malloc(sizeof(UntypedSequence)));
  if (seq) *seq = UntypedSequence{0, 0, nullptr};
  return seq;
}

// Gives every sequence inside the value an empty sequence object.
bool init_value(const TypeNode* t, void* addr) {
  switch (t->kind) {
    case Kind::Sequence: {
      UntypedSequence* seq = new_empty_sequence();
      store(addr, seq);
      return seq != nullptr;
    }
    case Kind::Array:
      // Strings need no work here because the zeroed memory already holds null pointers, which
      // read as empty strings.
      if (t->element->plain || t->element->kind == Kind::String) return true;
      for (uint32_t i = 0; i < t->bound; ++i)
        if (!init_value(t->element, static_cast<char*>(addr) + static_cast<size_t>(i) * t->element->size)) return false;
      return true;
    case Kind::Struct:
      for (const Member& m : t->members)
        if (!m.type->plain && !init_value(m.type, static_cast<char*>(addr) + m.offset)) return false;
      return true;
    // Unions and optionals stay zeroed: an optional is then absent, and a sequence branch is a
    // null pointer, which reads as empty.
    default:
      return true;
  }
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

void* alloc_sample(const TypeNode* type) {
  // A zero size asks for one byte, because calloc may return null for an empty request and that
  // would look like running out of memory.
  void* sample = std::calloc(1, type->size ? type->size : 1);
  if (!sample) return nullptr;
  if (!type->plain && !init_value(type, sample)) {
    // Sequences that init_value did not reach are still null, so a partly initialized sample can
    // be released like a finished one.
    free_sample(type, sample);
    return nullptr;
  }
  return sample;
}

void free_sample(const TypeNode* type, void* sample) {
  if (!sample) return;
  release_value(type, sample);
  std::free(sample);
}

void release_value(const TypeNode* t, void* addr) {
  if (t->plain) return;
  switch (t->kind) {
    case Kind::String:
      std::free(load<char*>(addr));
      // Clearing the pointer makes a second release of the same value harmless, as free accepts
      // null.
      store<char*>(addr, nullptr);
      break;
    case Kind::Sequence: {
      auto* seq = load<UntypedSequence*>(addr);
      if (seq) {
        if (!t->element->plain && seq->buffer) {
          // Elements are released up to length, not maximum, so slots past length must own
          // nothing.
          for (uint32_t i = 0; i < seq->length; ++i)
            release_value(t->element, static_cast<char*>(seq->buffer) + static_cast<size_t>(i) * t->element->size);
        }
        std::free(seq->buffer);
        std::free(seq);
      }
      store<UntypedSequence*>(addr, nullptr);
      break;
    }
    case Kind::Array:
      for (uint32_t i = 0; i < t->bound; ++i)
        release_value(t->element, static_cast<char*>(addr) + static_cast<size_t>(i) * t->element->size);
      break;
    case Kind::Struct:
      for (const Member& m : t->members) release_value(m.type, static_cast<char*>(addr) + m.offset);
      break;
    case Kind::Union: {
      // The discriminator must still be intact here, since it alone tells which branch owns
      // memory.
      const Member* branch = t->branch_for(load_discriminator(t, addr));
      if (branch) release_value(branch->type, static_cast<char*>(addr) + t->value_offset);
      // Zeroes the value area and its padding but keeps the discriminator: with value_offset 8 and
      // size 24, octets 8 to 23 are cleared.
      std::memset(static_cast<char*>(addr) + t->value_offset, 0, t->size - t->value_offset);
      break;
    }
    case Kind::Optional: {
      void* value = load<void*>(addr);
      if (value) {
        release_value(t->element, value);
        std::free(value);
      }
      store<void*>(addr, nullptr);
      break;
    }
    default:
      break;
  }
}

// Takes the Optional node, not the value's type, and leaves it to the caller to store the returned
// pointer in the sample.
void* alloc_optional_value(const TypeNode* optional) {
  const TypeNode* e = optional->element;
  void* value = std::calloc(1, e->size ? e->size : 1);
  if (value && !e->plain && !init_value(e, value)) {
    release_value(e, value);
    std::free(value);
    return nullptr;
  }
  return value;
}

// Pointers in dst are overwritten without being freed, so anything dst already owned would leak.
bool copy_value(const TypeNode* t, void* dst, const void* src) {
  if (t->plain) {
    std::memcpy(dst, src, t->size);
    return true;
  }
  switch (t->kind) {
    case Kind::String: {
      const char* s = load<const char*>(src);
      if (!s) return true;
      size_t n = std::strlen(s) + 1;
      char* copy = static_cast<char*>(std::malloc(n));
      if (!copy) return false;
      std::memcpy(copy, s, n);
      store(dst, copy);
      return true;
    }
    case Kind::Sequence: {
      const auto* s = load<const UntypedSequence*>(src);
      UntypedSequence* d = new_empty_sequence();
      if (!d) return false;
      // Attached before the checks below so that dst owns it on failure; a null source sequence
      // thus becomes an empty object in the copy.
      store(dst, d);
      if (!s || s->length == 0) return true;
      if (!s->buffer) return false;
      const TypeNode* e = t->element;
      size_t bytes = static_cast<size_t>(s->length) * e->size;
      // Non-plain elements need zeroed slots because the length is set before they are copied. If
      // element 3 of 5 fails, release_value still walks all 5 and must find nulls in the untouched
      // ones.
      d->buffer = e->plain ? std::malloc(bytes) : std::calloc(s->length, e->size);
      if (!d->buffer) return false;
      d->maximum = d->length = s->length;
      if (e->plain) {
        std::memcpy(d->buffer, s->buffer, bytes);
        return true;
      }
      for (uint32_t i = 0; i < s->length; ++i) {
        size_t off = static_cast<size_t>(i) * e->size;
        if (!copy_value(e, static_cast<char*>(d->buffer) + off, static_cast<const char*>(s->buffer) + off)) return false;
      }
      return true;
    }
    case Kind::Array:
      for (uint32_t i = 0; i < t->bound; ++i) {
        size_t off = static_cast<size_t>(i) * t->element->size;
        if (!copy_value(t->element, static_cast<char*>(dst) + off, static_cast<const char*>(src) + off)) return false;
      }
      return true;
    case Kind::Struct:
      for (const Member& m : t->members)
        if (!copy_value(m.type, static_cast<char*>(dst) + m.offset, static_cast<const char*>(src) + m.offset))
          return false;
      return true;
    case Kind::Union: {
      // Copies the discriminator first, so that releasing dst after a failed branch copy selects
      // the same branch.
      std::memcpy(dst, src, t->value_offset);
      const Member* branch = t->branch_for(load_discriminator(t, src));
      if (!branch) return true;
      return copy_value(branch->type, static_cast<char*>(dst) + t->value_offset,
                        static_cast<const char*>(src) + t->value_offset);
    }
    case Kind::Optional: {
      const void* value = load<const void*>(src);
      if (!value) return true;
      void* copy = std::calloc(1, t->element->size ? t->element->size : 1);
      if (!copy) return false;
      // Stored before the value is copied, so a failure inside it leaves the allocation reachable
      // from dst.
      store(dst, copy);
      return copy_value(t->element, copy, value);
    }
    default:
      std::memcpy(dst, src, t->size);
      return true;
  }
}

bool equal_value(const TypeNode* t, const void* a, const void* b) {
  // Compares bits, not numbers: floating-point 0.0 and -0.0 differ, while two NaNs with the same
  // bits are equal.
  if (is_primitive(t->kind) || t->kind == Kind::Enum || t->kind == Kind::Bitmask) return std::memcmp(a, b, t->size) == 0;
  switch (t->kind) {
    case Kind::String:
      return std::strcmp(text_or_empty(load<const char*>(a)), text_or_empty(load<const char*>(b))) == 0;
    case Kind::Sequence: {
      const auto* sa = load<const UntypedSequence*>(a);
      const auto* sb = load<const UntypedSequence*>(b);
      // A null pointer counts as length 0, so it equals an empty sequence object.
      uint32_t na = sa ? sa->length : 0, nb = sb ? sb->length : 0;
      if (na != nb) return false;
      if (na == 0) return true;
      if (!sa->buffer || !sb->buffer) return false;
      for (uint32_t i = 0; i < na; ++i) {
        size_t off = static_cast<size_t>(i) * t->element->size;
        if (!equal_value(t->element, static_cast<const char*>(sa->buffer) + off, static_cast<const char*>(sb->buffer) + off))
          return false;
      }
      return true;
    }
    case Kind::Array:
      for (uint32_t i = 0; i < t->bound; ++i) {
        size_t off = static_cast<size_t>(i) * t->element->size;
        if (!equal_value(t->element, static_cast<const char*>(a) + off, static_cast<const char*>(b) + off)) return false;
      }
      return true;
    case Kind::Struct:
      // Goes member by member rather than over the whole record, which keeps padding octets out of
      // the result.
      for (const Member& m : t->members)
        if (!equal_value(m.type, static_cast<const char*>(a) + m.offset, static_cast<const char*>(b) + m.offset))
          return false;
      return true;
    case Kind::Union: {
      const int64_t d = load_discriminator(t, a);
      // Different discriminators make unions unequal even if both values select the same branch.
      if (d != load_discriminator(t, b)) return false;
      const Member* branch = t->branch_for(d);
      // With no branch selected there is no value to compare, and equal discriminators are enough.
      return !branch || equal_value(branch->type, static_cast<const char*>(a) + t->value_offset,
                                    static_cast<const char*>(b) + t->value_offset);
    }
    case Kind::Optional: {
      const void* va = load<const void*>(a);
      const void* vb = load<const void*>(b);
      // Two absent values are equal; an absent one differs from a present one, even if that holds
      // only zeros.
      if (!va || !vb) return va == vb;
      return equal_value(t->element, va, vb);
    }
    default:
      return false;
  }
}

}  // namespace typesys
}  // namespace DDS
