// Small helpers shared by the core tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "analysis/analysis_window.h"
#include "common/log_buffer.h"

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

// A window after one reader ran, with the text of an error that left the run (empty when none).
struct Outcome {
  AnalysisWindow window;
  std::string error;
};

// Runs `analyse(window, buffer)` on `log`, keeping an AnalysisError's text.
template <typename Analyse>
Outcome RunReader(const std::string& log, Analyse analyse, AnalysisWindow window = {}) {
  Outcome run{std::move(window), {}};
  LogBuffer buffer(log);
  try {
    analyse(run.window, buffer);
  } catch (const AnalysisError& e) {
    run.error = e.what();
  }
  return run;
}

}  // namespace zelvana::testing
