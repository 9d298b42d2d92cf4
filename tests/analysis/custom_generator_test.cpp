// The generated user-described example: its definition passes the acceptance test and the log
// is analysed through the whole run.
#include <gtest/gtest.h>

#include "analysis/analyse_file.h"
#include "test_util.h"
#include "tools/loggen_text.h"

namespace zelvana {
namespace {

TEST(CustomLogGenerator, DefinitionDescribesTheGeneratedLog) {
  testing::TempDir dir;
  AnalysisWindow window;
  window.formatDefsPath = dir.Write("FormatDefs.txt", loggen::CustomFormatDefs());
  EXPECT_TRUE(AcceptsDefinitionFile(window.formatDefsPath));
  const std::string log = dir.Write("flight.txt", loggen::CustomLog({}));
  ASSERT_EQ(AnalyseFile(window, log), kFormatCustom);
  ASSERT_GE(window.mmoProtocol.size(), 3u);
  EXPECT_EQ(window.mmoProtocol[2], "Got data format definition");
  EXPECT_EQ(window.mmoProtocol[window.mmoProtocol.size() - 2], "Battery quality: Good");
}

}  // namespace
}  // namespace zelvana
