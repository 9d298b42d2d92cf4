// The legacy log generator: the committed examples are its output, and they read as the
// legacy family.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/analyse_file.h"
#include "common/log_buffer.h"
#include "formats/log_reader.h"
#include "tools/loggen/legacy.h"

namespace zelvana {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps each CR LF as it stands, so the comparison is byte for byte even on
  // platforms that translate line ends. A file that cannot be opened gives an empty string, which
  // fails the comparison in the test instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LegacyLogGenerator, ExamplesAreTheGeneratorsOutput) {
  for (const auto& example : loggen::LegacyExamples()) {
    const auto file = std::filesystem::path(ZELVANA_EXAMPLES_DIR) / (example.name + ".csv");
    const std::string log = loggen::GenerateLegacyLog(example.scenario);
    // Regenerate with: gen-legacy examples
    EXPECT_TRUE(ReadFile(file) == log) << file << " differs from the generator's output";
    // The upper bound is 2 MiB (2 << 20 is 2,097,152 bytes), the lower one kMinLogSize; both are
    // exclusive.
    EXPECT_LT(log.size(), 2u << 20) << example.name;
    EXPECT_GT(log.size(), static_cast<std::size_t>(kMinLogSize)) << example.name;
    EXPECT_TRUE(log.ends_with("\r\n\r\n")) << example.name << " should end in an empty line";
    LogBuffer buffer(log);
    EXPECT_EQ(DetectFormat(buffer.View()), LogFormat::kLegacyCsv) << example.name;
  }
}

TEST(LegacyLogGenerator, LargeLogReachesItsSize) {
  const std::string log = loggen::GenerateLargeLegacyLog(3u << 20);
  EXPECT_GE(log.size(), 3u << 20);
  // A second run with the same argument has to give the same bytes, over the whole log.
  EXPECT_EQ(log, loggen::GenerateLargeLegacyLog(3u << 20));  // deterministic
  LogBuffer buffer(log);
  EXPECT_EQ(DetectFormat(buffer.View()), LogFormat::kLegacyCsv);
}

}  // namespace
}  // namespace zelvana
