#include "analysis/saved_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvana {
namespace {

TEST(SaveBaseName, DropsTheExtensionOfTheFileNameOnly) {
  const std::pair<const char*, const char*> cases[] = {{"logs/flight.csv", "logs/flight"},
                                                       {"flight.csv", "flight"},
                                                       {"logs/flight", "logs/flight"},
                                                       {"logs.d/flight", "logs.d/flight"},
                                                       {"a.b/flight.tar.gz", "a.b/flight.tar"},
                                                       {"logs/.hidden", "logs/"},
                                                       {"flight.", "flight"},
                                                       {"", ""}};
  for (const auto& [file, base] : cases) EXPECT_EQ(SaveBaseName(file), base) << file;
}

std::string Saved(std::vector<std::string> protocol) {
  AnalysisResult result;
  result.protocol = std::move(protocol);
  return SavedProtocolText(result);
}

TEST(SavedProtocolText, JoinsTheLinesAndEndsWithALineFeed) {
  EXPECT_EQ(Saved({"a.csv", "", "Battery quality: Good"}), "a.csv\n\nBattery quality: Good\n");
  EXPECT_EQ(Saved({"a.csv", ""}), "a.csv\n\n");
  EXPECT_EQ(Saved({}), "");
  EXPECT_EQ(Saved({""}), "");
}

TEST(SavedProtocolText, WritesTheTextAsTheWindowShowsIt) {
  const std::pair<std::string, std::string> cases[] = {
      // Each byte that starts no valid sequence becomes U+FFFD.
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x82"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // a surrogate
      {"\xC0\xAFx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                  // overlong
      {"\xF4\x90\x80\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // valid stays
      // Line breaks of every kind become line feeds; no-break spaces become blanks.
      {"a\rb", "a\nb"},
      {"a\r\nb", "a\nb"},
      {"\r\r\n\n", "\n\n\n"},
      {"a\xE2\x80\xA8"
       "b",
       "a\nb"},
      {"a\xE2\x80\xA9"
       "b",
       "a\nb"},
      {"\xEF\xB7\x90", "\n"},
      {"a\xC2\xA0"
       "b",
       "a b"},
      // A byte order mark is dropped at a line's start only.
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"x\xEF\xBB\xBFy", "x\xEF\xBB\xBFy"},
      {"a\tb\x01", "a\tb\x01"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(Saved({line}), shown + "\n") << line;
  EXPECT_EQ(Saved({"a",
                   "\xEF\xBB\xBF\xEF\xBB\xBF"
                   "b"}),
            "a\n\xEF\xBB\xBF"
            "b\n");
  // A line that ends in CR and the line feed that joins the next make one line break.
  EXPECT_EQ(Saved({"a\r", "b"}), "a\nb\n");
}

}  // namespace
}  // namespace zelvana
