#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zelvana {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, AllLineBreaks) {
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("a"), Lines{"a"});
  EXPECT_EQ(SplitLines("a\n"), Lines{"a"});  // a final break starts no line
  EXPECT_EQ(SplitLines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitLines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitLines("a\rb\r"), (Lines{"a", "b"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\r\rb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\n\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("\n"), Lines{""});
  EXPECT_EQ(SplitLines("a\r\n\n"), (Lines{"a", ""}));
  EXPECT_EQ(SplitLines("x\ry\nz"), (Lines{"x", "y", "z"}));
  // Runs of CR-only breaks before and after LF breaks.
  EXPECT_EQ(SplitLines("a\rb\rc\nd\re\r\nf\rg"), (Lines{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(SplitLines("a\r\r\n\rb\n\n\rc"), (Lines{"a", "", "", "b", "", "", "c"}));
}

TEST(LineReader, CopyGoesOnFromWhereTheOriginalStood) {
  const std::string text = "h\ra\rb\nc\rd";
  LineReader reader(text);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  LineReader copy = reader;
  for (LineReader* r : {&reader, &copy}) {
    Lines rest;
    while (r->Next(line)) rest.push_back(line);
    EXPECT_EQ(rest, (Lines{"a", "b", "c", "d"}));
  }
}

TEST(LineReader, ViewsPointIntoTheText) {
  const std::string text = "first\nsecond";
  LineReader reader(text);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.data(), text.data());
  EXPECT_EQ(reader.Skip(5), 1u);
  EXPECT_FALSE(reader.Next(line));
}

// NextFields gives the lines of Next and the fields of SplitFields, for every kind of line
// break, separators at sixteen-byte block edges, and any number of fields asked.
TEST(LineReader, NextFieldsSplitsAsNextAndSplitFieldsDo) {
  const std::string longLine = std::string(15, 'a') + ",b" + std::string(14, 'c') + ",,\r" +
                               std::string(40, 'd') + "," + std::string(31, 'e');
  const std::string texts[] = {
      "",
      "a",
      "a,b,c",
      "a,b\nc,d\r\ne\rf,,g\n",
      "\n\n,\r\r\n,,\r\n",
      longLine,
      longLine + "\n" + longLine + "\r\n" + longLine,
      std::string(33, ',') + "\r" + std::string(17, 'x') + ",\n\r",
      "x,y;z\r\r\r",
  };
  for (const std::string& text : texts)
    for (const char separator : {',', ';', 'c'})
      for (const std::size_t maxFields : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                                          std::size_t{3}, std::size_t{20}, SIZE_MAX}) {
        LineReader expected(text), got(text);
        std::string_view expectedLine, gotLine;
        std::vector<std::string_view> expectedFields, gotFields;
        while (true) {
          const bool more = expected.Next(expectedLine);
          ASSERT_EQ(got.NextFields(gotLine, separator, gotFields, maxFields), more);
          if (!more) break;
          SplitFields(expectedLine, separator, expectedFields, maxFields);
          ASSERT_EQ(gotLine.data(), expectedLine.data());
          ASSERT_EQ(gotLine, expectedLine);
          ASSERT_EQ(gotFields, expectedFields) << "separator " << separator << ", " << maxFields;
          ASSERT_EQ(got.Position(), expected.Position());
        }
      }
}

TEST(SplitFields, EveryComma) {
  std::vector<std::string_view> f;
  SplitFields("a,b,,c,", ',', f);
  EXPECT_EQ(f, (Lines{"a", "b", "", "c", ""}));
  SplitFields("", ',', f);
  EXPECT_EQ(f, Lines{""});
  SplitFields("no separator", ',', f);
  EXPECT_EQ(f, Lines{"no separator"});
  SplitFields("\"a,b\",c", ',', f);  // no quoting
  EXPECT_EQ(f, (Lines{"\"a", "b\"", "c"}));
  SplitFields("1\t2", '\t', f);
  EXPECT_EQ(f, (Lines{"1", "2"}));
}

TEST(SplitFields, StopsAfterTheFieldsAsked) {
  std::vector<std::string_view> f;
  SplitFields("a,b,c,d", ',', f, 2);
  EXPECT_EQ(f, (Lines{"a", "b"}));
  SplitFields("a,b", ',', f, 5);
  EXPECT_EQ(f, (Lines{"a", "b"}));
  // Long enough for the sixteen-byte blocks, with the cut inside and after a block.
  const std::string line = "0123456789,abcdefghijklmnop,q,,rstuvwxyz0123456789,last";
  SplitFields(line, ',', f, 3);
  EXPECT_EQ(f, (Lines{"0123456789", "abcdefghijklmnop", "q"}));
  SplitFields(line, ',', f);
  EXPECT_EQ(f, (Lines{"0123456789", "abcdefghijklmnop", "q", "", "rstuvwxyz0123456789", "last"}));
  SplitFields(line, ',', f, 0);
  EXPECT_TRUE(f.empty());
}

TEST(FieldAt, MissingFieldIsEmpty) {
  EXPECT_EQ(FieldAt("a,b,c", ',', 0), "a");
  EXPECT_EQ(FieldAt("a,b,c", ',', 2), "c");
  EXPECT_EQ(FieldAt("a,b,c", ',', 3), "");
  EXPECT_EQ(FieldAt("a,,c", ',', 1), "");
  EXPECT_EQ(FieldOr(Lines{"x"}, 4), "");
}

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(ParseInt, WholeNumberRules) {
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"   12", 12},  // leading blanks
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12 ", std::nullopt},  // nothing after the digits
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"\t1", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const IntCase& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
}

struct RealCase {
  const char* text;
  char separator;
  std::optional<double> value;
};

TEST(ParseReal, DecimalSeparatorInForce) {
  const RealCase cases[] = {
      {"12.6", '.', 12.6},         {"12,6", ',', 12.6},        {"12,6", '.', std::nullopt},
      {"1.62", ',', std::nullopt},  // a point is no decimal mark while the comma is
      {"-0.5", '.', -0.5},         {"+3", '.', 3.0},           {" 16.0 ", '.', 16.0},
      {"\t16.0\r", '.', 16.0},     {"5.", '.', 5.0},           {".5", '.', 0.5},
      {"1e3", '.', 1000.0},        {"1.5E-1", '.', 0.15},      {"1e", '.', std::nullopt},
      {"", '.', std::nullopt},     {".", '.', std::nullopt},   {"1.2.3", '.', std::nullopt},
      {"12V", '.', std::nullopt},  {"nan", '.', std::nullopt}, {"inf", '.', std::nullopt},
      {"1 2", '.', std::nullopt},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(ParseReal(c.text, c.separator), c.value) << '"' << c.text << '"';
}

TEST(ParseReal, PlainDecimalsReadExactlyAsTheGeneralPath) {
  // Plain decimals take a short road; it must give the correctly rounded double.
  std::uint64_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto mantissa = static_cast<long long>(seed >> 14) % 1'000'000'000'000'000LL;
    const int decimals = static_cast<int>(seed % 16);
    std::string text = std::to_string(mantissa);
    if (decimals > 0) {
      if (text.size() <= static_cast<std::size_t>(decimals))
        text.insert(0, static_cast<std::size_t>(decimals) - text.size() + 1, '0');
      text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
    }
    if (seed & 1) text.insert(0, "-");
    EXPECT_EQ(ParseReal(text, '.'), std::strtod(text.c_str(), nullptr)) << text;
  }
  EXPECT_EQ(ParseReal("16,42", ','), 16.42);
  EXPECT_EQ(ParseReal("1234567890123456", '.'), 1234567890123456.0);  // 16 digits: general path
}

TEST(ParseReal, OutOfRangeAndLongTexts) {
  EXPECT_EQ(ParseReal("1e999", '.'), HUGE_VAL);
  EXPECT_EQ(ParseReal("-1e999", '.'), -HUGE_VAL);
  EXPECT_EQ(ParseReal("1e-999", '.'), 0.0);
  const std::string longText = "1." + std::string(200, '0') + "1";
  EXPECT_EQ(ParseReal(longText, '.'), 1.0);
}

TEST(FormatOneDecimal, PatternZeroPointZero) {
  EXPECT_EQ(FormatOneDecimal(10.9, '.'), "10.9");
  EXPECT_EQ(FormatOneDecimal(999.0, '.'), "999.0");
  EXPECT_EQ(FormatOneDecimal(0.0, '.'), "0.0");
  EXPECT_EQ(FormatOneDecimal(0.04, '.'), "0.0");
  EXPECT_EQ(FormatOneDecimal(0.05, '.'), "0.1");
  EXPECT_EQ(FormatOneDecimal(10.95, '.'), "11.0");  // as written, not as the binary value
  EXPECT_EQ(FormatOneDecimal(9.96, '.'), "10.0");
  EXPECT_EQ(FormatOneDecimal(13.2, ','), "13,2");
  EXPECT_EQ(FormatOneDecimal(-1.25, '.'), "-1.3");
  EXPECT_EQ(FormatOneDecimal(1e20, '.'), "100000000000000000000.0");
  EXPECT_EQ(FormatOneDecimal(std::nan(""), '.'), "NaN");
}

}  // namespace
}  // namespace zelvana
