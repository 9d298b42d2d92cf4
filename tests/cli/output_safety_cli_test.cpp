// zelvana-cli's outputs never destroy or leak: no output replaces a log, a file it did not
// write, or a file elsewhere through a link; two logs never share a saved file; names print
// as one line of valid UTF-8; a folder's definition file is no log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/chart_png.h"
#include "cli_runner.h"
#include "test_util.h"

namespace zelvana::testing {
namespace {

namespace fs = std::filesystem;

// The examples are copied into a temporary folder before a run, so the outputs of the CLI land
// beside the copies.
const fs::path kExamples = ZELVANA_EXAMPLES_DIR;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary folder becomes the working directory, so paths in the arguments, the messages and
// the tables are relative and can be compared as fixed texts.
CliResult RunIn(const TempDir& dir, const std::vector<std::string>& args) {
  return RunCli(args, dir.path().string());
}

// A saved protocol begins with its log's path as the run named it, so this line tells which log a
// saved file belongs to. A text without a line break comes back whole.
std::string FirstLine(const fs::path& file) {
  const std::string text = ReadFile(file);
  return text.substr(0, text.find('\n'));
}

// 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so a stray
// one would show.
mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OutputSafety, NoOutputReplacesALogOfTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* log;  // the log that must stay as it was
  };
  const Case cases[] = {
      {"-o names the log", {"-o", "a.csv", "a.csv"}, "a.csv"},
      {"-o names a log in the folder",
       {"--summary", "csv", "-o", "logs/c.ulg", "logs"},
       "logs/c.ulg"},
      {"-o names another name of the log", {"--json", "-o", "hard.csv", "a.csv"}, "a.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir.path() / "logs");
    fs::copy(kExamples / "legacy_good.csv", dir.path() / "a.csv");
    // Both names lead to the same inode, so comparing paths would not reveal that hard.csv is the
    // log a.csv.
    fs::create_hard_link(dir.path() / "a.csv", dir.path() / "hard.csv");
    fs::copy(kExamples / "px4_flight.ulg", dir.path() / "logs/c.ulg");
    const std::string before = ReadFile(dir.path() / c.log);
    const CliResult r = RunIn(dir, c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "it is one of the logs being read")) << r.err;
    EXPECT_EQ(ReadFile(dir.path() / c.log), before);
  }
}

TEST(OutputSafety, TwoLogsWithOneStemSaveUnderTwoNames) {
  TempDir dir;
  fs::copy(kExamples / "legacy_good.csv", dir.path() / "flight.csv");
  fs::copy(kExamples / "mavlink_v1_flight.tlog", dir.path() / "flight.tlog");
  // Both logs would save as flightBT.txt; flight.csv gets that name and flight.tlog keeps its
  // extension in flight.tlogBT.txt. The second round finds both files in place and must settle on
  // the same names again.
  for (int run = 0; run < 2; ++run) {
    const CliResult r = RunIn(dir, {"--save", "."});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FirstLine(dir.path() / "flightBT.txt"), "./flight.csv");
    EXPECT_EQ(FirstLine(dir.path() / "flight.tlogBT.txt"), "./flight.tlog");
  }
  // The log saved on its own finds its name taken by the other's protocol.
  const CliResult alone = RunIn(dir, {"--save", "flight.tlog"});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(FirstLine(dir.path() / "flightBT.txt"), "./flight.csv");
  // The path now lacks the "./" of the folder runs, which shows that this run wrote the file anew.
  EXPECT_EQ(FirstLine(dir.path() / "flight.tlogBT.txt"), "flight.tlog");
  // The saved files are no logs of a later run.
  const CliResult table = RunIn(dir, {"--summary", "csv", "."});
  EXPECT_FALSE(Contains(table.out, "BT.txt")) << table.out;

  std::string why;
  // Where the chart module does not load, the PNG half is left out and the test ends here.
  if (!cli::LoadChartPngModule(why)) return;
  TempDir images;
  fs::copy(kExamples / "legacy_good.csv", images.path() / "flight.csv");
  fs::copy(kExamples / "mavlink_v1_flight.tlog", images.path() / "flight.tlog");
  const CliResult png = RunIn(images, {"--png", "."});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  EXPECT_TRUE(fs::exists(images.path() / "flightBT.png"));
  EXPECT_TRUE(fs::exists(images.path() / "flight.tlogBT.png"));
}

// Expects logs/flight.csv and, with the bytes of `log`, logs/flightBT.txt, the name under which
// flight.csv would be saved. Three runs meet that file: as a row of the table, as a log of a
// folder being saved, and as a stranger when flight.csv is saved alone. In the last one it is not
// among the logs read, so the refusal has to rest on its content.
void ExpectALogNamedLikeASavedFileIsKept(const TempDir& dir, const std::string& log) {
  const CliResult table = RunIn(dir, {"--summary", "csv", "logs"});
  EXPECT_TRUE(Contains(table.out, "logs/flightBT.txt,legacy-csv,")) << table.out;
  // In the run it is a log being read; saved alone, the log beside it finds no protocol there.
  const CliResult save = RunIn(dir, {"--save", "logs"});
  EXPECT_EQ(save.exitCode, 1);
  EXPECT_TRUE(Contains(save.err,
                       "Cannot write \"logs/flightBT.txt\": it is one of the logs "
                       "being read"))
      << save.err;
  const CliResult alone = RunIn(dir, {"--save", "logs/flight.csv"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_TRUE(Contains(alone.err,
                       "Cannot write \"logs/flightBT.txt\": it is no protocol that "
                       "Zelvana saved"))
      << alone.err;
  EXPECT_EQ(ReadFile(dir.path() / "logs/flightBT.txt"), log);
}

TEST(OutputSafety, ALogNamedLikeASavedFileIsALogAndIsNeverReplaced) {
  const std::string example = ReadFile(kExamples / "legacy_critical.csv");
  // One past the line break. For "head\nrow\n" it is 5, and the second variant below becomes
  // "head\n\nrow\n".
  const std::size_t lineEnd = example.find('\n') + 1;
  // A log as it comes, and one whose second line is empty, as a saved protocol's is.
  for (const std::string& log :
       {example, example.substr(0, lineEnd) + "\n" + example.substr(lineEnd)}) {
    // The second variant starts with an empty line here, so the trace tells the two apart.
    SCOPED_TRACE(log.substr(lineEnd, 20));
    TempDir dir;
    fs::create_directories(dir.path() / "logs");
    fs::copy(kExamples / "legacy_good.csv", dir.path() / "logs/flight.csv");
    dir.Write("logs/flightBT.txt", log);
    ExpectALogNamedLikeASavedFileIsKept(dir, log);
  }
}

TEST(OutputSafety, OutputsNeverFollowALinkNorOpenAFifo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* planted;  // where the link or FIFO stands
    bool fifo;
    const char* reason;
  };
  const Case cases[] = {
      {"--save through a link",
       {"--save", "logs"},
       "logs/flightBT.txt",
       false,
       "it is a symbolic link"},
      {"-o through a link",
       {"--summary", "csv", "-o", "logs/out.csv", "logs"},
       "logs/out.csv",
       false,
       "it is a symbolic link"},
      {"--png through a link",
       {"--png", "logs"},
       "logs/flightBT.png",
       false,
       "it is a symbolic link"},
      {"--save into a FIFO",
       {"--save", "logs"},
       "logs/flightBT.txt",
       true,
       "it is a FIFO (named pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir.path() / "logs");
    fs::create_directories(dir.path() / "outside");
    fs::copy(kExamples / "legacy_good.csv", dir.path() / "logs/flight.csv");
    dir.Write("outside/v.txt", "precious");
    // The link's target is resolved from the link's own folder, logs, hence the "..". A FIFO
    // without a reader blocks whoever opens it for writing, so a run that opened it would hang
    // here and not merely fail.
    if (c.fifo)
      ASSERT_EQ(::mkfifo((dir.path() / c.planted).c_str(), 0600), 0);
    else
      fs::create_symlink("../outside/v.txt", dir.path() / c.planted);
    const CliResult r = RunIn(dir, c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, std::string("\"") + c.planted + "\": " + c.reason)) << r.err;
    EXPECT_EQ(ReadFile(dir.path() / "outside/v.txt"), "precious");
    // symlink_status looks at the entry itself, where status would follow the link to the regular
    // file. An output renamed over the link would leave v.txt intact, and only this check would
    // notice.
    EXPECT_EQ(fs::symlink_status(dir.path() / c.planted).type(),
              c.fifo ? fs::file_type::fifo : fs::file_type::symlink);
  }
}

TEST(OutputSafety, ReplacedFilesKeepTheirPermissions) {
  TempDir dir;
  fs::copy(kExamples / "legacy_good.csv", dir.path() / "flight.csv");
  // The first run makes both files, so that the second has modes to keep; 0600 and 0640 differ
  // from each other to show that each file keeps its own.
  ASSERT_EQ(RunIn(dir, {"--save", "-o", "out.txt", "flight.csv"}).exitCode, 0);
  ASSERT_EQ(::chmod((dir.path() / "out.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir.path() / "flightBT.txt").c_str(), 0640), 0);
  const CliResult r = RunIn(dir, {"--save", "-o", "out.txt", "flight.csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ModeOf(dir.path() / "out.txt"), 0600u);
  EXPECT_EQ(ModeOf(dir.path() / "flightBT.txt"), 0640u);
}

TEST(OutputSafety, TemporaryFilesOfAKilledRunGoAndLongNamesSave) {
  TempDir dir;
  // With "BT.txt" the saved name has 245 + 6 = 251 bytes, under the usual limit of 255. A
  // temporary name made by adding more than 4 bytes to it would no longer fit.
  const std::string stem(245, 's');
  fs::copy(kExamples / "legacy_good.csv", dir.path() / (stem + ".csv"));
  // A leftover with the writer's prefix that no living process has locked. Saving into the same
  // folder has to clear it away.
  dir.Write(".zelvana-tmp-Ab12Cd", "half a protocol");
  const CliResult r = RunIn(dir, {"--save", "-q", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / (stem + "BT.txt")));
  EXPECT_FALSE(fs::exists(dir.path() / ".zelvana-tmp-Ab12Cd"));
}

TEST(OutputSafety, ANamedPathFollowsTheRulesOfAFolder) {
  TempDir dir;
  dir.Write("file", "x");
  // A link to itself, which can never be resolved.
  fs::create_symlink("loop", dir.path() / "loop");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int exitCode;
    std::string err;
  };
  // A path that cannot be opened is an error with exit code 1; a FIFO is merely skipped, with a
  // note and exit code 0. The slash in "file/" asks for a folder, which a regular file is not.
  const Case cases[] = {
      {"gone.csv", 1, "error: Cannot open \"gone.csv\": No such file or directory\n"},
      {"loop", 1, "error: Cannot open \"loop\": Too many levels of symbolic links\n"},
      {"file/", 1, "error: Cannot open \"file/\": Not a directory\n"},
      {"pipe", 0, "zelvana-cli: note: Skipped \"pipe\": a FIFO (named pipe)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult r = RunIn(dir, {c.path});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Contains(r.out, "File too small")) << r.out;
    // The same as among other paths.
    const CliResult among = RunIn(dir, {"--summary", "csv", c.path});
    EXPECT_EQ(among.exitCode, c.exitCode);
  }
  // Standard input as a pipe is a FIFO too.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child inherits descriptor 0, so the pipe takes its place for one run, and the test's own
  // input is kept here to be put back. Nothing is written to the pipe and its write end stays
  // open, so a CLI that tried to read it would wait forever.
  const int saved = ::dup(0);
  ::dup2(fds[0], 0);
  const CliResult stdinPipe = RunIn(dir, {"/dev/stdin"});
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(stdinPipe.exitCode, 0);
  EXPECT_TRUE(Contains(stdinPipe.err, "Skipped \"/dev/stdin\": a FIFO (named pipe)"))
      << stdinPipe.err;
}

TEST(OutputSafety, NamesPrintAsOneLineOfValidUtf8AndStayDistinct) {
  TempDir dir;
  fs::create_directories(dir.path() / "odd");
  const std::string tiny = "too small";
  // Printed raw, the line breaks in this name would forge a header line and a message of the
  // report.
  dir.Write("odd/x\n== forged ==\nFile too small.csv", tiny);
  // The bytes 0xFF and 0xFE never occur in UTF-8. If both were replaced by one common sign, these
  // two files would print under the same name.
  dir.Write("odd/bad\xFF.csv", tiny);
  dir.Write("odd/bad\xFE.csv", tiny);
  // This name has a real backslash followed by "xFF". It is printed doubled, while an escaped byte
  // gets a single one, so the two cannot be confused.
  dir.Write("odd/back\\xFF.csv", tiny);
  const CliResult text = RunIn(dir, {"odd"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "== odd/x\\n== forged ==\\nFile too small.csv ==\n")) << text.out;
  EXPECT_FALSE(Contains(text.out, "\n== forged ==\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "== odd/bad\\xFF.csv ==\nodd/bad\\xFF.csv\n")) << text.out;

  const CliResult csv = RunIn(dir, {"--summary", "csv", "odd"});
  // The line break in front and the comma behind tie each match to the first field of a row.
  for (const char* name : {"odd/bad\\xFE.csv,", "odd/bad\\xFF.csv,", "odd/back\\\\xFF.csv,",
                           "odd/x\\n== forged ==\\nFile too small.csv,"})
    EXPECT_TRUE(Contains(csv.out, std::string("\r\n") + name)) << name << "\n" << csv.out;
  // Where char is signed, 0xFF would be -1 and pass the comparison, hence the cast.
  for (const char c : csv.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);

  const CliResult json = RunIn(dir, {"--summary", "json", "odd"});
  // The parser throws on malformed JSON and on invalid UTF-8, so either fails the test.
  const auto rows = nlohmann::json::parse(json.out);
  // Must hold before the rows are indexed: reading past the end of a const array is undefined.
  ASSERT_EQ(rows.size(), 4u);
  // Rows come sorted by name: "back" before "bad", and 0xFE before 0xFF.
  EXPECT_EQ(rows[0]["file"], "odd/back\\\\xFF.csv");
  EXPECT_EQ(rows[1]["file"], "odd/bad\\xFE.csv");
  EXPECT_EQ(rows[2]["file"], "odd/bad\\xFF.csv");
}

TEST(OutputSafety, AFoldersDefinitionFileDescribesItsLogsAndIsNoLog) {
  TempDir dir;
  // Without the recursive option this copies the files of the folder but none of its subfolders.
  fs::copy(kExamples / "custom", dir.path() / "custom");
  const CliResult r = RunIn(dir, {"--summary", "csv", "custom"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Contains(r.out, "\ncustom/FormatDefs.txt,")) << r.out;
  EXPECT_TRUE(Contains(r.out, "custom/flight_recorder.txt,user-described,")) << r.out;
  // The same as the definition named with --defs.
  const CliResult named =
      RunIn(dir, {"--defs", "custom/FormatDefs.txt", "custom/flight_recorder.txt"});
  // A folder's run puts a header line above the log's text, a single named file gets none. With
  // that header added, the two outputs must match byte for byte.
  EXPECT_EQ(RunIn(dir, {"custom"}).out, "== custom/flight_recorder.txt ==\n" + named.out);
}

}  // namespace
}  // namespace zelvana::testing
