// zomlet and zomlet-ls facing what a user gets wrong: a configuration that
// is missing, a directory, unreadable, not YAML, binary or out of range; a
// middleware file variable that points nowhere; a log file that cannot be
// opened. Each ends start-up with status 1 and says which file, key or
// value is at fault, beside the fixed message of the step that failed. A
// hang fails the case (bounded wait); the time each took is recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"

namespace {

// One row of the table: how the configuration is spoiled, which program meets it, and what its
// output must contain. The two variable fields use null for the default and a text for an
// override, so a row states only what differs from a working start.
struct Case {
  // Becomes the suffix of the test name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* program;  // "zomlet" or "zomlet-ls"
  // The zomlet.yaml of the repository with `from` replaced by `to` (none
  // when `from` is empty). The texts may name the scratch folder as @DIR@.
  const char* from;
  // Ignored when `from` is empty, since the file is then written without this replacement.
  const char* to;
  const char* zomlet_config;      // ZOMLET_CONFIG; null: the file written
  const char* middleware_config;  // ZOMLET_OVRENDDS_CONFIG; null: the shipped file
  std::vector<const char*> expected;  // each in the output
  bool needs_permissions;             // root reads and writes through file modes
  // Has a default so that rows which keep console logging can leave it out.
  bool file_logging = false;          // /LOGGING/type: file
};

// googletest finds this by argument-dependent lookup and prints the case name on failure; without
// it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Shared by the rows in which the file cannot be opened or parsed; rows with a bad value expect
// the message of their key instead.
const char* const kReadFailure = "Config Cannot read zomlet.yaml";

// Rows with an empty `from` leave the yaml as shipped and go wrong through one of the two
// variables. The others must quote the shipped text exactly, line breaks and indentation included:
// RetentionNegative replaces two commented-out lines with live ones. The range rows sit just
// outside the limits, so -1 and 231 enclose the accepted 0 to 230.
const Case kCases[] = {
    {"Missing", "zomlet", "", "", "@DIR@/none.yaml", nullptr,
     {kReadFailure, "ZOMLET_CONFIG names @DIR@/none.yaml", "No such file or directory"}, false},
    {"Directory", "zomlet", "", "", "@DIR@", nullptr, {kReadFailure, "@DIR@: is a directory"}, false},
    {"Unreadable", "zomlet", "", "", "@DIR@/locked.yaml", nullptr,
     {kReadFailure, "@DIR@/locked.yaml: Permission denied"}, true},
    {"InvalidYaml", "zomlet", "MONITORING:", "MONITORING: [unclosed", nullptr, nullptr,
     {kReadFailure, "/zomlet.yaml: not valid YAML (line "}, false},
    {"Binary", "zomlet", "", "", "@DIR@/binary.yaml", nullptr, {kReadFailure, "@DIR@/binary.yaml: not valid YAML"},
     false},
    {"DomainBelowRange", "zomlet", "domain_id: 0", "domain_id: -1", nullptr, nullptr,
     {"Config Cannot get /MONITORING/domain_id: -1 is not a DDS domain id (0 to 230)"}, false},
    {"DomainAboveRange", "zomlet", "domain_id: 0", "domain_id: 231", nullptr, nullptr,
     {"Config Cannot get /MONITORING/domain_id: 231 is not a DDS domain id (0 to 230)"}, false},
    {"LsDomainAboveRange", "zomlet-ls", "domain_id: 0", "domain_id: 233", nullptr, nullptr,
     {"/MONITORING/domain_id: 233 is not a DDS domain id", "zomlet-ls: cannot load the program configuration"},
     false},
    {"CaptureNanosecondsOutOfRange", "zomlet", "nanosec: 100000000", "nanosec: 4000000000", nullptr, nullptr,
     {"Config Cannot get /DATA_CAPTURE/time_based_filter/minimum_separation/nanosec: 4000000000 is not below "
      "1000000000"},
     false},
    {"CaptureSecondsNegative", "zomlet", "sec: 0", "sec: -5", nullptr, nullptr,
     {"Config Cannot get /DATA_CAPTURE/time_based_filter/minimum_separation/sec: -5 is negative"}, false},
    {"RetentionNegative", "zomlet", "  # disposed_retention:\n  #   seconds: 3600",
     "  disposed_retention:\n    seconds: -1", nullptr, nullptr,
     {"Config Cannot get /MONITORING/disposed_retention/seconds"}, false},
    {"LogMaxSizeNotANumber", "zomlet", "max_size: 10485760", "max_size: abc", nullptr, nullptr,
     {"Config Invalid configuration. [/LOGGING] cannot be represented by logger",
      "[/LOGGING/file/max_size: abc] is not a whole number"},
     false, true},
    {"MiddlewareConfigMissing", "zomlet", "", "", nullptr, "@DIR@/absent_ovrendds.yaml",
     {"ZOMLET_OVRENDDS_CONFIG names @DIR@/absent_ovrendds.yaml: No such file or directory"}, false},
    {"LsMiddlewareConfigMissing", "zomlet-ls", "", "", nullptr, "@DIR@/absent_ovrendds.yaml",
     {"ZOMLET_OVRENDDS_CONFIG names @DIR@/absent_ovrendds.yaml", "zomlet-ls: cannot use the middleware configuration"},
     false},
    {"LogFolderMissing", "zomlet", "path: zomlet.log", "path: @DIR@/no/such/folder/zomlet.log", nullptr, nullptr,
     {"Failed to create ovrendds logger", "Cannot open log file @DIR@/no/such/folder/zomlet.log",
      "No such file or directory"},
     false, true},
    {"LogPathADirectory", "zomlet", "path: zomlet.log", "path: @DIR@", nullptr, nullptr,
     {"Failed to create ovrendds logger", "Cannot open log file @DIR@ (/LOGGING/file/path): Is a directory"}, false, true},
    {"LogFolderReadOnly", "zomlet", "path: zomlet.log", "path: @DIR@/locked/zomlet.log", nullptr, nullptr,
     {"Cannot open log file @DIR@/locked/zomlet.log", "Permission denied"}, true, true},
};

// Replaces every @DIR@. The search resumes behind the inserted folder, so the inserted text is
// never scanned again: with "/tmp/x", "@DIR@/a" becomes "/tmp/x/a" and the next search starts at
// offset 6.
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at + dir.size()))
    text.replace(at, 5, dir);
  return text;
}

// Any name other than "zomlet" selects the zomlet-ls executable, so a misspelt row would run that
// one.
std::string zomlet_test_program(const std::string& name) {
  return name == "zomlet" ? ZOMLET_EXE : ZOMLET_LS_EXE;
}

// Without ZOMLET_SOURCE_DIR the path is taken relative to the current directory.
std::string source_file(const std::string& relative) {
  const char* dir = std::getenv("ZOMLET_SOURCE_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

// The defaults stand for a run that gave no exit status: `exited` stays false when no pipe could
// be made, when the bound passed or when a signal ended the program.
struct ProgramRun {
  bool exited = false;
  int status = -1;
  std::string output;  // standard output and standard error
  double seconds = 0;
};

// Runs program in dir with the two variables; killed after bound.
ProgramRun run_program(const std::string& program, const std::string& dir, const std::string& zomlet_config,
        const std::string& middleware_config, std::chrono::seconds bound) {
  ProgramRun result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  // A steady clock, so that a change of the system time can neither stretch nor cut the bound.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Both streams share one pipe, so a message is found whichever stream the program writes it
    // to.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice. 90 and 91 differ from the expected status 1, so a failed
    // chdir or execl cannot pass as a refused configuration.
    if (chdir(dir.c_str()) != 0) _exit(90);
    setenv("ZOMLET_CONFIG", zomlet_config.c_str(), 1);
    setenv("ZOMLET_OVRENDDS_CONFIG", middleware_config.c_str(), 1);
    execl(program.c_str(), program.c_str(), "--wait", "0", static_cast<char*>(nullptr));
    _exit(91);
  }
  // The parent has to drop its own write end, or the read loop below would never see end of file.
  close(fds[1]);
  int status = 0;
  // WNOHANG returns 0 while the child still runs, which lets the loop check the bound between
  // sleeps of 5 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > bound) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that no zombie process stays behind.
      waitpid(pid, &status, 0);
      close(fds[0]);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  result.exited = WIFEXITED(status);
  // WEXITSTATUS has a meaning only after a normal exit, hence -1 for a child ended by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class BadInputTest : public testing::TestWithParam<Case> {};

// Builds the scratch folder with every prop any row may name, runs the program once and checks
// status and texts. The props are the same for each row; only the variables and the edited yaml
// decide which one matters.
TEST_P(BadInputTest, StopsStartUpWithStatusOneAndNamesTheCause) {
  const Case& c = GetParam();
  if (c.needs_permissions && geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the modes say";
  ScratchDir dir;
  std::string yaml = read_file(source_file("config/zomlet.yaml"));
  const std::string from = c.from;
  if (!from.empty()) {
    // If the shipped file no longer holds the text, the case stops here instead of running with an
    // unspoiled configuration.
    ASSERT_NE(yaml.find(from), std::string::npos) << from;
    // Only the first occurrence is replaced, so `from` must first appear at the intended key.
    yaml.replace(yaml.find(from), from.size(), with_dir(c.to, dir.path()));
  }
  if (c.file_logging) {
    ASSERT_NE(yaml.find("type: console"), std::string::npos);
    // 13 is the length of "type: console".
    yaml.replace(yaml.find("type: console"), 13, "type: file");
  }
  dir.write("zomlet.yaml", yaml);
  // Same content as zomlet.yaml, so in the Unreadable row the mode alone is at fault.
  dir.write("locked.yaml", yaml);
  chmod(dir.file("locked.yaml").c_str(), 0);
  // The literal is split after \x7f because E is a hex digit and would be read as part of the
  // escape.
  static const char kElfStart[] = "\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00\xff\xfe\x00\x00\x03\x00>\x00";
  // The explicit length keeps the embedded NUL bytes, at which a plain C string would end; the
  // minus one drops the terminator.
  dir.write("binary.yaml", std::string(kElfStart, sizeof kElfStart - 1));
  // Can be listed and entered, but no file can be created in it.
  mkdir(dir.file("locked").c_str(), 0555);

  const std::string exe = zomlet_test_program(c.program);
  const std::string zomlet_config =
      c.zomlet_config != nullptr ? with_dir(c.zomlet_config, dir.path()) : dir.file("zomlet.yaml");
  const std::string middleware_config = c.middleware_config != nullptr ? with_dir(c.middleware_config, dir.path())
                                                                       : source_file("config/zomlet_ovrendds.yaml");
  // The scratch folder is the working directory, so a relative path such as zomlet.log lands
  // there.
  const ProgramRun r = run_program(exe, dir.path(), zomlet_config, middleware_config, std::chrono::seconds(10));
  ASSERT_TRUE(r.exited) << "did not end within the bound";
  RecordProperty("seconds", std::to_string(r.seconds));
  EXPECT_EQ(r.status, 1) << r.output;
  // Each text must occur somewhere in the output; their order is not checked.
  for (const char* text : c.expected)
    EXPECT_NE(r.output.find(with_dir(text, dir.path())), std::string::npos)
        << "missing: " << with_dir(text, dir.path()) << "\nin:\n"
        << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, testing::ValuesIn(kCases), case_name);

}  // namespace
