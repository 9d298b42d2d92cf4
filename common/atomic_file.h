// Files that appear whole or not at all, written safely: to a hidden temporary file in the
// target's folder that is renamed over the target at the end. A run that fails or is interrupted
// (Ctrl+C, SIGTERM) leaves the target as it was and removes the temporary file; one that is
// killed outright leaves a temporary file that the next write into that folder removes.
//
// What stands at the target's place decides what happens:
// - nothing: a new file with the permissions of a new file (0666 less the umask);
// - a regular file: replaced by one with its permissions and (where this user may give it)
//   its owner; refused when it is one of the files the rules protect (a log being read) or the
//   rules' check of its content says no;
// - a symbolic link: refused, whatever it points at (the rename would replace the link, and a
//   write through it would reach a file elsewhere), except a link to one of the program's own
//   open files (/dev/stdout, /dev/fd/N), which is written to directly where the rules allow;
// - a device, FIFO or socket: written to directly where the rules allow (/dev/null), else
//   refused without being opened;
// - a folder: refused.
// zelvana-cli's outputs and the window's saves all go through it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvana {

// What becomes of a target that exists already.
enum class ExistingTarget : bool {
  kReplace,  // replaced, keeping its permissions and owner
  // Saved again as a document is: as kReplace, but one that this user may not write is
  // refused, not replaced.
  kSaveAgain,
};

// A file by its device and inode: the same file under any name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct WriteRules {
  ExistingTarget existing = ExistingTarget::kReplace;
  // A device, FIFO or terminal named as the target (/dev/null), or a link to one of the
  // program's own open files (/dev/stdout, /dev/fd/N), is written to directly. Without it they
  // are refused: files written beside logs never go anywhere but to a regular file.
  bool writeDevicesDirectly = false;
  // Files that the target must not be (the logs of a run): refused when it is one of them.
  std::vector<FileIdentity> protectedFiles;
  // For an existing regular file: true when it may be replaced, judged by its first bytes (up
  // to 4096). None: any regular file may be. `refusal` says why it may not, after the name.
  std::function<bool(std::string_view head)> mayReplace;
  std::string refusal = "it was not written by Zelvana";
};

class AtomicFile {
 public:
  // Checks the target and creates the temporary file; throws std::runtime_error with the
  // reason when the target is refused or the file cannot be made.
  explicit AtomicFile(std::string target, WriteRules rules = {});
  AtomicFile(std::string target, ExistingTarget existing);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);  // buffered; throws on a write error
  // Writes what is buffered, gives the file its permissions and owner, checks the target's
  // place again and renames the file over it. Throws std::runtime_error on failure.
  void Commit();

  // The name temporary files get: this prefix and six random characters, whatever the
  // target's name (a target's name may be as long as a name can be).
  static constexpr std::string_view kTemporaryPrefix = ".zelvana-tmp-";

 private:
  void CheckTarget(bool atCommit);
  [[noreturn]] void Fail(const std::string& what, int err) const;
  [[noreturn]] void Refuse(const std::string& why) const;
  void OpenDirect(bool throughLink);
  void CreateTemporary();
  void Flush();

  std::string target_;  // as given (named in errors)
  WriteRules rules_;
  std::string temp_;
  bool direct_ = false;  // written to directly
  bool existed_ = false;
  FileIdentity seen_;  // the regular file found at the target
  int mode_ = -1;      // permissions kept from the target; -1: those of a new file
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int fd_ = -1;
  int slot_ = -1;  // place in the list of files that a signal removes
  std::string buffer_;
  bool committed_ = false;
};

// Writes `bytes` to `target` through an AtomicFile.
void WriteFileAtomically(const std::string& target, std::string_view bytes, WriteRules rules = {});
void WriteFileAtomically(const std::string& target, std::string_view bytes,
                         ExistingTarget existing);

// The identity of the file at `path` (links followed); false when there is none.
bool IdentityOf(const std::string& path, FileIdentity& identity);

}  // namespace zelvana
