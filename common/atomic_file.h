// Files that appear whole or not at all: written to a hidden temporary file in the same folder
// and renamed over the target at the end (over the file a symbolic link names, keeping the
// link). A run that fails or is interrupted (Ctrl+C, SIGTERM) leaves the target as it was and
// removes the temporary file. A target that is no regular file (/dev/null, /dev/stdout, a
// FIFO) is written to directly. zelvana-cli's outputs and the window's saves both go through it.
#pragma once

#include <string>
#include <string_view>

namespace zelvana {

// What becomes of a target that exists already.
enum class ExistingTarget : bool {
  kReplace,  // replaced by a file with the permissions of a new file
  // Saved again as a document is: it keeps its permissions, and one that this user may not
  // write is refused, not replaced.
  kSaveAgain,
};

class AtomicFile {
 public:
  // Creates the temporary file; throws std::runtime_error with the reason when it cannot.
  explicit AtomicFile(std::string target, ExistingTarget existing = ExistingTarget::kReplace);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);  // buffered; throws on a write error
  // Writes what is buffered, gives the file its permissions (those of a new file, 0666 less the
  // umask, unless a target saved again keeps its own) and renames it over the target. Throws
  // std::runtime_error on failure.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(const std::string& what, int err);

  std::string target_;  // as given (named in errors)
  std::string final_;   // the file that the temporary file replaces
  std::string temp_;
  bool direct_ = false;  // written to directly
  int mode_ = -1;        // permissions kept from the target; -1: those of a new file
  int fd_ = -1;
  int slot_ = -1;  // place in the list of files that a signal removes
  std::string buffer_;
  bool committed_ = false;
};

// Writes `bytes` to `target` through an AtomicFile.
void WriteFileAtomically(const std::string& target, std::string_view bytes,
                         ExistingTarget existing = ExistingTarget::kReplace);

}  // namespace zelvana
