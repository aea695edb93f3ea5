// Small utilities of the middleware.
#pragma once

namespace DDS {

// True when a file (or directory) exists at path. False for null.
bool file_exists(const char* path);
// A malloc'd copy of text (release with free); null for null or when out of memory.
char* string_duplicate(const char* text);

}  // namespace DDS
