#include "cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelvana::cli {
namespace {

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
  EXPECT_EQ(Parse({"x"})->analysis.cellCount, 0);
}

TEST(ParseCommandLine, CellsTakeAWholeNumberOfOneOrMore) {
  for (const char* good : {"1", "4", "14", "31", "2147483647"})
    EXPECT_TRUE(Parse({"--cells", good, "x"})) << good;
  for (const char* bad :
       {"0", "-4", "+4", "4.0", "4x", " 4", "", "2147483648", "99999999999999999999"}) {
    std::string problem;
    EXPECT_FALSE(ParseCommandLine({"--cells", bad, "x"}, problem)) << bad;
    EXPECT_NE(problem.find("--cells"), std::string::npos) << problem;
  }
}

TEST(ParseCommandLine, FailOnNamesTheWorstGradeAllowed) {
  EXPECT_EQ(Parse({"--fail-on", "critical", "x"})->failOnSeverity, 2);
  EXPECT_EQ(Parse({"--fail-on=waste", "x"})->failOnSeverity, 3);
  EXPECT_EQ(Parse({"x"})->failOnSeverity, std::nullopt);
}

TEST(ParseCommandLine, RefusesWrongUsage) {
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

TEST(ParseCommandLine, HistoryOptions) {
  const auto none = Parse({"x"});
  EXPECT_FALSE(none->history);
  EXPECT_EQ(none->historyUrl, "");
  EXPECT_EQ(none->pack, "");
  const auto fallback = Parse({"--history", "--pack", "Blue 7", "x"});
  EXPECT_TRUE(fallback->history);
  EXPECT_EQ(fallback->historyUrl, "");
  EXPECT_EQ(fallback->pack, "Blue 7");
  // --history-db implies --history.
  const auto shared = Parse({"--history-db=postgresql://u:p@h/db", "--pack=7", "x"});
  EXPECT_TRUE(shared->history);
  EXPECT_EQ(shared->historyUrl, "postgresql://u:p@h/db");
  EXPECT_EQ(shared->pack, "7");
}

TEST(ParseCommandLine, HelpAndVersionNeedNoPath) {
  EXPECT_TRUE(Parse({"--help"})->help);
  EXPECT_TRUE(Parse({"-h"})->help);
  EXPECT_TRUE(Parse({"--version"})->version);
}

const char* const kOptions[] = {"--rule",       "--show-capacity", "--diagnostic", "--cells",
                                "--defs",       "--json",          "--summary",    "--output",
                                "--save",       "--png",           "--jobs",       "--no-recursive",
                                "--strict",     "--fail-on",       "--quiet",      "--history",
                                "--history-db", "--pack",          "--help",       "--version"};

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(ZELVANA_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Help, DescribesEveryOption) {
  const std::string help = kHelp;
  for (const char* option : kOptions) EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const char* shortForm : {"-o, --output", "-j, --jobs", "-q, --quiet", "-h, --help"})
    EXPECT_NE(help.find(shortForm), std::string::npos) << shortForm;
  EXPECT_NE(help.find("Exit status"), std::string::npos);
}

TEST(Help, TheManualPageAndTheReadmeDescribeEveryOption) {
  const std::string manual = SourceFile("cli/zelvana-cli.1.in");
  const std::string readme = SourceFile("README.md");
  ASSERT_FALSE(manual.empty());
  for (const std::string option : kOptions) {
    std::string roff;  // "--cells" is written "\\-\\-cells"
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(roff), std::string::npos) << option;
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace zelvana::cli
