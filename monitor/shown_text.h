// Text from the network as the window and zomlet-ls show it: valid UTF-8
// (GTK accepts nothing else), every other byte and the backslash escaped.
#pragma once
#include <cstddef>
#include <string>

// Appends `text` to `out` as valid UTF-8: every byte that does not belong to
// a well-formed UTF-8 sequence (overlong forms, surrogates and code points
// beyond U+10FFFF included) becomes "\xNN" with two lower-case hex digits,
// and every backslash becomes "\x5c", so the escaping is reversible and two
// different inputs never give the same text. The result grows by at most
// `max_bytes`; it is cut only between characters or escapes, never inside
// one. Null appends nothing.
void shown_text_append(std::string& out, const char* text, size_t max_bytes = static_cast<size_t>(-1));

// The same for `length` bytes of text that may hold NULs (a character
// member), with no bound: a NUL is an ordinary character here.
void shown_text_append_n(std::string& out, const char* text, size_t length);

// The same for text whose backslashes are escapes of their own (a sample
// rendering, which writes a backslash as "\\"): only bytes outside
// well-formed UTF-8 become "\xNN"; backslashes pass unchanged. Same bound.
void shown_text_append_rendering(std::string& out, const char* text, size_t max_bytes = static_cast<size_t>(-1));

// The same into a fresh string.
std::string shown_text(const char* text, size_t max_bytes = static_cast<size_t>(-1));

// True when `text` reaches GTK unchanged (valid UTF-8 without a backslash),
// so a caller can hand it over without a copy.
bool shown_text_is_plain(const char* text);
