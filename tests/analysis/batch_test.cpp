#include "analysis/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "test_util.h"
#include "tools/loggen/legacy.h"

namespace zelvana {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// A log that every run refuses as too small, and one that no family recognises.
const std::string kTiny = "tiny";
const std::string kUnrecognised(12000, 'x');

loggen::LegacyScenario OneFlight() {
  loggen::LegacyScenario scenario;
  scenario.flights.push_back({});
  return scenario;
}

struct Found {
  BatchEntry::Kind kind;
  std::string path;  // relative to the temporary folder
};

std::vector<Found> Collect(const TempDir& dir, const std::vector<std::string>& paths,
                           CollectOptions options = {}) {
  std::vector<std::string> full;
  for (const std::string& p : paths) full.push_back((dir.path() / p).string());
  std::vector<Found> found;
  const std::string prefix = dir.path().string() + "/";
  for (const BatchEntry& e : CollectLogFiles(full, options)) {
    EXPECT_EQ(e.path.rfind(prefix, 0), 0u) << e.path;
    found.push_back({e.kind, e.path.substr(prefix.size())});
    if (e.kind == BatchEntry::Kind::kLog) {
      EXPECT_GE(e.size, 0) << e.path;
    } else {
      EXPECT_FALSE(e.note.empty()) << e.path;
    }
  }
  return found;
}

std::vector<std::string> Paths(const std::vector<Found>& found, BatchEntry::Kind kind) {
  std::vector<std::string> paths;
  for (const Found& f : found)
    if (f.kind == kind) paths.push_back(f.path);
  return paths;
}

void MakeFolders(const TempDir& dir, std::initializer_list<const char*> folders) {
  for (const char* folder : folders) fs::create_directories(dir.path() / folder);
}

TEST(CollectLogFiles, SortsEachFolderAndSearchesSubfoldersAtTheirPlace) {
  TempDir dir;
  MakeFolders(dir, {"logs/b", "logs/B2"});
  for (const char* name :
       {"logs/c.csv", "logs/a.csv", "logs/b/z.csv", "logs/b/y.csv", "logs/B2/k.csv", "logs/a0.csv"})
    dir.Write(name, kTiny);
  const auto found = Collect(dir, {"logs"});
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/B2/k.csv", "logs/a.csv", "logs/a0.csv", "logs/b/y.csv",
                                      "logs/b/z.csv", "logs/c.csv"}));
  EXPECT_EQ(found.size(), 6u);
}

TEST(CollectLogFiles, KeepsTheOrderOfThePathsGiven) {
  TempDir dir;
  MakeFolders(dir, {"f"});
  dir.Write("z.csv", kTiny);
  dir.Write("f/b.csv", kTiny);
  dir.Write("a.csv", kTiny);
  EXPECT_EQ(Paths(Collect(dir, {"z.csv", "f", "a.csv"}), BatchEntry::Kind::kLog),
            (std::vector<std::string>{"z.csv", "f/b.csv", "a.csv"}));
}

TEST(CollectLogFiles, WithoutRecursionOnlyTheNamedFolder) {
  TempDir dir;
  MakeFolders(dir, {"logs/sub"});
  dir.Write("logs/a.csv", kTiny);
  dir.Write("logs/sub/b.csv", kTiny);
  EXPECT_EQ(Paths(Collect(dir, {"logs"}, {.recursive = false}), BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/a.csv"}));
}

TEST(CollectLogFiles, LeavesOutHiddenNamesButTakesANamedHiddenFile) {
  TempDir dir;
  MakeFolders(dir, {"logs/.cache", "logs/sub"});
  dir.Write("logs/.hidden.csv", kTiny);
  dir.Write("logs/.cache/a.csv", kTiny);
  dir.Write("logs/sub/b.csv", kTiny);
  const auto found = Collect(dir, {"logs", "logs/.hidden.csv"});
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/sub/b.csv", "logs/.hidden.csv"}));
}

TEST(CollectLogFiles, LeavesOutTheFilesASaveWroteBesideALog) {
  TempDir dir;
  MakeFolders(dir, {"logs"});
  const std::string protocol = "logs/flight.csv\n\nFile too small. Insufficient data.\n";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "image";
  for (const char* name : {"logs/flight.csv", "logs/otherBT.txt", "logs/plain", "logs/log.csv"})
    dir.Write(name, kTiny);
  dir.Write("logs/flightBT.txt", protocol);
  dir.Write("logs/flightBT.png", png);
  dir.Write("logs/flight.csvBT.txt", protocol);  // the full name, where two logs share a stem
  dir.Write("logs/plainBT.txt", "logs/plain\n\nFile too small. Insufficient data.\n");
  // Only what a save wrote is left out: a log that has such a name is a log, and so is a file
  // shaped like a protocol that names another log.
  dir.Write("logs/logBT.txt", kTiny);
  dir.Write("logs/logBT.png", kTiny);
  dir.Write("logs/log2.csv", kTiny);
  dir.Write("logs/log2BT.txt", protocol);
  EXPECT_EQ(Paths(Collect(dir, {"logs"}), BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/flight.csv", "logs/log.csv", "logs/log2.csv",
                                      "logs/log2BT.txt", "logs/logBT.png", "logs/logBT.txt",
                                      "logs/otherBT.txt", "logs/plain"}));
}

TEST(CollectLogFiles, AFoldersDefinitionFileIsNoLogAndDescribesTheFoldersLogs) {
  TempDir dir;
  MakeFolders(dir, {"logs/sub"});
  dir.Write("logs/FormatDefs.txt", kTiny);
  dir.Write("logs/a.txt", kTiny);
  dir.Write("logs/sub/b.txt", kTiny);
  EXPECT_EQ(Paths(Collect(dir, {"logs", "logs/FormatDefs.txt"}), BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/a.txt", "logs/sub/b.txt", "logs/FormatDefs.txt"}));
  const fs::path logs = dir.path() / "logs";
  const std::vector<BatchEntry> found =
      CollectLogFiles({logs.string(), (logs / "FormatDefs.txt").string()}, {});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].formatDefinition, (logs / "FormatDefs.txt").string());
  EXPECT_EQ(found[1].formatDefinition, "");  // a subfolder's logs are not the folder's
  EXPECT_EQ(found[2].formatDefinition, "");  // named: the run's definition
}

TEST(CollectLogFiles, FollowsLinksButSearchesAFolderOnce) {
  TempDir dir;
  MakeFolders(dir, {"logs/sub", "elsewhere"});
  dir.Write("logs/sub/a.csv", kTiny);
  dir.Write("elsewhere/e.csv", kTiny);
  fs::create_directory_symlink("..", dir.path() / "logs/sub/up");
  fs::create_directory_symlink("../elsewhere", dir.path() / "logs/there");
  fs::create_symlink("sub/a.csv", dir.path() / "logs/link.csv");
  const auto found = Collect(dir, {"logs", "logs"});
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kLog),
            (std::vector<std::string>{"logs/link.csv", "logs/sub/a.csv", "logs/there/e.csv"}));
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kSkipped),
            (std::vector<std::string>{"logs/sub/up", "logs"}));
}

TEST(CollectLogFiles, SkipsSpecialFilesAndBrokenLinksWithANote) {
  TempDir dir;
  MakeFolders(dir, {"logs"});
  ASSERT_EQ(::mkfifo((dir.path() / "logs/pipe").c_str(), 0600), 0);
  fs::create_symlink("nowhere", dir.path() / "logs/broken");
  fs::create_symlink("/dev/null", dir.path() / "logs/device");
  dir.Write("logs/real.csv", kTiny);
  const auto found = Collect(dir, {"logs"});
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kLog), (std::vector<std::string>{"logs/real.csv"}));
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kSkipped),
            (std::vector<std::string>{"logs/broken", "logs/device", "logs/pipe"}));
  const auto entries = CollectLogFiles({(dir.path() / "logs/pipe").string()}, {});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].note.find("FIFO"), std::string::npos) << entries[0].note;
}

TEST(CollectLogFiles, AMissingPathFails) {
  TempDir dir;
  const auto entries = CollectLogFiles({(dir.path() / "gone.csv").string()}, {});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, BatchEntry::Kind::kFailed);
  EXPECT_NE(entries[0].note.find("No such file"), std::string::npos) << entries[0].note;
}

TEST(CollectLogFiles, AnUnreadableFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  MakeFolders(dir, {"logs/locked"});
  dir.Write("logs/locked/a.csv", kTiny);
  fs::permissions(dir.path() / "logs/locked", fs::perms::none);
  const auto found = Collect(dir, {"logs"});
  fs::permissions(dir.path() / "logs/locked", fs::perms::owner_all);
  EXPECT_EQ(Paths(found, BatchEntry::Kind::kFailed), (std::vector<std::string>{"logs/locked"}));
}

// Runs a batch and returns the items' paths in the order they were consumed.
std::vector<std::string> RunInOrder(const std::vector<BatchEntry>& entries,
                                    BatchSettings settings) {
  std::vector<std::string> order;
  std::size_t consumed = 0;
  // The window holds at least one entry per job.
  const std::size_t window = std::max<std::size_t>(settings.window, settings.jobs);
  RunBatch(
      entries, AnalysisOptions{}, settings,
      [&](BatchItem& item) {
        EXPECT_EQ(item.index, order.size());
        order.push_back(item.entry.path);
        ++consumed;
      },
      [&](const BatchProgress& p) {
        // Never more logs finished than the window lets run ahead of the consumer.
        EXPECT_LE(p.logsDone, consumed + window);
        EXPECT_LE(p.bytesDone, p.bytes);
      });
  return order;
}

TEST(RunBatch, HandsItemsBackInTheOrderOfTheEntries) {
  TempDir dir;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i)
    // Logs of each family and refused files mixed, so that runs finish out of order.
    expected.push_back(dir.Write("f" + std::to_string(i), i % 3 ? kTiny : kUnrecognised));
  const std::string legacy = dir.Write("z.csv", loggen::GenerateLegacyLog(OneFlight()));
  expected.insert(expected.begin() + 5, legacy);
  const std::vector<BatchEntry> entries = CollectLogFiles(expected, {});
  for (const unsigned jobs : {1u, 2u, 4u})
    for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{16}})
      EXPECT_EQ(RunInOrder(entries, {.jobs = jobs, .window = window}), expected)
          << jobs << " jobs, window " << window;
}

TEST(RunBatch, LargeLogsStartFirstAndItemsStayInOrder) {
  TempDir dir;
  const std::string log = loggen::GenerateLegacyLog(OneFlight());
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i)
    // Every fifth a "large" log (by the threshold below), the others too small to be read.
    paths.push_back(dir.Write("f" + std::to_string(100 + i), i % 5 == 4 ? log : kTiny));
  const std::vector<BatchEntry> entries = CollectLogFiles(paths, {});
  const auto largeLogBytes = static_cast<std::int64_t>(log.size());
  std::vector<std::size_t> large;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].size >= largeLogBytes) large.push_back(i);
  ASSERT_EQ(large.size(), 4u);
  for (const unsigned jobs : {1u, 2u, 3u})
    for (const std::size_t window : {std::size_t{1}, std::size_t{4}}) {
      std::mutex mutex;
      std::vector<std::size_t> started;  // with one job, the order the runs were made in
      std::vector<std::string> order;
      RunBatch(entries, {},
               {.jobs = jobs,
                .window = window,
                .largeLogBytes = largeLogBytes,
                .prepare =
                    [&](BatchItem& item) {
                      std::lock_guard lock(mutex);
                      started.push_back(item.index);
                    }},
               [&](BatchItem& item) {
                 EXPECT_EQ(item.index, order.size());
                 EXPECT_EQ(item.format == LogFormat::kUnknown, item.entry.size < largeLogBytes);
                 order.push_back(item.entry.path);
               });
      EXPECT_EQ(order, paths) << jobs << " jobs, window " << window;
      ASSERT_EQ(started.size(), paths.size());
      if (jobs == 1) {
        EXPECT_EQ(std::vector<std::size_t>(started.begin(), started.begin() + 4), large);
      }
    }
}

TEST(RunBatch, AnEmptyBatchConsumesNothing) {
  EXPECT_TRUE(RunInOrder({}, {.jobs = 2, .window = 2}).empty());
}

TEST(RunBatch, ItemsCarryTheRunAndItsFormat) {
  TempDir dir;
  const std::string tiny = dir.Write("tiny.csv", kTiny);
  const std::string unknown = dir.Write("unknown.bin", kUnrecognised);
  std::vector<BatchItem> items;
  RunBatch(CollectLogFiles({tiny, unknown, dir.path().string() + "/gone"}, {}), {},
           {.jobs = 2, .window = 2}, [&](BatchItem& item) { items.push_back(std::move(item)); });
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].result.protocol,
            (std::vector<std::string>{tiny, "", "File too small. Insufficient data."}));
  EXPECT_FALSE(items[0].error);
  EXPECT_EQ(items[1].result.protocol.back(), "Unknown file format. Analysis not possible.");
  EXPECT_EQ(items[1].format, LogFormat::kUnknown);
  EXPECT_TRUE(items[2].error);
  EXPECT_EQ(items[2].result.protocol, std::vector<std::string>{dir.path().string() + "/gone"});
}

// The hash the flight history keys a log by: taken by the worker from the bytes the run read, for
// every log that was loaded (recognised or not), only when asked for.
TEST(RunBatch, HashesTheContentWhenAskedTo) {
  TempDir dir;
  const std::string log = loggen::GenerateLegacyLog(OneFlight());
  const std::vector<BatchEntry> entries = CollectLogFiles(
      {dir.Write("a.csv", log), dir.Write("unknown.bin", kUnrecognised), dir.Write("t", kTiny)},
      {});
  for (const bool hash : {false, true}) {
    std::vector<std::string> hashes;
    RunBatch(entries, {}, {.jobs = 2, .window = 2, .hashContent = hash},
             [&](BatchItem& item) { hashes.push_back(item.contentHash); });
    const std::vector<std::string> expected =
        hash ? std::vector<std::string>{Sha256Hex(log), Sha256Hex(kUnrecognised), ""}
             : std::vector<std::string>{"", "", ""};
    EXPECT_EQ(hashes, expected) << hash;
  }
}

TEST(RunBatch, AFileThatVanishedOrBecameAFifoIsAnErrorAndNothingHangs) {
  TempDir dir;
  const std::string vanished = dir.Write("vanished.csv", kUnrecognised);
  const std::string piped = dir.Write("piped.csv", kUnrecognised);
  const std::string kept = dir.Write("kept.csv", kUnrecognised);
  const std::vector<BatchEntry> entries = CollectLogFiles({vanished, piped, kept}, {});
  fs::remove(vanished);
  fs::remove(piped);
  ASSERT_EQ(::mkfifo(piped.c_str(), 0600), 0);
  std::vector<BatchItem> items;
  RunBatch(entries, {}, {.jobs = 2}, [&](BatchItem& item) { items.push_back(std::move(item)); });
  ASSERT_EQ(items.size(), 3u);
  ASSERT_TRUE(items[0].error);
  EXPECT_NE(items[0].error->find("vanished"), std::string::npos) << *items[0].error;
  ASSERT_TRUE(items[1].error);
  EXPECT_NE(items[1].error->find("no longer a regular file"), std::string::npos) << *items[1].error;
  EXPECT_FALSE(items[2].error);
}

TEST(RunBatch, AnUnreadableFileIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string file = dir.Write("locked.csv", kUnrecognised);
  fs::permissions(file, fs::perms::none);
  std::optional<std::string> error;
  RunBatch(CollectLogFiles({file}, {}), {}, {.jobs = 1},
           [&](BatchItem& item) { error = item.error; });
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
}

TEST(RunBatch, ReleasesTheChartUnlessAskedToKeepIt) {
  TempDir dir;
  const std::string file = dir.Write("flight.csv", loggen::GenerateLegacyLog(OneFlight()));
  for (const bool keep : {false, true}) {
    std::size_t points = 0;
    RunBatch(CollectLogFiles({file}, {}), {}, {.jobs = 1, .keepChart = keep},
             [&](BatchItem& item) { points = item.result.chart.voltage.points.size(); });
    EXPECT_EQ(points > 0, keep);
  }
}

TEST(RunBatch, PrepareSeesTheWholeRunOnTheWorkerThread) {
  TempDir dir;
  const std::string flight = dir.Write("flight.csv", loggen::GenerateLegacyLog(OneFlight()));
  const std::string tiny = dir.Write("tiny.csv", kTiny);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> prepared;
  RunBatch(CollectLogFiles({flight, tiny}, {}), {},
           {.jobs = 2,
            .prepare =
                [&](BatchItem& item) {
                  EXPECT_NE(std::this_thread::get_id(), caller);
                  item.prepared = std::to_string(item.result.chart.voltage.points.size() > 0);
                }},
           [&](BatchItem& item) {
             EXPECT_TRUE(item.result.chart.voltage.points.empty());  // released after prepare
             prepared.push_back(item.prepared);
           });
  EXPECT_EQ(prepared, (std::vector<std::string>{"1", "0"}));
}

TEST(RunBatch, AnExceptionFromTheConsumerStopsTheBatch) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) files.push_back(dir.Write("f" + std::to_string(i), kTiny));
  std::size_t consumed = 0;
  EXPECT_THROW(RunBatch(CollectLogFiles(files, {}), {}, {.jobs = 2, .window = 4},
                        [&](BatchItem&) {
                          if (++consumed == 3) throw std::runtime_error("disk full");
                        }),
               std::runtime_error);
  EXPECT_EQ(consumed, 3u);
}

TEST(RunBatch, ProgressCountsLogsAndTheirBytes) {
  TempDir dir;
  const std::string a = dir.Write("a.bin", kUnrecognised);
  const std::string b = dir.Write("b.bin", kTiny);
  std::vector<BatchEntry> entries = CollectLogFiles({a, dir.path().string() + "/none", b}, {});
  BatchProgress last;
  RunBatch(
      entries, {}, {.jobs = 2}, [](BatchItem&) {}, [&](const BatchProgress& p) { last = p; });
  EXPECT_EQ(last.logs, 2u);
  EXPECT_EQ(last.logsDone, 2u);
  EXPECT_EQ(last.bytes, kUnrecognised.size() + kTiny.size());
  EXPECT_EQ(last.bytesDone, last.bytes);
}

}  // namespace
}  // namespace zelvana
