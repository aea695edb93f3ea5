// The window's CSS style sheet: where it is found and how it is applied.
#pragma once

// Fixed place of the style sheet when neither $ZOMLET_STYLE nor the working
// directory provides one.
constexpr const char* ZOMLET_STYLE_FALLBACK = "/etc/davozori/dds-tools/zomlet/style.css";

// The style sheet to use: $ZOMLET_STYLE when it is set (even to the empty
// text), else "style.css" in the working directory; when that candidate does
// not exist, the fixed path; null when that does not exist either. The
// result is the environment's text or a literal; it stays valid while the
// environment variable is left alone. Needs no GTK.
const char* zomlet_style_find();

// Applies the style sheet at `path` to the default screen at application
// priority. A file that cannot be read or parsed is not reported: whatever
// rules loaded stay in force. GTK must be initialised.
void css_load(const char* path);
