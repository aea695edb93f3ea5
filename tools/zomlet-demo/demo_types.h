// The demo's own types on our middleware, as metadata arrays, and their
// in-memory records.
#pragma once
#include <cstdint>

#include "middleware/type_support.h"

namespace demo {

// std_msgs::msg::dds_::String_ (what a ROS 2 talker publishes).
struct RosString {
  char* data;
};
// rcl_interfaces::msg::dds_::Log_, reduced to what the demo fills.
struct RosLog {
  uint8_t level;
  char* name;
  char* msg;
};
// Demo::Reading: a keyed sensor reading.
struct Reading {
  int32_t sensor;
  double value;
};
// Two layouts of Demo::Status: one name, two types (different type hashes).
struct StatusText {
  int32_t id;
  char* text;
};
struct StatusCode {
  int32_t id;
  int32_t code;
  double since;
};

constexpr const char* ROS_STRING_TYPE = "std_msgs::msg::dds_::String_";
constexpr const char* ROS_LOG_TYPE = "rcl_interfaces::msg::dds_::Log_";
constexpr const char* READING_TYPE = "Demo::Reading";
constexpr const char* STATUS_TYPE = "Demo::Status";

// Type supports made from metadata (process lifetime); null when rejected.
DDS::TypeSupport* ros_string_support();
DDS::TypeSupport* ros_log_support();
DDS::TypeSupport* reading_support();
DDS::TypeSupport* status_text_support();
DDS::TypeSupport* status_code_support();

}  // namespace demo
