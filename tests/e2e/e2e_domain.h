// The domain of an end-to-end test: zomlet-demo (with its plain Cyclone
// application) and zomlet-fastdds-peer as child processes on a domain of the
// test's own, and the files the monitor under test reads.
//
// A Fast DDS participant carries no Cyclone discovery tag, so nothing here
// uses one: the domain id alone keeps the test apart. It is the test's
// claimed domain (zomlet_test::test_domain_id), which no other test or
// benchmark on this machine holds at the same time, whichever build tree it
// runs from; the children inherit the claim. Checks still name the entities
// they look at.
//
// Every participant stays on loopback: the demo and the monitor use the
// loopback middleware files, the plain application the loopback Cyclone file
// (CYCLONEDDS_URI), the Fast DDS peer the loopback profile.
#pragma once
#include <string>
#include <vector>

#include "capture.h"
#include "support/dds_env.h"

namespace e2e {

// A path in the source tree (ZOMLET_SOURCE_DIR/<relative>).
std::string source_file(const std::string& relative);

// Runs a shell command; its standard output in *output (when given). The
// exit status, or -1 when it did not exit normally.
int run_command(const std::string& command, std::string* output = nullptr);

// The 35-character EntityId text of an RTPS GUID given as 32 hex digits
// (prefix, then the entity id in wire order); empty when malformed.
std::string entity_id_of_guid(const std::string& guid_hex);

class E2eDomain {
 public:
  // The Fast DDS peer's lease: shorter than Fast DDS's default 20 s, so
  // that a test of its departure waits less, long enough for a busy machine.
  static constexpr int kFastDdsPeerLeaseSeconds = 6;

  // Writes the configuration files and points this process's environment at
  // the monitor's (ZOMLET_CONFIG, ZOMLET_OVRENDDS_CONFIG, ZOMLET_STYLE) and
  // at the loopback files for anything else it starts.
  E2eDomain();
  ~E2eDomain();
  E2eDomain(const E2eDomain&) = delete;
  E2eDomain& operator=(const E2eDomain&) = delete;

  // Starts the demo and waits for its start line. False on failure.
  bool start_demo();
  // Starts the Fast DDS peer, reads the GUIDs of its entities and waits for
  // "ready". False on failure. typeobject: the peer also has endpoints of a
  // type that announces type information (its --typeobject).
  bool start_fastdds_peer(bool typeobject = false);
  // Kills the Fast DDS peer with SIGKILL (it says goodbye to nobody: it
  // leaves when its lease ends) and reaps it. False when it was not running.
  bool kill_fastdds_peer();

  int domain() const { return domain_; }
  // The participant name of the Fast DDS peer (unique to this test process)
  // and the label its participant row shows.
  const std::string& peer_name() const { return peer_name_; }
  std::string peer_label() const { return "Participant (/" + peer_name_ + ")"; }
  pid_t peer_pid() const { return peer_.pid(); }
  // EntityId texts of the peer's participant, writer and reader.
  const std::string& peer_participant_id() const { return peer_participant_; }
  const std::string& peer_writer_id() const { return peer_writer_; }
  const std::string& peer_reader_id() const { return peer_reader_; }
  // The program log file (zomlet.yaml logs to a file here), its lines of
  // level error or fatal, and its lines of level warn or above.
  std::string log_path() const { return dir_.file("zomlet.log"); }
  std::vector<std::string> logged_errors() const;
  std::vector<std::string> logged_warnings() const;
  // Replaces `from` by `to` in the monitor's zomlet.yaml, before the monitor
  // starts; false when the file does not hold `from`.
  bool edit_program_config(const std::string& from, const std::string& to);
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  ScratchDir dir_;
  int domain_;
  std::string peer_name_;
  std::string peer_participant_;
  std::string peer_writer_;
  std::string peer_reader_;
  zomlet_test::ChildProcess demo_;
  zomlet_test::ChildProcess peer_;
};

}  // namespace e2e
