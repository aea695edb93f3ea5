// Demo hosts on a testbed: zomlet-demo on hosts 1..n with a middleware file
// of the test's, zomlet-ls on another host, and what its listing must hold.
#pragma once
#include <yaml-cpp/yaml.h>

#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "testbed.h"

namespace net_test {

// The source tree (ZOMLET_SOURCE_DIR).
std::string source_dir();
// The installed middleware file's text; with a `discovery` key of the
// test's, it is added to the file's own discovery section.
std::string installed_middleware(const std::string& discovery_key = "");
// The installed middleware file with `extra` appended, written to dir;
// its path.
std::string middleware_file(const ScratchDir& dir, const std::string& name, const std::string& extra);

// The installed middleware file with monitoring publish on, as applications
// that monitor themselves have it, written to dir; its path, or "" when the
// installed file has no "publish: false" to turn.
std::string publishing_middleware_file(const ScratchDir& dir, const std::string& name);

// zomlet-demo on hosts 1..hosts with the middleware file; the plain Cyclone
// application it starts gets plain_cyclone as CYCLONEDDS_URI (empty:
// Cyclone's defaults). Logs go to dir ("demo<n>.log"). False when one does
// not start.
bool start_demos(Testbed* bed, int hosts, const std::string& middleware, const std::string& plain_cyclone,
                 const ScratchDir& dir, std::vector<std::unique_ptr<zomlet_test::ChildProcess>>* demos);

// zomlet-ls --json --wait <seconds> on host n with the middleware file; its
// exit status, its output in *output and its errors in *errors.
int run_ls(Testbed* bed, int n, const std::string& middleware, int wait_seconds, std::string* output,
           std::string* errors = nullptr);
// The same started, with a program configuration of the caller's; its
// standard output is the child's, its errors go to the test's.
std::unique_ptr<zomlet_test::ChildProcess> start_ls(Testbed* bed, int n, const std::string& program_config,
                                                    const std::string& middleware, int wait_seconds);

// What a listing lacks (empty: nothing): every participant and endpoint of
// the demo on each of hosts 1..demo_hosts, each participant and endpoint
// alive (but the demo's writer that comes and goes), each participant
// announcing its host's address, and Cyclone's multicast address exactly
// when multicast is on; no participant of another host but listeners
// (participants without endpoints, alive or gone) on the listing host,
// demo_hosts + 1. The writers that the demo's coming-and-going writer has
// been count as one.
std::string listing_gaps(const YAML::Node& listing, int demo_hosts, bool multicast);
// The same from zomlet-ls's output, which must be JSON.
std::string output_gaps(int status, const std::string& output, int demo_hosts, bool multicast);

// Participants the listing holds of each host ("host1: 10, host2: 10").
std::string participants_per_host(const std::string& output);

}  // namespace net_test
