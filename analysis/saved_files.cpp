#include "analysis/saved_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "common/escaped_text.h"
#include "common/file_name.h"

namespace zelvana {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool ReadFileHead(const std::string& path, std::string& head, bool followLink) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    head.assign(4096, '\0');
    const ssize_t n = ::read(fd, head.data(), head.size());
    ok = n >= 0;
    head.resize(ok ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return ok;
}

namespace {

// True when the folder `folder` (ending in '/', or "") holds a file whose name the protocol
// printed as `printedName`.
bool FolderHolds(const std::string& folder, const std::string& printedName) {
  struct stat st {};
  if (printedName.find('\\') == std::string::npos)
    return ::lstat((folder + printedName).c_str(), &st) == 0;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* d = ::readdir(dir)) {
    if (EscapedText(d->d_name) == printedName) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool IsSavedProtocol(std::string_view head, std::string_view savedFile) {
  const std::size_t end = head.find('\n');
  if (end == std::string_view::npos || end == 0 || head.substr(end + 1, 1) != "\n") return false;
  // The first line names the log that this file was saved for: `flight.csv` (or, where two
  // logs share a stem, `flight.tlog`) for `flightBT.txt`. A log's own first line, a header
  // or data, does not name its neighbour.
  const std::string_view savedName = OwnFileName(savedFile);
  if (!savedName.ends_with(kProtocolSuffix)) return false;
  const std::string savedFor =
      EscapedText(savedName.substr(0, savedName.size() - kProtocolSuffix.size()));
  const std::string_view logName = OwnFileName(head.substr(0, end));
  return logName == savedFor || SaveBaseName(logName) == savedFor;
}

bool IsPngImage(std::string_view head) { return head.starts_with("\x89PNG\r\n\x1A\n"); }

std::string SaveBaseFor(const std::string& logPath, const std::set<std::string>& taken) {
  const std::string base = SaveBaseName(logPath);
  if (base == logPath) return base;  // no extension: no other file can have this name
  if (taken.contains(base)) return logPath;
  std::string head;
  // A file that is no saved protocol is left to the writer, which refuses it.
  const std::string protocol = base + std::string(kProtocolSuffix);
  if (!ReadFileHead(protocol, head) || !IsSavedProtocol(head, protocol)) return base;
  const std::string_view firstLine = std::string_view(head).substr(0, head.find('\n'));
  const std::string owner(OwnFileName(firstLine));
  if (owner == EscapedText(OwnFileName(logPath))) return base;
  const std::size_t slash = logPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : logPath.substr(0, slash + 1);
  return FolderHolds(folder, owner) ? logPath : base;
}

WriteRules SavedFileRules(const std::string& target, ExistingTarget existing,
                          std::vector<FileIdentity> logs) {
  const bool chart = target.ends_with(kChartSuffix);
  WriteRules rules;
  rules.existing = existing;
  rules.protectedFiles = std::move(logs);
  if (chart) {
    rules.mayReplace = IsPngImage;
    rules.refusal = "it is no chart image that Zelvana saved";
  } else {
    rules.mayReplace = [target](std::string_view head) { return IsSavedProtocol(head, target); };
    rules.refusal = "it is no protocol that Zelvana saved";
  }
  return rules;
}

std::string SaveBaseName(std::string_view logFile) {
  const std::size_t slash = logFile.find_last_of('/');
  const std::size_t point = logFile.find_last_of('.');
  const bool hasExtension =
      point != std::string_view::npos && (slash == std::string_view::npos || point > slash);
  return std::string(hasExtension ? logFile.substr(0, point) : logFile);
}

std::string SavedProtocolText(const AnalysisResult& result) {
  // Each line is read as UTF-8 on its own, as the window takes it over.
  std::string decoded;
  for (std::size_t i = 0; i < result.protocol.size(); ++i) {
    if (i > 0) decoded += '\n';
    std::string_view rest = result.protocol[i];
    bool lineStart = true;
    while (!rest.empty()) {
      char32_t c = 0;
      const std::size_t length = Utf8Sequence(rest, c);
      if (length == 0) {
        decoded += kReplacement;
        rest.remove_prefix(1);
      } else {
        if (!(lineStart && c == 0xFEFF)) decoded += rest.substr(0, length);
        rest.remove_prefix(length);
      }
      lineStart = false;
    }
  }
  // The text field's line breaks and blanks.
  std::string text;
  text.reserve(decoded.size() + 1);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(rest, c);
    const std::string_view sequence = rest.substr(0, length);
    rest.remove_prefix(length);
    if (c == '\r') {
      if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
      text += '\n';
    } else if (c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
      text += '\n';
    } else if (c == 0xA0) {
      text += ' ';
    } else {
      text += sequence;
    }
  }
  if (!text.empty()) text += '\n';
  return text;
}

}  // namespace zelvana
