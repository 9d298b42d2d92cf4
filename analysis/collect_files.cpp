// Finding the files of a batch: named paths and the files in folders, in a stable order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "analysis/batch.h"

namespace zelvana {
namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// What a file that is neither a folder nor a regular file is.
std::string_view SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

BatchEntry Skipped(const std::string& path, std::string_view why) {
  return {BatchEntry::Kind::kSkipped, path, -1,
          "Skipped " + Quoted(path) + ": " + std::string(why)};
}

BatchEntry Failed(const std::string& path, std::string_view what, int err) {
  return {BatchEntry::Kind::kFailed, path, -1,
          std::string(what) + " " + Quoted(path) + ": " + std::strerror(err)};
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The name without its extension, as a save names its files: the last point and what follows
// it are removed.
std::string_view Stem(std::string_view name) {
  const std::size_t point = name.find_last_of('.');
  return point == std::string_view::npos ? name : name.substr(0, point);
}

// True when `name` is `<stem>BT.txt` or `<stem>BT.png` for the stem of another name in the
// folder: a save's files beside their log.
bool IsSaveOutput(std::string_view name, const std::set<std::string_view>& stems) {
  for (const std::string_view suffix : {"BT.txt", "BT.png"}) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    if (stems.contains(name.substr(0, name.size() - suffix.size()))) return true;
  }
  return false;
}

class Collector {
 public:
  explicit Collector(const CollectOptions& options) : options_(options) {}

  void AddNamed(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      entries_.push_back(Failed(path, "Cannot open", errno));
      return;
    }
    if (S_ISDIR(st.st_mode))
      AddFolder(path, st);
    else
      AddFile(path, st);
  }

  std::vector<BatchEntry> Take() { return std::move(entries_); }

 private:
  void AddFile(const std::string& path, const struct stat& st) {
    if (S_ISREG(st.st_mode))
      entries_.push_back({BatchEntry::Kind::kLog, path, static_cast<std::int64_t>(st.st_size), {}});
    else
      entries_.push_back(Skipped(path, SpecialKind(st.st_mode)));
  }

  void AddFolder(const std::string& path, const struct stat& st) {
    if (!visited_.insert({st.st_dev, st.st_ino}).second) {
      entries_.push_back(
          Skipped(path, "the folder was searched already (a symbolic link or a path given twice)"));
      return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
      entries_.push_back(Failed(path, "Cannot read the folder", errno));
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
      if (d->d_name[0] != '.') names.emplace_back(d->d_name);
      errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
      entries_.push_back(Failed(path, "Cannot read the folder", readError));
      return;
    }
    std::sort(names.begin(), names.end());

    std::set<std::string_view> stems;
    for (const std::string& name : names) stems.insert(Stem(name));
    for (const std::string& name : names) {
      if (IsSaveOutput(name, stems)) continue;
      const std::string full = Join(path, name);
      struct stat entry {};
      if (::stat(full.c_str(), &entry) != 0) {
        const int err = errno;
        struct stat link {};
        if (::lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
          entries_.push_back(Skipped(full, "a broken symbolic link"));
        else
          entries_.push_back(Failed(full, "Cannot open", err));
        continue;
      }
      if (S_ISDIR(entry.st_mode)) {
        if (options_.recursive) AddFolder(full, entry);
      } else {
        AddFile(full, entry);
      }
    }
  }

  CollectOptions options_;
  std::vector<BatchEntry> entries_;
  std::set<std::pair<dev_t, ino_t>> visited_;  // folders searched so far
};

}  // namespace

std::vector<BatchEntry> CollectLogFiles(const std::vector<std::string>& paths,
                                        const CollectOptions& options) {
  Collector collector(options);
  for (const std::string& path : paths) collector.AddNamed(path);
  return collector.Take();
}

}  // namespace zelvana
