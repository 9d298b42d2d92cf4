/*
 * Checks how a command line becomes a CliOptions, and that the help text, the manual page and the
 * README keep up with the options. Lines that should parse go through Parse, which also checks
 * that a missing result and a problem text go together. Refused lines call ParseCommandLine
 * directly with an empty problem and look at the text it leaves there. The last tests read the
 * manual page and the README from paths that the build passes in as macros, and search them for
 * the names in kOptions or the rows of OptionTable().
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelvana::cli {
namespace {

// Hands back the options, or nullopt, after checking that success leaves the problem text empty
// and failure fills it. The check is an EXPECT, so it does not stop the caller: a test that
// dereferences the result at once must pass a line that parses, since reading an empty optional is
// undefined.
std::optional<CliOptions> Parse(const std::vector<std::string>& args) {
  std::string problem;
  std::optional<CliOptions> options = ParseCommandLine(args, problem);
  EXPECT_EQ(options.has_value(), problem.empty()) << problem;
  return options;
}

TEST(ParseCommandLine, TakesPathsAndOptionsInAnyOrder) {
  const auto o = Parse({"a.csv", "--jobs", "3", "logs", "--summary=csv", "-o", "out.csv", "-q",
                        "--no-recursive", "--strict", "--save", "--png", "--", "-odd.csv"});
  ASSERT_TRUE(o);
  // The paths keep their order on the line although options stand between them. After "--" an
  // argument with a leading dash is a path too, so "-odd.csv" comes last.
  EXPECT_EQ(o->paths, (std::vector<std::string>{"a.csv", "logs", "-odd.csv"}));
  EXPECT_EQ(o->jobs, 3u);
  EXPECT_EQ(o->mode, OutputMode::kSummaryCsv);
  EXPECT_EQ(o->outputFile, "out.csv");
  EXPECT_TRUE(o->quiet);
  EXPECT_FALSE(o->recursive);
  EXPECT_TRUE(o->strict);
  EXPECT_TRUE(o->save);
  EXPECT_TRUE(o->png);
}

TEST(ParseCommandLine, KeepsTheAnalysisOptions) {
  const auto o = Parse({"--rule", "1", "--diagnostic", "--show-capacity", "--defs", "d.txt",
                        "--cells", "6", "--json", "x.ulg"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->analysis.conversionRule, ConversionRule::kRcGroups);
  EXPECT_TRUE(o->analysis.diagnosticMode);
  EXPECT_TRUE(o->analysis.showCapacity);
  EXPECT_EQ(o->analysis.formatDefinitionPath, "d.txt");
  EXPECT_EQ(o->analysis.cellCount, 6);
  EXPECT_EQ(o->mode, OutputMode::kJson);
  EXPECT_EQ(Parse({"--rule=none", "x"})->analysis.conversionRule, ConversionRule::kNone);
  // Without --cells the count is 0, a number the option itself refuses, so 0 can stand for "not
  // given".
  EXPECT_EQ(Parse({"x"})->analysis.cellCount, 0);
}

TEST(ParseCommandLine, CellsTakeAWholeNumberOfOneOrMore) {
  for (const char* good : {"1", "4", "14", "31", "2147483647"})
    EXPECT_TRUE(Parse({"--cells", good, "x"})) << good;
  // A value counts as a whole: a sign, a fraction, a trailing letter or a leading space spoils it,
  // and so does an empty string. 2147483648 is one more than a 32-bit int holds, and the last
  // number overflows 64 bits as well.
  for (const char* bad :
       {"0", "-4", "+4", "4.0", "4x", " 4", "", "2147483648", "99999999999999999999"}) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine({"--cells", bad, "x"}, problem)) << bad;
    EXPECT_NE(problem.find("--cells"), std::string::npos) << problem;
  }
}

TEST(ParseCommandLine, CapacityOptions) {
  const auto none = Parse({"x"});
  EXPECT_EQ(none->analysis.chemistry, std::nullopt);
  EXPECT_EQ(none->analysis.reserve, EnduranceReserve{});
  // NaN stands for "no rated capacity given". It compares unequal to everything, itself included,
  // so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(none->analysis.ratedCapacityMah));

  struct Chem {
    const char* value;
    Chemistry chemistry;
  };
  for (const Chem& c : {Chem{"lipo", Chemistry::kLiPo}, Chem{"lihv", Chemistry::kLiHv},
                        Chem{"liion", Chemistry::kLiIon}})
    EXPECT_EQ(Parse({"--chemistry", c.value, "x"})->analysis.chemistry, c.chemistry) << c.value;

  using Kind = EnduranceReserve::Kind;
  // A --reserve value and what it must turn into. A bare number or one ending in V or v is volts
  // per cell; one ending in % is a share of the charge.
  struct Reserve {
    const char* value;
    Kind kind;
    double figure;
  };
  // 2.5 and 4.2 are the ends of the voltage range, 0% and 90% those of the percentage. The next
  // test refuses their neighbours 2.4, 4.3, -1% and 91%.
  const Reserve reserves[] = {
      {"3.5", Kind::kVoltsPerCell, 3.5},     {"3.3V", Kind::kVoltsPerCell, 3.3},
      {"3.3v", Kind::kVoltsPerCell, 3.3},    {"2.5", Kind::kVoltsPerCell, 2.5},
      {"4.2V", Kind::kVoltsPerCell, 4.2},    {"20%", Kind::kChargePercent, 20.0},
      {"0%", Kind::kChargePercent, 0.0},     {"90%", Kind::kChargePercent, 90.0},
      {"12.5%", Kind::kChargePercent, 12.5},
  };
  for (const Reserve& r : reserves) {
    const auto o = Parse({"--reserve", r.value, "x"});
    ASSERT_TRUE(o) << r.value;
    EXPECT_EQ(o->analysis.reserve.kind, r.kind) << r.value;
    EXPECT_DOUBLE_EQ(o->analysis.reserve.value, r.figure) << r.value;
  }

  EXPECT_EQ(Parse({"--rated-mah", "5000", "x"})->analysis.ratedCapacityMah, 5000.0);
  EXPECT_EQ(Parse({"--rated-mah=2200.5", "x"})->analysis.ratedCapacityMah, 2200.5);
  // The upper end still counts; 1000001 is refused in the next test.
  EXPECT_EQ(Parse({"--rated-mah", "1000000", "x"})->analysis.ratedCapacityMah, 1e6);
}

TEST(ParseCommandLine, CapacityOptionsRefuseBadValues) {
  // An option that ends the line without its value is told what it "needs"; one with a wrong or
  // empty value is told what it "takes". So "--chemistry" and "--chemistry=" give different texts.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--chemistry", "LiPo", "x"}, "--chemistry takes lipo, lihv or liion"},
      {{"--chemistry", "nimh", "x"}, "--chemistry takes lipo, lihv or liion"},
      {{"--chemistry=", "x"}, "--chemistry takes lipo, lihv or liion"},
      {{"--chemistry"}, "--chemistry needs lipo, lihv or liion"},
      {{"--reserve"}, "--reserve needs a voltage per cell or a percentage"},
      {{"--rated-mah"}, "--rated-mah needs a capacity in mAh"},
      {{"--rated-mah", "0", "x"}, "--rated-mah takes a capacity in mAh above 0, up to 1000000"},
  };
  for (const auto& [args, expected] : cases) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine(args, problem)) << ::testing::PrintToString(args);
    EXPECT_EQ(problem, expected) << ::testing::PrintToString(args);
  }
  // Besides figures out of range, these are units without a number, inner spaces, a decimal comma
  // and doubled units. strtod would read nan, inf and 0x3 as numbers, yet they must be refused
  // too.
  for (const char* bad : {"2.4", "4.3", "4.21V", "0", "-3.5", "91%", "-1%", "%", "V", "", "3.5 V",
                          "3,5", "3.5%%", "3.5VV", "nan", "inf", "20 %", "0x3"}) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine({"--reserve", bad, "x"}, problem)) << bad;
    // Searching backwards from position 0 can match at the very front and nowhere else, so this is
    // a "starts with" check that leaves the rest of the text open.
    EXPECT_EQ(problem.rfind("--reserve takes volts per cell from 2.5 to 4.2", 0), 0u) << problem;
  }
  for (const char* bad : {"0", "-5000", "1000001", "1e7", "5000mAh", "", "nan", "inf", " 5000"}) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine({"--rated-mah", bad, "x"}, problem)) << bad;
    EXPECT_EQ(problem.rfind("--rated-mah takes", 0), 0u) << problem;
  }
}

TEST(ParseCommandLine, FailOnNamesTheWorstGradeAllowed) {
  // The grade is kept as a number, critical as 2 and waste as 3. Without the option there is no
  // number at all, so nullopt cannot be mistaken for a grade. The name "good" is refused in
  // RefusesWrongUsage.
  EXPECT_EQ(Parse({"--fail-on", "critical", "x"})->failOnSeverity, 2);
  EXPECT_EQ(Parse({"--fail-on=waste", "x"})->failOnSeverity, 3);
  EXPECT_EQ(Parse({"x"})->failOnSeverity, std::nullopt);
}

TEST(ParseCommandLine, RefusesWrongUsage) {
  // Missing values, bad values, unknown options and combinations that clash. In {"--jobs", "2"}
  // the 2 is taken as the value, which leaves no path. --json and --summary clash in either order.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--rule", "2", "x"},
      {"--rule"},
      {"--bogus", "x"},
      {"-x", "x"},
      {"--defs"},
      {"--jobs", "0", "x"},
      {"-j", "many", "x"},
      {"--jobs", "1025", "x"},
      {"--summary", "xml", "x"},
      {"--summary"},
      {"--json", "--summary", "csv", "x"},
      {"--summary", "json", "--json", "x"},
      {"--fail-on", "good", "x"},
      {"-o", "", "x"},
      {"--save=yes", "x"},
      {"--jobs", "2"},
      {"--pack", "P1", "x"},
      {"--pack", "", "--history", "x"},
      {"--history-db", "", "x"},
      {"--history-db"},
      {"--history=yes", "x"},
  };
  for (const auto& args : cases) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine(args, problem)) << ::testing::PrintToString(args);
    EXPECT_FALSE(problem.empty());
  }
}

TEST(ParseCommandLine, ProblemsNameTheOptionAsTyped) {
  // The text repeats the spelling typed, -j or --jobs. An unknown long option is named without its
  // value ("--bogus=3" gives "--bogus"), an unknown short one is quoted whole ("-x=3"). "--jobs="
  // has an empty value and does not take the 3 that follows. --help does not excuse a bad value:
  // "--help --rule 2" still fails on --rule.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no log file or folder given"},
      {{"--rule"}, "--rule needs a value"},
      {{"--rule", "2", "x"}, "--rule takes 0, 1 or none"},
      {{"-j"}, "-j needs a number"},
      {{"-j", "0", "x"}, "-j takes a whole number from 1 to 1024"},
      {{"--jobs=0", "x"}, "--jobs takes a whole number from 1 to 1024"},
      {{"--jobs=", "3", "x"}, "--jobs takes a whole number from 1 to 1024"},
      {{"--cells=", "4", "x"}, "--cells takes a whole number of 1 or more"},
      {{"-o", "", "x"}, "-o needs a file name"},
      {{"--output=", "x"}, "--output needs a file name"},
      {{"--summary"}, "--summary needs csv or json"},
      {{"--history-db="}, "--history-db needs a history (a file or postgresql://...)"},
      {{"--pack=", "--history", "x"}, "--pack needs a pack name"},
      {{"--save=yes", "x"}, "--save takes no value"},
      {{"--save=", "x"}, "--save takes no value"},
      {{"--history=true", "x"}, "--history takes no value"},
      {{"--bogus=3", "x"}, "unknown option --bogus"},
      {{"-x=3", "x"}, "unknown option -x=3"},
      {{"-j3", "x"}, "unknown option -j3"},  // short options stand alone
      {{"-qh", "x"}, "unknown option -qh"},
      {{"-5", "x"}, "unknown option -5"},
      {{"---x", "x"}, "unknown option ---x"},
      {{"--json", "--summary", "csv", "x"}, "--json and --summary cannot be combined"},
      {{"--pack", "P1", "x"}, "--pack needs --history or --history-db"},
      // The first problem on the line is the one reported.
      {{"--bogus", "--rule", "2", "x"}, "unknown option --bogus"},
      {{"--rule", "2", "--bogus", "x"}, "--rule takes 0, 1 or none"},
      {{"--rule", "2", "-j3", "x"}, "--rule takes 0, 1 or none"},
      {{"-j3", "--rule", "2", "x"}, "unknown option -j3"},
      {{"--bogus", "--defs"}, "unknown option --bogus"},
      {{"--help", "--rule", "2"}, "--rule takes 0, 1 or none"},
  };
  for (const auto& [args, expected] : cases) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine(args, problem)) << ::testing::PrintToString(args);
    EXPECT_EQ(problem, expected) << ::testing::PrintToString(args);
  }
}

TEST(ParseCommandLine, TakesValuesAndPathsAsGiven) {
  // A value is the next argument whatever it looks like; a path is never split or dropped.
  const auto o =
      Parse({"-", "", "[a,b]", "{}", "--defs", "-x", "-o", "--", "--", "--json", "-j3", "--"});
  ASSERT_TRUE(o);
  // --defs takes "-x" and -o takes the first "--" as their values, so it is the second "--" that
  // ends the options.
  EXPECT_EQ(o->analysis.formatDefinitionPath, "-x");
  EXPECT_EQ(o->outputFile, "--");
  // --json stands after the "--" and is a path here, so the mode keeps its default.
  EXPECT_EQ(o->mode, OutputMode::kProtocol);
  // The lone dash and the empty string are paths as well, and so is the third "--", because the
  // options had already ended.
  EXPECT_EQ(o->paths, (std::vector<std::string>{"-", "", "[a,b]", "{}", "--json", "-j3", "--"}));
  // The last of a repeated option counts.
  const auto repeated =
      Parse({"--summary=csv", "-q", "--summary", "json", "-q", "-j", "2", "--jobs=5", "x"});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->mode, OutputMode::kSummaryJson);
  // -j and --jobs are one option, so the later 5 replaces the 2.
  EXPECT_EQ(repeated->jobs, 5u);
  // --help and --version skip the checks of the whole line.
  EXPECT_TRUE(Parse({"--help", "--json", "--summary", "csv"})->help);
}

TEST(ParseCommandLine, HistoryOptions) {
  const auto none = Parse({"x"});
  EXPECT_FALSE(none->history);
  EXPECT_EQ(none->historyUrl, "");
  EXPECT_EQ(none->pack, "");
  const auto fallback = Parse({"--history", "--pack", "Blue 7", "x"});
  EXPECT_TRUE(fallback->history);
  // An empty URL with history switched on is how --history alone differs from --history-db.
  EXPECT_EQ(fallback->historyUrl, "");
  EXPECT_EQ(fallback->pack, "Blue 7");
  // --history-db implies --history.
  const auto shared = Parse({"--history-db=postgresql://u:p@h/db", "--pack=7", "x"});
  EXPECT_TRUE(shared->history);
  EXPECT_EQ(shared->historyUrl, "postgresql://u:p@h/db");
  EXPECT_EQ(shared->pack, "7");
}

TEST(ParseCommandLine, HelpAndVersionNeedNoPath) {
  // A path is otherwise required: an empty line fails with "no log file or folder given".
  EXPECT_TRUE(Parse({"--help"})->help);
  EXPECT_TRUE(Parse({"-h"})->help);
  EXPECT_TRUE(Parse({"--version"})->version);
}

// The long names that the help, the manual page and the README must mention. The list is kept by
// hand, apart from OptionTable(), so a new option has to be added here for these checks to cover
// it.
const char* const kOptions[] = {
    "--chemistry", "--reserve",    "--rated-mah",    "--rule",    "--show-capacity", "--diagnostic",
    "--cells",     "--defs",       "--json",         "--summary", "--output",        "--save",
    "--png",       "--jobs",       "--no-recursive", "--strict",  "--fail-on",       "--quiet",
    "--history",   "--history-db", "--pack",         "--help",    "--version"};

// A file that cannot be opened gives an empty string, not an error. Searches in it then fail, or
// the caller stops at its own check for an empty text.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SourceFile(const std::string& name) {
  return FileText(std::string(ZELVANA_SOURCE_DIR) + "/" + name);
}

// The manual page as the build wrote it from its template and the option table.
std::string ManualPage() { return FileText(ZELVANA_CLI_MANUAL_PAGE); }

// "--cells" as troff writes it: "\-\-cells".
std::string Roff(const std::string& text) {
  std::string roff;
  for (const char c : text) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

TEST(Help, DescribesEveryOption) {
  const std::string help = HelpText();
  // A plain substring search, which would also find --history inside --history-db. The test of the
  // option table looks for the whole label.
  for (const char* option : kOptions) EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const char* shortForm : {"-o, --output", "-j, --jobs", "-q, --quiet", "-h, --help"})
    EXPECT_NE(help.find(shortForm), std::string::npos) << shortForm;
  EXPECT_NE(help.find("Exit status"), std::string::npos);
}

TEST(Help, TheManualPageAndTheReadmeDescribeEveryOption) {
  const std::string manual = ManualPage();
  const std::string readme = SourceFile("README.md");
  // Stops at a page that could not be read, which would otherwise fail once for every option.
  ASSERT_FALSE(manual.empty());
  for (const std::string option : kOptions) {
    EXPECT_NE(manual.find(Roff(option)), std::string::npos) << option;
    // Just the opening backquote is part of the search, so the README may go on with a value
    // before the closing one.
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option;
  }
}

TEST(OptionTable, EveryRowIsInTheHelpAndTheManualPage) {
  const std::string help = HelpText();
  const std::string manual = ManualPage();
  ASSERT_FALSE(manual.empty());
  for (const OptionRow& row : OptionTable()) {
    // A help line starts with the names and the value: "  -j, --jobs N".
    std::string label = "\n  " + std::string(row.names);
    if (!row.value.empty()) label += " " + std::string(row.value);
    // The space or line break after the label keeps a longer name from matching: a label that ends
    // in "--history" is not found in "--history-db".
    EXPECT_TRUE(help.find(label + " ") != std::string::npos ||
                help.find(label + "\n") != std::string::npos)
        << row.names;
    // The manual page has each name in bold, and the option's text.
    for (const std::string& name : OptionNames(row))
      EXPECT_NE(manual.find("\\fB" + Roff(name) + "\\fR"), std::string::npos) << name;
    // The text is searched for as it stands, without Roff, so the table has to hold it in the form
    // the page shows.
    EXPECT_NE(manual.find(std::string(row.manual)), std::string::npos) << row.names;
    EXPECT_FALSE(row.help.empty());
    // A row has both a value label and a "needs" text, or neither.
    EXPECT_EQ(row.value.empty(), row.needs.empty()) << row.names;
  }
  // The help titles a group with a line such as "Analysis:", the manual page with ".SS Analysis".
  for (const char* section : {"Analysis", "Output", "Batch", "Flight history"}) {
    EXPECT_NE(help.find(std::string("\n") + section + ":\n"), std::string::npos) << section;
    EXPECT_NE(manual.find(std::string(".SS ") + section + "\n"), std::string::npos) << section;
  }
}

}  // namespace
}  // namespace zelvana::cli
