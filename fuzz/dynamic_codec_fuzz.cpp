// The XCDR decoder on dynamic types: the input is a metastring, one zero
// octet, then the serialized payload.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/codec_check.h"
#include "fuzz/fuzz_support.h"
#include "middleware/type_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first zero ends the metastring; later zeros belong to the payload. For the five octets 'a'
  // 'b' 0 1 2, split is at offset 2 and the payload size is 5 - 3 = 2. A zero in last place gives
  // an empty payload.
  const auto* split = static_cast<const uint8_t*>(memchr(data, 0, size));
  if (split == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(split - data));
  DDS::TypeMeta* meta = DDS::TypeMeta::parse(text.c_str());
  if (meta == nullptr) return 0;
  DDS::DynamicTypeBuilder* builder = DDS::DynamicTypeBuilder::create_from_meta(meta);
  // Freed before the null check so that a refused type releases it too; the builder below is
  // handled alike.
  DDS::TypeMeta::free(meta);
  if (builder == nullptr) return 0;
  DDS::TypeSupport* ts = DDS::DynamicTypeSupport::create_type_support(DDS::DynamicTypeBuilder::build(builder));
  DDS::DynamicTypeBuilder::destroy(builder);
  if (ts == nullptr) return 0;
  fuzz_decode(ts, split + 1, size - static_cast<size_t>(split + 1 - data));
  DDS::DynamicTypeSupport::delete_type_support(ts);
  return 0;
}
