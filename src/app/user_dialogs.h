// The three ways the program reports to the user, and the file chooser, behind one
// seam: the program shows real modal boxes, tests answer them.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>
#include <utility>

class QWidget;

namespace korvane::app {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // Modal box: the caption, the text, one OK button, no icon.
  virtual void messageBox(QWidget* parent, const QString& caption, const QString& text) = 0;
  // Plain message window: the application's title as caption, no icon, no number.
  virtual void plainMessage(QWidget* parent, const QString& text) = 0;
  // The display of an exception that left a handler: error icon, the application's title.
  virtual void exceptionMessage(QWidget* parent, const QString& text) = 0;
  // A question before closing loses something: the caption, the text, a question icon,
  // the buttons Close and Cancel, Cancel the default. True: Close.
  virtual bool confirmClose(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The open-file dialog: no title, no initial folder; all files listed at first, the
  // chip image formats offered as filters; a typed name need not exist. Nothing when
  // cancelled.
  virtual std::optional<QString> openFileName(QWidget* parent) = 0;
  // The save-file dialog for the chip's contents or the grid's, titled title, with one
  // filter per image format (kSaveFilters); the chosen name and the index of the filter
  // selected. Nothing when cancelled.
  virtual std::optional<std::pair<QString, int>> saveFileName(QWidget* parent, const QString& title) = 0;
};

// The filters of the save dialog: raw binary, Intel HEX, Motorola S-record.
inline const char* const kSaveFilters[] = {QT_TRANSLATE_NOOP("korvane", "Binaire brut (*.bin)"),
                                           QT_TRANSLATE_NOOP("korvane", "Intel HEX (*.hex)"),
                                           QT_TRANSLATE_NOOP("korvane", "Motorola S-record (*.srec *.s19 *.mot)")};

// Real Qt dialogs.
class QtUserDialogs : public UserDialogs {
 public:
  void messageBox(QWidget* parent, const QString& caption, const QString& text) override;
  void plainMessage(QWidget* parent, const QString& text) override;
  void exceptionMessage(QWidget* parent, const QString& text) override;
  bool confirmClose(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<QString> openFileName(QWidget* parent) override;
  std::optional<std::pair<QString, int>> saveFileName(QWidget* parent, const QString& title) override;
};

// The dialogs in use (QtUserDialogs unless a test installed its own).
UserDialogs& dialogs();
// Installs other dialogs (nullptr: back to the real ones). Not owned.
void setDialogs(UserDialogs* replacement);

// The application's title: the program file's name without folder and extension.
QString applicationTitle();

// The core's words for the user (which start in lower case, as a line of korvane-cli's
// does) as a sentence of a box.
QString sentence(const std::string& words);

// Runs a handler and shows any exception that leaves it with exceptionMessage, so that
// none escapes into the event loop.
template <class Handler>
void runGuarded(QWidget* parent, Handler&& handler);

void showEscapedException(QWidget* parent, std::exception_ptr error);

template <class Handler>
void runGuarded(QWidget* parent, Handler&& handler) {
  try {
    handler();
  } catch (...) {
    showEscapedException(parent, std::current_exception());
  }
}

}  // namespace korvane::app
