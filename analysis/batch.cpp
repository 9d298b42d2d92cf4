#include "analysis/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "analysis/analyse_file.h"
#include "common/escaped_text.h"
#include "common/huge_pages.h"
#include "common/log_buffer.h"

namespace zelvana {
namespace {

// Why a file found as a regular file cannot be analysed now, or nothing when it still can.
std::optional<std::string> GoneSinceFound(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "The file \"" + path + "\" vanished during the run";
    return "Cannot open \"" + path + "\": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode))
    return "The file \"" + path + "\" is no longer a regular file (it changed during the run)";
  return std::nullopt;
}

void ReleaseSeries(ChartSeries& series) { std::vector<ChartPoint>().swap(series.points); }

}  // namespace

BatchItem AnalyseEntry(const BatchEntry& entry, const AnalysisOptions& options, bool hashContent) {
  BatchItem item;
  item.entry = entry;
  if (entry.kind == BatchEntry::Kind::kSkipped) return item;
  AnalysisResult& result = item.result;
  if (entry.kind == BatchEntry::Kind::kFailed) {
    item.error = entry.note;
    result.Write(EscapedText(entry.path));
    return item;
  }
  // A file found earlier is looked at again: between finding and analysing it, it may have
  // been removed or replaced (and a FIFO is never opened).
  if (entry.size >= 0) {
    if (std::optional<std::string> gone = GoneSinceFound(entry.path)) {
      item.error = std::move(gone);
      result.Write(EscapedText(entry.path));
      return item;
    }
  }
  try {
    // A folder's own definition file describes its logs.
    std::optional<AnalysisOptions> described;
    if (!entry.formatDefinition.empty()) {
      described = options;
      described->formatDefinitionPath = entry.formatDefinition;
    }
    AnalyseFile(described ? *described : options, result, entry.path, &item.format,
                hashContent ? &item.contentHash : nullptr);
  } catch (const std::exception& e) {
    item.error = e.what();
  } catch (...) {
    item.error = "Unknown error";
  }
  // A file that vanishes between the look above and the run is refused as too small.
  if (!item.error && item.format == LogFormat::kUnknown && entry.size > kMinLogSize &&
      FileSizeOrMinusOne(entry.path) < 0)
    item.error = GoneSinceFound(entry.path);
  return item;
}

namespace {

// The hand-off between the workers and the calling thread: entry i may start once the entries
// before i - window have been consumed, and its finished item waits until the calling thread
// takes the items in order. A large log starts as soon as a worker is free: run in its turn, it
// would hold back the entries behind it for seconds, and the other workers would run out of
// entries within the window and wait.
class Pipeline {
 public:
  Pipeline(const std::vector<BatchEntry>& entries, const AnalysisOptions& options,
           const BatchSettings& settings)
      : entries_(entries),
        options_(options),
        keepChart_(settings.keepChart),
        prepare_(settings.prepare),
        hashContent_(settings.hashContent),
        largeLogBytes_(settings.largeLogBytes),
        window_(std::max<std::size_t>(
            settings.window ? settings.window : 4 * std::size_t{settings.jobs},
            std::max(settings.jobs, 1u))),
        started_(entries.size(), false),
        start_(std::chrono::steady_clock::now()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const BatchEntry& entry = entries_[i];
      if (entry.kind != BatchEntry::Kind::kLog) continue;
      ++progress_.logs;
      progress_.bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(entry.size, 0));
      if (IsLarge(entry)) large_.push_back(i);
    }
    // Several logs keep the cores busy by themselves: each is read on one thread, but for the
    // large ones, which may run alone while the others wait for their turn.
    largeOptions_ = options_;
    if (progress_.logs > 1 && options_.readerThreads == 0) options_.readerThreads = 1;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      std::size_t i = entries_.size();
      workCv_.wait(lock, [this, &i] {
        i = NextToStart();
        return stop_ || i < entries_.size() || nextStart_ >= entries_.size();
      });
      if (stop_ || i >= entries_.size()) return;
      started_[i] = true;
      lock.unlock();
      BatchItem item =
          AnalyseEntry(entries_[i], IsLarge(entries_[i]) ? largeOptions_ : options_, hashContent_);
      item.index = i;
      if (prepare_) prepare_(item);
      if (!keepChart_) {
        ReleaseSeries(item.result.chart.voltage);
        ReleaseSeries(item.result.chart.capacity);
      }
      lock.lock();
      if (entries_[i].kind == BatchEntry::Kind::kLog) {
        ++progress_.logsDone;
        progress_.bytesDone +=
            static_cast<std::uint64_t>(std::max<std::int64_t>(entries_[i].size, 0));
      }
      const bool next = i == nextEmit_;
      ready_.emplace(i, std::move(item));
      if (next) readyCv_.notify_one();
    }
  }

  // Waits for the next item in order; nullopt after the last.
  std::optional<BatchItem> Next(const std::function<void(const BatchProgress&)>& progress) {
    if (nextEmit_ >= entries_.size()) return std::nullopt;
    std::unique_lock lock(mutex_);
    const auto isReady = [this] { return !ready_.empty() && ready_.begin()->first == nextEmit_; };
    while (!isReady()) {
      if (progress) {
        const BatchProgress now = Snapshot();
        lock.unlock();
        progress(now);
        lock.lock();
      }
      readyCv_.wait_for(lock, std::chrono::milliseconds(100), isReady);
    }
    std::optional<BatchItem> item = std::move(ready_.begin()->second);
    ready_.erase(ready_.begin());
    ++nextEmit_;
    const bool wake = nextStart_ < entries_.size();
    lock.unlock();
    if (wake) workCv_.notify_all();
    return item;
  }

  BatchProgress Progress() {
    std::lock_guard lock(mutex_);
    return Snapshot();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    workCv_.notify_all();
  }

 private:
  bool IsLarge(const BatchEntry& entry) const {
    return entry.kind == BatchEntry::Kind::kLog && entry.size >= 0 && entry.size >= largeLogBytes_;
  }

  // The entry a free worker starts now (the first large log not started, else the next entry
  // within the window), or entries_.size() when there is none; moves past started entries.
  std::size_t NextToStart() {
    while (nextLarge_ < large_.size() && started_[large_[nextLarge_]]) ++nextLarge_;
    if (nextLarge_ < large_.size()) return large_[nextLarge_];
    while (nextStart_ < entries_.size() && started_[nextStart_]) ++nextStart_;
    if (nextStart_ < entries_.size() && nextStart_ < nextEmit_ + window_) return nextStart_;
    return entries_.size();
  }

  BatchProgress Snapshot() const {
    BatchProgress now = progress_;
    now.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return now;
  }

  const std::vector<BatchEntry>& entries_;
  AnalysisOptions options_;
  AnalysisOptions largeOptions_;  // the reader's own threads
  const bool keepChart_;
  const std::function<void(BatchItem&)>& prepare_;
  const bool hashContent_;
  const std::int64_t largeLogBytes_;
  const std::size_t window_;
  std::vector<std::size_t> large_;  // the large logs' entries, in order
  std::size_t nextLarge_ = 0;
  std::vector<bool> started_;
  std::map<std::size_t, BatchItem> ready_;  // finished items waiting for their turn
  const std::chrono::steady_clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable workCv_;   // a worker may start the next entry
  std::condition_variable readyCv_;  // the next item in order is ready
  std::size_t nextStart_ = 0;
  std::size_t nextEmit_ = 0;
  bool stop_ = false;
  BatchProgress progress_;
};

// Stops and joins the workers on every way out.
class Workers {
 public:
  explicit Workers(Pipeline& pipeline) : pipeline_(pipeline) {}
  ~Workers() {
    pipeline_.Stop();
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  void Start(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { pipeline_.Work(); });
  }

 private:
  Pipeline& pipeline_;
  std::vector<std::thread> threads_;
};

}  // namespace

void RunBatch(const std::vector<BatchEntry>& entries, const AnalysisOptions& options,
              const BatchSettings& settings, const std::function<void(BatchItem&)>& consume,
              const std::function<void(const BatchProgress&)>& progress) {
  if (entries.size() > 1) KeepFreedMemoryForReuse();
  Pipeline pipeline(entries, options, settings);
  Workers workers(pipeline);
  workers.Start(std::min<std::size_t>(std::max(settings.jobs, 1u), entries.size()));
  while (std::optional<BatchItem> item = pipeline.Next(progress)) {
    consume(*item);
    if (progress) progress(pipeline.Progress());
  }
}

}  // namespace zelvana
