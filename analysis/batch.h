// Many logs in one run: the files named by paths and found in folders, analysed on several
// threads and handed back one by one in the order of the paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/analysis_options.h"
#include "model/analysis_result.h"
#include "model/log_format.h"

namespace zelvana {

// One file that a batch analyses, or a path that it cannot.
struct BatchEntry {
  enum class Kind : std::int8_t {
    kLog,      // a regular file (or a link to one): analysed
    kFailed,   // a path or folder that cannot be read: `note` says why
    kSkipped,  // not a regular file (FIFO, device, socket, broken link), or a folder reached a
               // second time: `note` says why
  };
  Kind kind = Kind::kLog;
  std::string path;        // as given, joined with the names found below a folder
  std::int64_t size = -1;  // bytes when it was found; -1 when not looked at
  std::string note;
  // The definition file (FormatDefs.txt) of the folder the log was found in, which reads it in
  // place of the run's (AnalysisOptions::formatDefinitionPath); empty: the run's.
  std::string formatDefinition;
};

struct CollectOptions {
  bool recursive = true;  // search the folders below a folder
};

// The entries that `paths` name, in the order of the paths. A folder gives its entries sorted
// by name (byte by byte), a subfolder's entries at the subfolder's place. Names starting with
// a point are left out, and so are the files that a save wrote beside a log of the same folder
// (`<log>BT.txt`, `<log>BT.png` that hold a saved protocol or a PNG image) and a folder's
// definition file `FormatDefs.txt`, which describes the logs of its folder instead. Symbolic links
// are followed; a folder reached a second time (a link back up the tree, or a path given twice) is
// skipped with a note. Named paths are taken as they are: a hidden file that is named is analysed.
std::vector<BatchEntry> CollectLogFiles(const std::vector<std::string>& paths,
                                        const CollectOptions& options);

// One entry as the batch hands it back.
struct BatchItem {
  std::size_t index = 0;  // place in the entries
  BatchEntry entry;
  AnalysisResult result;  // the run's result; unused for skipped and failed entries
  LogFormat format = LogFormat::kUnknown;
  std::optional<std::string> error;  // why the log could not be read (to its end)
  std::string prepared;              // what BatchSettings::prepare made of the item
  std::string contentHash;           // SHA-256 of the log's bytes with BatchSettings::hashContent
};

struct BatchSettings {
  unsigned jobs = 1;  // logs analysed at the same time
  // Entries analysed, finished or waiting for their turn at one time (at least `jobs`); 0
  // takes 4 per job. Memory grows with this number, never with the number of entries. Large
  // logs are the exception (see largeLogBytes).
  std::size_t window = 0;
  // Logs of this size or more start as soon as a worker is free, ahead of their turn and
  // outside the window, so that the entries around them keep the other workers busy while
  // they run; each is read with the reader's own threads (AnalysisOptions::readerThreads 0).
  std::int64_t largeLogBytes = std::int64_t{64} << 20;
  // Hand the chart's series on; without it they are released as soon as a run ends.
  bool keepChart = false;
  // Called on the worker thread right after an entry's run (before the chart is released), for
  // work that can be done in parallel, such as the item's output text (into `prepared`). Called
  // on several threads at once.
  std::function<void(BatchItem&)> prepare = nullptr;
  // Hash each log's content (BatchItem::contentHash) on the worker thread, from the bytes the
  // analysis read.
  bool hashContent = false;
};

struct BatchProgress {
  std::size_t logsDone = 0, logs = 0;  // entries of kind kLog
  std::uint64_t bytesDone = 0, bytes = 0;
  double seconds = 0.0;  // since the batch started
};

// Analyses every kLog entry with `options`, `settings.jobs` at a time, and calls `consume` on
// the calling thread with each entry's item in the order of `entries`, as soon as it and all
// before it are done. `progress`, when given, is called on the calling thread after each item
// and about ten times a second while it waits. An exception from `consume` or `progress`
// stops the batch (runs under way finish and are dropped) and is passed on.
void RunBatch(const std::vector<BatchEntry>& entries, const AnalysisOptions& options,
              const BatchSettings& settings, const std::function<void(BatchItem&)>& consume,
              const std::function<void(const BatchProgress&)>& progress = {});

// Runs one entry as the batch does: a log is analysed (and checked to be still there), the
// others come back with their note as the error (failed) or as they are (skipped).
// With `hashContent`, the item's contentHash is the SHA-256 of the bytes analysed.
BatchItem AnalyseEntry(const BatchEntry& entry, const AnalysisOptions& options,
                       bool hashContent = false);

}  // namespace zelvana
