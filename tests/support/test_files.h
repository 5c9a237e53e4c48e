// Whole files in and out, for tests that hand a board or a loader a file of their own.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace korvane::testing {

// Writes bytes as the whole of the file at path; false if any of it could not be written.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The whole file, or "<unreadable>".
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace korvane::testing
