// Fixture and helpers of the hostile-peer tests: the peer as a child
// process, a capture reader of the captured topic, registry probes, heap and
// process memory figures, zomlet-ls as a child with its log merged in.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hostile/peer.h"
#include "monitor/dds_support.h"
#include "monitor/support.h"
#include "support/dds_env.h"

class HostileFixture : public MonitorDdsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the hostile peer and waits until its monitoring writers (and its
  // captured topic's writer with `captured`) have matched a reader. With
  // lease_seconds > 0 its participant has that lease; with a network
  // namespace it runs inside it.
  bool start_peer(bool captured = false, int lease_seconds = 0, const std::string& netns = "");
  // A key of the peer's participant (see hostile::peer_key).
  DDS::EntityKey_t peer_key(uint32_t index, uint8_t kind) const;
  // Sends a command to the peer and waits for its "DONE".
  bool command(const std::string& line, std::chrono::milliseconds bound = std::chrono::milliseconds(120000));
  // Tells the peer to exit and checks that it exits with status 0.
  void stop_peer();
  // Warning and error lines of the program log so far.
  size_t log_warnings() const;

  hostile::PeerProcess peer_;
  LogFile log_;
};

// A capture reader of the captured topic on the monitor's participant.
class CaptureReader {
 public:
  CaptureReader();
  ~CaptureReader();
  bool ok() const { return reader_ != nullptr; }
  // Takes what has arrived: id and text of each sample with data.
  void take(const std::function<void(int32_t id, const char* text)>& visit);

 private:
  DDS::TypeSupport* ts_ = nullptr;
  DDS::Subscriber* subscriber_ = nullptr;
  DDS::DataReader* reader_ = nullptr;
};

// Registry probes; each takes the lock it needs.
bool described(Monitor* monitor, const DDS::EntityKey_t& key);
bool has_statistics(Monitor* monitor, const DDS::EntityKey_t& key);
size_t writer_count(Monitor* monitor);
// Writers described with this topic name (a walk of every record).
size_t writers_on_topic(Monitor* monitor, const char* topic);
// What one record of a flooded writer accounts for: the record, its
// description sample and the description's strings, their allocator
// overhead and the record's entry in the registry map.
size_t record_bytes();

// A network namespace of the test's own with its loopback up, deleted with
// the object; nothing is made when the machine does not allow it (ok() is
// false: the caller skips).
class NetworkNamespace {
 public:
  NetworkNamespace();
  ~NetworkNamespace();
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // Runs a shell command inside the namespace; true when it exits 0.
  bool run(const std::string& command) const;
  // Drops, or lets through again, every packet the namespace sends.
  bool cut_traffic() const;
  bool restore_traffic() const;

 private:
  std::string name_;
  bool ok_ = false;
};

// Octets the heap has handed out (0 when the allocator does not say, as
// under AddressSanitizer).
size_t heap_in_use();
bool valid_utf8(const std::string& text);

struct LsOutput {
  int status = -1;
  std::string listing;  // standard output without the log lines
  size_t log_lines = 0;
  size_t peak_rss_bytes = 0;
};

// zomlet-ls on the test's domain for `wait` seconds, its log on the same
// pipe as its listing; inside a network namespace when one is named.
class LsProcess {
 public:
  LsProcess(DDS::DomainId_t domain, const std::string& middleware_config, int wait_seconds,
            const std::string& netns = "");
  bool start();
  size_t rss_bytes() const;
  bool running() const;
  // Reads everything it prints until it exits.
  bool finish(LsOutput* out);

 private:
  DDS::DomainId_t domain_;
  std::string middleware_config_;
  int wait_seconds_;
  std::string netns_;
  ScratchDir dir_;
  zomlet_test::ChildProcess child_;
};
