#include "common/version.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvana {
namespace {

// The window's title and zelvana-cli --version show the one version that CMake writes.
TEST(Version, TheWindowShowsTheVersionAndTheReleaseDate) {
  EXPECT_EQ(version::kWindowText,
            "V" + std::string(version::kFull) + " " + std::string(version::kReleaseDate));
}

// A build between releases names its sources after the number, in characters a package version
// takes.
TEST(Version, TheFullVersionIsTheNumberOrTheNumberAndItsSources) {
  const std::string full(version::kFull);
  ASSERT_EQ(full.rfind(std::string(version::kNumber), 0), 0u);
  const std::string rest = full.substr(version::kNumber.size());
  if (rest.empty()) return;
  EXPECT_EQ(rest.rfind("+git.", 0), 0u) << full;
  EXPECT_EQ(
      rest.find_first_not_of("+.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
      std::string::npos)
      << full;
}

}  // namespace
}  // namespace zelvana
