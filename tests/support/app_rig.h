// The real main window on the offscreen platform, driven through its buttons, with the
// boxes and the file chooser answered by a recorder; AppRig adds the simulated board on
// a pseudo-terminal that the window is connected to.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/user_dialogs.h"
#include "link/com_port.h"
#include "sequencing/session.h"
#include "support/event_pump.h"
#include "support/recording_dialogs.h"
#include "support/sim_process.h"

namespace korvane::testing {

// The window alone: whatever board it talks to is the caller's.
class WindowRig {
 public:
  RecordingDialogs dialogs;
  std::unique_ptr<app::TForm1> form;
  // How often the waits wake to look at their deadline.
  int wakeEveryMs = 5;

  WindowRig() { app::setDialogs(&dialogs); }
  ~WindowRig() {
    form.reset();
    app::setDialogs(nullptr);
  }
  WindowRig(const WindowRig&) = delete;
  WindowRig& operator=(const WindowRig&) = delete;

  // A new window, shown.
  void showWindow() {
    form = std::make_unique<app::TForm1>();
    form->show();
  }

  sequencing::Session& session() { return form->session(); }

  // Chooses chip type (0..4) through its radio button; true when the session has it.
  bool selectType(int type) {
    if (form->session().EepromType != type) form->RadioGroup1->item(type)->click();
    return form->session().EepromType == type;
  }

  // Sets the port the window opens to this device.
  void usePort(const QString& device) {
    link::PortSettings settings = form->ComPort1->settings();
    settings.port = device;
    form->ComPort1->setSettings(settings);
  }

  // The port's open and close buttons; openPort tells whether the port is open.
  bool openPort() {
    form->Button1->click();
    return form->ComPort1->connected();
  }
  void closePort() {
    if (form->ComPort1->connected()) form->Button2->click();
  }

  // No operation is pending and the instruction group is usable.
  bool idle() const { return form->session().PendingCount() == 0 && form->GroupBox1->isEnabled(); }

  // Waits until the window is idle.
  bool waitIdle(int timeoutMs = 20000) { return waitUntil([&] { return idle(); }, timeoutMs, wakeEveryMs); }

  // A whole-memory read through its button, to the end.
  bool readAll(int timeoutMs = 30000) {
    form->Button3->click();
    return waitIdle(timeoutMs);
  }

  // Read the chip, then enable writing: every instruction button usable.
  bool prepareForWriting(int readTimeoutMs = 30000) {
    if (!readAll(readTimeoutMs)) return false;
    form->ButtonEWEN->click();
    return waitIdle();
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
};

// Whether a logged line is a request to the board's extension: the header frame 00 01 C
// whatever the board made of it (a three-byte board logs it as a frame of no
// instruction).
inline bool isExtensionRequest(const LoggedFrame& f) {
  static const QStringList kOps{QStringLiteral("PROBE"), QStringLiteral("STREAM-READ"), QStringLiteral("STREAM-WRITE"),
                                QStringLiteral("DETECT"), QStringLiteral("CLOCK")};
  return kOps.contains(f.op) || (f.frame.size() == 3 && f.frame[0] == 0 && f.frame[1] == 1);
}

// The window connected to its own simulated board.
class AppRig : public WindowRig {
 public:
  SimProcess sim;
  // The test asks the window for the board's extension (a fast read, a detection, the
  // changes programmed on a board that has it). Otherwise the window must never have
  // sent one of its requests, and the teardown fails the test if the board logged one.
  bool extensionAsked = false;

  ~AppRig() {
    if (!extensionAsked) failOnExtensionRequests();
    // The window first, then its board.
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
    showWindow();
    selectType(type);
    usePort(sim.ptyPath());
    if (open) return openPort();
    return true;
  }

  // Waits, without turning the event loop, until a reply is waiting in the port, so that
  // closing the port now throws it away. (A reply that came after the closing would wait
  // on the line, and the next opening would take it for the answer to its first frame.)
  bool replyWaiting(int timeoutMs = 5000) const {
    return waitWithoutEvents([&] { return form->ComPort1->inputCount() != 0; }, timeoutMs);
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

  // Fails the running test if the board logged a request to the extension. With the port
  // open and nothing outstanding, a READ is sent first and must be the next line logged:
  // whatever the window sent before it is in the log by then.
  void failOnExtensionRequests() {
    if (!form || !sim.recording()) return;
    sequencing::Session& s = form->session();
    if (sim.running() && form->ComPort1->connected() && s.PendingCount() == 0 && !s.ExtensionRunning()) {
      const size_t before = sim.frames().size();
      try {
        s.Read(0);
      } catch (const std::exception& e) {
        QTest::qFail(qPrintable(QStringLiteral("the marker READ could not be sent: %1").arg(e.what())), __FILE__,
                     __LINE__);
        return;
      }
      const QByteArray marker(reinterpret_cast<const char*>(s.CommandFrame.data()), 3);
      waitUntil([&] { return sim.frames().size() > before; }, 10000, wakeEveryMs);
      const std::vector<LoggedFrame> after = framesAfter(before);
      if (after.empty() || after.front().frame != marker) {
        QTest::qFail(qPrintable(QStringLiteral("the marker READ %1 was not the next line the board logged (%2)")
                                    .arg(QString::fromLatin1(marker.toHex(' ').toUpper()),
                                         after.empty() ? QStringLiteral("none")
                                                       : QString::fromLatin1(after.front().frame.toHex(' ')))),
                     __FILE__, __LINE__);
      }
    }
    for (const LoggedFrame& f : sim.frames())
      if (isExtensionRequest(f))
        QTest::qFail(qPrintable(QStringLiteral("the window sent the extension's %1 (line %2 of the board's log) "
                                               "though the test asked for none")
                                    .arg(f.op)
                                    .arg(f.n)),
                     __FILE__, __LINE__);
  }

  // The frames logged after the first `skip`.
  std::vector<LoggedFrame> framesAfter(size_t skip) const {
    std::vector<LoggedFrame> all = sim.frames();
    if (all.size() <= skip) return {};
    return {all.begin() + static_cast<long>(skip), all.end()};
  }
};

inline QByteArray frameHex(const LoggedFrame& f) { return f.frame.toHex(' ').toUpper(); }

// The board's log in short, a line each: "WRITE addr=data", "STREAM-WRITE addr+count
// status" and "STREAM-READ addr+count" (with " x16" after the count for a part in
// sixteen-bit words), "PROBE 00 01 4B" and "INVALID <frame>" with their frame, and the
// op alone for the others; addresses in three hexadecimal digits.
inline QStringList logSummary(const std::vector<LoggedFrame>& frames) {
  const auto hex = [](int value, int digits) {
    return QStringLiteral("%1").arg(value & 0xFFF, digits, 16, QLatin1Char('0')).toUpper();
  };
  QStringList ops;
  for (const LoggedFrame& f : frames) {
    const QString range = QStringLiteral("%1+%2%3")
                              .arg(hex(f.addr, 3))
                              .arg(f.json.value(QLatin1String("count")).toInt())
                              .arg(f.json.value(QLatin1String("org")).toInt() == 16 ? QStringLiteral(" x16") : QString());
    if (f.op == QLatin1String("WRITE"))
      ops << QStringLiteral("WRITE %1=%2").arg(hex(f.addr, 3), hex(f.data, 2));
    else if (f.op == QLatin1String("STREAM-WRITE"))
      ops << QStringLiteral("STREAM-WRITE %1 %2").arg(range, f.json.value(QLatin1String("status")).toString());
    else if (f.op == QLatin1String("STREAM-READ"))
      ops << QStringLiteral("STREAM-READ ") + range;
    else if (f.op == QLatin1String("PROBE") || f.op == QLatin1String("INVALID"))
      ops << f.op + QLatin1Char(' ') + QString::fromLatin1(frameHex(f));
    else
      ops << f.op;
  }
  return ops;
}

}  // namespace korvane::testing
