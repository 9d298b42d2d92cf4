#include "analysis/summary_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "report/summary_output.h"

namespace zelvana {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  return ComposeDateTime(*EncodeDate(year, month, day), *EncodeTime(hour, minute, second, ms));
}

TEST(IsoTimeText, WritesEachKindOfTime) {
  struct Case {
    DateTime value;
    TimeKind kind;
    const char* text;
  };
  const Case cases[] = {
      {At(2019, 6, 15, 10, 12, 3), TimeKind::kCalendar, "2019-06-15T10:12:03"},
      {At(2019, 6, 15, 10, 12, 3, 250), TimeKind::kCalendar, "2019-06-15T10:12:03.250"},
      {At(2021, 12, 31, 23, 59, 59, 999), TimeKind::kCalendar, "2021-12-31T23:59:59.999"},
      {0.0, TimeKind::kCalendar, "1899-12-30T00:00:00"},
      {*EncodeTime(9, 5, 7, 0), TimeKind::kTimeOfDay, "09:05:07"},
      {*EncodeTime(9, 5, 7, 40), TimeKind::kTimeOfDay, "09:05:07.040"},
      {0.0, TimeKind::kSinceBoot, "PT0S"},
      {754.25 / kSecondsPerDay, TimeKind::kSinceBoot, "PT754.25S"},
      {1.5 / kSecondsPerDay, TimeKind::kSinceBoot, "PT1.5S"},
      {2.0 + 1.0 / kSecondsPerDay, TimeKind::kSinceBoot, "PT172801S"},
      {-3.0 / kSecondsPerDay, TimeKind::kSinceBoot, "-PT3S"},
      {kNaN, TimeKind::kCalendar, ""},
      {kNaN, TimeKind::kSinceBoot, ""},
      {std::numeric_limits<double>::infinity(), TimeKind::kTimeOfDay, ""},
      {1e300, TimeKind::kSinceBoot, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoTimeText(c.value, c.kind), c.text) << c.text;
}

TEST(VerdictSeverity, OrdersTheFourGradesAndIgnoresReasons) {
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("Good")), 0);
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("Needs observation")), 1);
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("Critical")), 2);
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("Waste!")), 3);
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("No flight detected.")), std::nullopt);
  EXPECT_EQ(VerdictSeverity(FlightVerdictFromText("")), std::nullopt);
}

BatchItem Item(LogFormat format) {
  BatchItem item;
  item.entry = {BatchEntry::Kind::kLog, "logs/a.csv", 20000, {}, {}};
  item.format = format;
  return item;
}

TEST(SummaryRows, OneRowPerFlightRecordWithRoundedFigures) {
  BatchItem item = Item(LogFormat::kUlog);
  item.result.vehicle = "Quad";
  item.result.timeKind = TimeKind::kSinceBoot;
  FlightRecord first;
  first.segment = 1;
  first.cells = 4;
  first.cellsSource = CellCountSource::kEstimated;
  first.begin = 2.0 / kSecondsPerDay;
  first.end = 602.0 / kSecondsPerDay;
  first.flightSeconds = 599.9000000001;
  first.minimumVoltage = 14.2999999;
  first.dischargeSeconds = 297;
  first.verdict = {Verdict::kNeedsObservation};
  first.resistanceMilliohm = 23.45678;
  first.capacityMah = 4310.44449;
  first.ratedCapacityMah = 5000.0;
  first.stateOfHealthPercent = 86.2088898;
  FlightRecord second;
  second.segment = 2;
  second.cells = 0;
  second.verdict = {std::nullopt, NoVerdictReason::kNoFlight};
  item.result.flights = {first, second};

  const std::vector<SummaryRow> rows = SummaryRows(item);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file, "logs/a.csv");
  EXPECT_EQ(rows[0].format, "ulog");
  EXPECT_EQ(rows[0].vehicle, "Quad");
  EXPECT_EQ(rows[0].timeKind, TimeKind::kSinceBoot);
  ASSERT_TRUE(rows[0].flight);
  const FlightRecord& f = *rows[0].flight;
  EXPECT_EQ(f.cells, 4);
  EXPECT_EQ(f.cellsSource, CellCountSource::kEstimated);
  EXPECT_EQ(rows[0].Segment(), 1);
  EXPECT_EQ(f.flightSeconds, 599.9);
  EXPECT_EQ(f.minimumVoltage, 14.3);
  EXPECT_EQ(f.dischargeSeconds, 297);
  EXPECT_EQ(rows[0].VerdictText(), "Needs observation");
  EXPECT_EQ(f.resistanceMilliohm, 23.457);
  EXPECT_TRUE(std::isnan(f.usedMah));
  EXPECT_EQ(rows[0].error, "");
  EXPECT_EQ(f.capacityMah, 4310.444);
  EXPECT_EQ(f.stateOfHealthPercent, 86.209);
  // Times are not rounded: they are written by the log's time kind.
  EXPECT_EQ(f.begin, first.begin);
  EXPECT_EQ(CsvRecord(rows[0]),
            "logs/a.csv,ulog,Quad,4,estimated,1,PT2S,PT602S,599.9,14.3,297,Needs observation,"
            "23.457,,,4310.444,86.209\r\n");
  // No cell count: neither count nor source.
  EXPECT_EQ(rows[1].Segment(), 2);
  EXPECT_EQ(CsvRecord(rows[1]), "logs/a.csv,ulog,Quad,,,2,,,,,,No flight detected.,,,,,\r\n");
}

TEST(SummaryRows, ALogWithoutRecordsHasOneRowThatSaysWhy) {
  struct Case {
    LogFormat format;
    std::vector<std::string> protocol;
    const char* verdict;
  };
  const Case cases[] = {
      {LogFormat::kUnknown,
       {"a.csv", "", "File too small. Insufficient data."},
       "File too small. Insufficient data."},
      {LogFormat::kUnknown,
       {"a.csv", "", "Unknown file format. Analysis not possible."},
       "Unknown file format. Analysis not possible."},
      {LogFormat::kUlog,
       {"a.csv", "", "Vehicle type:    X", "", "Insufficient data."},
       "Insufficient data."},
      {LogFormat::kBreeze,
       {"a.csv", "", "End time:        10:00:00", ""},
       "No battery verdict for this log family."},
  };
  for (const Case& c : cases) {
    BatchItem item = Item(c.format);
    item.result.protocol = c.protocol;
    const std::vector<SummaryRow> rows = SummaryRows(item);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].VerdictText(), c.verdict);
    EXPECT_EQ(rows[0].Segment(), std::nullopt);
    EXPECT_EQ(rows[0].error, "");
    EXPECT_FALSE(rows[0].flight);
  }
}

TEST(SummaryRows, AnErrorGoesToItsColumnAndTheVerdictStaysEmpty) {
  BatchItem item = Item(LogFormat::kLegacyCsv);
  item.result.protocol = {"logs/a.csv", ""};
  item.error = "The log has fewer than 3 lines.";
  const std::vector<SummaryRow> rows = SummaryRows(item);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].format, "legacy-csv");
  EXPECT_EQ(rows[0].VerdictText(), "");
  EXPECT_EQ(rows[0].error, "The log has fewer than 3 lines.");
}

TEST(SummaryRows, ASkippedEntryHasNoRow) {
  BatchItem item;
  item.entry = {BatchEntry::Kind::kSkipped, "logs/pipe", -1, "Skipped \"logs/pipe\": a FIFO", {}};
  EXPECT_TRUE(SummaryRows(item).empty());
}

TEST(SummaryColumns, HaveTheirStableNamesInOrder) {
  const std::vector<std::string_view> columns = SummaryColumns();
  const std::vector<std::string> names(columns.begin(), columns.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"file", "format", "vehicle", "cells", "cellsSource",
                                      "segment", "begin", "end", "flightSeconds", "minimumVoltage",
                                      "dischargeSeconds", "verdict", "resistanceMilliohm",
                                      "usedMah", "error", "capacityMah", "stateOfHealthPercent"}));
}

TEST(FormatName, NamesEveryFormat) {
  const std::pair<LogFormat, const char*> names[] = {
      {LogFormat::kUnknown, "unknown"},        {LogFormat::kLegacyCsv, "legacy-csv"},
      {LogFormat::kHPlusCsv, "hplus-csv"},     {LogFormat::kH920OldCsv, "h920-old-csv"},
      {LogFormat::kBreeze, "breeze"},          {LogFormat::kMavlink, "mavlink"},
      {LogFormat::kHubsanSemicolon, "hubsan"}, {LogFormat::kUlog, "ulog"},
      {LogFormat::kDataflash, "dataflash"},    {LogFormat::kUserDescribed, "user-described"},
      {static_cast<LogFormat>(42), "unknown"}};
  for (const auto& [format, name] : names) EXPECT_EQ(FormatName(format), name);
}

}  // namespace
}  // namespace zelvana
