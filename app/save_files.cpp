/*
 * Finds the base name for files saved beside a log, and writes bytes through a temporary file that
 * replaces the target only on commit.
 */
#include "app/save_files.h"

#include <QSaveFile>
#include <stdexcept>

namespace zelvana {

QString SaveBaseName(const QString& logFile) {
  const qsizetype slash = logFile.lastIndexOf(QLatin1Char('/'));
  const qsizetype point = logFile.lastIndexOf(QLatin1Char('.'));
  // "/a.b/log" stays whole: its last point, at 2, lies before its last slash, at 4.
  return point > slash ? logFile.left(point) : logFile;
}

void WriteFileAtomically(const QString& fileName, const QByteArray& bytes) {
  QSaveFile file(fileName);
  const auto fail = [&] {
    throw std::runtime_error("Cannot write \"" + fileName.toStdString() +
                             "\": " + file.errorString().toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    fail();
  }
  if (!file.commit()) fail();
}

}  // namespace zelvana
