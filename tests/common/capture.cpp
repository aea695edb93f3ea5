/*
 * Swaps a standard stream for a temporary file at descriptor level, manages scratch directories
 * and reads text back for checks. A capture keeps a duplicate of the original descriptor and puts
 * it back on stop() or destruction; saved_ at -1 marks a stream already restored, after which
 * stop() only rereads the file.
 */
#include "capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

StreamCapture::StreamCapture(int fd) : fd_(fd) {
  char name[] = "/tmp/zomlet-capture-XXXXXX";
  int tmp = mkstemp(name);
  if (tmp < 0) throw std::runtime_error("mkstemp");
  path_ = name;
  // Text buffered earlier must reach the original stream, not the capture; stop() flushes before
  // restoring for the opposite reason.
  fflush(fd == 1 ? stdout : stderr);
  saved_ = dup(fd);
  dup2(tmp, fd);
  close(tmp);
}

StreamCapture::~StreamCapture() {
  if (saved_ >= 0) stop();
  unlink(path_.c_str());
}

std::string StreamCapture::stop() {
  if (saved_ < 0) return read_file(path_);
  fflush(fd_ == 1 ? stdout : stderr);
  dup2(saved_, fd_);
  close(saved_);
  saved_ = -1;
  return read_file(path_);
}

ScratchDir::ScratchDir() {
  std::string base = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
  std::string templ = base + "/zomlet-test-XXXXXX";
  if (mkdtemp(&templ[0]) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  std::ofstream(file(name)) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool is_log_line(const std::string& line) {
  // A 'd' stands for any digit and other characters must match exactly. Only the first 19
  // characters count, and a shorter line fails.
  const char* shape = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; shape[i] != '\0'; ++i) {
    if (i >= line.size()) return false;
    const bool digit = isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
