#include "analysis/history_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "analysis/analyse_file.h"
#include "analysis/batch.h"
#include "common/sha256.h"
#include "test_util.h"

namespace zelvana {
namespace {

namespace fs = std::filesystem;

AnalysisResult TwoFlights() {
  AnalysisResult result;
  result.vehicle = "Test copter";
  result.timeKind = TimeKind::kCalendar;
  result.protocol = {"a protocol line"};
  result.packSerial = "in the log";
  for (int segment = 1; segment <= 2; ++segment) {
    FlightRecord flight;
    flight.segment = segment;
    flight.cells = 4;
    flight.begin = 46000.0 + segment;
    flight.end = flight.begin + 0.01;
    flight.verdict = {Verdict::kGood};
    result.flights.push_back(flight);
  }
  return result;
}

TEST(LogForHistory, KeepsNothingOfARunThatGivesNothing) {
  const AnalysisResult result = TwoFlights();
  const std::string hash = Sha256Hex("log");
  EXPECT_FALSE(
      LogForHistory(hash, true, "/logs/a.csv", StoredName::kFileName, LogFormat::kBreeze, result));
  EXPECT_FALSE(
      LogForHistory("", false, "/logs/a.csv", StoredName::kFileName, LogFormat::kBreeze, result));
  EXPECT_FALSE(LogForHistory(hash, false, "/logs/a.csv", StoredName::kAbsolutePath,
                             LogFormat::kBreeze, AnalysisResult{}));
  EXPECT_TRUE(
      LogForHistory(hash, false, "/logs/a.csv", StoredName::kFileName, LogFormat::kBreeze, result));
}

TEST(LogForHistory, FlightsMeasuredAgainstThePacksRatedCapacityKeepNoneOfTheirOwn) {
  AnalysisResult result = TwoFlights();
  for (FlightRecord& flight : result.flights) flight.capacityMah = 4300;
  result.flights[0].ratedCapacityMah = 5000;  // the pack's record
  result.flights[0].stateOfHealthPercent = 86;
  result.flights[1].ratedCapacityMah = 4500;  // the log's own
  result.flights[1].stateOfHealthPercent = 95.6;
  const auto log = LogForHistory("abc", false, "/logs/a.csv", StoredName::kFileName,
                                 LogFormat::kUlog, result, "Blue 7", 5000);
  ASSERT_TRUE(log);
  const auto& flights = log->result.flights;
  EXPECT_EQ(flights[0].capacityMah, 4300);
  EXPECT_TRUE(std::isnan(flights[0].ratedCapacityMah));
  EXPECT_TRUE(std::isnan(flights[0].stateOfHealthPercent));
  EXPECT_EQ(flights[1].ratedCapacityMah, 4500);
  EXPECT_EQ(flights[1].stateOfHealthPercent, 95.6);
  // Without the pack's figure every flight keeps its own.
  const auto own = LogForHistory("abc", false, "/logs/a.csv", StoredName::kFileName,
                                 LogFormat::kUlog, result, "Blue 7");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->result.flights[0].stateOfHealthPercent, 86);
}

TEST(LogForHistory, TakesWhatTheHistoryStores) {
  const AnalysisResult result = TwoFlights();
  const auto log = LogForHistory("abc", false, "/logs/sub/../a.csv", StoredName::kFileName,
                                 LogFormat::kBreeze, result, "Blue 7");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->hash, "abc");
  EXPECT_EQ(log->fileName, "a.csv");
  EXPECT_EQ(log->family, LogFormat::kBreeze);
  EXPECT_EQ(log->packSerial, "Blue 7");
  EXPECT_EQ(log->result.vehicle, "Test copter");
  EXPECT_EQ(log->result.timeKind, TimeKind::kCalendar);
  ASSERT_EQ(log->result.flights.size(), 2u);
  EXPECT_EQ(log->result.flights[1].segment, 2);
  EXPECT_TRUE(log->result.protocol.empty());
  // The log's own serial is the caller's choice, never taken on its own.
  EXPECT_EQ(LogForHistory("abc", false, "a.csv", StoredName::kFileName, LogFormat::kBreeze, result)
                ->packSerial,
            "");
}

TEST(LogForHistory, StoresAnAbsoluteNormalPath) {
  const AnalysisResult result = TwoFlights();
  EXPECT_EQ(LogForHistory("abc", false, "/logs/sub/../a.csv", StoredName::kAbsolutePath,
                          LogFormat::kBreeze, result)
                ->fileName,
            "/logs/a.csv");
  EXPECT_EQ(LogForHistory("abc", false, "x/./a.csv", StoredName::kAbsolutePath, LogFormat::kBreeze,
                          result)
                ->fileName,
            (fs::current_path() / "x/a.csv").string());
}

TEST(RecordLog, RecordsTheFlightsAndReadsBackTheirPacks) {
  testing::TempDir dir;
  const auto history = OpenFlightHistory((dir.path() / "history.sqlite").string());
  const AnalysisResult result = TwoFlights();
  const auto log = LogForHistory("abc", false, "/logs/a.csv", StoredName::kFileName,
                                 LogFormat::kBreeze, result, "Blue 7");
  ASSERT_TRUE(log);
  const RecordedLog recorded = RecordLog(*history, *log);
  ASSERT_EQ(recorded.flights.size(), 2u);
  EXPECT_EQ(recorded.flights[0].segment, 1);
  EXPECT_EQ(recorded.flights[1].pack, "Blue 7");
  ASSERT_EQ(recorded.packs.size(), 1u);
  EXPECT_EQ(recorded.packs[0].pack, "Blue 7");
  const auto stored = history->LogFlights("abc");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].fileName, "a.csv");
  EXPECT_EQ(stored[0].vehicle, "Test copter");
  EXPECT_EQ(stored[0].family, static_cast<int>(LogFormat::kBreeze));
}

// The key of a recorded log is the hash of the bytes its run analysed, as the batch gives it.
TEST(LogForHistory, KeysABatchItemByTheBytesItsRunRead) {
  testing::TempDir dir;
  const std::string bytes = testing::PadTo("not a log of any family\n", kMinLogSize + 100, "x\n");
  const std::string path = dir.Write("a.log", bytes);
  const BatchItem item =
      AnalyseEntry({BatchEntry::Kind::kLog, path, -1, {}, {}}, AnalysisOptions{}, true);
  EXPECT_EQ(item.contentHash, Sha256Hex(bytes));
  AnalysisResult withFlights = TwoFlights();
  const auto log = LogForHistory(item.contentHash, item.error.has_value(), path,
                                 StoredName::kFileName, item.format, withFlights);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->hash, Sha256Hex(bytes));
}

}  // namespace
}  // namespace zelvana
