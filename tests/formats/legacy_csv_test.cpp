#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analyse_file.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana {
namespace {

using testing::ReaderRun;
using testing::ReadLog;
using testing::Ys;

// Text of a legacy time stamp `seconds` after 2019-06-15 10:00:00.
std::string Stamp(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "20190615 %02d:%02d:%02d:000", 10 + seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return buf;
}

// 2019-06-15 10:00:00 plus seconds, as a date-time.
double At(int seconds) { return 43631.0 + (36000.0 + seconds) / 86400.0; }

// One sample line's fields; the others hold "4", which reads as a vehicle code, a flight mode
// and a flag set, so a reader that takes a wrong column shows it.
struct Row {
  std::string time = "";  // empty: one second after the previous row
  std::string voltage = "16.0";
  std::string capacity = "50";  // column 3
  std::string mode = "3";
  std::string vehicle = "5";
  std::string flags = "0";
};

// Builds a legacy log: a header line, line 1 (never read) and sample lines.
class LegacyLogBuilder {
 public:
  // Header with "f_mode" at `modeColumn` among `width` columns.
  explicit LegacyLogBuilder(std::size_t modeColumn = 19, std::size_t width = 26)
      : modeColumn_(modeColumn), width_(std::max(width, modeColumn + 4)) {
    std::vector<std::string> names(width_);
    for (std::size_t i = 1; i < width_; ++i) names[i] = "col" + std::to_string(i);
    names[1] = "fsk_rssi";
    names[2] = "voltage";
    names[3] = "current";
    names[modeColumn] = "f_mode";
    header_ = Join(names);
  }
  // Replaces the header line; the samples keep their layout.
  LegacyLogBuilder& Header(std::string line) {
    header_ = std::move(line);
    return *this;
  }
  LegacyLogBuilder& LineOne(std::string line) {
    lineOne_ = std::move(line);
    return *this;
  }
  LegacyLogBuilder& Sample(Row row) {
    if (row.time.empty()) row.time = Stamp(clock_);
    ++clock_;
    std::vector<std::string> fields(width_, "4");
    fields[0] = row.time;
    fields[2] = row.voltage;
    fields[3] = row.capacity;
    fields[modeColumn_] = row.mode;
    fields[modeColumn_ + 2] = row.vehicle;
    fields[modeColumn_ + 3] = row.flags;
    lines_.push_back(Join(fields));
    return *this;
  }
  // Samples at the given voltages, one second apart.
  LegacyLogBuilder& Voltages(std::initializer_list<const char*> voltages, Row pattern = {}) {
    for (const char* v : voltages) {
      pattern.voltage = v;
      Sample(pattern);
    }
    return *this;
  }
  LegacyLogBuilder& Raw(std::string line) {
    lines_.push_back(std::move(line));
    ++clock_;
    return *this;
  }
  std::string Build(const std::string& lineBreak = "\r\n") const {
    std::string text = header_ + lineBreak + lineOne_ + lineBreak;
    for (const std::string& line : lines_) text += line + lineBreak;
    return text;
  }

 private:
  static std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line;
  }

  std::size_t modeColumn_;
  std::size_t width_;
  std::string header_;
  std::string lineOne_ = "units,dB,V,A";
  std::vector<std::string> lines_;
  int clock_ = 0;
};

ReaderRun Analyse(const std::string& log, LogFormat format = LogFormat::kLegacyCsv,
                  ConversionRule rule = ConversionRule::kYuneec) {
  ReaderRun run;
  run.options.conversionRule = rule;
  LogBuffer buffer(log);
  ReadLog(run, buffer.View(), format);
  return run;
}

bool Has(const ReaderRun& w, const std::string& line) {
  return std::find(w.result.protocol.begin(), w.result.protocol.end(), line) !=
         w.result.protocol.end();
}

// A charged 4S pack, then the load, then the 3.75 V per cell threshold after 500 s.
LegacyLogBuilder Discharge(LegacyLogBuilder log = LegacyLogBuilder()) {
  log.Sample({.time = Stamp(0), .voltage = "16.6", .mode = "16"})  // 4.15 V per cell
      .Sample({.time = Stamp(10), .voltage = "16.0"})              // under load
      .Sample({.time = Stamp(300), .voltage = "15.4"})
      .Sample({.time = Stamp(510), .voltage = "14.9"})  // 3.725 V per cell
      .Sample({.time = Stamp(600), .voltage = "14.6", .mode = "16"});
  return log;
}

TEST(LegacyCsvReader, WholeProtocol) {
  const ReaderRun w = Analyse(Discharge().Build());
  const std::vector<std::string> expected = {
      "Vehicle type:    Yuneec Typhoon H",
      "Number cells:    4S",
      "Begin time:      2019-06-15 10:00:00",
      "End time:        2019-06-15 10:10:00",
      "",
      "Minimum voltage: 14.6V",
      "Flight time:     09:50min",
      "Battery quality: Good",
      "",
      // Column 3 holds the current (50 A): samples minutes apart show no load step and give
      // no charge (gaps are not bridged); the pack is never at rest.
      "Pack health",
      "Resistance:      no figure (too few load changes)",
      "Load steps:      0",
      "Capacity:        no figure (no rest voltage)",
  };
  EXPECT_EQ(w.result.protocol, expected);
  EXPECT_EQ(w.result.chart.voltage.points.size(), 5u);
  EXPECT_DOUBLE_EQ(w.result.chart.voltage.points[1].x, At(10));
  EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 13.2);
  EXPECT_FALSE(w.result.chart.voltageWarning1Line.active);
  EXPECT_FALSE(w.result.chart.voltageWarning2Line.active);
}

TEST(LegacyCsvReader, FlightModeColumnFromTheHeader) {
  // Vehicle 2 (Q500) stands two columns after the true flight-mode column; every other field
  // holds 4 (Blade Chroma), so reading from a wrong column names the wrong vehicle.
  const auto header = [](std::initializer_list<std::pair<std::size_t, const char*>> names) {
    std::string line = ",fsk_rssi,voltage,current";
    for (std::size_t i = 4; i < 26; ++i) {
      std::string name = "col" + std::to_string(i);
      for (const auto& [at, text] : names)
        if (at == i) name = text;
      line += "," + name;
    }
    return line;
  };
  const struct {
    const char* what;
    std::string header;
    std::size_t column;  // where the samples really hold the flight mode
  } cases[] = {
      {"f_mode at 20", header({{20, "f_mode"}}), 20},
      {"f_mode at 10, the first compared", header({{10, "f_mode"}}), 10},
      {"the first of two", header({{12, "f_mode"}, {20, "f_mode"}}), 12},
      {"f_mode only at 9", header({{9, "f_mode"}}), 19},
      {"f_mode only at 5", header({{5, "f_mode"}}), 19},
      {"in capitals", header({{20, "F_MODE"}}), 19},
      {"leading blank", header({{20, " f_mode"}}), 19},
      {"trailing blank", header({{20, "f_mode "}}), 19},
      {"no f_mode", header({}), 19},
      {"last of 11 fields", ",a,b,c,d,e,f,g,h,i,f_mode", 10},
      {"header of 10 fields", ",a,b,c,d,e,f,g,h,f_mode", 19},
  };
  for (const auto& c : cases) {
    LegacyLogBuilder log(c.column);
    log.Header(c.header).Sample({.vehicle = "2"}).Sample({.vehicle = "2"});
    const ReaderRun w = Analyse(log.Build());
    EXPECT_TRUE(Has(w, "Vehicle type:    Yuneec Q500")) << c.what;
    EXPECT_TRUE(Has(w, "Number cells:    3S")) << c.what;
  }
  // With f_mode at 20 the flags come from column 23.
  LegacyLogBuilder log(20);
  log.Header(header({{20, "f_mode"}})).Sample({}).Sample({.flags = "1"});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_TRUE(w.result.chart.voltageWarning1Line.active);
  EXPECT_FALSE(w.result.chart.voltageWarning2Line.active);
  EXPECT_DOUBLE_EQ(w.result.chart.voltageWarning1Line.position, At(1));
}

TEST(LegacyCsvReader, FewerThanThreeLinesIsAnError) {
  for (const char* text :
       {"", "\r\n", ",fsk_rssi", ",fsk_rssi\r\nunits", ",fsk_rssi\r\nunits\r\n"}) {
    ReaderRun run;
    LogBuffer buffer{std::string(text)};
    try {
      ReadLog(run, buffer.View(), LogFormat::kLegacyCsv);
      ADD_FAILURE() << "no error for \"" << text << '"';
    } catch (const AnalysisError& e) {
      EXPECT_STREQ(e.what(), "The log has fewer than 3 lines.");
    }
    EXPECT_TRUE(run.result.protocol.empty());
  }
  // Three lines of which the third is empty: no sample at all.
  ReaderRun run;
  LogBuffer buffer{std::string(",fsk_rssi\r\nunits\r\n\r\n")};
  EXPECT_THROW(ReadLog(run, buffer.View(), LogFormat::kLegacyCsv), AnalysisError);
  EXPECT_TRUE(run.result.protocol.empty());
}

TEST(LegacyCsvReader, ThreeLinesGiveOneSample) {
  LegacyLogBuilder log;
  log.Sample({.time = Stamp(42), .voltage = "16.6"});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_TRUE(Has(w, "Begin time:      2019-06-15 10:00:42"));
  EXPECT_TRUE(Has(w, "End time:        2019-06-15 10:00:42"));
  EXPECT_EQ(w.result.chart.voltage.points.size(), 1u);
}

TEST(LegacyCsvReader, EmptyLinesCarryNoSample) {
  const std::string plain = Discharge().Build();
  // Files that end in an empty line, in any line-break style, and empty lines in between.
  for (const std::string& text :
       {plain + "\r\n", plain + "\r\n\r\n", Discharge().Build("\n") + "\n",
        Discharge().Build("\r") + "\r", Discharge(LegacyLogBuilder().Raw("")).Build()}) {
    const ReaderRun w = Analyse(text);
    EXPECT_EQ(w.result.protocol, Analyse(plain).result.protocol);
    EXPECT_EQ(w.result.chart.voltage.points.size(), 5u);
  }
  // An empty line 2: the first sample line gives vehicle and begin time.
  LegacyLogBuilder log;
  log.Raw("").Sample({.time = Stamp(7), .vehicle = "2"}).Sample({.time = Stamp(8)});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_TRUE(Has(w, "Vehicle type:    Yuneec Q500"));
  EXPECT_TRUE(Has(w, "Begin time:      2019-06-15 10:00:07"));
  EXPECT_TRUE(Has(w, "End time:        2019-06-15 10:00:08"));
}

TEST(LegacyCsvReader, EndTimeIsTheLastLineTrackedOrNot) {
  LegacyLogBuilder log = Discharge();
  log.Sample({.time = Stamp(900), .voltage = "0.0", .mode = "16"});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_TRUE(Has(w, "End time:        2019-06-15 10:15:00"));
  EXPECT_TRUE(Has(w, "Flight time:     14:50min"));
  EXPECT_EQ(w.result.chart.voltage.points.size(), 5u);
}

TEST(LegacyCsvReader, LineOneIsNeverRead) {
  LegacyLogBuilder log;
  log.LineOne(Stamp(0) + ",100,6.0,0").Sample({.voltage = "16.6"}).Sample({.voltage = "16.5"});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_EQ(w.result.chart.voltage.points.size(), 2u);
  EXPECT_TRUE(Has(w, "Minimum voltage: 16.5V"));
}

TEST(LegacyCsvReader, VoltageThreshold) {
  const struct {
    const char* voltage;
    bool tracked;
  } cases[] = {{"5.0", false}, {"5", false},   {"4.99", false}, {"5.01", true},
               {"", false},    {"abc", false}, {"-16", false},  {"16.6 ", true}};
  for (const auto& c : cases) {
    LegacyLogBuilder log;
    log.Sample({.voltage = c.voltage});
    const ReaderRun w = Analyse(log.Build());
    EXPECT_EQ(w.result.chart.voltage.points.size(), c.tracked ? 1u : 0u) << '"' << c.voltage << '"';
  }
}

TEST(LegacyCsvReader, ColumnDefaults) {
  // An empty or unreadable flight mode reads as 5, a flying mode of the legacy vehicles.
  for (const char* mode : {"", "x", "5"}) {
    LegacyLogBuilder log;
    log.Sample({.voltage = "16.6", .mode = mode, .vehicle = "2"});
    EXPECT_FALSE(Has(Analyse(log.Build()), "No flight detected.")) << '"' << mode << '"';
  }
  LegacyLogBuilder ground;
  ground.Sample({.voltage = "16.6", .mode = "16"});
  EXPECT_TRUE(Has(Analyse(ground.Build()), "No flight detected."));

  // No vehicle code: "invalid value", four cells, and no mode counts as flying.
  for (const char* vehicle : {"", "Q500", "2.0"}) {
    LegacyLogBuilder log;
    log.Sample({.voltage = "16.6", .vehicle = vehicle});
    const ReaderRun w = Analyse(log.Build());
    EXPECT_TRUE(Has(w, "Vehicle type:    invalid value")) << vehicle;
    EXPECT_TRUE(Has(w, "Number cells:    4S")) << vehicle;
    EXPECT_TRUE(Has(w, "No flight detected.")) << vehicle;
  }

  // Unreadable flags are no warnings.
  LegacyLogBuilder flags;
  flags.Sample({.flags = "x"}).Sample({.flags = ""}).Sample({.flags = "1.0"});
  EXPECT_FALSE(Analyse(flags.Build()).result.chart.voltageWarning1Line.active);

  // A short line: the missing fields are empty, so the defaults apply (mode 5: flying).
  LegacyLogBuilder shortLine;
  shortLine.Sample({.voltage = "16.6", .mode = "16", .vehicle = "2"}).Raw(Stamp(1) + ",90,16.5");
  const ReaderRun w = Analyse(shortLine.Build());
  EXPECT_EQ(w.result.chart.voltage.points.size(), 2u);
  EXPECT_FALSE(Has(w, "No flight detected."));

  // An unreadable time stamp is time 0; the sample is still plotted.
  LegacyLogBuilder badTime;
  badTime.Sample({.time = "2019-06-15 10:00:00", .voltage = "16.6"});
  const ReaderRun t = Analyse(badTime.Build());
  ASSERT_EQ(t.result.chart.voltage.points.size(), 1u);
  EXPECT_EQ(t.result.chart.voltage.points[0].x, 0.0);
  EXPECT_TRUE(Has(t, "Begin time:      1899-12-30 00:00:00"));
}

TEST(LegacyCsvReader, VehicleCodeChoosesTheTimePattern) {
  // Code 7 reads "yyyy-mm-dd hh:nn:ss", so legacy stamps give time 0.
  LegacyLogBuilder log;
  log.Sample({.voltage = "16.6", .vehicle = "7"});
  const ReaderRun w = Analyse(log.Build());
  EXPECT_TRUE(Has(w, "Vehicle type:    "));
  EXPECT_TRUE(Has(w, "Begin time:      1899-12-30 00:00:00"));
}

TEST(LegacyCsvReader, ConversionRule) {
  // 4S at 16.0 V: 79 % by the Yuneec rule, 78 % by the RC-Groups table; without a chosen
  // rule the capacity stays 0.
  const struct {
    ConversionRule rule;
    double capacity;
  } cases[] = {
      {ConversionRule::kYuneec, 79}, {ConversionRule::kRcGroups, 78}, {ConversionRule::kNone, 0}};
  for (const auto& c : cases) {
    LegacyLogBuilder log;
    log.Sample({.voltage = "16.0", .capacity = "33"});
    EXPECT_EQ(Ys(Analyse(log.Build(), LogFormat::kLegacyCsv, c.rule).result.chart.capacity),
              std::vector<double>{c.capacity})
        << "rule " << static_cast<int>(c.rule);
  }
}

TEST(LegacyCsvReader, HPlusTakesCodeFiveBelowModeTwenty) {
  LegacyLogBuilder log;
  log.Sample({.voltage = "16.6", .capacity = "97", .mode = "19", .vehicle = "5"})
      .Sample({.voltage = "16.5", .capacity = "96", .mode = "20", .vehicle = "5"})
      .Sample({.voltage = "16.4", .capacity = "95", .mode = "3", .vehicle = "4"})
      .Sample({.voltage = "16.3", .capacity = "", .mode = "-1", .vehicle = "5"})
      .Sample({.voltage = "16.2", .capacity = "93.5", .mode = "3", .vehicle = "5", .flags = "3"});
  for (const ConversionRule rule :
       {ConversionRule::kYuneec, ConversionRule::kRcGroups, ConversionRule::kNone}) {
    const ReaderRun w = Analyse(log.Build(), LogFormat::kHPlusCsv, rule);
    EXPECT_EQ(Ys(w.result.chart.voltage), (std::vector<double>{16.6, 16.3, 16.2}));
    // The logged capacity, whatever the rule; an unreadable one is 0.
    EXPECT_EQ(Ys(w.result.chart.capacity), (std::vector<double>{97, 0, 93.5}));
    EXPECT_EQ(w.result.protocol[0], "Vehicle type:    Typhoon H+ / H3");
    EXPECT_EQ(w.result.protocol[1], "Number cells:    4S");
    // Mode 19 is no H Plus flying mode, nor is mode 3 ...
    EXPECT_TRUE(Has(w, "No flight detected."));
    // ... and H Plus logs raise no warning markers.
    EXPECT_FALSE(w.result.chart.voltageWarning1Line.active);
    EXPECT_FALSE(w.result.chart.voltageWarning2Line.active);
  }
  // Mode 5 is an H Plus flying mode.
  LegacyLogBuilder flying;
  flying.Sample({.voltage = "16.6", .mode = "5"});
  EXPECT_FALSE(Has(Analyse(flying.Build(), LogFormat::kHPlusCsv), "No flight detected."));
}

TEST(LegacyCsvReader, OldH920FirmwareHasSixCells) {
  LegacyLogBuilder log;
  log.Sample({.voltage = "25.0", .vehicle = "2"});
  const ReaderRun w = Analyse(log.Build(), LogFormat::kH920OldCsv);
  EXPECT_EQ(w.result.protocol[0], "Vehicle type:    H920 (old firmware)");
  EXPECT_EQ(w.result.protocol[1], "Number cells:    6S");
  EXPECT_DOUBLE_EQ(w.result.chart.minimumVoltageLine.position, 19.8);
}

TEST(LegacyCsvReader, WarningMarkersAtTheFirstFlaggedSampleInFlight) {
  LegacyLogBuilder log;
  log.Sample({.voltage = "16.6", .mode = "16", .flags = "1"})  // on the ground: ignored
      .Sample({.voltage = "16.0", .flags = "0"})
      .Sample({.voltage = "15.0", .flags = "2"})  // second 2: warning 2
      .Sample({.voltage = "0", .flags = "1"})     // untracked, still marks warning 1
      .Sample({.voltage = "14.8", .flags = "3"})
      .Sample({.voltage = "14.9", .mode = "16", .flags = "3"});
  const ReaderRun w = Analyse(log.Build());
  ASSERT_TRUE(w.result.chart.voltageWarning1Line.active);
  ASSERT_TRUE(w.result.chart.voltageWarning2Line.active);
  EXPECT_DOUBLE_EQ(w.result.chart.voltageWarning2Line.position, At(2));
  EXPECT_DOUBLE_EQ(w.result.chart.voltageWarning1Line.position, At(3));
  EXPECT_TRUE(Has(w, "                 Voltage warning 2 raised"));
  EXPECT_FALSE(Has(w, "                 Voltage warning 1 raised"));

  // Flags only on the ground, or for a vehicle whose mode does not fly: no marker.
  LegacyLogBuilder ground;
  ground.Sample({.mode = "16", .flags = "3"}).Sample({.mode = "15", .flags = "3"});
  LegacyLogBuilder blade;  // 350QX: mode 3 is not a flying mode
  blade.Sample({.mode = "3", .vehicle = "3", .flags = "1"});
  for (const LegacyLogBuilder* b : {&ground, &blade}) {
    const ReaderRun g = Analyse(b->Build());
    EXPECT_FALSE(g.result.chart.voltageWarning1Line.active);
    EXPECT_FALSE(g.result.chart.voltageWarning2Line.active);
  }
}

TEST(LegacyCsvReader, FreshPackStartsANewSegment) {
  // First pack down to the threshold (14.9 V), then a charged pack: the summary describes
  // only the second one.
  LegacyLogBuilder change = Discharge();
  change
      .Sample({.time = Stamp(700), .voltage = "16.7", .mode = "16"})  // new segment ...
      .Sample({.time = Stamp(710), .voltage = "16.7", .mode = "16"})  // ... from here
      .Sample({.time = Stamp(715), .voltage = "16.7", .mode = "16"})
      .Sample({.time = Stamp(720), .voltage = "16.1"})
      .Sample({.time = Stamp(900), .voltage = "15.8"});
  const ReaderRun w = Analyse(change.Build());
  EXPECT_TRUE(Has(w, "Minimum voltage: 15.8V"));
  EXPECT_TRUE(Has(w, "Insufficient data. Analysis not possible."));
  EXPECT_TRUE(Has(w, "Flight time:     03:00min"));

  // A pack that only recovers a little after the threshold is the same pack.
  LegacyLogBuilder rest = Discharge();
  rest.Sample({.time = Stamp(700), .voltage = "15.3", .mode = "16"})
      .Sample({.time = Stamp(710), .voltage = "15.3", .mode = "16"});
  const ReaderRun r = Analyse(rest.Build());
  EXPECT_TRUE(Has(r, "Minimum voltage: 14.6V"));
  EXPECT_TRUE(Has(r, "Battery quality: Good"));
}

}  // namespace
}  // namespace zelvana
