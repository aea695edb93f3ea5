/*
 * Wraps stat and malloc in two null-tolerant helpers, an existence test and a string copy.
 */
#include "middleware/util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace DDS {

bool file_exists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0;
}

char* string_duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  // Counts the NUL, so memcpy copies it too.
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

}  // namespace DDS
