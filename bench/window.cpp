/*
 * Drives the real window as a user would: clicks its buttons, waits until it is idle and measures
 * from the click until the events then pending are handled. programFile chains a whole write:
 * image file, timed programming, closed port, then the boxes shown and the grid checked against
 * the image. The dialogs object links these steps, taking the file path before the click and
 * holding the boxes shown after it.
 */
#include "window.h"

#include <QCoreApplication>
#include <QPushButton>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "sequencing/messages.h"

namespace korvane::bench {

Program::Program() {
  wakeEveryMs = kWakeEveryMs;
  showWindow();
  QCoreApplication::processEvents();
}

bool Program::connect(const QString& pty, int type) {
  closePort();
  if (!selectType(type)) {
    note("the type chooser did not select type %d", type);
    return false;
  }
  usePort(pty);
  if (openPort()) {
    // The window shows the opened port before the timed read starts, as it has long
    // done when a person clicks READ: what the opening changed is not painted on the
    // read's time.
    QCoreApplication::processEvents();
    return true;
  }
  note("the window could not open %s", qPrintable(pty));
  return false;
}

// The clock starts before the click, so the work of the click's own handler counts. A value only
// says that the read ended in time; whether the bytes are right is for shows() to tell.
std::optional<double> Program::timedRead(int timeoutMs) {
  const auto start = Clock::now();
  form->Button3->click();
  if (!waitIdle(timeoutMs)) return std::nullopt;
  QCoreApplication::processEvents();  // the next turn of the loop draws the grid
  return msSince(start);
}

bool Program::enableWriting() {
  form->ButtonEWEN->click();
  // The button's state is looked at only once the window is idle; a timeout gives false without
  // consulting it.
  return waitIdle() && form->ButtonWRITEfichier->isEnabled();
}

bool Program::readyToProgram(int timeoutMs) {
  return prepareForWriting(timeoutMs) && form->ButtonWRITEfichier->isEnabled();
}

std::optional<double> Program::timedProgramming(const QString& path, int timeoutMs) {
  dialogs.nextFile = path;
  // A box left from an earlier run would break programFile's exact comparison.
  dialogs.shown.clear();
  const auto start = Clock::now();
  form->ButtonWRITEfichier->click();
  if (!waitIdle(timeoutMs)) return std::nullopt;
  QCoreApplication::processEvents();
  return msSince(start);
}

bool Program::shows(const std::vector<uint8_t>& bytes) const {
  const app::MemoryGridModel* model = form->StringGrid1->gridModel();
  for (size_t a = 0; a < bytes.size(); ++a) {
    // Cells are shifted by one both ways: address 37 is column 37 % 16 + 1 = 6, row 37 / 16 + 1 =
    // 3.
    const int x = static_cast<int>(a % 16) + 1, y = static_cast<int>(a / 16) + 1;
    if (form->session().EepromImage[a] != bytes[a] || model->cellText(x, y) != hex2(bytes[a])) {
      note("address %zu: picture %02X, grid '%s', expected %02X", a, unsigned(form->session().EepromImage[a]),
           qPrintable(model->cellText(x, y)), unsigned(bytes[a]));
      return false;
    }
  }
  return true;
}

const testing::Shown& verifySucceeded() {
  static const testing::Shown success{QStringLiteral("box"),
                                      QString::fromUtf8(sequencing::text::kCaptionVerifySucceeded),
                                      QString::fromUtf8(sequencing::text::kVerifySucceeded)};
  return success;
}

QString boxesShown(const testing::RecordingDialogs& dialogs) {
  QStringList all;
  for (const testing::Shown& s : dialogs.shown) all << testing::describe(s);
  return all.join(QStringLiteral(" | "));
}

std::optional<double> programFile(Bench& bench, Program& program, QTemporaryDir& dir,
                                  const std::vector<uint8_t>& image, int n, int timeoutMs) {
  const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(n));
  if (!writeImageFile(path, image)) return bench.failed("cannot write the image file");
  const std::optional<double> t = program.timedProgramming(path, timeoutMs);
  // Closed before the result is judged, so the failures below also leave no open port, and outside
  // the measured time.
  program.closePort();
  if (!t) return bench.failed("programming did not end");
  // Exactly one box must have appeared: a second one fails the run even beside the success
  // verdict.
  if (program.dialogs.shown != QList<testing::Shown>{verifySucceeded()}) {
    note("boxes shown: %s", qPrintable(boxesShown(program.dialogs)));
    return bench.failed("programming did not end with the success verdict");
  }
  if (!program.shows(image)) return bench.failed("the grid does not show the programmed bytes");
  return t;
}

}  // namespace korvane::bench
