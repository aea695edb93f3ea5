// A partitioned host: nftables on host 1 drops everything on its bridge
// link. A monitor listening across the partition sees host 1's participants
// disposed once their lease has run out, host 2's untouched, and host 1's
// back alive with every endpoint once the partition heals.
//
// The demo hosts announce a 3 s lease, and every participant repeats its
// discovery announcement each second, so that a healed host is found again
// at once (Cyclone's default period is 30 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "demo_hosts.h"

namespace {

using namespace net_test;

constexpr int kCutHost = 1;
constexpr int kKeptHost = 2;
constexpr int kListener = 3;
constexpr int kLeaseSeconds = 3;
constexpr size_t kParticipantsPerDemo = 10;
// How long the listener listens: the hosts are found in a few seconds and
// lost after the lease, and found again within an announcement period of
// the healing; the rest is margin for a busy machine.
constexpr int kListenerSeconds = 30;
const char kFastAnnouncements[] = "cyclone_xml: \"<Discovery><SPDPInterval>1 s</SPDPInterval></Discovery>\"\n";
const char kDisposedLine[] = "Monitor Recv DATA(p[UD])";

size_t disposals_logged(const std::string& log_path) {
  const std::string log = read_file(log_path);
  size_t count = 0;
  for (size_t at = log.find(kDisposedLine); at != std::string::npos; at = log.find(kDisposedLine, at + 1)) ++count;
  return count;
}

TEST(NetPartition, APartitionedHostsParticipantsLeaveAfterTheirLeaseAndComeBackWhenItHeals) {
  Testbed bed(kListener);
  if (!bed.ok()) GTEST_SKIP() << "no test hosts here: " << bed.error();
  const std::string nft = find_program("nft");
  if (nft.empty()) GTEST_SKIP() << "no nft on this machine (Debian's nftables)";
  ScratchDir dir;
  dir.write("demo.yaml", installed_middleware("lease_duration: " + std::to_string(kLeaseSeconds)) + "\n" +
                             kFastAnnouncements);
  dir.write("ls.yaml", installed_middleware() + "\n" + kFastAnnouncements);
  // The listener logs every discovery sample (verbose) to a file.
  std::string program = read_file(source_dir() + "/config/zomlet.yaml");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"type: console", "type: file"},
                                 {"level: warn", "level: verbose"},
                                 {"path: zomlet.log", "path: " + dir.file("listener.log")}}) {
    const size_t at = program.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    program.replace(at, from.size(), to);
  }
  dir.write("zomlet.yaml", program);
  const std::string plain_cyclone = "<Discovery><LeaseDuration>" + std::to_string(kLeaseSeconds) +
                                    " s</LeaseDuration><SPDPInterval>1 s</SPDPInterval></Discovery>";
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  ASSERT_TRUE(start_demos(&bed, kKeptHost, dir.file("demo.yaml"), plain_cyclone, dir, &demos));

  // The listener spans the partition and the healing; it lists at its end.
  std::unique_ptr<zomlet_test::ChildProcess> listener =
      start_ls(&bed, kListener, dir.file("zomlet.yaml"), dir.file("ls.yaml"), kListenerSeconds);
  ASSERT_NE(listener, nullptr);
  // Short listings until one holds both hosts whole; each of them is a
  // participant that the listener sees leave.
  std::string gaps;
  size_t listings = 0;
  ASSERT_TRUE(zomlet_test::wait_until(
      [&] {
        std::string output;
        ++listings;
        gaps = output_gaps(run_ls(&bed, kListener, dir.file("ls.yaml"), 2, &output), output, kKeptHost, true);
        return gaps.empty();
      },
      std::chrono::seconds(30)))
      << "the hosts were never listed whole:\n" << gaps;
  ASSERT_TRUE(zomlet_test::wait_until([&] { return disposals_logged(dir.file("listener.log")) == listings; },
                                      std::chrono::seconds(10)))
      << disposals_logged(dir.file("listener.log")) << " participants disposed for " << listings << " listings";

  std::string why;
  const auto cut_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(bed.in_host(kCutHost, {nft, "add table inet partition; "
                                          "add chain inet partition in { type filter hook input priority 0 ; } ; "
                                          "add rule inet partition in iifname eth0 drop ; "
                                          "add chain inet partition out { type filter hook output priority 0 ; } ; "
                                          "add rule inet partition out oifname eth0 drop"},
                          &why))
      << why;
  EXPECT_TRUE(zomlet_test::wait_until(
      [&] { return disposals_logged(dir.file("listener.log")) >= listings + kParticipantsPerDemo; },
      std::chrono::seconds(30)))
      << disposals_logged(dir.file("listener.log")) - listings << " participants disposed";
  const auto gone_after = std::chrono::steady_clock::now() - cut_at;
  // A lease counts from the last message heard, at most a second (one
  // announcement period) before the cut.
  EXPECT_GE(gone_after, std::chrono::seconds(kLeaseSeconds - 1)) << "disposed before their lease ran out";

  ASSERT_TRUE(bed.in_host(kCutHost, {nft, "delete table inet partition"}, &why)) << why;
  const auto healed_at = std::chrono::steady_clock::now() - cut_at;
  std::string output, line;
  while (listener->read_line(&line, std::chrono::seconds(60))) output += line + "\n";
  EXPECT_EQ(disposals_logged(dir.file("listener.log")), listings + kParticipantsPerDemo)
      << "host 2's participants stay";
  EXPECT_EQ(output_gaps(0, output, kKeptHost, true), "")
      << "after the healing, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(healed_at).count() << " ms after the cut\n"
      << output;
}

}  // namespace
