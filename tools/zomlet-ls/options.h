// Command line of zomlet-ls.
#pragma once
#include <string>

struct LsOptions {
  double wait_seconds = 3.0;
  bool json = false;
  bool check = false;
  bool help = false;
};

extern const char* const LS_USAGE;

// False with the reason in *error for an argument it does not understand.
bool ls_parse_options(int argc, char** argv, LsOptions* options, std::string* error);
