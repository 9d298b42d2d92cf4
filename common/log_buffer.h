// The whole log file in memory, with a read position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/analysis_error.h"
#include "common/mapped_file_guard.h"

namespace zelvana {

class LogBuffer {
 public:
  LogBuffer() = default;
  explicit LogBuffer(std::string_view bytes) { Assign(bytes); }
  ~LogBuffer() { Clear(); }
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Reads the whole file; throws AnalysisError with the reason when it cannot.
  void LoadFile(const std::string& fileName);

  std::string_view View() const { return {bytes_, size_}; }
  std::size_t Size() const { return size_; }
  std::size_t Position() const { return pos_; }
  void SetPosition(std::size_t pos) { pos_ = pos < size_ ? pos : size_; }
  // Copies up to `count` bytes from the read position and advances it; returns the count read.
  std::size_t Read(void* out, std::size_t count);
  // Releases the memory.
  void Clear();
  // True when the loaded file shrank while it was mapped: the lost bytes read as zeros, and
  // what was read from them is not the log.
  bool FileChanged() const { return guard_.Damaged(); }

 private:
  void Assign(std::string_view bytes);

  // The bytes live either in a read-only mapping of the file (logs of kMapFrom or more: no
  // copy, and the pages come straight from the page cache) or in `owned_`.
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  MappedFileGuard guard_;
  std::unique_ptr<char[]> owned_;
  std::size_t pos_ = 0;
};

// Regular files from this size on are mapped; smaller ones are read into memory of the heap.
// Mapping and unmapping a small file costs more than copying it, and in a process with several
// threads every unmapping interrupts the other cores to flush their address caches, while the
// heap's memory is used again by the next log of a folder run.
inline constexpr std::uint64_t kMapFrom = std::uint64_t{8} << 20;

// Logs up to this size are loaded without asking how much memory is left.
inline constexpr std::uint64_t kMemoryCheckFrom = std::uint64_t{64} << 20;

// Memory a log of `fileSize` bytes needs: its own pages, which must all be in memory while it
// is read, and as much again for the chart series and sample stores (every family needs less).
std::uint64_t MemoryNeededFor(std::uint64_t fileSize);

// What the system can still give without swapping (MemAvailable of /proc/meminfo), in bytes;
// 0 when it cannot be told.
std::uint64_t AvailableMemory();

// The text that refuses a log of `fileSize` bytes when `available` bytes do not hold what it
// needs; empty when it fits or when `available` is 0 (unknown).
std::string MemoryShortfall(const std::string& fileName, std::uint64_t fileSize,
                            std::uint64_t available);

// Drops the whole pages of [begin, end) from the process's memory when they belong to a log
// file's mapping (a reader that has passed them): they stay in the page cache, and reading
// them again reads the file again. Anything else (a log in ordinary memory) is left alone.
// Keeps the peak memory of a run near the file's size plus its series.
void ReleaseReadPages(const char* begin, const char* end);

// Size of a regular file (a link to one counts) in bytes, or -1 when there is no such file.
std::int64_t FileSizeOrMinusOne(const std::string& fileName);

// The whole content of a small text file; throws AnalysisError when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

}  // namespace zelvana
