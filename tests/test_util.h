// Small helpers shared by the core tests.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/log_run.h"
#include "common/analysis_error.h"
#include "formats/log_reader.h"
#include "model/analysis_options.h"
#include "model/analysis_result.h"
#include "model/chart_model.h"

namespace zelvana::testing {

// A folder of its own under the system's temporary folder, removed with the value.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvana-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to a file in the folder and returns its full name.
  std::string Write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// `text` repeated or padded with `filler` lines until it is at least `size` bytes long.
inline std::string PadTo(std::string text, std::size_t size, const std::string& filler) {
  while (text.size() < size) text += filler;
  return text;
}

// One analysis as a test sets it up and looks at it: the options a reader reads and the result
// it writes, with the text of an error that left the run (empty when none).
struct ReaderRun {
  AnalysisOptions options;
  AnalysisResult result;
  std::string error;
};

// A protocol without its closing pack-health block.
inline std::vector<std::string> WithoutPackHealth(std::vector<std::string> protocol) {
  for (std::size_t i = 0; i < protocol.size(); ++i)
    if (protocol[i] == "Pack health") {
      protocol.resize(i);
      break;
    }
  return protocol;
}

// The x or the y values of a chart series' points, in order.
inline std::vector<double> Xs(const ChartSeries& series) {
  std::vector<double> xs;
  for (const ChartPoint& p : series.points) xs.push_back(p.x);
  return xs;
}
inline std::vector<double> Ys(const ChartSeries& series) {
  std::vector<double> ys;
  for (const ChartPoint& p : series.points) ys.push_back(p.y);
  return ys;
}

// The run's protocol from line `first` on (nothing when it is shorter).
inline std::vector<std::string> ProtocolFrom(const ReaderRun& run, std::size_t first) {
  const std::vector<std::string>& protocol = run.result.protocol;
  return {protocol.begin() + static_cast<std::ptrdiff_t>(std::min(first, protocol.size())),
          protocol.end()};
}

// Runs the reader of `format` on `log` into the run; an error leaves it.
inline void ReadLog(ReaderRun& run, std::string_view log, LogFormat format) {
  const LogReader* reader = FindReader(format);
  if (!reader) throw std::logic_error("no reader for the format");
  ReadLog(*reader, log, format, run.options, run.result);
}

// Runs the reader of `format` on `log` with the run's options, keeping an AnalysisError's text.
inline ReaderRun RunReader(const std::string& log, LogFormat format, ReaderRun run = {}) {
  const LogReader* reader = FindReader(format);
  if (!reader) throw std::logic_error("no reader for the format");
  try {
    ReadLog(*reader, log, format, run.options, run.result);
  } catch (const AnalysisError& e) {
    run.error = e.what();
  }
  return run;
}

}  // namespace zelvana::testing
