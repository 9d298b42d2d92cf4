// The core's texts (UTF-8 string views) as Qt strings, and file names between the two.
#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace zelvana {

inline QString QText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A file name as the core opens it: the bytes of the local file system.
inline std::string ToLocalPath(const QString& fileName) {
  return QFile::encodeName(fileName).toStdString();
}

// A file name that the core found, as Qt shows and opens it.
inline QString FromLocalPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

}  // namespace zelvana
