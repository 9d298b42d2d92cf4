#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvana::cli {
namespace {

TEST(ProgressLine, ShowsLogsRateAndTimeLeft) {
  BatchProgress p;
  p.logs = 1000;
  p.logsDone = 250;
  p.bytes = 400'000'000;
  p.bytesDone = 100'000'000;
  p.seconds = 10.0;
  const std::string line = ProgressLine(p, 80);
  EXPECT_NE(line.find(" 250/1000 logs  10.0 MB/s  0:30 left"), std::string::npos) << line;
  EXPECT_EQ(line.front(), '[');
  EXPECT_LT(line.size(), 80u);  // never into the last column, which would wrap
  // Nothing done yet: no estimate; a narrow terminal: the figures only.
  p.logsDone = 0;
  p.bytesDone = 0;
  EXPECT_EQ(ProgressLine(p, 30), "0/1000 logs  0.0 MB/s  --:-- left");
}

}  // namespace
}  // namespace zelvana::cli
