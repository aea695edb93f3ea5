/*
 * Turns DDS topic and type names into their ROS 2 display form by matching fixed prefixes,
 * suffixes and separators. Topics are told apart by their first three characters, types by
 * splitting at "::" and checking the parts. A name that fails a check is returned unchanged, so
 * callers can pass any name.
 */
#include "monitor/ros_names.h"

#include <vector>

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size test must come first: the subtraction would wrap for a text shorter than the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A service's request or reply topic: the service name, with what it is.
std::string service_name(const std::string& rest, const std::string& suffix, const char* what) {
  // A missing suffix is tolerated: rq/add becomes /add (request).
  std::string name = ends_with(rest, suffix) ? rest.substr(0, rest.size() - suffix.size()) : rest;
  return "/" + name + " (" + what + ")";
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // The piece after the last separator is added even when empty, so "a::" gives two parts and text
  // without a separator gives one.
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::string ros_topic_name(const std::string& dds_name) {
  // "rt/" alone names nothing: left as it is.
  if (dds_name.size() <= 3 || dds_name[2] != '/') return dds_name;
  const std::string rest = dds_name.substr(3);
  if (starts_with(dds_name, "rt/")) return "/" + rest;
  if (starts_with(dds_name, "rq/")) return service_name(rest, "Request", "request");
  if (starts_with(dds_name, "rr/")) return service_name(rest, "Reply", "reply");
  return dds_name;
}

std::string ros_type_name(const std::string& dds_name) {
  // package::kind::dds_::Name_, the kind msg, srv or action.
  const std::vector<std::string> parts = split(dds_name, "::");
  if (parts.size() != 4 || parts[0].empty() || parts[2] != "dds_") return dds_name;
  if (parts[1] != "msg" && parts[1] != "srv" && parts[1] != "action") return dds_name;
  const std::string& name = parts[3];
  // At least one character must remain once the trailing underscore is cut.
  if (name.size() < 2 || name.back() != '_') return dds_name;
  return parts[0] + "/" + parts[1] + "/" + name.substr(0, name.size() - 1);
}
