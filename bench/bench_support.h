// What every reader benchmark measures: the reader alone on a log in memory, and the whole
// analysis run on the same log as a (cached) file.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analyse_file.h"
#include "analysis/log_run.h"
#include "formats/log_reader.h"

namespace zelvana::bench {

inline constexpr std::size_t kLargeLogBytes = 100u << 20;

// The reader of `format` alone, on `log` already in memory.
inline void ReadInMemory(benchmark::State& state, const std::string& log, LogFormat format,
                         const AnalysisOptions& options = {}) {
  const LogReader* reader = FindReader(format);
  for (auto _ : state) {
    AnalysisResult result;
    ReadLog(*reader, log, format, options, result);
    benchmark::DoNotOptimize(result.chart.voltage.points.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}

// The whole run: size test, loading the file, detection and reading.
inline void AnalyseAsFile(benchmark::State& state, const std::string& log,
                          const std::string& extension) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zelvana-bench-" + std::to_string(::getpid()) + extension))
                               .string();
  std::ofstream(file, std::ios::binary) << log;
  for (auto _ : state) {
    AnalysisResult result;
    benchmark::DoNotOptimize(AnalyseFile(AnalysisOptions{}, result, file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  std::remove(file.c_str());
}

}  // namespace zelvana::bench
