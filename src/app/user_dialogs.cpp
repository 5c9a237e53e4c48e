#include "app/user_dialogs.h"
#include "app/words.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

namespace korvane::app {

namespace {

QtUserDialogs realDialogs;
UserDialogs* current = &realDialogs;

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  // Without this, Qt guesses the format, and a message or file name that looks like HTML would be
  // rendered as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void QtUserDialogs::messageBox(QWidget* parent, const QString& caption, const QString& text) {
  showBox(parent, QMessageBox::NoIcon, caption, text);
}

void QtUserDialogs::plainMessage(QWidget* parent, const QString& text) {
  showBox(parent, QMessageBox::NoIcon, applicationTitle(), text);
}

void QtUserDialogs::exceptionMessage(QWidget* parent, const QString& text) {
  showBox(parent, QMessageBox::Critical, applicationTitle(), text);
}

bool QtUserDialogs::confirmClose(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Close | QMessageBox::Cancel, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Close;
}

std::optional<QString> QtUserDialogs::openFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({Words::tr("Tous les fichiers (*)"), Words::tr("Binaire brut (*.bin)"),
                         Words::tr("Intel HEX (*.hex *.ihx *.ihex *.eep)"),
                         Words::tr("Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<std::pair<QString, int>> QtUserDialogs::saveFileName(QWidget* parent, const QString& title) {
  QFileDialog dialog(parent, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const char* filter : kSaveFilters) filters << translated(filter);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::pair{dialog.selectedFiles().first(), static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
}

UserDialogs& dialogs() { return *current; }

void setDialogs(UserDialogs* replacement) { current = replacement ? replacement : &realDialogs; }

QString applicationTitle() {
  const QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty()) return QCoreApplication::applicationName();
  // Only the last suffix is cut: "tool-1.2.exe" gives "tool-1.2".
  return QFileInfo(path).completeBaseName();
}

QString sentence(const std::string& words) {
  QString text = QString::fromStdString(words);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

void showEscapedException(QWidget* parent, std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = Words::tr("Exception inconnue");
  }
  dialogs().exceptionMessage(parent, text);
}

}  // namespace korvane::app
