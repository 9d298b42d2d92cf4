// The protocols of the example logs against reviewed expected output. Each file in
// tests/data/expected holds a first line "#args: <zelvana-cli arguments>" (paths relative to the
// repository) and then the expected standard output. scripts/regen-expected rewrites them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"

namespace zelvana::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A readable line-by-line comparison: every differing line with both versions.
std::string Diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::ostringstream out;
  const std::size_t n = std::max(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string e = i < expected.size() ? expected[i] : "<missing>";
    const std::string a = i < actual.size() ? actual[i] : "<missing>";
    if (e != a) out << "line " << i + 1 << "\n  expected: " << e << "\n  actual:   " << a << '\n';
  }
  return out.str();
}

class GoldenProtocol : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(GoldenProtocol, MatchesReviewedOutput) {
  std::ifstream in(GetParam());
  std::stringstream content;
  content << in.rdbuf();
  std::vector<std::string> expected = Lines(content.str());
  ASSERT_FALSE(expected.empty());
  const std::string header = expected.front();
  ASSERT_EQ(header.rfind("#args: ", 0), 0u) << GetParam();
  expected.erase(expected.begin());

  const CliResult result = RunCli(Words(header.substr(7)), ZELVANA_SOURCE_DIR);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> actual = Lines(result.out);
  EXPECT_TRUE(actual == expected) << GetParam().filename() << ":\n" << Diff(expected, actual);
}

std::vector<std::filesystem::path> ExpectedFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(ZELVANA_TEST_DATA_DIR) / "expected";
  if (std::filesystem::is_directory(dir))
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestName(const ::testing::TestParamInfo<std::filesystem::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenProtocol, ::testing::ValuesIn(ExpectedFiles()), TestName);

// Without the expected folder the cases above would silently be none.
TEST(GoldenProtocolFiles, AreThere) { EXPECT_FALSE(ExpectedFiles().empty()); }

}  // namespace
}  // namespace zelvana::testing
