// Printing a snapshot as text or JSON.
#pragma once
#include <cstdio>
#include <string>

#include "snapshot.h"

void ls_print_text(const LsSnapshot& snapshot, FILE* out);
void ls_print_json(const LsSnapshot& snapshot, FILE* out);

// Prints a multi-line text (a diagnostic, a reason) as a block: every line
// after indent, its own leading spaces kept, so that nested lines stay
// nested; a blank line stays blank. A metastring is the value of its
// "metastring:" line and goes on over lines of its own that start at column
// 0 (metastring lines hold no blanks); those are indented as a block under
// that line. Lines are escaped as escape_text does.
void ls_print_block(const std::string& text, const char* indent, FILE* out);
