// ROS 2 names of DDS topic and type names.
#include "monitor/ros_names.h"

#include <gtest/gtest.h>

namespace {

// Checks how DDS topic and type names turn into their ROS 2 form, using tables whose rows hold an
// input, the expected text and a reason for the failure message. Each row is converted by itself
// with no shared state, so rows can be added in any order. Names that miss the ROS 2 pattern are
// expected back unchanged.
struct NameCase {
  const char* dds;
  const char* ros;
  const char* why;
};

// The prefix picks the form: rt/ shrinks to a slash, while rq/ and rr/ also lose a Request or
// Reply ending and gain a marker.
TEST(RosNames, TopicsBecomeRosTopicsAndServiceNames) {
  const NameCase cases[] = {
      {"rt/chatter", "/chatter", "a topic"},
      {"rt/ns/robot/cmd_vel", "/ns/robot/cmd_vel", "a namespaced topic"},
      {"rq/add_two_intsRequest", "/add_two_ints (request)", "a service's request"},
      {"rr/add_two_intsReply", "/add_two_ints (reply)", "its reply"},
      {"rq/talker/get_parametersRequest", "/talker/get_parameters (request)", "a parameter service"},
      {"rq/oddname", "/oddname (request)", "a request without the suffix is still one"},
      {"rt/", "rt/", "no name after the prefix"},
      {"demo/reading", "demo/reading", "not a ROS 2 topic"},
      {"rx/chatter", "rx/chatter", "another prefix"},
      {"rtchatter", "rtchatter", "no separator"},
      {"", "", "empty"},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const NameCase& c : cases) EXPECT_EQ(ros_topic_name(c.dds), c.ros) << c.dds << ": " << c.why;
}

// Only the final underscore is dropped, so AddTwoInts_Request_ keeps its inner one.
TEST(RosNames, TypesBecomePackageKindName) {
  const NameCase cases[] = {
      {"std_msgs::msg::dds_::String_", "std_msgs/msg/String", "a message"},
      {"example_interfaces::srv::dds_::AddTwoInts_Request_", "example_interfaces/srv/AddTwoInts_Request",
       "a service's request type"},
      {"action_tutorials::action::dds_::Fibonacci_Goal_", "action_tutorials/action/Fibonacci_Goal", "an action"},
      {"Demo::Reading", "Demo::Reading", "not a ROS 2 type"},
      {"std_msgs::msg::String", "std_msgs::msg::String", "no dds_ part"},
      {"std_msgs::msg::dds_::String", "std_msgs::msg::dds_::String", "no closing underscore"},
      {"std_msgs::other::dds_::String_", "std_msgs::other::dds_::String_", "not msg, srv or action"},
      {"::msg::dds_::String_", "::msg::dds_::String_", "no package"},
      {"a::b::msg::dds_::X_", "a::b::msg::dds_::X_", "more parts"},
      {"std_msgs::msg::dds_::_", "std_msgs::msg::dds_::_", "no name"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ros_type_name(c.dds), c.ros) << c.dds << ": " << c.why;
}

}  // namespace
