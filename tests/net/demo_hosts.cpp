/*
 * Runs zomlet-demo and zomlet-ls on the hosts of a testbed and judges the listing that comes back.
 * The middleware texts are derived from the installed file and written to a scratch directory, and
 * their paths are passed to the programs through environment variables. The JSON that zomlet-ls
 * prints is then compared, host by host, with the endpoints and the participant count fixed below,
 * and differences are returned as lines of text, so an empty string means the listing is complete.
 * A change to what the demo offers must be matched in those constants.
 */
#include "demo_hosts.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace net_test {

namespace {

// What one zomlet-demo lists: its endpoints as "<participant label> <kind>
// <topic> <type>", sorted, and its participants.
const std::vector<std::string> kDemoEndpoints = {
    "Participant (/blinker) W demo/blinker Demo::Reading",
    "Participant (/heartbeat) W demo/heartbeat Demo::Reading",
    "Participant (/listener) R demo/heartbeat Demo::Reading",
    "Participant (/listener) R rt/chatter std_msgs::msg::dds_::String_",
    "Participant (/logger) R demo/reading Demo::Reading",
    "Participant (/rosout) W rt/rosout rcl_interfaces::msg::dds_::Log_",
    "Participant (/sensor) W demo/reading Demo::Reading",
    "Participant (/status_code) W demo/status Demo::Status",
    "Participant (/status_text) W demo/status Demo::Status",
    "Participant (/talker) W rt/chatter std_msgs::msg::dds_::String_",
    "Participant R plain/temperature PlainApp::Temperature",
    "Participant W plain/humidity PlainApp::Humidity",
    "Participant W plain/temperature PlainApp::Temperature",
};
// kDemoEndpoints holds nine labels with a name and the plain "Participant", which makes ten. A
// participant added to the demo changes both constants.
constexpr size_t kDemoParticipants = 10;
// The demo's writer that comes and goes: listed alive or not.
const char kComingAndGoing[] = "demo/blinker";

// The test's own environment (loopback safety nets, configurations) does not
// reach the hosts.
const std::vector<std::string> kClean = {"-CYCLONEDDS_URI",         "-FASTRTPS_DEFAULT_PROFILES_FILE",
                                         "-FASTDDS_DEFAULT_PROFILES_FILE", "-OVRENDDS_CONFIG",
                                         "-ZOMLET_OVRENDDS_CONFIG", "-ZOMLET_CONFIG"};

// A missing key and a JSON null both give "", so a participant that announced no host is grouped
// under the empty host name and reported as being on an unexpected host.
std::string text(const YAML::Node& node) { return node && !node.IsNull() ? node.as<std::string>() : ""; }

}  // namespace

std::string source_dir() {
  const char* dir = std::getenv("ZOMLET_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

std::string installed_middleware(const std::string& discovery_key) {
  std::string text = read_file(source_dir() + "/config/install/zomlet_ovrendds.yaml");
  // The search includes the line breaks around the heading, so only a section at the left margin
  // matches. sizeof counts the terminating NUL, hence the - 1: 13 - 1 = 12 characters on, the new
  // key lands directly under the heading, and two spaces make it part of the section.
  const size_t section = text.find("\ndiscovery:\n");
  if (!discovery_key.empty() && section != std::string::npos)
    text.insert(section + sizeof "\ndiscovery:\n" - 1, "  " + discovery_key + "\n");
  return text;
}

std::string middleware_file(const ScratchDir& dir, const std::string& name, const std::string& extra) {
  dir.write(name, installed_middleware() + "\n" + extra);
  return dir.file(name);
}

std::string publishing_middleware_file(const ScratchDir& dir, const std::string& name) {
  std::string text = installed_middleware();
  // Only the first "publish: false" is turned, so it has to be the one for monitoring. When there
  // is none, the function returns before writing anything.
  const size_t passive = text.find("publish: false");
  if (passive == std::string::npos) return "";
  text.replace(passive, sizeof "publish: false" - 1, "publish: true");
  dir.write(name, text);
  return dir.file(name);
}

bool start_demos(Testbed* bed, int hosts, const std::string& middleware, const std::string& plain_cyclone,
                 const ScratchDir& dir, std::vector<std::unique_ptr<zomlet_test::ChildProcess>>* demos) {
  for (int n = 1; n <= hosts; ++n) {
    // kClean takes the inherited settings out, and this run's own follow it. With plain_cyclone
    // empty, CYCLONEDDS_URI stays removed and Cyclone falls back to its defaults.
    std::vector<std::string> env = kClean;
    env.push_back("OVRENDDS_CONFIG=" + middleware);
    if (!plain_cyclone.empty()) env.push_back("CYCLONEDDS_URI=" + plain_cyclone);
    demos->push_back(bed->start(n, env, zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"), {},
                                dir.file("demo" + std::to_string(n) + ".log")));
    // On failure the null entry stays last in *demos, after the demos that did start, so the
    // caller must check the result before using the entries.
    if (demos->back() == nullptr) return false;
  }
  return true;
}

namespace {

std::vector<std::string> ls_environment(const std::string& program_config, const std::string& middleware) {
  std::vector<std::string> env = kClean;
  env.push_back("ZOMLET_CONFIG=" + program_config);
  env.push_back("ZOMLET_OVRENDDS_CONFIG=" + middleware);
  return env;
}

}  // namespace

int run_ls(Testbed* bed, int n, const std::string& middleware, int wait_seconds, std::string* output,
           std::string* errors) {
  return bed->run(n, ls_environment(source_dir() + "/config/zomlet.yaml", middleware),
                  zomlet_test::built_program("tools/zomlet-ls/zomlet-ls"),
                  {"--wait", std::to_string(wait_seconds), "--json"}, output, errors);
}

std::unique_ptr<zomlet_test::ChildProcess> start_ls(Testbed* bed, int n, const std::string& program_config,
                                                    const std::string& middleware, int wait_seconds) {
  return bed->start(n, ls_environment(program_config, middleware),
                    zomlet_test::built_program("tools/zomlet-ls/zomlet-ls"),
                    {"--wait", std::to_string(wait_seconds), "--json"}, "");
}

// The first pass goes through the participants, reports what is wrong with a single one and
// collects ids and endpoints by host. The second compares each demo host with the constants and
// erases it, so that whatever is left in the map at the end is on a host that should not be there.
std::string listing_gaps(const YAML::Node& listing, int demo_hosts, bool multicast) {
  std::map<std::string, std::vector<std::string>> endpoints;  // by host
  std::map<std::string, std::set<std::string>> participants;
  std::ostringstream gaps;
  for (const YAML::Node& p : listing["participants"]) {
    const std::string host = text(p["identity"]["host"]);
    const std::string label = text(p["label"]);
    participants[host].insert(text(p["entity_id"]));
    const bool listener = host == Testbed::host_name(demo_hosts + 1);  // listeners come and go
    if (!p["alive"].as<bool>() && !listener) gaps << label << " on " << host << " is not alive\n";
    const std::string addresses = text(p["identity"]["addresses"]);
    for (int n = 1; n <= demo_hosts; ++n)
      if (host == Testbed::host_name(n) && addresses.find("/" + Testbed::address(n) + ":") == std::string::npos)
        gaps << label << " on " << host << " announces " << addresses << "\n";
    // The comparison reports both errors: a multicast address announced although multicast is off,
    // and none announced although it is on.
    if ((addresses.find("/239.255.0.1:") != std::string::npos) != multicast)
      gaps << label << " on " << host << " announces " << addresses << "\n";
    for (const char* kind : {"writers", "readers"})
      for (const YAML::Node& e : p[kind]) {
        const std::string endpoint = label + (kind[0] == 'w' ? " W " : " R ") + text(e["topic"]) + " " + text(e["type"]);
        std::vector<std::string>& listed = endpoints[host];
        // Each time it comes, it is a writer of its own: listed once.
        const bool coming_and_going = text(e["topic"]) == kComingAndGoing;
        // Only the blinker's repeats are merged. A second copy of another endpoint stays in the
        // list and makes the comparison with kDemoEndpoints fail.
        if (!coming_and_going || std::find(listed.begin(), listed.end(), endpoint) == listed.end())
          listed.push_back(endpoint);
        if (!e["alive"].as<bool>() && !coming_and_going) gaps << endpoint << " on " << host << " is not alive\n";
      }
  }
  for (int n = 1; n <= demo_hosts; ++n) {
    const std::string host = Testbed::host_name(n);
    // For a host that is not in the map, operator[] yields an empty list, so an absent host reads
    // "0 of 13 endpoints". The sort is needed because the lists are compared in order.
    std::vector<std::string> seen = endpoints[host];
    std::sort(seen.begin(), seen.end());
    if (seen != kDemoEndpoints) gaps << host << ": " << seen.size() << " of " << kDemoEndpoints.size() << " endpoints\n";
    if (participants[host].size() != kDemoParticipants)
      gaps << host << ": " << participants[host].size() << " of " << kDemoParticipants << " participants\n";
    participants.erase(host);
  }
  // The listing host's own participants are other listeners, with no
  // endpoint of their own.
  const std::string listing_host = Testbed::host_name(demo_hosts + 1);
  if (!endpoints[listing_host].empty())
    gaps << endpoints[listing_host].size() << " endpoints on the listing host\n";
  participants.erase(listing_host);
  for (const auto& [host, ids] : participants)
    gaps << ids.size() << " participants on an unexpected host \"" << host << "\"\n";
  return gaps.str();
}

std::string output_gaps(int status, const std::string& output, int demo_hosts, bool multicast) {
  try {
    return listing_gaps(YAML::Load(output), demo_hosts, multicast);
  } catch (const YAML::Exception& e) {
    return "zomlet-ls exited with " + std::to_string(status) + " and printed no JSON: " + e.what() + "\n";
  }
}

std::string participants_per_host(const std::string& output) {
  std::map<std::string, int> count;
  try {
    for (const YAML::Node& p : YAML::Load(output)["participants"]) ++count[text(p["identity"]["host"])];
  } catch (const YAML::Exception&) {
    return "no JSON";
  }
  std::string text_out;
  // The map is ordered by host name, which keeps the summary stable whatever the order in the
  // listing.
  for (const auto& [host, n] : count) text_out += (text_out.empty() ? "" : ", ") + host + ": " + std::to_string(n);
  return text_out.empty() ? "none" : text_out;
}

}  // namespace net_test
