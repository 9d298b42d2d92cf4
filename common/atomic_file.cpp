#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zelvana {
namespace {

// Temporary files that a terminating signal removes before the program ends. The handler may
// only use async-signal-safe calls, so the names live in fixed buffers.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kNameBytes = 4096;
std::array<std::array<char, kNameBytes>, kSlots> pendingNames;
std::array<std::atomic<bool>, kSlots> pendingUsed;
std::atomic<bool> handlersInstalled{false};

extern "C" void RemovePendingAndDie(int signal) {
  for (std::size_t i = 0; i < kSlots; ++i)
    if (pendingUsed[i].load()) ::unlink(pendingNames[i].data());
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallHandlers() {
  if (handlersInstalled.exchange(true)) return;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    // A signal that the caller ignores (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

int Register(const std::string& name) {
  if (name.size() >= kNameBytes) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (pendingUsed[i].load()) continue;
    std::memcpy(pendingNames[i].data(), name.c_str(), name.size() + 1);
    pendingUsed[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) pendingUsed[static_cast<std::size_t>(slot)].store(false);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string target, ExistingTarget existing) : target_(std::move(target)) {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or terminal (/dev/null, /dev/stdout) is written to as it is: it cannot be
    // replaced, and must not be.
    if (S_ISDIR(st.st_mode)) Fail("Cannot write", EISDIR);
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot write", errno);
    direct_ = true;
    return;
  }
  if (exists && existing == ExistingTarget::kSaveAgain) {
    if (::access(target_.c_str(), W_OK) != 0)
      throw std::runtime_error("Cannot write \"" + target_ + "\": Existing file " + target_ +
                               " is not writable");
    mode_ = static_cast<int>(st.st_mode & 0777);
  }
  // A link to a file: the file it names is replaced, and the link stays.
  std::string path = target_;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (!ec) path = real.string();
  }
  InstallHandlers();
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  final_ = path;
  temp_ = folder + "." + name + ".tmp-XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("Cannot write", errno);
  slot_ = Register(temp_);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !direct_) ::unlink(temp_.c_str());
  Unregister(slot_);
}

void AtomicFile::Fail(const std::string& what, int err) {
  throw std::runtime_error(what + " \"" + target_ + "\": " + std::strerror(err));
}

void AtomicFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= (1u << 16)) Flush();
}

void AtomicFile::Flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
}

void AtomicFile::Commit() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (direct_) {
    if (::close(fd) != 0) Fail("Cannot write", errno);
    committed_ = true;
    return;
  }
  if (::fchmod(fd, mode_ >= 0 ? static_cast<mode_t>(mode_) : NewFileMode()) != 0 ||
      ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("Cannot write", err);
  }
  if (::close(fd) != 0) Fail("Cannot write", errno);
  if (::rename(temp_.c_str(), final_.c_str()) != 0) Fail("Cannot write", errno);
  committed_ = true;
}

void WriteFileAtomically(const std::string& target, std::string_view bytes,
                         ExistingTarget existing) {
  AtomicFile file(target, existing);
  file.Write(bytes);
  file.Commit();
}

}  // namespace zelvana
