// The Save command's files beside the current log file.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelvana {

// The log file's full name without its extension: the last point of the file-name part and
// everything after it are removed; points in folder names are left alone.
QString SaveBaseName(const QString& logFile);

// Writes `bytes` to `fileName`, replacing an existing file only when everything was written.
// Throws std::runtime_error with the reason on failure.
void WriteFileAtomically(const QString& fileName, const QByteArray& bytes);

}  // namespace zelvana
