// Helpers shared by the type machinery tests: type supports from
// metastrings, owned C strings and sequences for hand-built samples.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "types/sequence.h"

namespace typesys_test {

// Joins lines with newlines.
inline std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// A dynamic type support built from a metastring; released on destruction.
class DynamicSupport {
 public:
  explicit DynamicSupport(const std::string& metastring) {
    std::string error;
    DDS::TypeMeta* meta = DDS::TypeMeta::parse(metastring.c_str(), &error);
    EXPECT_NE(meta, nullptr) << error;
    if (!meta) return;
    DDS::DynamicTypeBuilder* builder = DDS::DynamicTypeBuilder::create_from_meta(meta);
    DDS::TypeMeta::free(meta);
    EXPECT_NE(builder, nullptr);
    if (!builder) return;
    DDS::DynamicType* type = DDS::DynamicTypeBuilder::build(builder);
    DDS::DynamicTypeBuilder::destroy(builder);
    ts_ = DDS::DynamicTypeSupport::create_type_support(type);
  }
  ~DynamicSupport() {
    if (ts_) DDS::DynamicTypeSupport::delete_type_support(ts_);
  }
  DynamicSupport(const DynamicSupport&) = delete;
  DynamicSupport& operator=(const DynamicSupport&) = delete;
  DDS::TypeSupport* get() const { return ts_; }

 private:
  DDS::TypeSupport* ts_ = nullptr;
};

// A sample of a type support, freed with it.
struct SampleDeleter {
  DDS::TypeSupport* ts;
  void operator()(void* p) const { DDS::TypeSupport::free_sample(ts, p); }
};
using SamplePtr = std::unique_ptr<void, SampleDeleter>;

inline SamplePtr make_sample(DDS::TypeSupport* ts) { return SamplePtr(DDS::TypeSupport::alloc_sample(ts), SampleDeleter{ts}); }

inline char* dup(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// A malloc'd sequence object holding copies of the values (shallow).
template <typename T>
DDS::Sequence<T>* make_seq(const std::vector<T>& values) {
  auto* seq = static_cast<DDS::Sequence<T>*>(std::malloc(sizeof(DDS::Sequence<T>)));
  seq->length = seq->maximum = static_cast<uint32_t>(values.size());
  seq->buffer = nullptr;
  if (!values.empty()) {
    seq->buffer = static_cast<T*>(std::malloc(sizeof(T) * values.size()));
    std::memcpy(static_cast<void*>(seq->buffer), values.data(), sizeof(T) * values.size());
  }
  return seq;
}

// Replaces a sequence member's object (freeing the old, empty one).
template <typename T>
void set_seq(DDS::Sequence<T>** member, DDS::Sequence<T>* seq) {
  if (*member) {
    std::free((*member)->buffer);
    std::free(*member);
  }
  *member = seq;
}

}  // namespace typesys_test
