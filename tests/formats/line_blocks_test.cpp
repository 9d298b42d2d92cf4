// Reading a text's lines in blocks on two threads: the same lines, in the same order, as one
// LineReader gives them, whatever the line ends and the block size.
#include "formats/line_blocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana {
namespace {

// The reference side of the comparisons: the views SplitLines gives are copied into strings, so
// the result does not depend on the text staying alive.
std::vector<std::string> LinesOf(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  return {lines.begin(), lines.end()};
}

// A parser that gives each line of its block as the record.
auto MakeLineParser() {
  // The parser keeps no state between calls, so a block's records depend on that block alone. The
  // views point into the block; emplace_back copies them into strings of their own.
  return [](std::string_view block, std::vector<std::string>& out) {
    LineReader reader(block);
    std::string_view line;
    while (reader.Next(line)) out.emplace_back(line);
  };
}

std::vector<std::string> LinesInBlocks(std::string_view text, unsigned threads,
                                       std::size_t blockBytes) {
  std::vector<std::string> lines;
  // The consumer appends in the order it is called, so comparing the result with LinesOf checks
  // the order as well as the content.
  ForEachLineRecord<std::string>(text, threads, blockBytes, MakeLineParser,
                                 [&](const std::string& line) { lines.push_back(line); });
  return lines;
}

TEST(LineBlocks, BlocksEndAfterALineFeed) {
  EXPECT_EQ(LineBlockEnds("", 4), std::vector<std::size_t>{});
  // Ends are offsets one past the block's last byte. With 2 bytes asked for, the first block runs
  // on past the line feed at offset 2 and ends at 3, the second at 6; the last ends with the text
  // at 8, without a line feed.
  EXPECT_EQ(LineBlockEnds("ab\ncd\nef", 2), (std::vector<std::size_t>{3, 6, 8}));
  // Three bytes would cut between CR and LF; the block goes on to 4, so the pair stays together.
  EXPECT_EQ(LineBlockEnds("ab\r\ncd\r\n", 3), (std::vector<std::size_t>{4, 8}));
  EXPECT_EQ(LineBlockEnds("ab\rcd\ref\r", 2), std::vector<std::size_t>{9});  // CR alone
  EXPECT_EQ(LineBlockEnds("abc\n", 100), std::vector<std::size_t>{4});
  EXPECT_EQ(LineBlockEnds("\n\n\n", 1), (std::vector<std::size_t>{1, 2, 3}));
}

TEST(LineBlocks, GiveTheLinesOfOneReaderInOrder) {
  std::string mixed;
  for (int i = 0; i < 3000; ++i) {
    mixed += "line " + std::to_string(i);
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", ""};
    mixed += ends[i % 6];
  }
  for (const std::string& text :
       {mixed, std::string("no end"), std::string("\r\n"), std::string("a\nb\r"), std::string()})
    for (const unsigned threads : {1u, 2u})
      for (const std::size_t block : {1u, 5u, 64u, 4096u, 1u << 20})
        EXPECT_EQ(LinesInBlocks(text, threads, block), LinesOf(text))
            << threads << " threads, blocks of " << block << ", " << text.size() << " bytes";
}

TEST(LineBlocks, AnErrorEndsTheReadingAndIsPassedOn) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  for (const unsigned threads : {1u, 2u}) {
    // From the consumer: nothing after the failing line is consumed.
    std::vector<std::string> seen;
    EXPECT_THROW(ForEachLineRecord<std::string>(text, threads, 64, MakeLineParser,
                                                [&](const std::string& line) {
                                                  if (line == "3000")
                                                    throw std::runtime_error("stop");
                                                  seen.push_back(line);
                                                }),
                 std::runtime_error);
    EXPECT_EQ(seen.size(), 3000u);
    // From a parser, on either thread.
    const auto failingParser = [] {
      return [](std::string_view block, std::vector<std::string>& out) {
        // Blocks end after a line feed, so "4000\n" is never split over two of them, and it occurs
        // once in the text: exactly one block makes the parser throw.
        if (block.find("4000\n") != std::string_view::npos) throw std::runtime_error("parse");
        out.emplace_back(block);
      };
    };
    EXPECT_THROW(
        ForEachLineRecord<std::string>(text, threads, 64, failingParser, [](const std::string&) {}),
        std::runtime_error);
  }
}

// Large logs of the line-by-line families are read on two threads; the protocol and chart must
// be those of one thread, with damaged, empty and CR LF lines among the samples.
TEST(LineBlocks, ReadersGiveTheSameResultOnOneThreadAndOnTwo) {
  const struct {
    LogFormat format;
    const char* example;
  } cases[] = {{LogFormat::kHubsanSemicolon, "hubsan_flight.csv"},
               {LogFormat::kBreeze, "breeze_telemetry.csv"},
               {LogFormat::kLegacyCsv, "legacy_pack_change.csv"},
               {LogFormat::kLegacyCsv, "legacy_voltage_warnings.csv"}};
  for (const auto& c : cases) {
    std::ifstream in(std::string(ZELVANA_EXAMPLES_DIR) + "/" + c.example, std::ios::binary);
    std::string header, data, line;
    // The first ten lines stay at the top once; only the rest is repeated below. getline drops the
    // LF but keeps a CR, so adding "\n" restores the original line end.
    for (int i = 0; std::getline(in, line); ++i) (i < 10 ? header : data) += line + "\n";
    std::string log = header;
    for (int round = 0; log.size() < 5 * kLineBlockBytes; ++round) {
      log += data;
      // Rounds 0, 3, 6 add an empty LF line, rounds 1, 4, 7 a garbage line, and rounds 2, 5, 8 an
      // empty CR LF line.
      log += round % 3 == 0 ? "\n" : round % 3 == 1 ? "garbage;,;,\r\n" : "\r\n";
    }
    const auto run = [&](unsigned threads) {
      testing::ReaderRun r;
      r.options.readerThreads = threads;
      return testing::RunReader(log, c.format, std::move(r));
    };
    // Pairs of doubles can be compared by EXPECT_EQ, and exactly: no tolerance is allowed between
    // the two runs.
    const auto points = [](const ChartSeries& s) {
      std::vector<std::pair<double, double>> xy;
      for (const ChartPoint& p : s.points) xy.emplace_back(p.x, p.y);
      return xy;
    };
    const testing::ReaderRun one = run(1), two = run(2);
    EXPECT_EQ(two.error, one.error) << c.example;
    EXPECT_EQ(two.result.protocol, one.result.protocol) << c.example;
    EXPECT_EQ(points(two.result.chart.voltage), points(one.result.chart.voltage)) << c.example;
    EXPECT_EQ(points(two.result.chart.capacity), points(one.result.chart.capacity)) << c.example;
    // Two empty charts would be equal as well; this makes sure that the comparisons above had
    // samples to compare.
    EXPECT_GT(one.result.chart.capacity.points.size(), 20000u) << c.example;
    EXPECT_EQ(two.result.chart.voltageWarning1Line.position,
              one.result.chart.voltageWarning1Line.position);
  }
}

}  // namespace
}  // namespace zelvana
