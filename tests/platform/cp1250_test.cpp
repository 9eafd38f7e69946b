#include "platform/text/cp1250.h"

#include <gtest/gtest.h>

TEST(Cp1250, PolishLettersBothWays) {
  // "BŁĄD" and "ą" as the code page holds them.
  const std::string bytes = "B\xA3\xA5" "D \xB9";
  EXPECT_EQ(cp1250::ToUtf8(bytes), "BŁĄD ą");
  EXPECT_EQ(cp1250::FromUtf8("BŁĄD ą"), bytes);
}

TEST(Cp1250, HolesAndForeignCharacters) {
  EXPECT_EQ(cp1250::ToUtf8("\x81"), "\xEF\xBF\xBD");  // U+FFFD
  EXPECT_EQ(cp1250::FromUtf8("日"), "?");
  EXPECT_EQ(cp1250::FromUtf8("\xC3"), "?");  // cut-off sequence
}
