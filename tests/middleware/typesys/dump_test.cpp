// Rendering samples as text.
#include <gtest/gtest.h>

#include <string>

#include "middleware/type_support.h"
#include "tests/middleware/typesys/all_kinds.h"

namespace {

using typesys_test::DynamicSupport;

TEST(DumpSample, Placeholder) {
  DynamicSupport type(typesys_test::all_kinds_meta());
  auto sample = typesys_test::make_sample(type.get());
  typesys_test::fill_all_kinds(static_cast<typesys_test::AllKinds*>(sample.get()));
  char buf[4096];
  int32_t n = DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(type.get()), sample.get(), buf, sizeof buf, 4);
  printf("%d\n%s", n, buf);
}

}  // namespace
