/*
 * Checks how WriteFileAtomically and AtomicFile put a file in place: the bytes, mode and owner it
 * ends up with, the targets that are refused, and what becomes of temporary files. The simpler
 * tests pass an ExistingTarget to say how a file already there is treated, the others a
 * WriteRules. AtomicFile is used directly where a test has to look at the folder before a commit
 * or leave the commit out. A refusal arrives as a std::runtime_error, whose whole text is compared
 * in most places.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
// 022 the result is 0666 & ~022 = 0644.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Only the target is left in the folder: no temporary file stays behind.
void ExpectOnlyFile(const fs::path& folder, const std::string& name) {
  // The iterator also lists names with a leading dot, so a forgotten temporary file fails the name
  // check. The count catches an empty folder, where the loop checks nothing.
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string(), name);
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(WriteFileAtomically, WritesANewFileWithTheUsualPermissions) {
  // With no file there yet, both ways must give the same result: kSaveAgain does not insist on an
  // earlier file.
  for (const ExistingTarget existing : {ExistingTarget::kReplace, ExistingTarget::kSaveAgain}) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    WriteFileAtomically(file.string(), "first", existing);
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(ModeOf(file), NewFileMode());
    ExpectOnlyFile(dir.path(), "a.txt");
  }
}

TEST(WriteFileAtomically, ReplaceKeepsTheFilesPermissions) {
  // 0444 is the telling one: the file itself may not be written, yet it is replaced, since putting
  // another file in its place takes write permission on the folder. SaveAgain refuses such a file.
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "a.txt";
    WriteFileAtomically(file.string(), "first");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    WriteFileAtomically(file.string(), "second", ExistingTarget::kReplace);
    EXPECT_EQ(Read(file), "second");
    EXPECT_EQ(ModeOf(file), mode);
    ExpectOnlyFile(dir.path(), "a.txt");
  }
}

TEST(WriteFileAtomically, ReplaceKeepsTheFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  WriteFileAtomically(file.string(), "first");
  // chown takes plain numbers, so no user or group with these IDs has to exist.
  ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  WriteFileAtomically(file.string(), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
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
  // Root passes the permission check even on a 0444 file, so the refusal cannot be provoked.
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
  // The refusal leaves the old content and mode alone and no temporary file behind.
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
  // The missing parent folders are not created along the way.
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

// What stands at the target's place, and what the writer does there. A refused target is left
// as it was, and so is everything a link points at.
struct TargetCase {
  const char* name;
  // Makes the target in `dir`; returns its name.
  std::function<fs::path(const fs::path& dir)> make;
  WriteRules rules;
  bool written;        // the bytes went to the target
  const char* reason;  // the refusal's text after the target's name, or "" when written
};

// The stream is a temporary that closes at the end of its statement, so "old" is in the file
// before the path is returned.
fs::path Regular(const fs::path& dir) {
  std::ofstream(dir / "out.txt") << "old";
  return dir / "out.txt";
}

// Rules under which a file may be replaced if its beginning starts with `name`. For a file that
// holds "old", Protecting("old") lets the write through and Protecting("Zelvana") refuses it. The
// lambda keeps just the pointer, so `name` has to outlive the rules, as a string literal does.
WriteRules Protecting(const char* name) {
  WriteRules rules;
  rules.mayReplace = [name](std::string_view head) { return head.starts_with(name); };
  return rules;
}

TEST(AtomicFile, TargetsAreReplacedOrRefusedByWhatTheyAre) {
  // 255 bytes is the usual limit for one name, so a temporary name that adds anything to the
  // target's own could not be created.
  const std::string longName(255, 'n');
  const TargetCase cases[] = {
      {"nothing there", [](const fs::path& dir) { return dir / "out.txt"; }, {}, true, ""},
      {"regular file", Regular, {}, true, ""},
      {"name as long as a name can be",
       [&longName](const fs::path& dir) {
         std::ofstream(dir / longName) << "old";
         return dir / longName;
       },
       {},
       true,
       ""},
      {"link to a file elsewhere",
       [](const fs::path& dir) {
         fs::create_directory(dir / "outside");
         std::ofstream(dir / "outside/victim.txt") << "precious";
         fs::create_symlink("outside/victim.txt", dir / "out.txt");
         return dir / "out.txt";
       },
       {},
       false,
       "it is a symbolic link (Zelvana writes no file through a link)"},
      {"link that points nowhere",
       [](const fs::path& dir) {
         fs::create_symlink("outside/new.txt", dir / "out.txt");
         return dir / "out.txt";
       },
       {},
       false,
       "it is a symbolic link (Zelvana writes no file through a link)"},
      {"link to a file, devices allowed",
       [](const fs::path& dir) {
         std::ofstream(dir / "victim.txt") << "precious";
         fs::create_symlink("victim.txt", dir / "out.txt");
         return dir / "out.txt";
       },
       [] {
         WriteRules rules;
         rules.writeDevicesDirectly = true;
         return rules;
       }(),
       false, "it is a symbolic link (Zelvana writes no file through a link)"},
      {"FIFO",
       [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "out.txt").c_str(), 0600), 0);
         return dir / "out.txt";
       },
       {},
       false,
       "it is a FIFO (named pipe)"},
      {"folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "out.txt");
         return dir / "out.txt";
       },
       {},
       false,
       "Is a directory"},
      {"one of the logs read",
       [](const fs::path& dir) { return Regular(dir); },
       {},
       false,
       "it is one of the logs being read"},
      {"another name of a log read (a hard link)",
       [](const fs::path& dir) {
         std::ofstream(dir / "log.csv") << "old";
         fs::create_hard_link(dir / "log.csv", dir / "out.txt");
         return dir / "out.txt";
       },
       {},
       false,
       "it is one of the logs being read"},
      {"a file whose content may be replaced", Regular, Protecting("old"), true, ""},
      {"a file whose content may not be replaced", Regular, Protecting("Zelvana"), false,
       "it was not written by Zelvana"},
  };
  // A copy, because the rules of some cases get a protected file added below.
  for (TargetCase c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path target = c.make(dir.path());
    // The case's name steers the setup: those with " read" in it have a log registered as
    // protected. Renaming a case can therefore change what it tests.
    if (std::string_view(c.name).find(" read") != std::string_view::npos) {
      FileIdentity log;
      // Where log.csv exists, the log is registered under that name while the target is out.txt.
      // The refusal then shows that the file's identity counts and not its path.
      ASSERT_TRUE(IdentityOf(
          (dir.path() / (fs::exists(dir.path() / "log.csv") ? "log.csv" : "out.txt")).string(),
          log));
      c.rules.protectedFiles.push_back(log);
    }
    // Stays empty when nothing is thrown, which is what the written cases expect.
    std::string error;
    try {
      WriteFileAtomically(target.string(), "new", c.rules);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    if (c.written) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Read(target), "new");
    } else {
      EXPECT_EQ(error, "Cannot write \"" + target.string() + "\": " + c.reason);
      struct stat st {};
      // lstat does not follow a link, so the content is compared just for a regular file at the
      // target's own place. Opening the FIFO to read it would block, as it has no writer.
      if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(Read(target), "old");
      }
    }
    if (fs::exists(dir.path() / "outside/victim.txt")) {
      EXPECT_EQ(Read(dir.path() / "outside/victim.txt"), "precious");
    }
    if (fs::exists(dir.path() / "victim.txt")) {
      EXPECT_EQ(Read(dir.path() / "victim.txt"), "precious");
    }
    // The dangling link must not bring its target into being.
    EXPECT_FALSE(fs::exists(dir.path() / "outside/new.txt"));
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".zelvana-tmp-"))
          << "a temporary file stayed";
  }
}

TEST(AtomicFile, TheTemporaryNameIsShortWhateverTheTargetsName) {
  testing::TempDir dir;
  const fs::path target = dir.path() / std::string(255, 'n');
  // The constructor already creates the temporary file in the target's folder. It is there as long
  // as `out` lives and nothing is committed, so the loop below can see it.
  AtomicFile out(target.string());
  int temporaries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with(AtomicFile::kTemporaryPrefix)) << name;
    // The prefix and six more characters, with nothing taken from the target's 255.
    EXPECT_EQ(name.size(), AtomicFile::kTemporaryPrefix.size() + 6) << name;
    ++temporaries;
  }
  EXPECT_EQ(temporaries, 1);
}

TEST(AtomicFile, DevicesAndTheProgramsOwnOutputsAreWrittenDirectlyWhereAllowed) {
  WriteRules direct;
  direct.writeDevicesDirectly = true;
  WriteFileAtomically("/dev/null", "gone", direct);
  // The default rules refuse the device that was just written to.
  EXPECT_THROW(WriteFileAtomically("/dev/null", "gone", WriteRules{}), std::runtime_error);
  // A link to one of the program's open files (as /dev/stdout and /dev/fd/N are).
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The 16 bytes fit into the pipe's buffer, so the write returns although nobody reads yet. The
  // case "link to a file, devices allowed" shows that the same rule opens no way through a link to
  // an ordinary file.
  WriteFileAtomically("/dev/fd/" + std::to_string(pipeEnds[1]), "through the pipe", direct);
  ::close(pipeEnds[1]);
  // Zeroed, so the 16 bytes read are followed by the null that ends the string.
  char text[64] = {};
  EXPECT_EQ(::read(pipeEnds[0], text, sizeof text), 16);
  EXPECT_EQ(std::string(text), "through the pipe");
  ::close(pipeEnds[0]);
}

TEST(AtomicFile, TheTemporaryFilesOfAKilledWriterAreRemovedByTheNextOne) {
  testing::TempDir dir;
  const std::string stale = (dir.path() / ".zelvana-tmp-AbC123").string();
  const std::string live = (dir.path() / ".zelvana-tmp-XyZ789").string();
  // Another program's temporary file, with a different prefix, must be left alone even though
  // nobody has locked it.
  const std::string foreign = (dir.path() / ".report.json.tmp-Qq1234").string();
  for (const std::string& name : {stale, live, foreign}) std::ofstream(name) << "half";
  // A writer that still lives holds the lock on its temporary file.
  const int liveFd = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(liveFd, 0);
  // A flock belongs to the open file and not to the process, so the writer's own attempt through a
  // second open conflicts with it even within this one program.
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  // The target lies in the same folder as the leftovers, and writing it is what sets off the
  // clearing.
  WriteFileAtomically((dir.path() / "out.txt").string(), "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(foreign));  // not ours
  ::close(liveFd);
}

TEST(AtomicFile, NothingAppearsBeforeTheCommit) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  {
    // The block ends without a commit, so the destructor has to discard the text and the temporary
    // file; the folder is then empty.
    AtomicFile out(file.string());
    out.Write("never");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace zelvana
