// The log generators write the same bytes whatever the C library's locale: a Qt application
// sets it from the environment, and under a German locale printf writes "16,68" for 16.68.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/loggen/legacy.h"
#include "tools/loggen/mavlink.h"
#include "tools/loggen/text.h"
#include "tools/loggen/text_out.h"

namespace zelvana {
namespace {

// Sets the locale of the C library and restores the one before on destruction.
class LocaleScope {
 public:
  // A null name queries the locale without changing it. The result is copied because a later
  // setlocale call may overwrite the string it points to.
  LocaleScope() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  // A copy would restore the locale a second time, at the end of its own life.
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  // False means that the locale is not available; the current one then stays in force.
  bool Set(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

 private:
  std::string saved_;
};

constexpr const char* kGerman = "de_DE.UTF-8";

// Holds a generator rather than its output, so that the caller chooses the locale under which it
// runs.
struct GeneratedLog {
  const char* name;
  std::function<std::string()> generate;
};

// Each call builds the same list in the same order, so entries of two calls can be matched by
// index. The lambdas capture their options by value, since the locals are gone when they run.
std::vector<GeneratedLog> Logs() {
  loggen::LegacyScenario legacy;
  legacy.vehicle = 3;
  legacy.flights = {{.idleBeforeSeconds = 10,
                     .dischargeSeconds = 60,
                     .flightSeconds = 150,
                     .idleAfterSeconds = 10,
                     .landingCellVoltage = 3.45,
                     .voltageWarnings = true}};
  loggen::TextFlightOptions text;
  text.flightSeconds = 200;
  loggen::MavlinkLogOptions mavlink;
  mavlink.flightSeconds = 200;
  mavlink.v1Frames = true;
  return {
      {"legacy", [legacy] { return loggen::GenerateLegacyLog(legacy); }},
      {"breeze", [text] { return loggen::BreezeLog(text); }},
      {"hubsan", [text] { return loggen::HubsanLog(text); }},
      {"custom", [text] { return loggen::CustomLog(text); }},
      {"mavlink", [mavlink] { return loggen::GenerateMavlinkLog(mavlink); }},
  };
}

// Generates each log under "C", then again under the German locale, and compares the bytes. The
// scope restores the previous locale also when the test is skipped or an assertion ends it early.
TEST(GeneratorLocale, LogsUnderACommaDecimalLocaleAreTheBytesOfTheCLocale) {
  LocaleScope scope;
  ASSERT_TRUE(scope.Set("C"));
  std::vector<std::string> plain;
  for (const GeneratedLog& log : Logs()) plain.push_back(log.generate());

  if (!scope.Set(kGerman))
    GTEST_SKIP() << "locale " << kGerman << " is not installed (scripts/test generates it)";
  // The locale really writes a decimal comma, so the comparison below means something.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", 16.68);
  ASSERT_STREQ(buf, "16,68");

  const std::vector<GeneratedLog> logs = Logs();
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const std::string german = logs[i].generate();
    // Two empty logs would compare equal and prove nothing.
    EXPECT_FALSE(plain[i].empty()) << logs[i].name;
    // Compared inside EXPECT_TRUE so that a failure prints the name and not two whole logs.
    EXPECT_TRUE(german == plain[i]) << logs[i].name << " differs under " << kGerman;
  }
}

// TextOut writes what printf writes in the "C" locale, also where rounding is delicate.
TEST(GeneratorLocale, FixedIsPrintfInTheCLocale) {
  struct Case {
    double value;
    int decimals;
  };
  // Exact binary ties such as 0.125 and 2.5 go to the even digit, "0.12" and "2", while 2.675 is
  // stored slightly below its decimal value and gives "2.67". Negative values that round to zero
  // keep their sign: -0.001 gives "-0.00".
  const Case cases[] = {
      {16.68, 2},        {0.125, 2},
      {0.375, 2},        {2.675, 2},
      {1.005, 2},        {-0.001, 2},
      {-0.0, 2},         {0.0, 0},
      {0.5, 0},          {1.5, 0},
      {2.5, 0},          {-2.5, 0},
      {359.5, 0},        {47.3975210, 7},
      {-8.54511305, 7},  {1e21, 1},
      {123456789.75, 1}, {1e-9, 6},
      {0.05, 1},         {0.15, 1},
      {0.25, 1},         {9.995, 2},
      {99.95, 1},        {14.999999999, 2},
      {4.0 * 4.1725, 2}, {31.5 + 7 / 200.0, 1},
  };
  LocaleScope scope;
  // The expected text comes from snprintf, which follows the current locale, so the point has to
  // be guaranteed first.
  ASSERT_TRUE(scope.Set("C"));
  for (const Case& c : cases) {
    // Room enough for the longest case, 1e21 with one decimal, which takes 24 characters.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
    std::string text;
    loggen::TextOut(text).Fixed(c.value, c.decimals);
    EXPECT_EQ(text, expected) << c.value << " with " << c.decimals << " decimals";
    std::string comma;
    loggen::TextOut(comma).FixedComma(c.value, c.decimals);
    // The comma form must differ in the separator alone; with 0 decimals there is none and both
    // forms are equal.
    std::string expectedComma = expected;
    for (char& ch : expectedComma)
      if (ch == '.') ch = ',';
    EXPECT_EQ(comma, expectedComma) << c.value;
  }
}

TEST(GeneratorLocale, IntIsZeroPaddedAsPrintf) {
  struct Case {
    long long value;
    int width;
  };
  // The width is a minimum that includes the sign: -5 in 4 gives "-005", and -1234 in 3 stays
  // whole. The smallest value is written as a subtraction because its magnitude does not fit a
  // long long literal. The largest has 19 digits, so width 25 puts six zeros before it.
  const Case cases[] = {{0, 0},
                        {7, 2},
                        {7, 4},
                        {2019, 4},
                        {12345, 4},
                        {-5, 4},
                        {-5, 1},
                        {-1234, 3},
                        {999, 3},
                        {42, 0},
                        {-9223372036854775807LL - 1, 0},
                        {9223372036854775807LL, 25}};
  for (const Case& c : cases) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0*lld", c.width, c.value);
    std::string text;
    loggen::TextOut(text).Int(c.value, c.width);
    EXPECT_EQ(text, expected) << c.value << " in " << c.width;
  }
}

}  // namespace
}  // namespace zelvana
