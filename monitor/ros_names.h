// ROS 2 names of DDS topic and type names, as ROS 2's tools print them. The
// window (with "Show ROS 2 names") and zomlet-ls --ros show these; the
// registry, the comparisons and the filter's identity of a row stay with
// the DDS names.
//
//   rt/chatter                          -> /chatter
//   rq/add_two_intsRequest              -> /add_two_ints (request)
//   rr/add_two_intsReply                -> /add_two_ints (reply)
//   std_msgs::msg::dds_::String_        -> std_msgs/msg/String
//   example_interfaces::srv::dds_::AddTwoInts_Request_
//                                       -> example_interfaces/srv/AddTwoInts_Request
//
// Any other name comes back as it is. Plain functions on text, no state.
#pragma once
#include <string>

std::string ros_topic_name(const std::string& dds_name);
std::string ros_type_name(const std::string& dds_name);
