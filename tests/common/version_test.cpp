#include "common/version.h"

#include <gtest/gtest.h>

#include <string>

#include "common/messages.h"

namespace zelvana {
namespace {

// The window's title and zelvana-cli --version show the one version that CMake writes.
TEST(Version, TheWindowShowsTheNumberAndTheReleaseDate) {
  EXPECT_EQ(msg::kAppVersion,
            "V" + std::string(version::kNumber) + " " + std::string(version::kReleaseDate));
}

}  // namespace
}  // namespace zelvana
