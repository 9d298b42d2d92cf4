#include "common/log_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

void LogBuffer::LoadFile(const std::string& fileName) {
  Clear();
  FdGuard file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) ThrowFileError("Cannot open", fileName, errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) ThrowFileError("Cannot read", fileName, errno);
  if (S_ISDIR(st.st_mode)) ThrowFileError("Cannot read", fileName, EISDIR);
  std::string bytes;
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ThrowFileError("Not enough memory to load", fileName, ENOMEM);
  }
  std::size_t done = 0;
  char extra[65536];
  while (true) {
    // Read into the sized buffer; a file that grew since fstat goes on through `extra`.
    const bool inPlace = done < bytes.size();
    char* target = inPlace ? bytes.data() + done : extra;
    const std::size_t room = inPlace ? bytes.size() - done : sizeof extra;
    const ssize_t n = ::read(file.fd, target, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot read", fileName, errno);
    }
    if (n == 0) break;
    if (!inPlace) bytes.append(extra, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  data_ = std::move(bytes);
  pos_ = 0;
}

std::size_t LogBuffer::Read(void* out, std::size_t count) {
  const std::size_t available = data_.size() - pos_;
  const std::size_t n = count < available ? count : available;
  if (n > 0) std::memcpy(out, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

void LogBuffer::Clear() {
  std::string().swap(data_);
  pos_ = 0;
}

std::int64_t FileSizeOrMinusOne(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace zelvana
