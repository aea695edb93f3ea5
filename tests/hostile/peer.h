// The hostile peer (hostile_peer.cpp) as a child process of a test: started
// on a domain, addressed by the keys of its own participant, driven one
// command at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "hostile/payloads.h"
#include "support/dds_env.h"

namespace hostile {

class PeerProcess : public zomlet_test::ChildProcess {
 public:
  // Starts the peer on domain and waits until its monitoring writers (and
  // its captured topic's writer with `captured`) have matched a reader. With
  // lease_seconds > 0 its participant has that lease; with a network
  // namespace it runs inside it.
  bool launch(int domain, bool captured = false, int lease_seconds = 0, const std::string& netns = "");
  // A key of the peer's participant (see hostile::peer_key).
  DDS::EntityKey_t key(uint32_t index, uint8_t kind) const;
  // Sends a command and waits for its "DONE".
  bool command(const std::string& line, std::chrono::milliseconds bound = std::chrono::milliseconds(120000));
  // Tells the peer to exit and checks that it exits with status 0.
  void stop();

 private:
  uint8_t prefix_[12] = {};
};

}  // namespace hostile
