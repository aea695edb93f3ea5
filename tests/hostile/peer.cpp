/*
 * Starts the peer program, directly or through ip netns exec, and talks to it in lines of text.
 * The peer's READY line carries its GUID prefix, which launch stores and key builds on, so keys
 * are meaningful only after a successful launch.
 */
#include "hostile/peer.h"

#include <gtest/gtest.h>

#include <vector>

namespace hostile {

bool PeerProcess::launch(int domain, bool captured, int lease_seconds, const std::string& netns) {
  const std::string peer = zomlet_test::built_program("tests/hostile/hostile_peer");
  std::vector<std::string> args;
  if (!netns.empty()) args = {"netns", "exec", netns, peer};
  args.push_back(std::to_string(domain));
  if (lease_seconds > 0) args.push_back(std::to_string(lease_seconds));
  if (!start(netns.empty() ? peer : std::string("/usr/sbin/ip"), args)) return false;
  std::string line;
  // READY and a blank, then 24 hex digits: two for each of the 12 prefix octets.
  if (!read_line(&line) || line.rfind("READY ", 0) != 0 || line.size() != 6 + 24) return false;
  for (int i = 0; i < 12; ++i)
    prefix_[i] = static_cast<uint8_t>(std::stoul(line.substr(6 + 2 * static_cast<size_t>(i), 2), nullptr, 16));
  return command(captured ? "wait_captured" : "wait_matched");
}

DDS::EntityKey_t PeerProcess::key(uint32_t index, uint8_t kind) const { return peer_key(prefix_, index, kind); }

bool PeerProcess::command(const std::string& line, std::chrono::milliseconds bound) {
  return send_line(line) && wait_for_line("DONE " + line, bound);
}

void PeerProcess::stop() {
  // Starts at -1 so that a failed wait also fails the status check below.
  int status = -1;
  EXPECT_TRUE(send_line("exit"));
  EXPECT_TRUE(wait_exit(&status));
  EXPECT_EQ(status, 0) << "the peer's exit status";
}

}  // namespace hostile
