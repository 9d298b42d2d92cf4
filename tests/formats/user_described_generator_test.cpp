// The generated user-described example: its definition passes the acceptance test and the log
// is analysed through the whole run.
#include <gtest/gtest.h>

#include "analysis/analyse_file.h"
#include "formats/format_definition.h"
#include "test_util.h"
#include "tools/loggen/text.h"

namespace zelvana {
namespace {

using testing::ReaderRun;

TEST(CustomLogGenerator, DefinitionDescribesTheGeneratedLog) {
  testing::TempDir dir;
  ReaderRun run;
  run.options.formatDefinitionPath = dir.Write("FormatDefs.txt", loggen::CustomFormatDefs());
  EXPECT_TRUE(AcceptsDefinitionFile(run.options.formatDefinitionPath));
  const std::string log = dir.Write("flight.txt", loggen::CustomLog({}));
  ASSERT_EQ(AnalyseFile(run.options, run.result, log), LogFormat::kUserDescribed);
  ASSERT_GE(run.result.protocol.size(), 3u);
  EXPECT_EQ(run.result.protocol[2], "Got data format definition");
  EXPECT_EQ(run.result.protocol[run.result.protocol.size() - 2], "Battery quality: Good");
}

}  // namespace
}  // namespace zelvana
