/*
 * Makes a type support from a metastring in a chain of steps, where a null from one step skips
 * those after it. The parsed meta and the builder are released here once used.
 */
#include "monitor/dynamic_support.h"

DDS::TypeSupport* dynamic_type_support(const char* metastring, DynamicSupportFailure* failure, std::string* error) {
  DynamicSupportFailure failed = DynamicSupportFailure::none;
  DDS::TypeSupport* support = nullptr;
  DDS::TypeMeta* meta = metastring != nullptr ? DDS::TypeMeta::parse(metastring, error) : nullptr;
  DDS::DynamicTypeBuilder* builder = meta != nullptr ? DDS::DynamicTypeBuilder::create_from_meta(meta) : nullptr;
  if (meta != nullptr) DDS::TypeMeta::free(meta);
  // A null metastring ends here too, with *error untouched, as the parser never ran.
  if (builder == nullptr) {
    failed = DynamicSupportFailure::builder;
  } else {
    DDS::DynamicType* type = DDS::DynamicTypeBuilder::build(builder);
    DDS::DynamicTypeBuilder::destroy(builder);
    support = type != nullptr ? DDS::DynamicTypeSupport::create_type_support(type) : nullptr;
    if (support == nullptr) failed = DynamicSupportFailure::type;
  }
  if (failure != nullptr) *failure = failed;
  return support;
}
