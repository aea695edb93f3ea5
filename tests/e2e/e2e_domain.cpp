#include "e2e_domain.h"

#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "monitor/entity_key.h"

namespace e2e {

namespace {

// The zomlet.yaml of the repository on the test's domain, logging to a file.
std::string program_config(int domain, const std::string& log_path) {
  std::string yaml = read_file(source_file("config/zomlet.yaml"));
  auto replace = [&yaml](const std::string& from, const std::string& to) {
    const size_t at = yaml.find(from);
    if (at != std::string::npos) yaml.replace(at, from.size(), to);
  };
  replace("domain_id: 0", "domain_id: " + std::to_string(domain));
  replace("type: console", "type: file");
  replace("path: zomlet.log", "path: " + log_path);
  return yaml;
}

// The demo's middleware file, describing itself every second so that a
// description dropped before its entity's discovery is soon sent again.
const char* const DEMO_MIDDLEWARE_CONFIG =
    "network:\n  interfaces: [lo]\n  allow_multicast: false\n  peers: [127.0.0.1]\n"
    "discovery:\n  participant_index: auto\n  max_auto_participant_index: 20\n"
    "monitoring:\n  publish: true\n  subscribe: true\n  period: 1\n  description_period: 1\n";

// Reads the child's lines until one starts with prefix; the rest of it in
// *value.
bool read_field(zomlet_test::ChildProcess* child, const std::string& prefix, std::string* value) {
  std::string line;
  while (child->read_line(&line, std::chrono::seconds(20))) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      *value = line.substr(prefix.size());
      return true;
    }
  }
  return false;
}

void stop(zomlet_test::ChildProcess* child) {
  if (child->pid() <= 0) return;
  child->kill_now(SIGTERM);
  int status = 0;
  if (!child->wait_exit(&status, std::chrono::seconds(10))) child->kill_now(SIGKILL);
}

}  // namespace

int run_command(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (output != nullptr) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string source_file(const std::string& relative) {
  const char* dir = std::getenv("ZOMLET_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

std::string entity_id_of_guid(const std::string& guid_hex) {
  if (guid_hex.size() != 32) return "";
  DDS::EntityKey_t key{};
  uint8_t octets[16];
  for (int i = 0; i < 16; ++i) {
    char* end = nullptr;
    const std::string pair = guid_hex.substr(2 * static_cast<size_t>(i), 2);
    octets[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (*end != '\0') return "";
  }
  // Octets 12 to 15 of a key: the entity id read as a little-endian number,
  // so the entity kind (the GUID's last octet) comes first; zero for the
  // participant itself (entity id 00 00 01 c1).
  const bool participant = octets[12] == 0 && octets[13] == 0 && octets[14] == 1 && octets[15] == 0xc1;
  for (int i = 0; i < 12; ++i) key.value[i] = octets[i];
  for (int i = 0; i < 4; ++i) key.value[12 + i] = participant ? 0 : octets[15 - i];
  char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, text);
  return text;
}

E2eDomain::E2eDomain() : domain_(zomlet_test::test_domain_id()), peer_name_("fastdds_peer_" + std::to_string(getpid())) {
  dir_.write("zomlet.yaml", program_config(domain_, log_path()));
  dir_.write("demo_ovrendds.yaml", DEMO_MIDDLEWARE_CONFIG);
  setenv("ZOMLET_CONFIG", dir_.file("zomlet.yaml").c_str(), 1);
  setenv("ZOMLET_OVRENDDS_CONFIG", source_file("config/zomlet_ovrendds.yaml").c_str(), 1);
  setenv("ZOMLET_STYLE", source_file("config/style.css").c_str(), 1);
  setenv("CYCLONEDDS_URI", ("file://" + source_file("config/cyclonedds-loopback.xml")).c_str(), 1);
  setenv("FASTRTPS_DEFAULT_PROFILES_FILE", source_file("config/fastdds-loopback.xml").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // zomlet keeps its window's layout there: the test's, never the user's.
  setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
}

E2eDomain::~E2eDomain() {
  stop(&peer_);
  stop(&demo_);
}

namespace {

// The log lines that name one of levels.
std::vector<std::string> logged_at(const std::string& path, const std::vector<std::string>& levels) {
  std::vector<std::string> found;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line))
    for (const std::string& level : levels)
      if (line.find(" " + level + " ") != std::string::npos) {
        found.push_back(line);
        break;
      }
  return found;
}

}  // namespace

std::vector<std::string> E2eDomain::logged_errors() const { return logged_at(log_path(), {"ERROR", "FATAL"}); }

std::vector<std::string> E2eDomain::logged_warnings() const {
  return logged_at(log_path(), {"WARN", "ERROR", "FATAL"});
}

bool E2eDomain::edit_program_config(const std::string& from, const std::string& to) {
  std::string yaml = read_file(dir_.file("zomlet.yaml"));
  const size_t at = yaml.find(from);
  if (at == std::string::npos) return false;
  yaml.replace(at, from.size(), to);
  dir_.write("zomlet.yaml", yaml);
  return true;
}

bool E2eDomain::start_demo() {
  // The child reads OVRENDDS_CONFIG; the monitor in this process gets its
  // own value from ZOMLET_OVRENDDS_CONFIG when it starts.
  setenv("OVRENDDS_CONFIG", dir_.file("demo_ovrendds.yaml").c_str(), 1);
  // Bounded, so that a demo left behind by a crashed test ends by itself.
  if (!demo_.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"),
                   {"--domain", std::to_string(domain_), "--duration", "600"}))
    return false;
  return demo_.wait_for_line("zomlet-demo running on domain " + std::to_string(domain_) + " (Ctrl-C to stop)");
}

bool E2eDomain::kill_fastdds_peer() {
  if (peer_.pid() <= 0) return false;
  peer_.kill_now(SIGKILL);
  int status = 0;
  return peer_.wait_exit(&status, std::chrono::seconds(10));
}

bool E2eDomain::start_fastdds_peer(bool typeobject) {
  std::vector<std::string> args{"--profile", source_file("config/fastdds-loopback.xml"), "--domain",
                                std::to_string(domain_), "--name", peer_name_, "--duration", "600",
                                "--lease", std::to_string(kFastDdsPeerLeaseSeconds)};
  if (typeobject) args.push_back("--typeobject");
  if (!peer_.start(zomlet_test::built_program("tools/fastdds-peer/zomlet-fastdds-peer"), args)) return false;
  std::string participant, writer, reader;
  if (!read_field(&peer_, "participant ", &participant) || !read_field(&peer_, "writer ", &writer) ||
      !read_field(&peer_, "reader ", &reader))
    return false;
  peer_participant_ = entity_id_of_guid(participant);
  peer_writer_ = entity_id_of_guid(writer);
  peer_reader_ = entity_id_of_guid(reader);
  return !peer_participant_.empty() && !peer_writer_.empty() && !peer_reader_.empty() &&
         peer_.wait_for_line("ready");
}

}  // namespace e2e
