// Fills a zeroed sample with random values through its type description:
// every reachable member set, strings and sequences within their bounds
// (at most max_len), enumerations mostly from their enumerators.
#pragma once
#include <cstdlib>
#include <cstring>
#include <random>

#include "middleware/typesys/sample_ops.h"
#include "middleware/typesys/type_support_impl.h"
#include "types/sequence.h"

namespace typesys_test {

inline void random_fill(const DDS::typesys::TypeNode* t, void* addr, std::mt19937* rng, uint32_t max_len = 3) {
  using DDS::typesys::Kind;
  auto* p = static_cast<uint8_t*>(addr);
  auto bounded = [&](uint32_t bound) {
    uint32_t n = (*rng)() % (max_len + 1);
    return bound && n > bound ? bound : n;
  };
  switch (t->kind) {
    case Kind::Bool: *p = (*rng)() % 2; break;
    case Kind::Enum: {
      int32_t v = (*rng)() % 8 == 0 ? static_cast<int32_t>((*rng)() % 100)
                                    : t->enumerators[(*rng)() % t->enumerators.size()].value;
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::String: {
      uint32_t n = bounded(t->bound);
      char* s = static_cast<char*>(std::malloc(n + 1));
      for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (*rng)() % 26);
      s[n] = 0;
      char* old;
      std::memcpy(&old, p, sizeof old);
      std::free(old);
      std::memcpy(p, &s, sizeof s);
      break;
    }
    case Kind::Sequence: {
      DDS::typesys::release_value(t, p);
      auto* seq = static_cast<DDS::UntypedSequence*>(std::malloc(sizeof(DDS::UntypedSequence)));
      uint32_t n = bounded(t->bound);
      seq->length = seq->maximum = n;
      seq->buffer = n ? std::calloc(n, t->element->size) : nullptr;
      for (uint32_t i = 0; i < n; ++i)
        random_fill(t->element, static_cast<uint8_t*>(seq->buffer) + static_cast<size_t>(i) * t->element->size, rng,
                    max_len);
      std::memcpy(p, &seq, sizeof seq);
      break;
    }
    case Kind::Array:
      for (uint32_t i = 0; i < t->bound; ++i)
        random_fill(t->element, p + static_cast<size_t>(i) * t->element->size, rng, max_len);
      break;
    case Kind::Struct:
      for (const DDS::typesys::Member& m : t->members) random_fill(m.type, p + m.offset, rng, max_len);
      break;
    case Kind::Union: {
      // A branch's first label (or an unlabelled value for the default), now and then none.
      DDS::typesys::release_value(t, p);
      const DDS::typesys::Member& b = t->members[(*rng)() % t->members.size()];
      int64_t d = b.labels.empty() ? 0x5a5a : b.labels[0];
      if ((*rng)() % 8 == 0) d = static_cast<int64_t>((*rng)() % 300);
      std::memcpy(p, &d, t->discriminator->size);  // the low octets (little-endian host)
      if (const DDS::typesys::Member* chosen = t->branch_for(DDS::typesys::load_discriminator(t, p)))
        random_fill(chosen->type, p + t->value_offset, rng, max_len);
      break;
    }
    case Kind::Optional: {
      DDS::typesys::release_value(t, p);
      if ((*rng)() % 3 == 0) break;  // absent
      void* value = DDS::typesys::alloc_optional_value(t);
      random_fill(t->element, value, rng, max_len);
      std::memcpy(p, &value, sizeof value);
      break;
    }
    case Kind::Bitmask: {
      uint64_t bits = 0;
      for (const DDS::typesys::Enumerator& f : t->enumerators)
        if ((*rng)() % 2) bits |= uint64_t{1} << f.value;
      std::memcpy(p, &bits, t->size);  // the low octets (little-endian host)
      break;
    }
    default:
      for (uint32_t i = 0; i < t->size; ++i) p[i] = static_cast<uint8_t>((*rng)());
      // Never NaN (which equals nothing): the sign-and-exponent octet of a
      // little-endian real is its last.
      if (t->kind == Kind::Float32 || t->kind == Kind::Float64) p[t->size - 1] = 0x3f;
      break;
  }
}

}  // namespace typesys_test
