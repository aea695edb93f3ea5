// Text from the network on its way into GTK: valid UTF-8, reversibly
// escaped, cut only between characters.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>

#include "monitor/shown_text.h"

namespace {

// One input, the text it must become, and the reason printed on failure.
struct Case {
  const char* input;
  const char* expected;
  const char* why;
};

TEST(ShownText, EscapesEveryByteOutsideAWellFormedSequence) {
  // Every byte of a malformed sequence gets its own escape. The literal before "A" is split
  // because A is a hex digit and would otherwise be read as part of \x82.
  const Case cases[] = {
      {"Square", "Square", "ASCII passes"},
      {"\xec\xa0\x95\xeb\xb3\xb4", "\xec\xa0\x95\xeb\xb3\xb4", "Hangul passes"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "four-byte sequence passes"},
      {"a\xffz", "a\\xffz", "a stray byte"},
      {"\xc0\xaf", "\\xc0\\xaf", "overlong form"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "surrogate"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "beyond U+10FFFF"},
      {"\xe2\x82", "\\xe2\\x82", "sequence cut by the terminator"},
      {"\xe2\x82" "A", "\\xe2\\x82A", "sequence cut by ASCII"},
      {"C:\\x", "C:\\x5cx", "a backslash is escaped too"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    std::string out = shown_text(c.input);
    EXPECT_EQ(out, c.expected) << c.why;
    // Checked by explicit length, so a zero byte inside the result would fail as well.
    EXPECT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) << c.why;
    // The plain check must agree with the conversion: true exactly when nothing was changed.
    EXPECT_EQ(shown_text_is_plain(c.input), out == c.input) << c.why;
  }
  EXPECT_EQ(shown_text(nullptr), "");
}

TEST(ShownText, DifferentInputsNeverGiveTheSameText) {
  // The entity rows compare Type and Topic cells for equality.
  EXPECT_NE(shown_text("\xff"), shown_text("\\xff"));
  EXPECT_NE(shown_text("a\xfe"), shown_text("a\xff"));
  // One backslash becomes the four characters \x5c, while the typed text \x5c becomes \x5cx5c,
  // because its own backslash is escaped.
  EXPECT_NE(shown_text("\x5c"), shown_text("\\x5c"));
}

TEST(ShownText, CutsOnlyBetweenCharactersAndEscapes) {
  // The limit counts output bytes: two letters plus a three-byte character need 5, and so does one
  // letter plus a four-byte escape.
  EXPECT_EQ(shown_text("ab\xec\xa0\x95", 4), "ab") << "no half character";
  EXPECT_EQ(shown_text("ab\xec\xa0\x95", 5), "ab\xec\xa0\x95");
  EXPECT_EQ(shown_text("a\xff", 4), "a") << "no half escape";
  EXPECT_EQ(shown_text("a\xff", 5), "a\\xff");
  std::string appended = "x";
  shown_text_append(appended, "yz", 1);
  EXPECT_EQ(appended, "xy") << "the bound counts what is appended";
}

}  // namespace
