// zelvana-cli over many logs: folders of the example logs, parallel runs, the summary table,
// odd file names, saved files and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analyse_file.h"
#include "analysis/saved_files.h"
#include "analysis/summary_table.h"
#include "cli/chart_png.h"
#include "cli_runner.h"
#include "common/escaped_text.h"
#include "common/version.h"
#include "test_util.h"
#include "tools/loggen/legacy.h"

namespace zelvana::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each CR, which the saved files are compared by. A file that cannot be opened
// gives an empty text, so a missing file shows up as a failed comparison in the caller.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A legacy CSV log that stops with an error: its header and one endless line.
std::string DamagedLog() { return loggen::LegacyHeader() + "\n" + std::string(20000, '7'); }

// A text file of more than 10240 bytes that no family recognises.
std::string NotALog() { return PadTo("Shopping list\n", 12000, "batteries, propellers\n"); }

// The example logs in <dir>/logs, with a damaged log and a file that is no log.
void CopyExamples(const TempDir& dir) {
  // The recursive option brings in the custom folder too, whose flight_recorder.txt has its own
  // row in the expected table. The two files written next give one input that fails and one that
  // is merely unrecognised.
  fs::copy(ZELVANA_EXAMPLES_DIR, dir.path() / "logs", fs::copy_options::recursive);
  dir.Write("logs/damaged.csv", DamagedLog());
  dir.Write("logs/notes.txt", NotALog());
}

// `text` with each LF made CR LF.
std::string WithCrLf(std::string_view text) {
  // The input must have bare LFs: "a\nb" becomes "a\r\nb", but a text that already holds "\r\n"
  // would come out with "\r\r\n".
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The temporary folder is the working directory of the run, so arguments such as "logs" resolve
// inside it and the expected texts can hold short relative names instead of a path that changes
// with each run.
CliResult RunIn(const TempDir& dir, const std::vector<std::string>& args) {
  return RunCli(args, dir.path().string());
}

// The records of an RFC 4180 text: fields split at commas outside quotes, records at CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // `record` collects the fields of the open record and `field` the characters of the open field.
  // Both are handed on at a separator, and `quoted` decides whether a comma or line break is a
  // separator or plain text.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote must be tested before a single one, or the first of the pair would end the
      // quoting. The field "a""b" in its quotes is read as a"b, and the extra step of i passes
      // over the second quote of the pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A string that was moved from has an unspecified value, so clear() is needed before the
      // next field is collected.
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Just the pair CR LF ends a record. A lone CR or a lone LF outside quotes falls through to
      // the last branch and becomes part of the field, so a writer that ends its lines with LF
      // fails the check after the loop.
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // A last record without its CR LF would otherwise be dropped silently, since records are stored
  // at the line end. EXPECT is used because ASSERT cannot return from a function that has a
  // result.
  EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end with CR LF";
  return records;
}

TEST(BatchCli, AFolderOfTheExamplesGivesTheExpectedTable) {
  TempDir dir;
  CopyExamples(dir);
  // The folder is given by its relative name, so the file column starts with "logs/". Rows follow
  // the order of the paths, which puts logs/custom between the Breeze and the damaged log, and a
  // log with several segments has a row for each.
  const CliResult r = RunIn(dir, {"--summary", "csv", "logs"});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // the damaged log
  // Just the damaged log reaches the error stream. The unrecognised notes.txt is reported by its
  // verdict text in the table and leaves its error column empty.
  EXPECT_EQ(r.err, "error: logs/damaged.csv: The log has fewer than 3 lines.\n");
  // The reviewed table (CSV records end with CR LF).
  const std::string expected = WithCrLf(
      R"table(file,format,vehicle,cells,cellsSource,segment,begin,end,flightSeconds,minimumVoltage,dischargeSeconds,verdict,resistanceMilliohm,usedMah,error,capacityMah,stateOfHealthPercent
logs/ardupilot_2014_flight.bin,dataflash,ArduCopter V3.2.1 (QUAD),3,estimated,1,2021-04-18T10:15:02,2021-04-18T10:22:46.900,429.9,10.8,280,Needs observation,,2076.253,,2497.985,89.214
logs/ardupilot_flight.bin,dataflash,ArduCopter V4.0.7 (QUAD),4,estimated,1,2021-04-18T10:15:02,2021-04-18T10:25:46.900,609.9,14.382,405,Good,,2978.164,,3570.8,89.27
logs/betaflight3_saturated.bfl,blackbox,Betaflight 3.2.0 (1c9a2f0) SPRACINGF3,4,log,1,PT3.373S,PT141.357S,126.848,13,11,Waste!,,2069.494,,,
logs/betaflight4_three_flights.bbl,blackbox,Betaflight 4.2.9 (b2f5b1d5f) STM32F405,4,log,1,2026-05-02T10:15:00,2026-05-02T10:17:47.984,156.608,14.52,82,Critical,,,,,
logs/betaflight4_three_flights.bbl,blackbox,Betaflight 4.2.9 (b2f5b1d5f) STM32F405,4,log,2,2026-05-02T10:22:30.016,2026-05-02T10:24:47.984,126.608,14.46,60,Critical,,,,,
logs/betaflight4_three_flights.bbl,blackbox,Betaflight 4.2.9 (b2f5b1d5f) STM32F405,4,log,3,2026-05-02T10:30:10.016,2026-05-02T10:32:07.984,106.656,14.95,78,Critical,24.059,430.123,,,
logs/breeze_telemetry.csv,breeze,Yuneec Breeze,,,,,,,,,No battery verdict for this log family.,,,,,
logs/custom/flight_recorder.txt,user-described,FormatDefs.txt,4,log,1,2020-05-23T09:12:40,2020-05-23T09:34:09,1244,14.44,692,Good,,,,,
logs/damaged.csv,legacy-csv,,,,,,,,,,,,,The log has fewer than 3 lines.,,
logs/edgetx_elrs_quad.csv,radio-log,EdgeTX/OpenTX radio log (Crossfire/ExpressLRS),4,estimated,1,2023-05-14T15:23:12,2023-05-14T15:26:47,192.6,14.3,86,Critical,,,,,
logs/edgetx_elrs_quad.csv,radio-log,EdgeTX/OpenTX radio log (Crossfire/ExpressLRS),4,estimated,2,2023-05-14T15:27:48.400,2023-05-14T15:31:23.200,192.6,14.2,54,Critical,,,,,
logs/edgetx_elrs_quad.csv,radio-log,EdgeTX/OpenTX radio log (Crossfire/ExpressLRS),4,estimated,3,2023-05-14T15:35:24.600,2023-05-14T15:38:59.400,192.6,14.4,102,Needs observation,39.194,728,,,
logs/edgetx_frsky_6s.csv,radio-log,EdgeTX/OpenTX radio log (FrSky),6,log,1,2023-06-02T10:15:01,2023-06-02T10:18:36,186.8,21.94,111,Needs observation,,,,,
logs/edgetx_frsky_6s.csv,radio-log,EdgeTX/OpenTX radio log (FrSky),6,log,2,2023-06-02T10:19:37.400,2023-06-02T10:23:12.200,192.4,22.22,129,Needs observation,,,,,
logs/edgetx_frsky_6s.csv,radio-log,EdgeTX/OpenTX radio log (FrSky),6,log,3,2023-06-02T10:24:13.600,2023-06-02T10:27:48.400,192.4,22.08,105,Needs observation,39.992,624.875,,,
logs/edgetx_receiver_only.csv,radio-log,EdgeTX/OpenTX radio log (FrSky),,,,,,,,,no pack voltage in this log,,,,,
logs/hubsan_flight.csv,hubsan,Hubsan,,,,,,,,,No battery verdict for this log family.,,,,,
logs/inav_flight.txt,blackbox,INAV 2.6.1 (a3dd1c3) MATEKF405,3,log,1,2026-05-02T11:00:00,2026-05-02T11:05:05.920,302.432,10.92,183,Needs observation,23.93,1031.952,,,
logs/legacy_critical.csv,legacy-csv,Blade Chroma (380QX),3,log,1,2019-06-15T10:12:03.200,2019-06-15T10:28:32.800,929.8,10.27,65,Critical,11.927,3047.356,,3268.427,
logs/legacy_good.csv,legacy-csv,Yuneec Typhoon H,4,log,1,2019-06-15T10:12:03.200,2019-06-15T10:34:02.800,1259.8,14.42,776,Good,15.494,4148.961,,5219.36,
logs/legacy_needs_observation.csv,legacy-csv,Yuneec Q500,3,log,1,2019-06-15T10:12:03.200,2019-06-15T10:31:32.800,1109.8,10.55,247,Needs observation,11.249,3651.372,,4067.357,
logs/legacy_pack_change.csv,legacy-csv,Yuneec Typhoon H,4,log,1,2019-06-15T10:12:03.200,2019-06-15T10:30:43,1060,14.39,679,Good,15.371,3045.678,,3835.442,
logs/legacy_pack_change.csv,legacy-csv,Yuneec Typhoon H,4,log,2,2019-06-15T10:30:43.400,2019-06-15T10:41:57.800,629.8,14.21,291,Needs observation,15.263,2028.653,,2306.279,
logs/legacy_voltage_warnings.csv,legacy-csv,Blade 350QX,3,log,1,2019-06-15T10:12:03.200,2019-06-15T10:32:52.800,1189.8,10.34,485,Good,11.439,3882.089,,4167.605,
logs/legacy_waste.csv,legacy-csv,Yuneec H920,6,log,1,2019-06-15T10:12:03.200,2019-06-15T10:23:32.800,629.8,19.35,20,Waste!,22.613,2034.5,,2113.566,
logs/mavlink_ardupilot_flight.tlog,mavlink,QuadRotor (ArduPilot),4,estimated,1,2021-12-08T15:14:07,2021-12-08T15:23:41,539.25,14.229,267,Needs observation,,2701.775,,3836.028,
logs/mavlink_h520_flight.tlog,mavlink,"HexRotor (H520, H+, H3)",4,log,1,2021-04-18T10:15:25,2021-04-18T10:34:59,1139.6,14.243,600,Good,,5939.567,,8590.426,
logs/mavlink_v1_flight.tlog,mavlink,HexRotor (ArduPilot),6,estimated,1,2016-06-04T09:30:25,2016-06-04T09:44:59,839.75,21.341,428,Good,,4323.847,,6200.113,
logs/notes.txt,unknown,,,,,,,,,,Unknown file format. Analysis not possible.,,,,,
logs/px4_flight.ulg,ulog,"Rotary wing (PX4, PX4_FMU_V5)",4,log,1,2021-04-18T10:15:12.001,2021-04-18T10:25:36.901,609.9,14.308,297,Needs observation,,3765.995,,4649.627,92.993
)table");
  // The comparison is of the whole text, so a change to a figure, its rounding, the column order
  // or the row order fails here.
  EXPECT_EQ(r.out, expected);

  // The same rows as JSON.
  const CliResult json = RunIn(dir, {"--summary", "json", "logs"});
  const auto rows = nlohmann::json::parse(json.out);
  const auto csv = ParseCsv(r.out);
  // The CSV has one more record than the JSON has rows, the heading. The loop indexes the CSV by
  // the JSON's count, so a mismatch has to stop the test.
  ASSERT_EQ(rows.size() + 1, csv.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Field 0 is the file and field 11 the verdict, counted along the heading from zero. The
    // damaged log has no verdict, and its JSON value must equal the empty CSV field, so it is an
    // empty string there and not null.
    EXPECT_EQ(rows[i]["file"], csv[i + 1][0]);
    EXPECT_EQ(rows[i]["verdict"], csv[i + 1][11]);
  }
  // Row 8 is the damaged log: the three flights of betaflight4_three_flights.bbl take rows 3 to 5,
  // the Breeze log row 6 and the custom log row 7.
  EXPECT_EQ(rows[8]["error"], "The log has fewer than 3 lines.");
  EXPECT_EQ(rows[1]["minimumVoltage"], 14.382);
  EXPECT_EQ(rows[1]["dischargeSeconds"], 405);
  EXPECT_EQ(rows[1]["usedMah"], 2978.164);
  // A figure that is an empty field in the CSV is null in the JSON, so a reader can tell it from a
  // measured zero.
  EXPECT_TRUE(rows[1]["resistanceMilliohm"].is_null());
  EXPECT_EQ(rows[1]["capacityMah"], 3570.8);
  EXPECT_EQ(rows[1]["stateOfHealthPercent"], 89.27);
  EXPECT_TRUE(rows[2]["capacityMah"].is_null());  // no current
}

// Logs of several families, refused and damaged files: enough work for runs to finish out of
// order.
void MixedFolder(const TempDir& dir) {
  CopyExamples(dir);
  fs::create_directories(dir.path() / "logs/gen");
  for (int i = 0; i < 12; ++i) {
    loggen::LegacyScenario scenario;
    // Each log gets its own seed, 1 to 12, and its own discharge time, from 100 s for the first to
    // 100 + 60 * 11 = 760 s for the last. The amount of work therefore differs from file to file.
    scenario.seed = static_cast<std::uint64_t>(i + 1);
    scenario.flights.push_back({.dischargeSeconds = 100.0 + 60 * i});
    dir.Write("logs/gen/flight" + std::to_string(i) + ".csv", loggen::GenerateLegacyLog(scenario));
    // These four bytes are refused as too small, which takes next to no time. By name they sort
    // after the flight logs, so with several jobs they can be finished while earlier files are
    // still being read.
    dir.Write("logs/gen/tiny" + std::to_string(i) + ".csv", "tiny");
  }
}

TEST(BatchCli, SerialAndParallelRunsGiveTheSameBytes) {
  TempDir dir;
  MixedFolder(dir);
  // The four modes are the plain protocols, one JSON result per log, and the two summary tables.
  // Each has to put results that arrive out of order back into the order of the paths.
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, {"--json"}, {"--summary", "csv"}, {"--summary", "json"}}) {
    std::vector<std::string> serial = mode, parallel = mode, wide = mode;
    // legacy_good.csv is named twice, once through its folder and once by itself, so the runs must
    // also agree on how a repeated path is treated.
    serial.insert(serial.end(), {"--jobs", "1", "logs", "logs/legacy_good.csv"});
    parallel.insert(parallel.end(), {"--jobs", "2", "logs", "logs/legacy_good.csv"});
    wide.insert(wide.end(), {"-j", "5", "logs", "logs/legacy_good.csv"});
    const CliResult one = RunIn(dir, serial);
    const CliResult two = RunIn(dir, parallel);
    const CliResult five = RunIn(dir, wide);
    // The damaged log in the folder makes this 1. The check that the output is not empty keeps the
    // comparisons below from passing on runs that printed nothing.
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_FALSE(one.out.empty());
    // EXPECT_TRUE on the comparison prints just the mode when it fails, where EXPECT_EQ would also
    // print both outputs, which are long for a folder of logs.
    EXPECT_TRUE(one.out == two.out) << ::testing::PrintToString(mode);
    EXPECT_TRUE(one.out == five.out) << ::testing::PrintToString(mode);
    EXPECT_EQ(one.err, two.err);
    EXPECT_EQ(one.exitCode, two.exitCode);
  }
}

TEST(BatchCli, SeveralLogsPrintEachProtocolAfterAHeaderLine) {
  TempDir dir;
  const std::string a = dir.Write("a.csv", "tiny");
  const std::string b = dir.Write("b.bin", NotALog());
  // The first path is repeated at the end: logs appear in the order given and a repeated file is
  // printed again, not merged with its first mention.
  const CliResult r = RunIn(dir, {"a.csv", "b.bin", "a.csv"});
  // A file that is too small or of unknown format is a normal result with its own protocol text,
  // so the status stays 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "== a.csv ==\na.csv\n\nFile too small. Insufficient data.\n\n"
            "== b.bin ==\nb.bin\n\nUnknown file format. Analysis not possible.\n\n"
            "== a.csv ==\na.csv\n\nFile too small. Insufficient data.\n");
  // One empty line between protocols, also after a protocol that ends with one (Breeze).
  fs::copy(fs::path(ZELVANA_EXAMPLES_DIR) / "breeze_telemetry.csv", dir.path() / "breeze.csv");
  const CliResult breeze = RunIn(dir, {"breeze.csv", "a.csv"});
  // Two searches are needed: the first shows that there is at least one empty line before the
  // header, and would also match if there were two, which the second rules out.
  EXPECT_NE(breeze.out.find("\n\n== a.csv ==\n"), std::string::npos) << breeze.out;
  EXPECT_EQ(breeze.out.find("\n\n\n== a.csv ==\n"), std::string::npos) << breeze.out;
}

TEST(BatchCli, OneLogKeepsItsOutputWhateverTheBatchOptions) {
  TempDir dir;
  fs::copy(fs::path(ZELVANA_EXAMPLES_DIR) / "px4_flight.ulg", dir.path() / "f.ulg");
  const CliResult plain = RunIn(dir, {"f.ulg"});
  // The number of logs decides on the "== name ==" header, not the options, so a single path
  // prints the same text with batch options as without.
  const CliResult batch = RunIn(dir, {"--jobs", "2", "--no-recursive", "-q", "f.ulg"});
  EXPECT_EQ(plain.out, batch.out);
  // rfind with position 0 can match just at the start, which makes it a prefix test. The text
  // starts with the name itself, so there is no header line.
  EXPECT_EQ(plain.out.rfind("f.ulg\n\nVehicle type:", 0), 0u) << plain.out;
  // A missing file is an error, as among other paths.
  const CliResult missing = RunIn(dir, {"gone.csv"});
  EXPECT_EQ(missing.exitCode, 1);
  // The name line is still printed for a file that cannot be opened, while the reason goes to the
  // error stream alone.
  EXPECT_EQ(missing.out, "gone.csv\n");
  EXPECT_EQ(missing.err, "error: Cannot open \"gone.csv\": No such file or directory\n");
}

TEST(BatchCli, OddFileNamesAreEscapedInCsvAndStayValidJson) {
  TempDir dir;
  // The comma and the quotes need CSV quoting, the LF and CR could break a record or a JSON line,
  // and the bytes FF and FE are not valid UTF-8. The plain name is the ordinary case beside them.
  const std::vector<std::string> names = {"comma,name.csv",  "say \"hi\".csv",
                                          "line\nbreak.csv", "carriage\rreturn.csv",
                                          "bad\xFF\xFE.csv", "plain.csv"};
  fs::create_directories(dir.path() / "odd");
  for (const std::string& name : names) dir.Write("odd/" + name, NotALog());
  const CliResult csv = RunIn(dir, {"--summary", "csv", "odd"});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  const auto records = ParseCsv(csv.out);
  ASSERT_EQ(records.size(), names.size() + 1);
  // Rows come in the byte order of the raw names, before escaping: bad, carriage, comma, line,
  // plain, say.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // A comma that was not quoted would split the name and give its record one field too many. The
    // check also guards the two indexes below it.
    ASSERT_EQ(records[i + 1].size(), SummaryColumns().size());
    EXPECT_EQ(records[i + 1][0], "odd/" + EscapedText(sorted[i]));  // one line, valid UTF-8
    EXPECT_EQ(records[i + 1][1], "unknown");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--summary", "json", "odd"}, {"--json", "odd"}}) {
    const CliResult json = RunIn(dir, args);
    std::string text = json.out;
    // With --json the output holds one document per line and cannot be parsed as a whole. An LF
    // left raw in a name would cut its document in two, failing both the check of each line and
    // the count.
    if (args[0] == "--json") {  // JSON Lines: one result per line
      std::istringstream lines(json.out);
      std::string line;
      std::size_t count = 0;
      while (std::getline(lines, line)) {
        // accept() reports a bad text as false instead of throwing, and it refuses invalid UTF-8,
        // so a raw FF byte in a name would be caught here.
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        ++count;
      }
      EXPECT_EQ(count, names.size());
      continue;
    }
    const auto rows = nlohmann::json::parse(text);
    ASSERT_EQ(rows.size(), names.size());
    // The name holds a real backslash followed by xFF: the escape is part of the text and is still
    // there after the JSON parser has undone its own escaping.
    EXPECT_EQ(rows[0]["file"], "odd/bad\\xFF\\xFE.csv");
  }
}

TEST(BatchCli, ExitStatuses) {
  TempDir dir;
  fs::create_directories(dir.path() / "special");
  for (const char* name : {"good", "critical", "waste", "needs_observation"})
    fs::copy(fs::path(ZELVANA_EXAMPLES_DIR) / ("legacy_" + std::string(name) + ".csv"),
             dir.path() / (std::string(name) + ".csv"));
  dir.Write("damaged.csv", DamagedLog());
  dir.Write("notes.txt", NotALog());
  dir.Write("special/ok.csv", "tiny");
  // The FIFO has a folder of its own next to a file that gives status 0, so the two "special"
  // cases differ just by --strict.
  ASSERT_EQ(::mkfifo((dir.path() / "special/pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // Status 0 is a finished run, 1 an error, 2 bad usage and 3 a verdict that --fail-on asks for.
  // --strict raises unrecognised and skipped files to 1. "critical" also takes in the worse
  // "waste", but not the other way round, and 3 wins over 1 when a file is missing as well.
  const Case cases[] = {
      {{"good.csv", "needs_observation.csv"}, 0},
      {{"good.csv", "gone.csv"}, 1},
      {{"--summary", "csv", "gone.csv"}, 1},
      {{"good.csv", "damaged.csv"}, 1},
      {{"good.csv", "notes.txt"}, 0},
      {{"--strict", "good.csv", "notes.txt"}, 1},
      {{"--strict", "--summary", "csv", "special"}, 1},  // the FIFO, skipped
      {{"--summary", "csv", "special"}, 0},
      {{"--fail-on", "critical", "good.csv", "critical.csv"}, 3},
      {{"--fail-on", "critical", "good.csv", "waste.csv"}, 3},
      {{"--fail-on", "critical", "good.csv", "needs_observation.csv"}, 0},
      {{"--fail-on", "waste", "good.csv", "critical.csv"}, 0},
      {{"--fail-on=waste", "--summary=json", "waste.csv"}, 3},
      {{"--fail-on", "critical", "critical.csv", "gone.csv"}, 3},
      {{"--fail-on", "critical"}, 2},
      {{"--jobs", "0", "good.csv"}, 2},
      {{"--summary", "csv", "--json", "good.csv"}, 2},
  };
  for (const Case& c : cases) {
    const CliResult r = RunIn(dir, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.err;
  }
}

TEST(BatchCli, SpecialFilesAreSkippedWithANoteAndNeverOpened) {
  TempDir dir;
  fs::create_directories(dir.path() / "logs");
  // Opening a FIFO for reading normally waits for a writer, and this one has none, so a program
  // that opened it would hang instead of finishing.
  ASSERT_EQ(::mkfifo((dir.path() / "logs/pipe").c_str(), 0600), 0);
  dir.Write("logs/a.csv", "tiny");
  const CliResult r = RunIn(dir, {"--summary", "csv", "logs"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "zelvana-cli: note: Skipped \"logs/pipe\": a FIFO (named pipe)\n");
  // The two records are the heading and a.csv, so the skipped pipe gets a note but no row.
  EXPECT_EQ(ParseCsv(r.out).size(), 2u);
  // -q drops the note about the pipe, which is a note and not an error.
  EXPECT_EQ(RunIn(dir, {"-q", "--summary", "csv", "logs"}).err, "");
}

TEST(BatchCli, SaveWritesTheWindowsTextBesideEachRecognisedLog) {
  TempDir dir;
  CopyExamples(dir);
  // This run comes before the saving one, so it sees the folder without any saved files and gives
  // the output to compare with.
  const CliResult plain = RunIn(dir, {"logs"});
  const CliResult r = RunIn(dir, {"--save", "logs"});
  EXPECT_EQ(r.out, plain.out);  // saving changes nothing on the output
  for (const char* name : {"legacy_good", "px4_flight", "hubsan_flight", "damaged"}) {
    const fs::path log = dir.path() / "logs" / name;
    std::string file;
    // The examples have different extensions, so the log is looked up by its stem. The saved
    // legacy_goodBT.txt lies in the same folder by now, but its stem is legacy_goodBT and does not
    // match.
    for (const auto& entry : fs::directory_iterator(dir.path() / "logs"))
      if (entry.path().stem() == name) file = entry.path().string();
    ASSERT_FALSE(file.empty()) << name;
    AnalysisResult result;
    try {
      // The damaged log makes this throw. The lines written to `result` before that stay in it,
      // and they are what the program is expected to save for such a log.
      AnalyseFile({}, result, file);
    } catch (const std::exception&) {
    }
    // The protocol's first line is the name as it was given on the command line.
    result.protocol.front() = fs::relative(file, dir.path()).string();
    // `log` has no extension, so the saved file of px4_flight.ulg is px4_flightBT.txt, without the
    // .ulg in its name.
    EXPECT_EQ(ReadFile(log.string() + "BT.txt"), SavedProtocolText(result)) << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "logs/notesBT.txt"));  // no log: nothing saved
  EXPECT_FALSE(fs::exists(dir.path() / "logs/custom/FormatDefsBT.txt"));
  // A second run does not take the saved files for logs.
  const CliResult again = RunIn(dir, {"--save", "--summary", "csv", "logs"});
  EXPECT_EQ(again.out.find("BT.txt"), std::string::npos) << again.out;
}

TEST(BatchCli, OutputFileIsWrittenWholeAtTheEnd) {
  TempDir dir;
  CopyExamples(dir);
  const CliResult toStdout = RunIn(dir, {"--summary", "csv", "logs"});
  // The folder "out" does not exist yet, so the table cannot be written. The damaged log alone
  // already gives status 1, and it is the message that shows the failed write.
  const CliResult toFile = RunIn(dir, {"--summary", "csv", "-o", "out/table.csv", "logs"});
  EXPECT_EQ(toFile.exitCode, 1);
  // The table does not fall back to standard output when its file cannot be written.
  EXPECT_TRUE(toFile.out.empty());
  EXPECT_NE(toFile.err.find("Cannot write \"out/table.csv\""), std::string::npos) << toFile.err;
  fs::create_directories(dir.path() / "out");
  const CliResult written = RunIn(dir, {"--summary", "csv", "--output", "out/table.csv", "logs"});
  EXPECT_TRUE(written.out.empty());
  EXPECT_EQ(ReadFile(dir.path() / "out/table.csv"), toStdout.out);
  // Nothing else is left in the folder, and the file has the usual permissions.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator{}), 1);
  const auto perms = fs::status(dir.path() / "out/table.csv").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  // A temporary file made by mkstemp has mode 0600, and a table that kept it would fail here. The
  // check counts on a umask that lets others read, such as 022, which turns 0666 into 0644.
  EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
}

TEST(BatchCli, OutputToADeviceOrThroughALink) {
  TempDir dir;
  dir.Write("a.csv", "tiny");
  // A device is written to, never replaced.
  const CliResult null = RunIn(dir, {"--summary", "csv", "-o", "/dev/null", "a.csv"});
  EXPECT_EQ(null.exitCode, 0) << null.err;
  struct stat st {};
  // A program that put a new file in place of its target could leave a regular file here, so the
  // type is checked and not just the status.
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The program's own output through its link is written to.
  const CliResult toStdout = RunIn(dir, {"--summary", "csv", "-o", "/dev/stdout", "a.csv"});
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out.rfind("file,format,", 0), 0u) << toStdout.out;
  // A link is refused: the file it points at and the link stay as they were.
  dir.Write("real.csv", "old");
  fs::create_symlink("real.csv", dir.path() / "link.csv");
  const CliResult linked = RunIn(dir, {"--summary", "csv", "-o", "link.csv", "a.csv"});
  EXPECT_EQ(linked.exitCode, 1) << linked.err;
  // Putting a new file in the link's place would turn it into a regular file, and writing through
  // it would change real.csv. The two checks rule out one each.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
  EXPECT_EQ(ReadFile(dir.path() / "real.csv"), "old");
  // "." is the temporary folder itself. a.csv alone gives status 0, as above, so the 1 comes from
  // the output path.
  const CliResult folder = RunIn(dir, {"-o", ".", "a.csv"});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
}

TEST(BatchCli, VersionAndHelp) {
  TempDir dir;
  const CliResult version = RunIn(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "zelvana-cli " + std::string(zelvana::version::kFull) + "\n");
  const CliResult help = RunIn(dir, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: zelvana-cli [options] PATH...", 0), 0u);
}

TEST(BatchCli, PngNeedsABuildWithQt) {
  std::string why;
  // The module loads just in a build with the chart part, where --png works and the message tested
  // here would not appear.
  if (cli::LoadChartPngModule(why)) GTEST_SKIP() << "this build draws charts (window tests check)";
  TempDir dir;
  dir.Write("a.csv", "tiny");
  const CliResult r = RunIn(dir, {"--png", "a.csv"});
  // The log itself is readable, but an option that this build cannot serve counts as bad usage.
  // The message has to name the option, the module file and Qt, so that the user knows what is
  // needed.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--png"), std::string::npos);
  EXPECT_NE(r.err.find("zelvana_chart_png.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Qt"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zelvana::testing
