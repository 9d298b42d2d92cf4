#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "test_util.h"

namespace zelvana {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 0777;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Only the target is left in the folder: no temporary file stays behind.
void ExpectOnlyFile(const fs::path& folder, const std::string& name) {
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string(), name);
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(WriteFileAtomically, WritesANewFileWithTheUsualPermissions) {
  for (const ExistingTarget existing : {ExistingTarget::kReplace, ExistingTarget::kSaveAgain}) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    WriteFileAtomically(file.string(), "first", existing);
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(ModeOf(file), NewFileMode());
    ExpectOnlyFile(dir.path(), "a.txt");
  }
}

TEST(WriteFileAtomically, ReplaceGivesAnExistingFileTheUsualPermissions) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  WriteFileAtomically(file.string(), "first");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  WriteFileAtomically(file.string(), "second", ExistingTarget::kReplace);
  EXPECT_EQ(Read(file), "second");
  EXPECT_EQ(ModeOf(file), NewFileMode());
}

TEST(WriteFileAtomically, SaveAgainKeepsTheFilesPermissions) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  WriteFileAtomically(file.string(), "first");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  WriteFileAtomically(file.string(), "second", ExistingTarget::kSaveAgain);
  EXPECT_EQ(Read(file), "second");
  EXPECT_EQ(ModeOf(file), 0640u);
  ExpectOnlyFile(dir.path(), "a.txt");
}

TEST(WriteFileAtomically, SaveAgainRefusesAFileThatCannotBeWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  WriteFileAtomically(file.string(), "first");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  try {
    WriteFileAtomically(file.string(), "second", ExistingTarget::kSaveAgain);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write \"" + file.string() + "\": Existing file " +
                                         file.string() + " is not writable");
  }
  EXPECT_EQ(Read(file), "first");
  ExpectOnlyFile(dir.path(), "a.txt");
  // Replacing it is what zelvana-cli's outputs do.
  WriteFileAtomically(file.string(), "second", ExistingTarget::kReplace);
  EXPECT_EQ(Read(file), "second");
}

TEST(WriteFileAtomically, AFolderThatIsNotThereLeavesNothing) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "no" / "such" / "a.txt";
  try {
    WriteFileAtomically(file.string(), "x", ExistingTarget::kSaveAgain);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write \"" + file.string() + "\": " + "No such file or directory");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(WriteFileAtomically, ALinkKeepsPointingAtTheReplacedFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  const fs::path link = dir.path() / "link.txt";
  WriteFileAtomically(file.string(), "first");
  fs::create_symlink(file, link);
  WriteFileAtomically(link.string(), "second", ExistingTarget::kSaveAgain);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(file), "second");
}

TEST(AtomicFile, NothingAppearsBeforeTheCommit) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  {
    AtomicFile out(file.string());
    out.Write("never");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace zelvana
