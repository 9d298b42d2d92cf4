#include "common/escaped_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zelvana {
namespace {

TEST(EscapedText, EscapesWhatBreaksALineOrIsNoUtf8AndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"logs/flight.csv", "logs/flight.csv"},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.csv", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.csv"},
      {"a\nb", "a\\nb"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"back\\slash", "back\\\\slash"},
      {"bad\xFF\xFE", "bad\\xFF\\xFE"},
      {"bell\x07 del\x7F", "bell\\x07 del\\x7F"},
      {"c1\xC2\x85", "c1\\xC2\\x85"},
      {"line\xE2\x80\xA8sep", "line\\xE2\\x80\\xA8sep"},
      {"cut\xE2\x82", "cut\\xE2\\x82"},
      {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
      {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(EscapedText(text), escaped) << text;
    EXPECT_EQ(NeedsNoEscape(text), text == escaped) << text;
  }
}

TEST(EscapedText, DifferentTextsStayDifferent) {
  const std::string texts[] = {"bad\xFF", "bad\xFE", "bad\\xFF", "bad\\\\xFF",
                               "a\nb",    "a\\nb",   "a\\\nb"};
  std::set<std::string> escaped;
  for (const std::string& text : texts) escaped.insert(EscapedText(text));
  EXPECT_EQ(escaped.size(), std::size(texts));
}

}  // namespace
}  // namespace zelvana
