/*
 * Builds a DDS type support for each of the demo's record layouts out of string literals. Each
 * accessor goes through build() and keeps the result in a function-local static, so the work is
 * done once, on the first call, and a failed build stays null for the rest of the process. In each
 * array the first line names the type and its member count, and the others describe one member
 * each, in the order of the struct's fields.
 */
#include "demo_types.h"

namespace demo {
namespace {

// `count` must equal the number of strings in `lines`: the array arrives as a bare pointer, so its
// length cannot be checked here. It counts the type line too, hence 3 for a type with two members.
DDS::TypeSupport* build(const char* const* lines, uint32_t count) {
  DDS::TypeSupport* ts = DDS::TypeSupport::create_from_metadata(lines, count);
  if (ts != nullptr && DDS::TypeSupport::finish_initialization(ts) != DDS::RETCODE_OK) return nullptr;
  return ts;
}

}  // namespace

DDS::TypeSupport* ros_string_support() {
  static const char* const lines[] = {"!a{(type=std_msgs::msg::dds_::String_,member=1)", "'(name=data)"};
  static DDS::TypeSupport* ts = build(lines, 2);
  return ts;
}

DDS::TypeSupport* ros_log_support() {
  static const char* const lines[] = {"!a{(type=rcl_interfaces::msg::dds_::Log_,member=3)", "B(name=level)",
                                      "'(name=name)", "'(name=msg)"};
  static DDS::TypeSupport* ts = build(lines, 4);
  return ts;
}

DDS::TypeSupport* reading_support() {
  static const char* const lines[] = {"!a{(type=Demo::Reading,member=2)", "i(key,name=sensor)", "d(name=value)"};
  static DDS::TypeSupport* ts = build(lines, 3);
  return ts;
}

DDS::TypeSupport* status_text_support() {
  static const char* const lines[] = {"!a{(type=Demo::Status,member=2)", "i(name=id)", "'(name=text)"};
  static DDS::TypeSupport* ts = build(lines, 3);
  return ts;
}

DDS::TypeSupport* status_code_support() {
  static const char* const lines[] = {"!a{(type=Demo::Status,member=3)", "i(name=id)", "i(name=code)",
                                      "d(name=since)"};
  static DDS::TypeSupport* ts = build(lines, 4);
  return ts;
}

}  // namespace demo
