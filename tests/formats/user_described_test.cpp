// The reader of logs described by "FormatDefs.txt": the definition's lines, refusals, samples,
// the summary with the definition's decimal separator, and the separator afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyse_file.h"
#include "common/datetime.h"
#include "common/log_buffer.h"
#include "formats/line_blocks.h"
#include "formats/log_reader.h"
#include "test_util.h"

namespace zelvana {
namespace {

using testing::ReadLog;

using testing::ReaderRun;
using testing::RunReader;
using testing::TempDir;

// The nine lines of a definition, as text.
struct Defs {
  // The defaults describe the log that Log(1, ...) writes: one header line, then three fields
  // split by ";", with the time in field 0 and the voltage in field 1. A test changes just the
  // lines it is about.
  std::string separator = ";";
  std::string decimal = ".";
  std::string firstLine = "1";
  // The first data line must have more fields than this number, not as many. The three fields of a
  // Log() line pass with 2 and are refused with 3.
  std::string fieldFloor = "2";
  std::string pattern = "hh:nn:ss";
  std::string timeField = "0";
  std::string cells = "4";
  std::string factor = "1";
  std::string voltageField = "1";
  // Text() stops after this many lines, counted from the top, so 8 leaves out the voltage field.
  int lines = 9;

  std::string Text() const {
    // The order is the order of the lines in the file, where a line's meaning comes from its
    // position alone. It has to stay as it is even if the fields above are rearranged.
    const std::vector<std::string> all = {separator, decimal, firstLine, fieldFloor,  pattern,
                                          timeField, cells,   factor,    voltageField};
    std::string text;
    for (int i = 0; i < lines && i < 9; ++i) text += all[static_cast<std::size_t>(i)] + "\n";
    return text;
  }
};

// Counts from 10:00:00, so 3661 gives "11:01:01". The hour does not wrap at midnight: the argument
// must stay below 50400 (14 hours) for the result to be a time of day.
std::string Clock(int secondsSinceTen) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 10 + secondsSinceTen / 3600,
                secondsSinceTen / 60 % 60, secondsSinceTen % 60);
  return buf;
}

// `headerLines` lines before the data, then one line "time<sep>voltage<sep>x" per voltage,
// one second apart from 10:00:00.
std::string Log(int headerLines, const std::vector<std::string>& voltages,
                const std::string& separator = ";") {
  std::string log;
  for (int i = 0; i < headerLines; ++i) log += "header " + std::to_string(i) + "\n";
  for (std::size_t i = 0; i < voltages.size(); ++i)
    log += Clock(static_cast<int>(i)) + separator + voltages[i] + separator + "x\n";
  return log;
}

// NaN equals nothing, itself included, so a run without samples fails the caller's EXPECT_EQ
// instead of reading past the end of an empty vector.
double LastOf(const std::vector<double>& values) {
  return values.empty() ? std::nan("") : values.back();
}

// 4S pack: charged, under load from 10:00:01, threshold at the 12th sample.
std::vector<std::string> Discharge(int count = 25) {
  std::vector<std::string> volts = {"16.8"};
  // With the default count this gives 1 sample of 16.8, 10 of 15.6 (indexes 1 to 10) and 14 of
  // 14.8. The values are text because they go into the log as written; tests for a decimal comma
  // replace the point.
  for (int i = 1; i < count; ++i) volts.push_back(i < 11 ? "15.6" : "14.8");
  return volts;
}

class CustomFormat : public ::testing::Test {
 protected:
  // The run is taken by value so that a test can preset options, such as the conversion rule or
  // the thread count. AnalyseText then replaces only the definition path in it.
  ReaderRun Analyse(const Defs& defs, const std::string& log, ReaderRun run = {}) {
    return AnalyseText(defs.Text(), log, std::move(run));
  }
  ReaderRun AnalyseText(const std::string& defsText, const std::string& log, ReaderRun run = {}) {
    run.options.formatDefinitionPath = dir_.Write("FormatDefs.txt", defsText);
    return RunReader(log, LogFormat::kUserDescribed, std::move(run));
  }
  static std::vector<double> Volts(const ReaderRun& run) {
    std::vector<double> volts;
    for (const ChartPoint& p : run.result.chart.voltage.points) volts.push_back(p.y);
    return volts;
  }

  // GoogleTest builds a new fixture for each test, so definition files are not shared between
  // tests. Within one test, every call of Analyse writes to the same name, and a run reads the
  // definition written just before it.
  TempDir dir_;
};

TEST_F(CustomFormat, WritesDefinitionLineEndTimeAndSummaryInOrder) {
  const ReaderRun run = Analyse(Defs{}, Log(1, Discharge()));
  ASSERT_EQ(run.error, "");
  // The flight time runs from the first sample under load, 10:00:01, to the last one, 10:00:24,
  // which makes 23 seconds. The empty strings are blank protocol lines and count as entries, so
  // other tests index past them.
  const std::vector<std::string> expected = {
      "Got data format definition", "",
      "End time:        10:00:24",  "",
      "Minimum voltage: 14.8V",     "Flight time:     00:23min",
      "Battery quality: Waste!",    ""};
  EXPECT_EQ(run.result.protocol, expected);
  EXPECT_EQ(run.result.verdictLamp.caption, "Waste!");
  // 4 cells at 3.3 V each.
  EXPECT_NEAR(run.result.chart.minimumVoltageLine.position, 13.2, 1e-12);
  EXPECT_EQ(run.result.chart.voltage.points.size(), 25u);
}

TEST_F(CustomFormat, FieldSeparatorIsTheFirstCharacterOfLineOne) {
  struct Case {
    std::string defLine, logSeparator;
  };
  // "\t ignored" and ",;" have more text after the separator. Their logs are split by the first
  // character alone, so the voltages come out right only if the rest of the line is dropped.
  for (const Case& c : {Case{"\t", "\t"}, Case{" ", " "}, Case{"\t ignored", "\t"}, Case{",;", ","},
                        Case{"|", "|"}}) {
    Defs defs;
    defs.separator = c.defLine;
    const ReaderRun run = Analyse(defs, Log(1, Discharge(), c.logSeparator));
    ASSERT_EQ(run.error, "") << c.defLine;
    EXPECT_EQ(Volts(run).at(0), 16.8) << '"' << c.defLine << '"';
    EXPECT_EQ(LastOf(Volts(run)), 14.8) << '"' << c.defLine << '"';
  }
}

TEST_F(CustomFormat, DecimalSeparatorDecidesWhichVoltagesAreNumbers) {
  struct Case {
    std::string decimal, field;
    double volts;
  };
  // A voltage written with the other separator is no error: it reads as 0 V and stays a sample.
  // "16" has no separator and so reads under either definition.
  for (const Case& c : {Case{",", "16,4", 16.4}, Case{",", "16.4", 0.0}, Case{".", "16.4", 16.4},
                        Case{".", "16,4", 0.0}, Case{",", "16", 16.0}}) {
    Defs defs;
    defs.decimal = c.decimal;
    std::vector<std::string> volts(21, c.field);
    const ReaderRun run = Analyse(defs, Log(1, volts));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(Volts(run).at(0), c.volts) << c.decimal << " " << c.field;
  }
}

TEST_F(CustomFormat, SummaryUsesTheDefinitionsDecimalSeparator) {
  Defs defs;
  defs.decimal = ",";
  std::vector<std::string> volts = Discharge();
  for (std::string& v : volts) v.replace(v.find('.'), 1, ",");
  const ReaderRun run = Analyse(defs, Log(1, volts));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.protocol[4], "Minimum voltage: 14,8V");
}

TEST_F(CustomFormat, VoltageFactorMultipliesTheField) {
  Defs defs;
  defs.factor = "10";
  // 21 lines are the fewest a reader accepts, and each field gives 1.62 * 10 = 16.2 V. The
  // tolerance allows for rounding in the product.
  const ReaderRun run = Analyse(defs, Log(1, std::vector<std::string>(21, "1.62")));
  ASSERT_EQ(run.error, "");
  EXPECT_NEAR(Volts(run).at(0), 16.2, 1e-12);
}

TEST_F(CustomFormat, NeedsNineDefinitionLines) {
  Defs eight;
  eight.lines = 8;
  const ReaderRun refused = Analyse(eight, Log(1, Discharge()));
  EXPECT_EQ(refused.result.protocol, std::vector<std::string>{"Unknown file format."});
  EXPECT_TRUE(refused.result.chart.voltage.points.empty());
  const ReaderRun analysed = Analyse(Defs{}, Log(1, Discharge()));
  EXPECT_EQ(analysed.result.protocol.at(0), "Got data format definition");
}

TEST_F(CustomFormat, NeedsTwentyOneDataLines) {
  // Two header lengths show that only data lines count. 3 header lines and 20 data lines make 23
  // lines and are refused, while 1 and 21 make just 22 and are analysed.
  for (const int headerLines : {1, 3}) {
    Defs defs;
    // The first data line is given as an index from 0, so it equals the number of header lines
    // before it.
    defs.firstLine = std::to_string(headerLines);
    const ReaderRun refused = Analyse(defs, Log(headerLines, Discharge(20)));
    EXPECT_EQ(refused.result.protocol, std::vector<std::string>{"Insufficient data."});
    const ReaderRun analysed = Analyse(defs, Log(headerLines, Discharge(21)));
    EXPECT_EQ(analysed.result.chart.voltage.points.size(), 21u);
    // The line with index F is both the tested line and the first sample.
    EXPECT_EQ(Volts(analysed).at(0), 16.8);
  }
}

TEST_F(CustomFormat, RefusesDefinitionsThatDescribeNoLog) {
  struct Case {
    const char* name;
    Defs defs;
    int headerLines;
  };
  Defs noCells, firstLineZero, negativeFirstLine, tooFewFields, emptySeparator, emptyDecimal;
  noCells.cells = "0";
  firstLineZero.firstLine = "0";
  negativeFirstLine.firstLine = "-1";
  tooFewFields.fieldFloor = "3";  // the data lines have 3 fields
  emptySeparator.separator = "";
  emptyDecimal.decimal = "";
  for (const Case& c :
       {Case{"cells 0", noCells, 1}, Case{"F 0", firstLineZero, 0},
        Case{"F -1", negativeFirstLine, 0}, Case{"N 3", tooFewFields, 1},
        Case{"empty line 1", emptySeparator, 1}, Case{"empty line 2", emptyDecimal, 1}}) {
    // 30 data lines are more than the 21 needed, so a refusal here comes from the definition and
    // not from a short log. It leaves one protocol line, no chart points and no error text.
    const ReaderRun run = Analyse(c.defs, Log(c.headerLines, Discharge(30)));
    EXPECT_EQ(run.error, "") << c.name;
    EXPECT_EQ(run.result.protocol, std::vector<std::string>{"Unknown file format."}) << c.name;
    EXPECT_TRUE(run.result.chart.voltage.points.empty()) << c.name;
  }
  // The other side of the "N 3" case: the same three fields are enough for a floor of 2.
  Defs exactFloor;
  exactFloor.fieldFloor = "2";
  EXPECT_EQ(Analyse(exactFloor, Log(1, Discharge())).result.protocol.at(0),
            "Got data format definition");
}

TEST_F(CustomFormat, NumberLinesFallBackWhenNoLongerWholeNumbers) {
  // F = 1, N = 2, T = 0, C = 4, K = 1, V = 1 when the lines hold no whole numbers.
  Defs changed;
  changed.firstLine = changed.fieldFloor = changed.timeField = "x";
  // "2.5" is a number but not a whole one, and it must not be used or rounded. As a factor it
  // would turn the first sample into 16.8 * 2.5 = 42 V, as a cell count it would put the marker at
  // 8.25 V.
  changed.cells = changed.factor = changed.voltageField = "2.5";
  const ReaderRun run = Analyse(changed, Log(1, Discharge()));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 25u);
  EXPECT_EQ(Volts(run).at(0), 16.8);
  EXPECT_NEAR(run.result.chart.minimumVoltageLine.position, 13.2, 1e-12);
}

TEST_F(CustomFormat, MarkerStandsAtCellsTimes3Point3) {
  // The product is formed in extended precision: 3 cells give the same 9.9 as a Breeze log,
  // not the 9.8999999999999986 of a double product.
  struct Case {
    int cells;
    double volts;
  };
  for (const Case c :
       {Case{1, 3.3}, Case{3, 9.9}, Case{4, 13.2}, Case{6, 19.8}, Case{7, 23.1}, Case{12, 39.6}}) {
    Defs defs;
    defs.cells = std::to_string(c.cells);
    const ReaderRun run = Analyse(defs, Log(1, Discharge()));
    // Compared exactly on purpose: a tolerance would also accept the result of the double product.
    EXPECT_EQ(run.result.chart.minimumVoltageLine.position, c.volts) << c.cells << " cells";
  }
}

TEST_F(CustomFormat, EndTimeShowsOnlyTheTimeOfDay) {
  Defs defs;
  defs.pattern = "yyyy-mm-dd hh:nn:ss";
  defs.timeField = "1";
  defs.voltageField = "2";
  std::string log = "head\n";
  // Field 0 holds filler here, so the time is read from field 1 and the voltage from field 2.
  for (int i = 0; i < 21; ++i) log += "x;2021-04-22 " + Clock(i) + ";16.0\n";
  const ReaderRun run = Analyse(defs, log);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.protocol[2], "End time:        10:00:20");
  // The chart keeps the date that the protocol line leaves out: x is the day number plus the time
  // of day as a fraction of a day.
  EXPECT_NEAR(run.result.chart.voltage.points.at(0).x,
              *EncodeDate(2021, 4, 22) + *EncodeTime(10, 0, 0, 0), 1e-9);
}

TEST_F(CustomFormat, TimeThatDoesNotFitStopsTheRunNamingLineAndField) {
  std::vector<std::string> volts = Discharge();
  std::string log = Log(2, volts);
  // Line index 22 (the 23rd line) gets a broken time.
  const std::size_t at = log.find("10:00:20");
  // The replacement is as long as the original, so only this one field changes.
  log.replace(at, 8, "10:0x:20");
  Defs defs;
  defs.firstLine = "2";
  const ReaderRun run = Analyse(defs, log);
  EXPECT_EQ(run.error,
            "Line 23 of the log (the first line being 1), field 0 (the first field being 0): "
            "\"10:0x:20\" does not fit the time pattern \"hh:nn:ss\".");
  // What was written and drawn before the error stays; the marker was not placed.
  const std::vector<std::string> expected = {"Got data format definition", ""};
  EXPECT_EQ(run.result.protocol, expected);
  // The samples from 10:00:00 to 10:00:19, which come before the broken line.
  EXPECT_EQ(run.result.chart.voltage.points.size(), 20u);
  EXPECT_EQ(run.result.chart.minimumVoltageLine.position, 0.0);
}

TEST_F(CustomFormat, ReadsTheManualsPatternExamples) {
  struct Case {
    std::string pattern, field;
    int year, month, day, hour, minute, second, ms;
  };
  // Text after the end of the pattern is ignored: "Z" and "+02:00" do not shift the hour, which
  // stays 14. A group may also be shorter than its pattern letters, as the 9 read by hh.
  for (const Case& c :
       {Case{"yyyy-mm-dd hh:nn:ss", "2021-04-22 14:05:09", 2021, 4, 22, 14, 5, 9, 0},
        Case{"dd.mm.yyyy hh:nn:ss", "22.04.2021 14:05:09", 2021, 4, 22, 14, 5, 9, 0},
        Case{"mm/dd/yyyy hh:nn:ss", "04/22/2021 14:05:09", 2021, 4, 22, 14, 5, 9, 0},
        Case{"yyyy-mm-ddThh:nn:ss.zzz", "2021-04-22T14:05:09.250Z", 2021, 4, 22, 14, 5, 9, 250},
        Case{"YYYY-MM-DD HH:NN:SS", "2021-04-22 14:05:09+02:00", 2021, 4, 22, 14, 5, 9, 0},
        Case{"hhnnss", "140509", 0, 0, 0, 14, 5, 9, 0},
        Case{"hh:nn:ss", "9:05:09", 0, 0, 0, 9, 5, 9, 0}}) {
    Defs defs;
    defs.pattern = c.pattern;
    std::string log = "head\n";
    for (int i = 0; i < 21; ++i) log += c.field + ";16.0;x\n";
    const ReaderRun run = Analyse(defs, log);
    ASSERT_EQ(run.error, "") << c.pattern;
    ASSERT_EQ(run.result.chart.voltage.points.size(), 21u) << c.pattern;
    // Year 0 marks a pattern without a date. Its value is the time of day alone, and EncodeDate
    // must not be asked for such a date, because its result is dereferenced.
    const DateTime date = c.year ? *EncodeDate(c.year, c.month, c.day) : 0.0;
    EXPECT_NEAR(run.result.chart.voltage.points.at(0).x,
                date + *EncodeTime(c.hour, c.minute, c.second, c.ms), 1e-9)
        << c.pattern;
  }
}

TEST_F(CustomFormat, MinutesWrittenAsMonthGetAHint) {
  Defs defs;
  defs.pattern = "HH:MM:SS";
  const ReaderRun run = Analyse(defs, Log(1, Discharge()));
  EXPECT_EQ(run.error,
            "Line 2 of the log (the first line being 1), field 0 (the first field being 0): "
            "\"10:00:00\" does not fit the time pattern \"HH:MM:SS\". In a time pattern the "
            "minutes are nn; mm is the month.");
  // Upper-case letters are pattern letters too.
  defs.pattern = "HH:NN:SS";
  EXPECT_EQ(Analyse(defs, Log(1, Discharge())).error, "");
}

TEST_F(CustomFormat, MissingTimeFieldIsATimeThatDoesNotFit) {
  std::string log = Log(1, Discharge());
  log += "\n";               // an empty line is no sample
  log += "10:00:30;14.7\n";  // no third field: fine
  log += "17.1\n";           // no time field... field 0 is "17.1"
  Defs defs;
  const ReaderRun run = Analyse(defs, log + "10:00:31;14.7\n");
  EXPECT_EQ(run.error,
            "Line 29 of the log (the first line being 1), field 0 (the first field being 0): "
            "\"17.1\" does not fit the time pattern \"hh:nn:ss\".");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 26u);
  // At the end of the log such a line is no sample: damage, as an SD card leaves it.
  const ReaderRun atEnd = Analyse(defs, log);
  EXPECT_EQ(atEnd.error, "");
  EXPECT_EQ(atEnd.result.chart.voltage.points.size(), 26u);

  Defs farField;
  // The lines end at field 2, so field 5 is missing. It is treated as empty text, which the
  // message shows as "".
  farField.timeField = "5";
  const ReaderRun far = Analyse(farField, Log(1, Discharge()));
  EXPECT_EQ(far.error,
            "Line 2 of the log (the first line being 1), field 5 (the first field being 0): "
            "\"\" does not fit the time pattern \"hh:nn:ss\".");
}

TEST_F(CustomFormat, TimeErrorShowsDamagedFieldsAsPlainText) {
  struct Case {
    std::string field, shown;
  };
  // The two bytes of the accented letter are the 60th and 61st of the field. A cut after 60 bytes
  // would leave half a character, so the shown text ends after the 59 sevens.
  const std::string longField = std::string(59, '7') + "\xC3\xA9" + "tail";
  for (const Case& c :
       {// Control characters (terminal escapes, bells, NUL) would garble the message.
        // The length is given because the NUL inside the literal would otherwise end the string
        // there. Each of the three control characters becomes one "?".
        Case{std::string("1\x1B[2J\x07\0x", 8), "\"1?[2J??x\""},
        // A long field is cut, but never inside a UTF-8 character.
        Case{longField, "\"" + std::string(59, '7') + "...\""}}) {
    std::string log = "head\n";
    for (int i = 0; i < 21; ++i) log += c.field + ";16.0;x\n";
    const ReaderRun run = Analyse(Defs{}, log);
    EXPECT_EQ(run.error,
              "Line 2 of the log (the first line being 1), field 0 (the first field being "
              "0): " +
                  c.shown + " does not fit the time pattern \"hh:nn:ss\".");
  }
}

TEST_F(CustomFormat, OnlyEmptyDataLinesAreInsufficientData) {
  // With a field floor of 0 an empty first data line passes the field test; empty lines are no
  // samples, so there is nothing to summarise (no minimum voltage of 999.0V).
  Defs defs;
  defs.fieldFloor = "0";
  // 30 empty lines satisfy the minimum of 21 data lines, so the run gets past that check and
  // writes the definition line before it finds no samples.
  const ReaderRun run = Analyse(defs, "head\n" + std::string(30, '\n'));
  ASSERT_EQ(run.error, "");
  const std::vector<std::string> expected = {"Got data format definition", "",
                                             "Insufficient data."};
  EXPECT_EQ(run.result.protocol, expected);
  EXPECT_TRUE(run.result.chart.voltage.points.empty());
  EXPECT_FALSE(run.result.verdictLamp.color.has_value());
}

TEST_F(CustomFormat, FieldFloorCountsEveryFieldOfALongFirstLine) {
  // The first data line has 3 + 100000 fields; field counting needs no split of the line.
  std::string log = Log(1, Discharge());
  // The inner find gives the end of the header line, the outer one the end of the first data line.
  // The semicolons go in before that line break, behind the voltage, so fields 0 and 1 keep their
  // values.
  log.insert(log.find('\n', log.find('\n') + 1), std::string(100'000, ';'));
  for (const auto& [floor, accepted] :
       std::vector<std::pair<std::string, bool>>{{"100002", true}, {"100003", false}}) {
    Defs defs;
    defs.fieldFloor = floor;
    const ReaderRun run = Analyse(defs, log);
    ASSERT_EQ(run.error, "") << floor;
    EXPECT_EQ(run.result.protocol.at(0),
              accepted ? "Got data format definition" : "Unknown file format.")
        << floor;
    // A refused log has no points, and at(0) would throw.
    if (accepted) {
      EXPECT_EQ(Volts(run).at(0), 16.8);
    }
  }
}

TEST_F(CustomFormat, ShortAndEmptyLinesInTheData) {
  std::string log = Log(1, Discharge());
  log += "\n\n10:01:00\n";  // no voltage field: a sample of 0 V
  const ReaderRun run = Analyse(Defs{}, log);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 26u);
  // The line with only a time still counts as the last sample, so it also sets the end time
  // checked below.
  EXPECT_EQ(LastOf(Volts(run)), 0.0);
  EXPECT_EQ(run.result.protocol[2], "End time:        10:01:00");
}

TEST_F(CustomFormat, UnreadableDefinitionFileLeavesWithTheFileError) {
  ReaderRun run;
  run.options.formatDefinitionPath = dir_.path() / "missing" / "FormatDefs.txt";
  LogBuffer buffer(Log(1, Discharge()));
  // ReadLog is called directly to see the exception itself; the tests that go through RunReader
  // see a failure as text in run.error.
  EXPECT_THROW(ReadLog(run, buffer.View(), LogFormat::kUserDescribed), AnalysisError);
  EXPECT_TRUE(run.result.protocol.empty());
}

TEST_F(CustomFormat, IgnoresAByteOrderMarkBeforeTheSeparator) {
  // If the three bytes were kept, the first character of line one would be one of them and not
  // ";", and no line of the log would split into fields.
  const ReaderRun run = AnalyseText("\xEF\xBB\xBF" + Defs{}.Text(), Log(1, Discharge()));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.result.chart.voltage.points.size(), 25u);
}

TEST_F(CustomFormat, AppliesTheChosenConversionRule) {
  ReaderRun none;
  none.options.conversionRule = ConversionRule::kNone;
  const ReaderRun run = Analyse(Defs{}, Log(1, Discharge()), none);
  for (const ChartPoint& p : run.result.chart.capacity.points) EXPECT_EQ(p.y, 0.0);
  const ReaderRun yuneec = Analyse(Defs{}, Log(1, Discharge()));
  // The first sample is 16.8 V on 4 cells, or 4.2 V a cell, which the default rule turns into more
  // than 90.
  EXPECT_GT(yuneec.result.chart.capacity.points.at(0).y, 90.0);
}

TEST_F(CustomFormat, ThroughTheAnalysisRun) {
  Defs defs;
  defs.decimal = ",";
  std::vector<std::string> volts = Discharge(800);
  for (std::string& v : volts) v.replace(v.find('.'), 1, ",");
  const std::string logFile = dir_.Write("flight.txt", Log(1, volts));
  ReaderRun run;
  run.options.formatDefinitionPath = dir_.Write("FormatDefs.txt", defs.Text());
  EXPECT_EQ(AnalyseFile(run.options, run.result, logFile), LogFormat::kUserDescribed);
  ASSERT_GE(run.result.protocol.size(), 7u);
  // The whole run puts two entries before those of the reader. What is protocol[0] and protocol[4]
  // in the tests above is therefore protocol[2] and protocol[6] here.
  EXPECT_EQ(run.result.protocol[0], logFile);
  EXPECT_EQ(run.result.protocol[2], "Got data format definition");
  EXPECT_EQ(run.result.protocol[6], "Minimum voltage: 14,8V");
  EXPECT_TRUE(run.result.chart.minimumVoltageLine.active);

  std::string broken = Log(1, volts);
  // 10:05:00 is the sample with index 300 of 800, so the run fails in the middle of the data.
  broken.replace(broken.find("10:05:00"), 8, "10:x5:00");
  const std::string brokenFile = dir_.Write("broken.txt", broken);
  EXPECT_THROW(AnalyseFile(run.options, run.result, brokenFile), AnalysisError);
  // The same result object served the successful run, which left the marker active. The failed run
  // must not leave that old marker standing.
  EXPECT_FALSE(run.result.chart.minimumVoltageLine.active);
}

// A log of several blocks is read on two threads; its protocol, chart and errors are the ones
// of a reading on one thread.
TEST_F(CustomFormat, ALargeLogReadsTheSameOnOneThreadAndOnTwo) {
  std::string log = "header\n";
  const std::string padding(80, 'x');
  // 50000 seconds from 10:00:00 end at 23:53:19, still before midnight.
  for (int i = 0; i < 50000; ++i) {
    char volts[16];
    // Charged, then a discharge with load steps, and an empty line now and then.
    std::snprintf(volts, sizeof volts, "%.3f", 16.8 - i * 0.00005 - (i / 500 % 2) * 0.3);
    // Most lines end in "\r\n"; every 997th, from the first on, ends in "\n" and is followed by an
    // empty line. Both threads thus meet both line endings and lines that are no samples.
    log += Clock(i) + ";" + volts + ";" + padding + (i % 997 == 0 ? "\n\n" : "\r\n");
  }
  // Guards the test itself: with a larger block size the log might no longer be split, and the
  // comparison would prove nothing about two threads.
  ASSERT_GT(log.size(), 4 * kLineBlockBytes);
  Defs defs;
  const auto run = [&](const std::string& text, unsigned threads) {
    ReaderRun r;
    r.options.readerThreads = threads;
    return Analyse(defs, text, std::move(r));
  };
  // Pairs compare with ==, without a tolerance, so both readings must give the same doubles in the
  // same order.
  const auto points = [](const ChartSeries& s) {
    std::vector<std::pair<double, double>> xy;
    for (const ChartPoint& p : s.points) xy.emplace_back(p.x, p.y);
    return xy;
  };
  std::string damaged = log;
  // 22:00:00 is sample 43200 of 50000, so most of the log has to be read before the error. The
  // equal length leaves all other bytes in place.
  damaged.replace(damaged.find("22:00:00"), 8, "22:0x:00");
  for (const std::string* text : {&log, &damaged}) {
    const ReaderRun one = run(*text, 1);
    const ReaderRun two = run(*text, 2);
    // The message names the line, so equal errors also mean that both readings count lines alike,
    // empty ones included.
    EXPECT_EQ(two.error, one.error);
    EXPECT_EQ(two.result.protocol, one.result.protocol);
    EXPECT_EQ(points(two.result.chart.voltage), points(one.result.chart.voltage));
    EXPECT_EQ(points(two.result.chart.capacity), points(one.result.chart.capacity));
  }
  // Equal results could also come from two runs that fail in the same way. These two checks make
  // sure that the intact log is read and that the damaged one stops at the changed time.
  EXPECT_EQ(run(log, 2).error, "");
  EXPECT_NE(run(damaged, 2).error.find("\"22:0x:00\" does not fit"), std::string::npos);
}

}  // namespace
}  // namespace zelvana
