#include "common/log_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zelvana {
namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& fileName, int err) {
  throw AnalysisError(what + " \"" + fileName + "\": " + std::strerror(err));
}

// Closes a file descriptor on every way out.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// True when every page of a fresh file mapping is in memory.
bool AllPagesResident(void* map, std::size_t size) {
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + pageSize - 1) / pageSize);
  if (::mincore(map, size, resident.data()) != 0) return false;
  for (const unsigned char page : resident)
    if (!(page & 1)) return false;
  return true;
}

}  // namespace

void LogBuffer::LoadFile(const std::string& fileName) {
  Clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer (a file replaced by one
  // between the size test and here); regular files read the same either way.
  FdGuard file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) ThrowFileError("Cannot open", fileName, errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) ThrowFileError("Cannot read", fileName, errno);
  if (S_ISDIR(st.st_mode)) ThrowFileError("Cannot read", fileName, EISDIR);

  // A regular file of kMapFrom or more is mapped and its pages are read in at once
  // (MAP_POPULATE): several times faster than copying it on large logs. Anything else, or a
  // failed mapping, is read. A file
  // that another program cuts short while it is mapped is caught by the mapping's guard.
  // A log too large for the memory left is refused before any of it is read: a run that
  // ran out half-way would be ended by the system without a word.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= kMemoryCheckFrom) {
    const std::string refusal =
        MemoryShortfall(fileName, static_cast<std::uint64_t>(st.st_size), AvailableMemory());
    if (!refusal.empty()) throw AnalysisError(refusal);
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= kMapFrom) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
    // A page that could not be read in (a failing card or disk) would kill the program with
    // SIGBUS when touched; such a file is read instead, which reports the error.
    if (map != MAP_FAILED && !AllPagesResident(map, size)) {
      ::munmap(map, size);
      map = MAP_FAILED;
    }
    if (map != MAP_FAILED && !guard_.Register(map, size)) {
      ::munmap(map, size);
      map = MAP_FAILED;
    }
    if (map != MAP_FAILED) {
      mapping_ = map;
      bytes_ = static_cast<const char*>(map);
      size_ = size;
      pos_ = 0;
      return;
    }
  }

  std::size_t capacity = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 65536;
  std::unique_ptr<char[]> bytes;
  try {
    bytes = std::make_unique_for_overwrite<char[]>(capacity + 1);
  } catch (const std::bad_alloc&) {
    ThrowFileError("Not enough memory to load", fileName, ENOMEM);
  }
  std::size_t done = 0;
  while (true) {
    if (done == capacity + 1) {
      // More bytes than the size said: make room and read on.
      const std::size_t larger = capacity * 2 + 65536;
      auto grown = std::make_unique_for_overwrite<char[]>(larger + 1);
      std::memcpy(grown.get(), bytes.get(), done);
      bytes = std::move(grown);
      capacity = larger;
    }
    const ssize_t n = ::read(file.fd, bytes.get() + done, capacity + 1 - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot read", fileName, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  owned_ = std::move(bytes);
  bytes_ = owned_.get();
  size_ = done;
  pos_ = 0;
}

void LogBuffer::Assign(std::string_view bytes) {
  Clear();
  owned_ = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
  if (!bytes.empty()) std::memcpy(owned_.get(), bytes.data(), bytes.size());
  bytes_ = owned_.get();
  size_ = bytes.size();
}

std::size_t LogBuffer::Read(void* out, std::size_t count) {
  const std::size_t available = size_ - pos_;
  const std::size_t n = count < available ? count : available;
  if (n > 0) std::memcpy(out, bytes_ + pos_, n);
  pos_ += n;
  return n;
}

void LogBuffer::Clear() {
  guard_.Release();
  if (mapping_) ::munmap(mapping_, size_);
  mapping_ = nullptr;
  owned_.reset();
  bytes_ = nullptr;
  size_ = 0;
  pos_ = 0;
}

void ReleaseReadPages(const char* begin, const char* end) {
  static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(pageSize - 1);
  if (last <= first) return;
  const auto* from = reinterpret_cast<const void*>(first);
  if (!MappedFileGuard::Guards(from, last - first)) return;
  // A private, read-only file mapping: the pages come back from the file when touched again.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

std::uint64_t MemoryNeededFor(std::uint64_t fileSize) {
  constexpr std::uint64_t kMost = UINT64_MAX / 2;
  return fileSize > kMost ? UINT64_MAX : 2 * fileSize;
}

std::uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  while (meminfo >> key >> value) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return value > UINT64_MAX / 1024 ? UINT64_MAX : value * 1024;
  }
  return 0;
}

std::string MemoryShortfall(const std::string& fileName, std::uint64_t fileSize,
                            std::uint64_t available) {
  const std::uint64_t needed = MemoryNeededFor(fileSize);
  if (available == 0 || needed <= available) return {};
  const auto megabytes = [](std::uint64_t bytes) {
    const std::uint64_t rest = bytes & ((std::uint64_t{1} << 20) - 1);
    return std::to_string((bytes >> 20) + (rest != 0 ? 1 : 0)) + " MB";  // rounded up
  };
  return "The log \"" + fileName + "\" is too large for the memory available: it has " +
         megabytes(fileSize) + ", its analysis needs about " + megabytes(needed) + ", and " +
         megabytes(available) + " are free.";
}

std::int64_t FileSizeOrMinusOne(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AnalysisError("Cannot open \"" + path.string() + "\": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw AnalysisError("Cannot read \"" + path.string() + "\"");
  return std::move(text).str();
}

}  // namespace zelvana
