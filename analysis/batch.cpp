#include "analysis/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "analysis/analyse_file.h"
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
    result.Write(entry.path);
    return item;
  }
  // A file found earlier is looked at again: between finding and analysing it, it may have
  // been removed or replaced (and a FIFO is never opened).
  if (entry.size >= 0) {
    if (std::optional<std::string> gone = GoneSinceFound(entry.path)) {
      item.error = std::move(gone);
      result.Write(entry.path);
      return item;
    }
  }
  try {
    AnalyseFile(options, result, entry.path, &item.format,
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
// before i - window have been consumed, and its finished item waits in slot i % window.
class Pipeline {
 public:
  Pipeline(const std::vector<BatchEntry>& entries, const AnalysisOptions& options,
           const BatchSettings& settings)
      : entries_(entries),
        options_(options),
        keepChart_(settings.keepChart),
        prepare_(settings.prepare),
        hashContent_(settings.hashContent),
        window_(std::max<std::size_t>(
            settings.window ? settings.window : 4 * std::size_t{settings.jobs},
            std::max(settings.jobs, 1u))),
        slots_(window_),
        start_(std::chrono::steady_clock::now()) {
    for (const BatchEntry& entry : entries_)
      if (entry.kind == BatchEntry::Kind::kLog) {
        ++progress_.logs;
        progress_.bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(entry.size, 0));
      }
    // Several logs keep the cores busy by themselves: each is read on one thread.
    if (progress_.logs > 1 && options_.readerThreads == 0) options_.readerThreads = 1;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      workCv_.wait(lock, [this] {
        return stop_ || nextStart_ >= entries_.size() || nextStart_ < nextEmit_ + window_;
      });
      if (stop_ || nextStart_ >= entries_.size()) return;
      const std::size_t i = nextStart_++;
      lock.unlock();
      BatchItem item = AnalyseEntry(entries_[i], options_, hashContent_);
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
      slots_[i % window_] = std::move(item);
      readyCv_.notify_one();
    }
  }

  // Waits for the next item in order; nullopt after the last.
  std::optional<BatchItem> Next(const std::function<void(const BatchProgress&)>& progress) {
    if (nextEmit_ >= entries_.size()) return std::nullopt;
    std::unique_lock lock(mutex_);
    std::optional<BatchItem>& slot = slots_[nextEmit_ % window_];
    while (!slot) {
      if (progress) {
        const BatchProgress now = Snapshot();
        lock.unlock();
        progress(now);
        lock.lock();
      }
      readyCv_.wait_for(lock, std::chrono::milliseconds(100), [&slot] { return slot.has_value(); });
    }
    std::optional<BatchItem> item = std::move(slot);
    slot.reset();
    ++nextEmit_;
    lock.unlock();
    workCv_.notify_all();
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
  BatchProgress Snapshot() const {
    BatchProgress now = progress_;
    now.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return now;
  }

  const std::vector<BatchEntry>& entries_;
  AnalysisOptions options_;
  const bool keepChart_;
  const std::function<void(BatchItem&)>& prepare_;
  const bool hashContent_;
  const std::size_t window_;
  std::vector<std::optional<BatchItem>> slots_;
  const std::chrono::steady_clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable workCv_;   // a worker may start the next entry
  std::condition_variable readyCv_;  // an item is ready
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
  Pipeline pipeline(entries, options, settings);
  Workers workers(pipeline);
  workers.Start(std::min<std::size_t>(std::max(settings.jobs, 1u), entries.size()));
  while (std::optional<BatchItem> item = pipeline.Next(progress)) {
    consume(*item);
    if (progress) progress(pipeline.Progress());
  }
}

}  // namespace zelvana
