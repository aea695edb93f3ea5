// The dynamic type support of a metastring: what capture (the window's and
// zomlet-ls --echo) reads a writer's samples with, and what tests and
// benchmarks that stand in for capture make the same way.
#pragma once
#include <string>

#include "middleware/type_support.h"

// Which step failed.
enum class DynamicSupportFailure {
  none,
  builder,  // the metastring does not parse, or no type builder could be made of it
  type,     // the builder made no type, or no type support could be made of that type
};

// Parses metastring, builds its dynamic type and a type support of it (the
// caller owns it: DDS::DynamicTypeSupport::delete_type_support). Null on
// failure, with the failed step in *failure and the parser's reason, when
// the metastring did not parse, in *error (each when given).
DDS::TypeSupport* dynamic_type_support(const char* metastring, DynamicSupportFailure* failure = nullptr,
                                       std::string* error = nullptr);
