// TypeMeta::parse on arbitrary metastrings; an accepted one is also turned
// into a dynamic type support, which lays the type out.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "middleware/type_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz_text(data, size);
  std::string error;
  DDS::TypeMeta* meta = DDS::TypeMeta::parse(text.c_str(), &error);
  if (meta == nullptr) return 0;
  DDS::DynamicTypeBuilder* builder = DDS::DynamicTypeBuilder::create_from_meta(meta);
  DDS::TypeMeta::free(meta);
  if (builder == nullptr) return 0;
  DDS::TypeSupport* ts = DDS::DynamicTypeSupport::create_type_support(DDS::DynamicTypeBuilder::build(builder));
  DDS::DynamicTypeBuilder::destroy(builder);
  if (ts != nullptr) DDS::DynamicTypeSupport::delete_type_support(ts);
  return 0;
}
