// Finding the files of a batch: named paths and the files in folders, in a stable order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "analysis/batch.h"
#include "analysis/saved_files.h"
#include "common/messages.h"

namespace zelvana {
namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// What a file that is neither a folder nor a regular file is.
std::string_view SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

BatchEntry Skipped(const std::string& path, std::string_view why) {
  return {BatchEntry::Kind::kSkipped,
          path,
          -1,
          "Skipped " + Quoted(path) + ": " + std::string(why),
          {}};
}

BatchEntry Failed(const std::string& path, std::string_view what, int err) {
  return {BatchEntry::Kind::kFailed,
          path,
          -1,
          std::string(what) + " " + Quoted(path) + ": " + std::strerror(err),
          {}};
}

// The name without its extension, as a save names its files: the last point and what follows
// it are removed.
std::string_view Stem(std::string_view name) {
  const std::size_t point = name.find_last_of('.');
  return point == std::string_view::npos ? name : name.substr(0, point);
}

// True when `name` is `<stem>BT.txt` or `<stem>BT.png` for the stem (or the whole name) of
// another name in the folder, and its content is what a save wrote: a save's files beside
// their log. A log that only has such a name is a log.
bool IsSaveOutput(const std::string& folder, std::string_view name,
                  const std::set<std::string_view>& stems) {
  for (const std::string_view suffix : {kProtocolSuffix, kChartSuffix}) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    if (!stems.contains(name.substr(0, name.size() - suffix.size()))) continue;
    std::string head;
    if (!ReadFileHead(Join(folder, std::string(name)), head, true)) return false;
    return suffix == kProtocolSuffix ? IsSavedProtocol(head, name) : IsPngImage(head);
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
      entries_.push_back(
          {BatchEntry::Kind::kLog, path, static_cast<std::int64_t>(st.st_size), {}, {}});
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
    for (const std::string& name : names) {
      stems.insert(Stem(name));
      stems.insert(name);
    }
    // A definition file in the folder describes the folder's logs, and is none itself.
    std::string definition;
    if (std::binary_search(names.begin(), names.end(), msg::kFormatDefinitionFileName)) {
      definition = Join(path, std::string(msg::kFormatDefinitionFileName));
      struct stat defStat {};
      if (::stat(definition.c_str(), &defStat) != 0 || !S_ISREG(defStat.st_mode))
        definition.clear();
    }
    for (const std::string& name : names) {
      if (!definition.empty() && name == msg::kFormatDefinitionFileName) continue;
      if (IsSaveOutput(path, name, stems)) continue;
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
        if (entries_.back().kind == BatchEntry::Kind::kLog)
          entries_.back().formatDefinition = definition;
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
