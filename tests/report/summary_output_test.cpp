#include "report/summary_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/datetime.h"

namespace zelvana {
namespace {

TEST(CsvField, QuotesCommasQuotesAndLineBreaksOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.csv", "plain.csv"},         {"", ""},
      {"a,b.csv", "\"a,b.csv\""},         {"say \"hi\".csv", "\"say \"\"hi\"\".csv\""},
      {"line\nbreak", "\"line\nbreak\""}, {"carriage\rreturn", "\"carriage\rreturn\""},
      {" blanks ", " blanks "},           {"semi;colon", "semi;colon"},
      {"bad\xFF.csv", "bad\xFF.csv"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(NumberText, ShortestFormThatReadsBack) {
  EXPECT_EQ(NumberText(14.2), "14.2");
  EXPECT_EQ(NumberText(629.0), "629");
  EXPECT_EQ(NumberText(0.001), "0.001");
  EXPECT_EQ(NumberText(-0.0), "0");
  EXPECT_EQ(NumberText(-3.5), "-3.5");
  EXPECT_EQ(NumberText(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(NumberText(std::numeric_limits<double>::infinity()), "");
}

DateTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  return ComposeDateTime(*EncodeDate(year, month, day), *EncodeTime(hour, minute, second, ms));
}

SummaryRow FullRow() {
  SummaryRow row;
  row.file = "logs/a,b.csv";
  row.format = "legacy-csv";
  row.vehicle = "Yuneec Typhoon H";
  row.timeKind = TimeKind::kCalendar;
  FlightRecord& flight = row.flight.emplace();
  flight.cells = 4;
  flight.cellsSource = CellCountSource::kLog;
  flight.segment = 1;
  flight.begin = At(2019, 6, 15, 10, 12, 3, 200);
  flight.end = At(2019, 6, 15, 10, 34, 2, 800);
  flight.flightSeconds = 1259.8;
  flight.minimumVoltage = 14.42;
  flight.dischargeSeconds = 776;
  flight.verdict = {Verdict::kGood};
  return row;
}

TEST(CsvRecord, HeaderAndRowsEndWithCrLf) {
  EXPECT_EQ(CsvHeader(),
            "file,format,vehicle,cells,cellsSource,segment,begin,end,flightSeconds,"
            "minimumVoltage,dischargeSeconds,verdict,resistanceMilliohm,usedMah,error,capacityMah,"
            "stateOfHealthPercent\r\n");
  EXPECT_EQ(CsvRecord(FullRow()),
            "\"logs/a,b.csv\",legacy-csv,Yuneec Typhoon H,4,log,1,2019-06-15T10:12:03.200,"
            "2019-06-15T10:34:02.800,1259.8,14.42,776,Good,,,,,\r\n");
  SummaryRow capacity = FullRow();
  capacity.flight->usedMah = 4148.961;
  capacity.flight->capacityMah = 4310.5;
  capacity.flight->stateOfHealthPercent = 86.21;
  EXPECT_EQ(CsvRecord(capacity),
            "\"logs/a,b.csv\",legacy-csv,Yuneec Typhoon H,4,log,1,2019-06-15T10:12:03.200,"
            "2019-06-15T10:34:02.800,1259.8,14.42,776,Good,,4148.961,,4310.5,86.21\r\n");
  SummaryRow empty;
  empty.file = "x";
  EXPECT_EQ(CsvRecord(empty), "x,,,,,,,,,,,,,,,,\r\n");
}

TEST(JsonRecord, KeysInColumnOrderAndNullForNoValue) {
  const auto full = nlohmann::ordered_json::parse(JsonRecord(FullRow()));
  std::vector<std::string> keys;
  for (const auto& item : full.items()) keys.push_back(item.key());
  const std::vector<std::string_view> columns = SummaryColumns();
  EXPECT_EQ(keys, std::vector<std::string>(columns.begin(), columns.end()));
  EXPECT_EQ(full["cells"], 4);
  EXPECT_EQ(full["minimumVoltage"], 14.42);
  EXPECT_TRUE(full["usedMah"].is_null());
  EXPECT_TRUE(full["error"].is_null());
  EXPECT_TRUE(full["capacityMah"].is_null());
  EXPECT_TRUE(full["stateOfHealthPercent"].is_null());
  SummaryRow capacity = FullRow();
  capacity.flight->capacityMah = 4310.5;
  capacity.flight->stateOfHealthPercent = 86.21;
  const auto withCapacity = nlohmann::json::parse(JsonRecord(capacity));
  EXPECT_EQ(withCapacity["capacityMah"], 4310.5);
  EXPECT_EQ(withCapacity["stateOfHealthPercent"], 86.21);

  SummaryRow odd;
  odd.file = "bad\xFF\nname.csv";
  odd.error = "Cannot open";
  const auto json = nlohmann::json::parse(JsonRecord(odd));
  EXPECT_EQ(json["file"], "bad\\xFF\\nname.csv");  // escaped: one line, distinct names
  SummaryRow other = odd;
  other.file = "bad\xFE\nname.csv";
  EXPECT_NE(nlohmann::json::parse(JsonRecord(other))["file"], json["file"]);
  odd.vehicle = "Copter\xFF";
  odd.error = "Line 3: \"12:3\xFE\" does not fit";
  EXPECT_EQ(CsvRecord(odd).substr(0, 34), "bad\\xFF\\nname.csv,,Copter\\xFF,,,,,");
  EXPECT_NE(CsvRecord(odd).find("\"Line 3: \"\"12:3\\xFE\"\" does not fit\""), std::string::npos)
      << CsvRecord(odd);
  EXPECT_EQ(json["vehicle"], "");
  EXPECT_EQ(json["verdict"], "");
  EXPECT_TRUE(json["cells"].is_null());
  EXPECT_TRUE(json["begin"].is_null());
  EXPECT_EQ(json["error"], "Cannot open");
}

TEST(JsonArrayWriter, WritesOneElementPerLine) {
  JsonArrayWriter empty;
  EXPECT_EQ(empty.End(), "[]\n");
  JsonArrayWriter writer;
  std::string text = writer.Element("{\"a\":1}");
  text += writer.Element("{\"a\":2}");
  text += writer.End();
  EXPECT_EQ(text, "[\n{\"a\":1},\n{\"a\":2}\n]\n");
  EXPECT_EQ(nlohmann::json::parse(text).size(), 2u);
}

}  // namespace
}  // namespace zelvana
