// Delay, jitter and loss on every link: 100 +- 30 ms each way and 5 % of
// the frames dropped each way, on the links of two demo hosts and of the
// listening host, so that what passes between two hosts is delayed 140 to
// 260 ms and about one datagram in ten is lost. zomlet-ls listens on the
// third host, again and again, until:
// - one listing holds every participant and endpoint of both hosts, with
//   its topic, type and QoS: every description arrived (reliable, repaired
//   after loss);
// - every writer and reader of the demo's monitored participants had
//   current statistics in at least two listings, some periods apart:
//   statistics keep coming (best effort, one sample a period, each
//   superseding the last, so a lost one is replaced by the next);
// and no listing names a conflict beyond the demo's own: a description
// arriving late, in pieces, or derived from discovery in its place, must
// not make a conflict that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo_hosts.h"

// A namespace of its own: the test programs are compiled in unity batches.
namespace net_faults_test {
namespace {

using namespace net_test;

constexpr int kDemoHosts = 2;
constexpr int kListener = kDemoHosts + 1;
const char kDelay[] = "100+30";
const char kLossPercent[] = "5";
constexpr int kListeningSeconds = 5;
// Listings in which each endpoint must have had current statistics.
constexpr int kCurrentListings = 2;

std::string text(const YAML::Node& node) { return node && !node.IsNull() ? node.as<std::string>() : ""; }

// The demo's conflicts, by participant label, endpoint kind, topic and
// failed rules (the two sides in name order when both are of one kind):
// each one between every pair of demo hosts, its own host with itself
// included.
const std::set<std::string> kDemoConflicts = {
    "demo/heartbeat: Participant (/heartbeat) W / Participant (/listener) R: Deadline(2.000 s/1.000 s)",
    "demo/reading: Participant (/sensor) W / Participant (/logger) R: Reliability(BEST_EFFORT/RELIABLE)",
    "demo/status: Participant (/status_code) W / Participant (/status_text) W: Type(Demo::Status/Demo::Status)",
};

std::string conflict_side(const YAML::Node& side) {
  return text(side["participant"]) + " " + (text(side["kind"]) == "DataWriter" ? "W" : "R");
}

std::string conflict_signature(const YAML::Node& conflict) {
  std::string first = conflict_side(conflict["first"]), second = conflict_side(conflict["second"]);
  if (text(conflict["first"]["kind"]) == text(conflict["second"]["kind"]) && second < first) std::swap(first, second);
  std::string rules;
  for (const YAML::Node& r : conflict["rules"])
    rules += " " + text(r["rule"]) + "(" + text(r["offered"]) + "/" + text(r["requested"]) + ")";
  return text(conflict["first"]["topic"]) + ": " + first + " / " + second + ":" + rules;
}

// A signature with every participant's name left out.
std::string unnamed(std::string signature) {
  static const std::regex kNamed(R"(Participant \([^)]*\))");
  return std::regex_replace(signature, kNamed, "Participant");
}

// Whether a conflict is one of the demo's. Under loss a participant's own
// description (which names it) can come after its endpoints': its side then
// reads "Participant", and the conflict is the demo's if it is one but for
// the names.
bool demo_conflict(const std::string& signature) {
  if (kDemoConflicts.count(signature) != 0) return true;
  if (signature.find("Participant W") == std::string::npos && signature.find("Participant R") == std::string::npos)
    return false;
  for (const std::string& demo : kDemoConflicts)
    if (unnamed(demo) == unnamed(signature)) return true;
  return false;
}

// Conflicts of a listing that are not the demo's, or the demo's more often
// than there are pairs of hosts; empty when none.
std::string false_conflicts(const YAML::Node& listing) {
  std::map<std::string, int> count;
  for (const YAML::Node& c : listing["conflicts"]) ++count[conflict_signature(c)];
  std::ostringstream wrong;
  for (const auto& [signature, n] : count)
    if (!demo_conflict(signature) || n > kDemoHosts * kDemoHosts) wrong << n << " x " << signature << "\n";
  return wrong.str();
}

// Adds to *current the endpoints of the demo's monitored participants
// (labelled "Participant (/name)"; the plain application publishes no
// statistics) on the demo hosts whose rates are current in the listing. The
// writer that comes and goes is left out: between its lives it has none.
void add_current(const YAML::Node& listing, std::map<std::string, int>* current) {
  for (const YAML::Node& p : listing["participants"]) {
    const std::string host = text(p["identity"]["host"]);
    const std::string label = text(p["label"]);
    if (label.rfind("Participant (", 0) != 0 || host == Testbed::host_name(kListener)) continue;
    for (const char* kind : {"writers", "readers"})
      for (const YAML::Node& e : p[kind]) {
        if (text(e["topic"]) == "demo/blinker") continue;
        const std::string endpoint = host + " " + label + " " + kind + " " + text(e["topic"]);
        int& listings = (*current)[endpoint];
        if (e["rates"].IsMap()) ++listings;
      }
  }
}

// The endpoints of *current seen current in fewer than kCurrentListings
// listings; empty when none, or the count of endpoints is short.
std::string short_of_statistics(const std::map<std::string, int>& current) {
  // Per demo host: the ten endpoints of its monitored participants but the
  // one that comes and goes.
  constexpr size_t kMonitoredEndpoints = 9;
  std::ostringstream shortfall;
  if (current.size() != kDemoHosts * kMonitoredEndpoints)
    shortfall << current.size() << " of " << kDemoHosts * kMonitoredEndpoints << " monitored endpoints listed\n";
  for (const auto& [endpoint, listings] : current)
    if (listings < kCurrentListings) shortfall << endpoint << ": current in " << listings << " listings\n";
  return shortfall.str();
}

TEST(NetFaults, UnderDelayAndLossEveryDescriptionArrivesStatisticsKeepComingAndNoFalseConflictAppears) {
  Testbed bed(kListener);
  if (!bed.ok()) GTEST_SKIP() << "no test hosts here: " << bed.error();
  const std::string impaired = bed.impair_links(kDelay, kLossPercent);
  if (impaired.find("on this machine") != std::string::npos) GTEST_SKIP() << impaired;
  ASSERT_EQ(impaired, "");
  ScratchDir dir;
  const std::string middleware = middleware_file(dir, "zomlet_ovrendds.yaml", "");
  // The demo hosts publish their monitoring data, as applications that
  // monitor themselves do.
  const std::string publishing = publishing_middleware_file(dir, "demo.yaml");
  ASSERT_NE(publishing, "");
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  ASSERT_TRUE(start_demos(&bed, kDemoHosts, publishing, "", dir, &demos));

  std::string gaps = "no listing", falsely, last_output;
  bool whole = false;
  int listings = 0;
  std::map<std::string, int> current;
  std::string failed;  // a listing that failed: no use trying again
  const bool done = zomlet_test::wait_until(
      [&] {
        std::string output, errors;
        const int status = run_ls(&bed, kListener, middleware, kListeningSeconds, &output, &errors);
        ++listings;
        last_output = output;
        YAML::Node listing;
        try {
          listing = YAML::Load(output);
        } catch (const YAML::Exception&) {
          listing = YAML::Node();
        }
        if (status != 0 || !listing.IsMap()) {
          failed = "zomlet-ls exited with " + std::to_string(status) + " and printed no listing:\n" + errors;
          return true;
        }
        falsely += false_conflicts(listing);
        if (!whole) {
          gaps = listing_gaps(listing, kDemoHosts, true);
          whole = gaps.empty();
        }
        add_current(listing, &current);
        return whole && short_of_statistics(current).empty();
      },
      std::chrono::seconds(50));
  ASSERT_EQ(failed, "");
  EXPECT_TRUE(whole) << "no listing was whole in " << listings << ":\n" << gaps;
  EXPECT_TRUE(done) << "statistics after " << listings << " listings:\n" << short_of_statistics(current);
  EXPECT_EQ(falsely, "") << "conflicts that are not the demo's, in " << listings << " listings";
  if (HasFailure()) ADD_FAILURE() << "the last listing:\n" << last_output;
}

}  // namespace
}  // namespace net_faults_test
