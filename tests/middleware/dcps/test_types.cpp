/*
 * Builds the keyed and the plain test type from metadata strings, each on its first request, and
 * hands the same object to later callers.
 */
#include "test_types.h"

namespace dcps_test {

namespace {
DDS::TypeSupport* build(const char* const* lines, uint32_t count) {
  DDS::TypeSupport* ts = DDS::TypeSupport::create_from_metadata(lines, count);
  if (ts != nullptr && DDS::TypeSupport::finish_initialization(ts) != DDS::RETCODE_OK) return nullptr;
  return ts;
}
}  // namespace

DDS::TypeSupport* keyed_support() {
  static const char* const lines[] = {"!a{(type=Interop::Keyed,member=3)", "i(key,name=id)", "'(name=text)",
                                      "i(name=value)"};
  // The count covers the header string plus its three members. A failed build stays null, as the
  // static is initialized once.
  static DDS::TypeSupport* ts = build(lines, 4);
  return ts;
}

DDS::TypeSupport* plain_support() {
  static const char* const lines[] = {"!a{(type=Interop::Plain,member=2)", "'(name=text)", "i(name=value)"};
  static DDS::TypeSupport* ts = build(lines, 3);
  return ts;
}

}  // namespace dcps_test
