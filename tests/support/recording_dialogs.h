// The program's boxes and file choosers answered by a recorder instead of shown: every
// box is noted, the file dialogs give the answers set beforehand.
#pragma once

#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "app/user_dialogs.h"
#include "support/test_files.h"

namespace korvane::testing {

// One box, window or dialog the program showed.
struct Shown {
  QString kind;  // "box", "plain", "exception" or "question"
  QString caption;
  QString text;
  bool operator==(const Shown&) const = default;
};

// "kind [caption] text", for messages.
inline QString describe(const Shown& s) { return QStringLiteral("%1 [%2] %3").arg(s.kind, s.caption, s.text); }

inline QDebug operator<<(QDebug d, const Shown& s) {
  return d << s.kind << s.caption << s.text;
}

class RecordingDialogs : public app::UserDialogs {
 public:
  QList<Shown> shown;
  std::optional<QString> nextFile;
  // Writes the file at path and makes it the open dialog's next answer; false if the
  // file could not be written.
  bool offerFile(const QString& path, const QByteArray& bytes) {
    nextFile = path;
    return writeFile(path, bytes);
  }
  // Runs while a box is "on screen", before it is closed.
  std::function<void(const Shown&)> whileShown;

  void messageBox(QWidget*, const QString& caption, const QString& text) override {
    record({QStringLiteral("box"), caption, text});
  }
  void plainMessage(QWidget*, const QString& text) override {
    record({QStringLiteral("plain"), app::applicationTitle(), text});
  }
  void exceptionMessage(QWidget*, const QString& text) override {
    record({QStringLiteral("exception"), app::applicationTitle(), text});
  }
  // The answer to a question before closing: Close (true) or Cancel.
  bool closeAnswer = false;
  bool confirmClose(QWidget*, const QString& caption, const QString& text) override {
    record({QStringLiteral("question"), caption, text});
    return closeAnswer;
  }
  // The file dialogs asked for, in order: "open" or "save".
  QStringList asked;
  std::optional<QString> openFileName(QWidget*) override {
    asked << QStringLiteral("open");
    return nextFile;
  }
  // The answer of the save dialog: a name and the filter chosen.
  std::optional<std::pair<QString, int>> nextSave;
  // The titles of the save dialogs asked for, in order.
  QStringList saveTitles;
  std::optional<std::pair<QString, int>> saveFileName(QWidget*, const QString& title) override {
    asked << QStringLiteral("save");
    saveTitles << title;
    return nextSave;
  }

 private:
  void record(const Shown& s) {
    shown << s;
    if (whileShown) whileShown(s);
  }
};

}  // namespace korvane::testing
