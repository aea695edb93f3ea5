// Test helpers for the program's start-up modules: capturing what is
// written to a standard stream, telling log lines apart, and scratch
// directories.
#pragma once
#include <string>
#include <vector>

// Redirects a file descriptor (1 or 2) into a temporary file until stop().
class StreamCapture {
 public:
  explicit StreamCapture(int fd);
  ~StreamCapture();
  // Restores the stream and returns everything written meanwhile.
  std::string stop();

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
};

// A fresh directory under $TMPDIR, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// True for a line of the program or middleware log ("<date> <time> <name>
// <LEVEL> ..."), as opposed to anything else a program prints.
bool is_log_line(const std::string& line);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
