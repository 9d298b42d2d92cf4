#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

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

// The folder part of a path with its closing '/', or "" for a name in the working folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True for the program's own folder of open files, /proc/<pid>/fd (also a thread's).
bool IsOwnDescriptorFolder(const std::string& realFolder) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  if (realFolder == own + "fd") return true;
  return realFolder.starts_with(own + "task/") && realFolder.ends_with("/fd");
}

// True when the link at `path` leads, link by link, to one of the program's own open files
// (/dev/stdout is a link to /proc/self/fd/1, /dev/fd/N one in that folder): an output the
// caller opened for the program.
bool IsOwnDescriptorLink(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    const std::string folder = FolderOf(path);
    char real[PATH_MAX];
    if (::realpath(folder.empty() ? "." : folder.c_str(), real) && IsOwnDescriptorFolder(real))
      return true;
    char next[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), next, sizeof next - 1);
    if (n <= 0) return false;
    const std::string to(next, static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : folder + to;
  }
  return false;
}

std::string SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

// Removes the temporary files of writers that were killed, once per folder and program run.
// A writer holds a lock on its temporary file while it lives; a file whose lock can be taken
// has no writer any more.
void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const std::string dirName = folder.empty() ? "." : folder;
  const std::lock_guard lock(mutex);
  if (!cleaned.insert(dirName).second) return;
  DIR* dir = ::opendir(dirName.c_str());
  if (!dir) return;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (!name.starts_with(AtomicFile::kTemporaryPrefix) ||
        name.size() != AtomicFile::kTemporaryPrefix.size() + 6)
      continue;
    const std::string path = folder + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

namespace {

// A document saved again: a device named as the target is written to directly, as before.
WriteRules DocumentRules(ExistingTarget existing) {
  WriteRules rules;
  rules.existing = existing;
  rules.writeDevicesDirectly = true;
  return rules;
}

}  // namespace

AtomicFile::AtomicFile(std::string target, ExistingTarget existing)
    : AtomicFile(std::move(target), DocumentRules(existing)) {}

AtomicFile::AtomicFile(std::string target, WriteRules rules)
    : target_(std::move(target)), rules_(std::move(rules)) {
  CheckTarget(false);
  if (!direct_) CreateTemporary();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !direct_ && !temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
}

void AtomicFile::Fail(const std::string& what, int err) const {
  throw std::runtime_error(what + " \"" + target_ + "\": " + std::strerror(err));
}

void AtomicFile::Refuse(const std::string& why) const {
  throw std::runtime_error("Cannot write \"" + target_ + "\": " + why);
}

// Looks at what stands at the target's place: before the temporary file is made, and again
// right before it is renamed there (the place may have changed meanwhile).
void AtomicFile::CheckTarget(bool atCommit) {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail("Cannot write", errno);
    existed_ = false;
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    if (!atCommit && rules_.writeDevicesDirectly && IsOwnDescriptorLink(target_)) {
      OpenDirect(true);
      return;
    }
    Refuse("it is a symbolic link (Zelvana writes no file through a link)");
  }
  if (S_ISDIR(st.st_mode)) Fail("Cannot write", EISDIR);
  if (!S_ISREG(st.st_mode)) {
    if (!atCommit && rules_.writeDevicesDirectly) {
      OpenDirect(false);
      return;
    }
    Refuse(SpecialKind(st.st_mode));
  }
  const FileIdentity identity{st.st_dev, st.st_ino};
  if (atCommit && existed_ && identity == seen_) return;  // as it was
  if (std::find(rules_.protectedFiles.begin(), rules_.protectedFiles.end(), identity) !=
      rules_.protectedFiles.end())
    Refuse("it is one of the logs being read");
  if (rules_.mayReplace) {
    const int fd =
        ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot read", errno);
    std::string head(4096, '\0');
    ssize_t n;
    do {
      n = ::read(fd, head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (n < 0) Fail("Cannot read", err);
    head.resize(static_cast<std::size_t>(n));
    if (!rules_.mayReplace(head)) Refuse(rules_.refusal);
  }
  if (!atCommit && rules_.existing == ExistingTarget::kSaveAgain &&
      ::access(target_.c_str(), W_OK) != 0)
    throw std::runtime_error("Cannot write \"" + target_ + "\": Existing file " + target_ +
                             " is not writable");
  existed_ = true;
  seen_ = identity;
  mode_ = static_cast<int>(st.st_mode & 0777);
  uid_ = st.st_uid;
  gid_ = st.st_gid;
}

// A device, FIFO or terminal, or one of the program's own open files through its link.
void AtomicFile::OpenDirect(bool throughLink) {
  struct stat st {};
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  if (!throughLink) flags |= O_NOFOLLOW;
  // A regular file that the caller opened for the program (`-o /dev/stdout >> file`) is
  // written at its end, as the caller's redirection left it.
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) flags |= O_APPEND;
  if (S_ISDIR(st.st_mode)) Fail("Cannot write", EISDIR);
  fd_ = ::open(target_.c_str(), flags);
  if (fd_ < 0) Fail("Cannot write", errno);
  direct_ = true;
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) Fail("Cannot write", errno);
  const FileIdentity identity{opened.st_dev, opened.st_ino};
  if (S_ISREG(opened.st_mode) &&
      (!throughLink || std::find(rules_.protectedFiles.begin(), rules_.protectedFiles.end(),
                                 identity) != rules_.protectedFiles.end()))
    Refuse(throughLink ? "it is one of the logs being read" : "it changed while it was opened");
}

void AtomicFile::CreateTemporary() {
  InstallHandlers();
  const std::string folder = FolderOf(target_);
  RemoveStaleTemporaries(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = folder + std::string(kTemporaryPrefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) Fail("Cannot write", errno);
    // The lock tells other runs that the file is in use. A run that removed it as stale
    // between its making and the lock (it looked unlocked) has taken or removed the name:
    // then another file is made.
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      fd_ = fd;
      temp_ = std::move(name);
      slot_ = Register(temp_);
      return;
    }
    ::close(fd);
  }
  Fail("Cannot write", EEXIST);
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
  if (direct_) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail("Cannot write", errno);
    committed_ = true;
    return;
  }
  CheckTarget(true);
  // The owner first: a change of owner clears the set-id bits that the mode then sets.
  if (existed_ && ::fchown(fd_, uid_, gid_) != 0) {
    // This user may not give the file away; the group may still be kept.
    [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), gid_);
  }
  if (::fchmod(fd_, existed_ ? static_cast<mode_t>(mode_) : NewFileMode()) != 0 ||
      ::fsync(fd_) != 0)
    Fail("Cannot write", errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) Fail("Cannot write", errno);
  // rename replaces whatever has the name, a link included, and never writes through it.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot write", errno);
  committed_ = true;
}

void WriteFileAtomically(const std::string& target, std::string_view bytes, WriteRules rules) {
  AtomicFile file(target, std::move(rules));
  file.Write(bytes);
  file.Commit();
}

void WriteFileAtomically(const std::string& target, std::string_view bytes,
                         ExistingTarget existing) {
  AtomicFile file(target, existing);
  file.Write(bytes);
  file.Commit();
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace zelvana
