// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Raises the middleware's logger above every level the code under test
// writes at, so that rejected inputs cost no console output.
void fuzz_quiet_logger();

// Writes the input to a file of this process (overwritten by the next call)
// and returns its path.
const std::string& fuzz_input_file(const uint8_t* data, size_t size, const char* suffix);

// The input as a terminated string (a copy; the input may hold zeros).
std::string fuzz_text(const uint8_t* data, size_t size);
