// The real main window on the offscreen platform, connected to the simulated board on
// a pseudo-terminal, with the boxes and the file chooser answered by the test.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/user_dialogs.h"
#include "link/com_port.h"
#include "sequencing/session.h"
#include "support/sim_process.h"

namespace korvane::testing {

// One box, window or dialog the program showed.
struct Shown {
  QString kind;  // "box", "plain" or "exception"
  QString caption;
  QString text;
  bool operator==(const Shown&) const = default;
};

inline QDebug operator<<(QDebug d, const Shown& s) {
  return d << s.kind << s.caption << s.text;
}

inline char* toString(const Shown& s) {
  return QTest::toString(QStringLiteral("%1 [%2] %3").arg(s.kind, s.caption, s.text));
}

class RecordingDialogs : public app::UserDialogs {
 public:
  QList<Shown> shown;
  std::optional<QString> nextFile;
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
  // The file dialogs asked for, in order: "open" or "save".
  QStringList asked;
  std::optional<QString> openFileName(QWidget*) override {
    asked << QStringLiteral("open");
    return nextFile;
  }
  // The answer of the save dialog: a name and the filter chosen.
  std::optional<std::pair<QString, int>> nextSave;
  std::optional<std::pair<QString, int>> saveFileName(QWidget*) override {
    asked << QStringLiteral("save");
    return nextSave;
  }

 private:
  void record(const Shown& s) {
    shown << s;
    if (whileShown) whileShown(s);
  }
};

// Runs the event loop as the program's own does, blocking until something happens, until
// the condition holds. (QTest::qWaitFor sleeps between turns, which would make every
// frame's round trip last that long.)
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  QTimer tick;  // wakes the loop so that the deadline is seen
  tick.start(5);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class AppRig {
 public:
  SimProcess sim;
  RecordingDialogs dialogs;
  std::unique_ptr<app::TForm1> form;

  AppRig() {
    app::setDialogs(&dialogs);
  }
  ~AppRig() {
    form.reset();
    app::setDialogs(nullptr);
    sim.stop();
  }

  // Starts the board, the window with type (0..4) selected and the board's port set;
  // opens the port unless told not to.
  bool start(const QStringList& simOptions = {}, int type = 0, bool open = true,
             const QString& boardExecutable = SimProcess::defaultExecutable()) {
    static const char* names[] = {"9346", "9356", "9366", "9376", "9386"};
    QStringList options = simOptions;
    if (!options.contains(QStringLiteral("--type"))) options << QStringLiteral("--type") << names[type];
    if (!sim.start(options, boardExecutable)) {
      qWarning("board did not start: %s", qPrintable(sim.errorText()));
      return false;
    }
    form = std::make_unique<app::TForm1>();
    form->show();
    if (type != 0) form->RadioGroup1->item(type)->click();
    link::PortSettings settings = form->ComPort1->settings();
    settings.port = sim.ptyPath();
    form->ComPort1->setSettings(settings);
    if (open) form->Button1->click();
    return !open || form->ComPort1->connected();
  }

  sequencing::Session& session() { return form->session(); }

  // Waits until no operation is pending and the instruction group is usable again.
  bool waitIdle(int timeoutMs = 20000) {
    return waitUntil([&] { return form->session().PendingCount() == 0 && form->GroupBox1->isEnabled(); }, timeoutMs);
  }

  // A whole-memory read through its button, to the end.
  bool readAll(int timeoutMs = 30000) {
    form->Button3->click();
    return waitIdle(timeoutMs);
  }

  // Read the chip, then enable writing: every instruction button usable.
  bool prepareForWriting() {
    if (!readAll()) return false;
    form->ButtonEWEN->click();
    return waitIdle();
  }

  // Waits, without turning the event loop, until a reply is waiting in the port, so that
  // closing the port now throws it away. (A reply that came after the closing would wait
  // on the line, and the next opening would take it for the answer to its first frame.)
  bool replyWaiting(int timeoutMs = 5000) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (form->ComPort1->inputCount() == 0) {
      if (deadline.hasExpired()) return false;
      QThread::usleep(500);
    }
    return true;
  }

  // Nothing went out after the board's first `before` frames: EWDS then EWEN, sent now
  // through their buttons, are the next frames the board logs, and the only ones. Two
  // different frames, so that a stray frame cannot pass for the marker even when it is
  // one of them. Needs the instruction group usable; writing stays enabled.
  bool nothingSentSince(size_t before) {
    for (QPushButton* marker : {form->ButtonEWDS, form->ButtonEWEN}) {
      marker->click();
      if (!waitIdle()) return false;
    }
    QStringList ops;
    for (const LoggedFrame& f : framesAfter(before)) ops << f.op;
    if (ops == QStringList{QStringLiteral("EWDS"), QStringLiteral("EWEN")}) return true;
    qWarning("after frame %d the board logged '%s', where only the markers EWDS EWEN were due", int(before),
             qPrintable(ops.join(QLatin1Char(' '))));
    return false;
  }

  QString cell(int x, int y) const { return form->StringGrid1->gridModel()->cellText(x, y); }
  QString cellOf(int address) const { return cell(address % 16 + 1, address / 16 + 1); }

  // The grid agrees with these chip bytes for addresses 0..size-1 and shows "--" above.
  bool gridShows(const QByteArray& bytes) const {
    for (int a = 0; a < 2048; ++a) {
      const QString want = a < bytes.size()
                               ? QStringLiteral("%1").arg(uint8_t(bytes[a]), 2, 16, QLatin1Char('0')).toUpper()
                               : QStringLiteral("--");
      if (cellOf(a) != want) {
        qWarning("cell of address %d shows '%s', want '%s'", a, qPrintable(cellOf(a)), qPrintable(want));
        return false;
      }
    }
    return true;
  }

  // The frames logged after the first `skip`.
  std::vector<LoggedFrame> framesAfter(size_t skip) const {
    std::vector<LoggedFrame> all = sim.frames();
    if (all.size() <= skip) return {};
    return {all.begin() + static_cast<long>(skip), all.end()};
  }
};

inline QByteArray frameHex(const LoggedFrame& f) { return f.frame.toHex(' ').toUpper(); }

}  // namespace korvane::testing
