// Whole files in and out, for tests that hand a board or a loader a file of their own,
// and what a test puts at a path before handing the path over.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

// Every name in a folder and below, hidden ones included, with each file's contents
// ("<dir>" for a folder).
inline QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(folder).relativeFilePath(path), it.fileInfo().isFile() ? readFile(path) : QByteArray("<dir>"));
  }
  return files;
}

// What stands at a path when the program is given it, described by data: a file of
// these bytes (with no permissions at all if unreadable), a folder, a FIFO, nothing, or
// what is already there (a device named by an absolute path).
struct Placed {
  enum class Kind { File, Folder, Fifo, Nothing, AlreadyThere };
  Kind kind = Kind::Nothing;
  QByteArray bytes;
  bool unreadable = false;

  static Placed file(const QByteArray& bytes) { return {Kind::File, bytes, false}; }
  static Placed unreadableFile(const QByteArray& bytes) { return {Kind::File, bytes, true}; }
  static Placed folder() { return {Kind::Folder, {}, false}; }
  static Placed fifo() { return {Kind::Fifo, {}, false}; }
  static Placed nothing() { return {Kind::Nothing, {}, false}; }
  static Placed alreadyThere() { return {Kind::AlreadyThere, {}, false}; }
};

// Puts it at path; false if that could not be done, or if what should already be there
// is not, or if there is something where nothing should be.
inline bool place(const QString& path, const Placed& what) {
  const QByteArray name = QFile::encodeName(path);
  switch (what.kind) {
    case Placed::Kind::File:
      return writeFile(path, what.bytes) && (!what.unreadable || ::chmod(name.constData(), 0) == 0);
    case Placed::Kind::Folder: return QDir().mkdir(path);
    case Placed::Kind::Fifo: return ::mkfifo(name.constData(), 0600) == 0;
    case Placed::Kind::Nothing: return !QFileInfo::exists(path);
    case Placed::Kind::AlreadyThere: return QFileInfo::exists(path);
  }
  return false;
}

// Whether what place() put at path is still there as it was (an unreadable file's
// bytes unread).
inline bool holds(const QString& path, const Placed& what) {
  const QFileInfo info(path);
  switch (what.kind) {
    case Placed::Kind::File: return info.isFile() && (what.unreadable || readFile(path) == what.bytes);
    case Placed::Kind::Folder: return info.isDir();
    case Placed::Kind::Fifo: return info.exists() && !info.isFile() && !info.isDir();
    case Placed::Kind::Nothing: return !info.exists() && !info.isSymLink();
    case Placed::Kind::AlreadyThere: return info.exists();
  }
  return false;
}

}  // namespace korvane::testing
