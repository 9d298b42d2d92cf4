// Batches of many small logs: 1000 generated logs of mixed families (about 1.5 GB, in the page
// cache), analysed into summary rows with 1 and 2 jobs. Reports logs per second (items) and
// bytes per second. ZELVANA_BENCH_LOGS sets another number of logs. BM_BatchWithLargeLog: the
// first 200 of them after a ULog of 100 MB, which the batch must not wait for with idle cores.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/batch.h"
#include "analysis/summary_table.h"
#include "bench/bench_support.h"
#include "tools/loggen/batch.h"
#include "tools/loggen/ulog.h"

namespace zelvana::bench {
namespace {

// The generated folder, written once per run of the benchmarks and removed at exit.
class MixedFolder {
 public:
  MixedFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("zelvana-bench-batch-" + std::to_string(::getpid()))) {
    const char* count = std::getenv("ZELVANA_BENCH_LOGS");
    const int logs = count ? std::atoi(count) : 1000;
    loggen::WriteMixedLogFolder(path_, logs > 0 ? logs : 1000);
    entries_ = CollectLogFiles({path_.string()}, {});
  }
  ~MixedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::vector<BatchEntry>& Entries() const { return entries_; }

 private:
  std::filesystem::path path_;
  std::vector<BatchEntry> entries_;
};

const MixedFolder& Folder() {
  static const MixedFolder folder;
  return folder;
}

// The summary table's work: every log analysed, its rows formed, the chart released.
void BM_BatchSummary(benchmark::State& state) {
  const std::vector<BatchEntry>& entries = Folder().Entries();
  std::int64_t bytes = 0;
  for (const BatchEntry& entry : entries) bytes += entry.size;
  BatchSettings settings;
  settings.jobs = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    std::size_t rows = 0;
    RunBatch(entries, AnalysisOptions{}, settings,
             [&rows](BatchItem& item) { rows += SummaryRows(item).size(); });
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BatchSummary)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0);

// A large log ahead of 200 small ones: with two jobs the small ones run beside it.
class FolderWithLargeLog {
 public:
  FolderWithLargeLog()
      : path_(std::filesystem::temp_directory_path() /
              ("zelvana-bench-large-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    WriteBytes(path_ / "0000-large.ulg", loggen::UlogLargeFlight(std::size_t{100} << 20));
    for (int i = 0; i < 200; ++i) {
      const loggen::MixedLog log = loggen::MixedFolderLog(i);
      WriteBytes(path_ / ("1-" + log.name), log.bytes);
    }
    entries_ = CollectLogFiles({path_.string()}, {});
  }
  ~FolderWithLargeLog() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::vector<BatchEntry>& Entries() const { return entries_; }

 private:
  static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::filesystem::path path_;
  std::vector<BatchEntry> entries_;
};

void BM_BatchWithLargeLog(benchmark::State& state) {
  static const FolderWithLargeLog folder;
  std::int64_t bytes = 0;
  for (const BatchEntry& entry : folder.Entries()) bytes += entry.size;
  BatchSettings settings;
  settings.jobs = static_cast<unsigned>(state.range(0));
  settings.window = 64 * std::size_t{settings.jobs};  // as zelvana-cli --summary
  for (auto _ : state) {
    std::size_t rows = 0;
    RunBatch(folder.Entries(), AnalysisOptions{}, settings,
             [&rows](BatchItem& item) { rows += SummaryRows(item).size(); });
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.Entries().size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BatchWithLargeLog)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zelvana::bench
