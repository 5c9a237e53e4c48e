// ComPort and its lamp against the simulated board on a real pseudo-terminal: opening for
// exclusive use, frames out and replies in, how arrivals become events, hang-ups.
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "link/widgets/com_led.h"
#include "link/com_port.h"
#include "link/low_latency.h"
#include "link/posix_line.h"
#include "protocol/frames.h"
#include "support/event_pump.h"
#include "support/frame_for.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using korvane::link::ComLed;
using korvane::link::ComPort;
using korvane::link::EComPort;
using korvane::link::LowLatency;
using korvane::link::lowLatencyOn;
using korvane::link::releaseLowLatency;
using korvane::link::requestLowLatency;
using korvane::link::waitForDrain;
using korvane::protocol::Instruction;
using korvane::testing::frameFor;
using korvane::testing::SimProcess;
using korvane::testing::waitWithoutEvents;
using korvane::testing::writeFile;

namespace {

// A read or a write on the port.
using Transfer = std::function<void(ComPort&)>;

void send(ComPort& port, Instruction instruction, int address = 0, uint8_t data = 0) {
  const auto frame = frameFor(instruction, 0, address, data);
  port.Write(frame.data(), int(frame.size()));
}

// Waits, without turning the event loop, until the port holds at least count bytes.
bool waitForInput(const ComPort& port, int count) {
  return waitWithoutEvents([&] { return port.inputCount() >= count; }, 5000);
}

QString exceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EComPort& e) {
    return QString::fromLatin1(e.what());
  }
  return QStringLiteral("(no exception)");
}

// Records every arrival event: the Count it came with and the bytes read in it.
struct Arrivals {
  struct Event {
    int count;
    QByteArray bytes;
  };
  std::vector<Event> events;
  int depth = 0;
  int deepest = 0;
  int readLimit = INT_MAX;           // bytes read per event, at most
  std::function<void(int)> during;  // runs inside the handler, after the read (event index)

  void attach(ComPort& port) {
    port.setOnRxChar([this](ComPort& sender, int count) {
      ++depth;
      deepest = std::max(deepest, depth);
      struct Leave {
        int& d;
        ~Leave() { --d; }
      } leave{depth};
      QByteArray bytes(std::min(count, readLimit), '\0');
      const int n = sender.Read(reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
      bytes.resize(n);
      events.push_back({count, bytes});
      if (during) during(int(events.size()) - 1);
    });
  }

  QByteArray allBytes() const {
    QByteArray all;
    for (const Event& e : events) all += e.bytes;
    return all;
  }
  QList<int> counts() const {
    QList<int> c;
    for (const Event& e : events) c << e.count;
    return c;
  }
};

}  // namespace

Q_DECLARE_METATYPE(Transfer)

class ComPortTest : public QObject {
  Q_OBJECT

 private:
  // Starts the board (a 9346 whose cell i holds contentsAt(i)) with extra options.
  bool startBoard(SimProcess& sim, const QStringList& options = {}) {
    const QString image = dir_.filePath(QStringLiteral("chip.bin"));
    if (!writeFile(image, chipImage())) return false;
    QStringList all{QStringLiteral("--type"), QStringLiteral("9346"), QStringLiteral("--init"),
                    QStringLiteral("file:") + image};
    all << options;
    if (!sim.start(all)) {
      qWarning("%s", qPrintable(sim.errorText()));
      return false;
    }
    return true;
  }

  static QByteArray chipImage() {
    QByteArray bytes(128, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
  }

  static void usePort(ComPort& port, const QString& path) {
    auto settings = port.settings();
    settings.port = path;
    port.setSettings(settings);
  }

  // Sets the port's device and opens it.
  static void openOn(ComPort& port, const QString& path) {
    usePort(port, path);
    port.setConnected(true);
  }

  static void openWithReplyWait(ComPort& port, const SimProcess& sim, int wait) {
    port.setReplyWait(wait);
    openOn(port, sim.ptyPath());
  }

  // When the event loop next gets a turn after this runs: how many events had come.
  static void markTheNextTurn(const Arrivals& arrivals, int& eventsAtTheTurn) {
    QTimer::singleShot(0, [&] { eventsAtTheTurn = int(arrivals.events.size()); });
  }

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFile::exists(SimProcess::defaultExecutable()),
             qPrintable(SimProcess::defaultExecutable() + " is not built"));
  }

  void openingAndClosingSwitchTheLamp() {
    SimProcess sim;
    QVERIFY(startBoard(sim));
    ComPort port;
    usePort(port, sim.ptyPath());
    ComLed lamp;
    lamp.setComPort(&port);
    QSignalSpy changes(&port, &ComPort::connectionChanged);
    QVERIFY(!lamp.isLit());

    for (int round = 0; round < 2; ++round) {  // the port can be opened again and again
      port.setConnected(true);
      QVERIFY(port.connected());
      QVERIFY(lamp.isLit());
      const QColor lit = lamp.grab().toImage().pixelColor(12, 12);
      QVERIFY2(lit.blue() > 200 && lit.blue() > lit.red() + 80, qPrintable(lit.name()));

      port.setConnected(false);
      QVERIFY(!port.connected());
      QVERIFY(!lamp.isLit());
      const QColor dark = lamp.grab().toImage().pixelColor(12, 12);
      QVERIFY2(dark.value() < 140, qPrintable(dark.name()));
    }
    QCOMPARE(changes.size(), 4);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    // A lamp attached to a port that is already open shows it at once, and goes dark
    // when the port goes away with the window.
    auto owned = std::make_unique<ComPort>();
    openOn(*owned, sim.ptyPath());
    ComLed late;
    late.setComPort(owned.get());
    QVERIFY(late.isLit());
    owned.reset();
    QVERIFY(!late.isLit());
    port.setConnected(true);  // the destroyed port let go of the device
    QVERIFY(port.connected());
  }

  // The driver's low-latency mode is on while the port is open and as it was after
  // closing; where the driver has no such mode (a pseudo-terminal) the port opens all
  // the same. The UART row needs a real serial device (KORVANE_TEST_UART, /dev/ttyS0 by
  // default) whose driver takes TIOCSSERIAL.
  void lowLatencyModeWhileOpen_data() {
    QTest::addColumn<bool>("uart");
    QTest::newRow("UART") << true;
    QTest::newRow("pseudo-terminal") << false;
  }

  void lowLatencyModeWhileOpen() {
    QFETCH(bool, uart);
    SimProcess sim;
    QString path;
    if (uart) {
      path = qEnvironmentVariable("KORVANE_TEST_UART", QStringLiteral("/dev/ttyS0"));
    } else {
      QVERIFY(startBoard(sim));
      path = sim.ptyPath();
    }
    // A second descriptor of the device to look at the driver's setting from outside.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (uart && fd < 0) QSKIP(qPrintable(path + " cannot be opened here"));
    QVERIFY(fd >= 0);
    const bool wasOn = lowLatencyOn(fd);
    const auto restore = qScopeGuard([fd, wasOn] {
      if (wasOn) requestLowLatency(fd);
      ::close(fd);
    });
    if (uart) {
      // Start from the mode off, so that the test sees the port turn it on.
      if (requestLowLatency(fd) == LowLatency::Unsupported)
        QSKIP(qPrintable(path + "'s driver has no low-latency mode"));
      releaseLowLatency(fd);
    } else {
      QCOMPARE(requestLowLatency(fd), LowLatency::Unsupported);
    }
    QVERIFY(!lowLatencyOn(fd));

    ComPort port;
    openOn(port, path);
    QVERIFY(port.connected());
    QCOMPARE(lowLatencyOn(fd), uart);
    if (!uart) {  // the port works as ever
      Arrivals arrivals;
      arrivals.attach(port);
      send(port, Instruction::Ewen);
      QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01"));
    }
    port.setConnected(false);
    QVERIFY(!lowLatencyOn(fd));
  }

  void openingAMissingPortFails() {
    ComPort port;
    usePort(port, QStringLiteral("/dev/korvane-no-such-port"));
    ComLed lamp;
    lamp.setComPort(&port);
    QSignalSpy changes(&port, &ComPort::connectionChanged);
    QCOMPARE(exceptionText([&] { port.setConnected(true); }),
             QStringLiteral("Unable to open com port (win error code: 2)"));
    QVERIFY(!port.connected());
    QVERIFY(!lamp.isLit());
    QCOMPARE(changes.size(), 0);
  }

  void aPortCanBeOpenedOnlyOnce_data() {
    QTest::addColumn<bool>("fromAnotherProcess");
    QTest::newRow("same process") << false;
    QTest::newRow("another process") << true;
  }

  void aPortCanBeOpenedOnlyOnce() {
    QFETCH(bool, fromAnotherProcess);
    SimProcess sim;
    QVERIFY(startBoard(sim));
    ComPort first;
    openOn(first, sim.ptyPath());

    const QString refused = QStringLiteral("Unable to open com port (win error code: 16)");
    ComPort second;
    usePort(second, sim.ptyPath());
    if (fromAnotherProcess) {
      QProcess probe;
      probe.start(QCoreApplication::applicationDirPath() + "/korvane_link_open_probe",
                  {sim.ptyPath()});
      QVERIFY(probe.waitForFinished(10000));
      QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(), refused);
    } else {
      QCOMPARE(exceptionText([&] { second.setConnected(true); }), refused);
      QVERIFY(!second.connected());
    }

    // The refusal took nothing from the holder: a frame still gets its reply.
    Arrivals arrivals;
    arrivals.attach(first);
    send(first, Instruction::Ewen);
    QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01"));

    // Once the holder lets go, the port can be had.
    first.setConnected(false);
    second.setConnected(true);
    QVERIFY(second.connected());
  }

  void aReplyComesAsOneEvent_data() {
    QTest::addColumn<int>("instruction");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reply");
    QTest::newRow("READ 05") << int(Instruction::Read) << 0x05 << int(uint8_t(chipImage()[0x05]));
    QTest::newRow("READ 7F") << int(Instruction::Read) << 0x7F << int(uint8_t(chipImage()[0x7F]));
    QTest::newRow("EWEN") << int(Instruction::Ewen) << 0 << 1;
    QTest::newRow("EWDS") << int(Instruction::Ewds) << 0 << 6;
  }

  void aReplyComesAsOneEvent() {
    QFETCH(int, instruction);
    QFETCH(int, address);
    QFETCH(int, reply);
    SimProcess sim;
    QVERIFY(startBoard(sim));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.attach(port);

    send(port, Instruction(instruction), address);
    QTRY_COMPARE(arrivals.events.size(), size_t(1));
    QCOMPARE(arrivals.events[0].count, 1);
    QCOMPARE(arrivals.events[0].bytes, QByteArray(1, char(reply)));
    QVERIFY(sim.waitForFrames(1));
    const auto frame = frameFor(Instruction(instruction), 0, address);
    QCOMPARE(sim.frames().at(0).frame,
             QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size())));
    QCOMPARE(port.inputCount(), 0);
  }

  void arrivalsBecomeEvents_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QByteArray>("bytes");
    // EWEN is answered with 1; extra bytes are 55, a stray byte 5A.
    QTest::newRow("bytes together: one event") << "1:extra:2" << QList<int>{3}
                                               << QByteArray("\x01\x55\x55");
    QTest::newRow("bytes apart: two events") << "1:stray:200" << QList<int>{1, 1}
                                             << QByteArray("\x01\x5A");
  }

  void arrivalsBecomeEvents() {
    QFETCH(QString, fault);
    QFETCH(QList<int>, counts);
    QFETCH(QByteArray, bytes);
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), fault}));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    QTRY_COMPARE(arrivals.allBytes(), bytes);
    QCOMPARE(arrivals.counts(), counts);
  }

  void bytesLeftUnreadAreAnnouncedAgain() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("1:extra:2")}));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.readLimit = 1;
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01\x55\x55"));
    QCOMPARE(arrivals.counts(), (QList<int>{3, 2, 1}));
  }

  void aThrowingHandlerDoesNotStopTheEvents() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("1:extra:1")}));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.readLimit = 1;
    arrivals.during = [](int index) {
      if (index == 0) throw std::runtime_error("handler failure");
    };
    arrivals.attach(port);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("handler failure"));
    send(port, Instruction::Ewen);
    QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01\x55"));
    QCOMPARE(arrivals.counts(), (QList<int>{2, 1}));
    QCOMPARE(arrivals.depth, 0);
  }

  // The handler shows a modal box (a nested event loop) while the stray byte comes in:
  // it must not be called again inside the box, and the byte comes in a later event.
  void noEventWhileTheHandlerShowsAModalBox() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("1:stray:200")}));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    int waitingWhenClosed = -1;
    arrivals.during = [&](int index) {
      if (index != 0) return;
      QMessageBox box(QMessageBox::Critical, QStringLiteral("Erreur 29"),
                      QStringLiteral("Erreur d'exécution"), QMessageBox::Ok);
      QTimer poll;
      int turnsWithInput = 0;
      const QDeadlineTimer deadline(5000);
      QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        // Leave the box open for a few turns of its loop after the byte has come in,
        // so that the port has had every chance to announce it.
        if (port.inputCount() > 0) ++turnsWithInput;
        if (turnsWithInput >= 5 || deadline.hasExpired()) box.done(0);
      });
      poll.start(5);
      box.exec();
      waitingWhenClosed = port.inputCount();
    };
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    QTRY_COMPARE(arrivals.events.size(), size_t(2));
    QCOMPARE(waitingWhenClosed, 1);
    QCOMPARE(arrivals.deepest, 1);
    QCOMPARE(arrivals.counts(), (QList<int>{1, 1}));
    QCOMPARE(arrivals.allBytes(), QByteArray("\x01\x5A"));
  }

  // Write waits for its bytes to leave and may take in a reply on the way; the reply must
  // still come as an event after Write has returned, not from inside it.
  void noEventFromInsideWrite() {
    SimProcess sim;
    QVERIFY(startBoard(sim));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    bool insideWrite = false;
    int calledInsideWrite = 0;
    arrivals.during = [&](int) { calledInsideWrite += insideWrite ? 1 : 0; };
    arrivals.attach(port);

    send(port, Instruction::Read, 0x10);
    QVERIFY(waitForInput(port, 1));  // the first reply waits in the port, no event yet
    insideWrite = true;
    send(port, Instruction::Read, 0x11);
    insideWrite = false;
    QCOMPARE(calledInsideWrite, 0);
    QVERIFY(arrivals.events.empty());

    QTRY_COMPARE(arrivals.allBytes(), chipImage().mid(0x10, 2));
    QCOMPARE(calledInsideWrite, 0);
  }

  // The reply wait. A chain of READs, each next frame sent from the handler of the last
  // reply, as a sequence does. A marker timer started in the first event's handler shows
  // when the event loop got its next turn: after the whole chain when the replies were
  // served back to back, before its end when they came through the event loop.
  void theReplyWaitServesAChainWithinItsTurn_data() {
    QTest::addColumn<int>("wait");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("turnBeforeTheEnd");
    QTest::newRow("no wait: every reply through the event loop") << 0 << QStringList{} << 12 << true;
    QTest::newRow("a long wait: the whole chain in one turn") << 10000 << QStringList{} << 12 << false;
    // Thirty replies 5 ms apart take far longer than the 20 ms turn.
    QTest::newRow("the turn ends after its time") << 20 << QStringList{"--delay-ms", "5"} << 30 << true;
    // A reply is waited for 100 ms at most, however long the turn.
    QTest::newRow("a late reply comes through the event loop")
        << 10000 << QStringList{"--delay-ms", "150"} << 3 << true;
  }

  void theReplyWaitServesAChainWithinItsTurn() {
    QFETCH(int, wait);
    QFETCH(QStringList, board);
    QFETCH(int, frames);
    QFETCH(bool, turnBeforeTheEnd);
    SimProcess sim;
    QVERIFY(startBoard(sim, board));
    ComPort port;
    openWithReplyWait(port, sim, wait);
    Arrivals arrivals;
    int eventsAtTheTurn = -1;
    arrivals.during = [&](int index) {
      if (index == 0) markTheNextTurn(arrivals, eventsAtTheTurn);
      if (index + 1 < frames) send(port, Instruction::Read, index + 1);
    };
    arrivals.attach(port);

    send(port, Instruction::Read, 0);
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.events.size(), size_t(frames), 10000);
    QTRY_VERIFY(eventsAtTheTurn > 0);
    QCOMPARE(arrivals.allBytes(), chipImage().left(frames));
    QCOMPARE(arrivals.counts(), QList<int>(frames, 1));
    QCOMPARE(arrivals.deepest, 1);
    if (turnBeforeTheEnd)
      QVERIFY2(eventsAtTheTurn < frames, qPrintable(QString::number(eventsAtTheTurn)));
    else
      QCOMPARE(eventsAtTheTurn, frames);
  }

  // Only a handler that sent something is followed by a wait: a byte that comes on its
  // own after a handler that sent nothing is announced from a later turn of the loop.
  void noWaitAfterAHandlerThatSentNothing() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("1:stray:50")}));
    ComPort port;
    openWithReplyWait(port, sim, 10000);
    Arrivals arrivals;
    int eventsAtTheTurn = -1;
    arrivals.during = [&](int index) {
      if (index == 0) markTheNextTurn(arrivals, eventsAtTheTurn);
    };
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01\x5A"));
    QCOMPARE(eventsAtTheTurn, 1);
  }

  // The board goes away while the port waits for a reply: the wait ends, the line is
  // reported failed, and the port still closes cleanly.
  void aHangUpDuringTheReplyWait() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("2:hangup-before")}));
    ComPort port;
    openWithReplyWait(port, sim, 10000);
    QSignalSpy failures(&port, &ComPort::lineFailed);
    Arrivals arrivals;
    arrivals.during = [&](int index) {
      if (index == 0) send(port, Instruction::Read, 1);
    };
    arrivals.attach(port);

    send(port, Instruction::Read, 0);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 5000);
    QCOMPARE(failures.first().first().toInt(), EIO);
    QCOMPARE(arrivals.allBytes(), chipImage().left(1));
    QCOMPARE(exceptionText([&] { send(port, Instruction::Ewds); }),
             QStringLiteral("WriteFile function failed (win error code: 5)"));
    port.setConnected(false);
    QVERIFY(!port.connected());
  }

  void nothingArrivesAfterClosing_data() {
    QTest::addColumn<bool>("reopenAtOnce");
    QTest::newRow("closed, events handled, opened again") << false;
    QTest::newRow("closed and opened again before the events") << true;
  }

  // The handler leaves a reply unread, which would be announced again at the next turn
  // of the event loop; the port closes before that. The unread reply never reaches the
  // handler, even when the port has opened again and has a reply of its own waiting by
  // then: the next event is that reply, from the new opening.
  void nothingArrivesAfterClosing() {
    QFETCH(bool, reopenAtOnce);
    SimProcess sim;
    QVERIFY(startBoard(sim));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.readLimit = 1;
    size_t eventsAfterStaleDelivery = 0;
    auto sendMarker = [&] {  // a READ of 10, whose reply differs from EWEN's and EWDS's
      send(port, Instruction::Read, 0x10);
      return waitForInput(port, 1);
    };
    bool markerWaiting = false;
    arrivals.during = [&](int index) {
      if (index != 0) return;
      // Posted now, this runs before the delivery queued when the handler returns.
      QMetaObject::invokeMethod(
          &port,
          [&] {
            port.setConnected(false);
            if (!reopenAtOnce) return;
            port.setConnected(true);
            markerWaiting = sendMarker();
            QCoreApplication::sendPostedEvents(&port, QEvent::MetaCall);  // any delivery left
            eventsAfterStaleDelivery = arrivals.events.size();
          },
          Qt::QueuedConnection);
    };
    arrivals.attach(port);

    // Two replies waiting before the event loop turns: the first event reads one.
    send(port, Instruction::Ewen);
    QVERIFY(waitForInput(port, 1));
    send(port, Instruction::Ewds);
    QVERIFY(waitForInput(port, 2));
    QTRY_VERIFY(!arrivals.events.empty());
    QCOMPARE(arrivals.events.front().count, 2);  // so one reply was left unread
    if (reopenAtOnce) {
      QTRY_VERIFY(markerWaiting);
      QCOMPARE(eventsAfterStaleDelivery, size_t(1));
    } else {
      QTRY_VERIFY(!port.connected());
      QCoreApplication::sendPostedEvents();
      QCOMPARE(arrivals.events.size(), size_t(1));
      QCOMPARE(port.inputCount(), 0);
      port.setConnected(true);
      QVERIFY(sendMarker());
    }
    QTRY_COMPARE(arrivals.events.size(), size_t(2));
    QCOMPARE(arrivals.events[0].bytes, QByteArray("\x01"));
    QCOMPARE(arrivals.events[1].count, 1);
    QCOMPARE(arrivals.events[1].bytes, chipImage().mid(0x10, 1));
  }

  // A reply that arrives while the port is closed (the board was slow) is gone when the
  // port opens again: the first byte of the new opening is its own first reply.
  void aReplyWhileClosedIsDroppedAtOpening() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--delay-ms"), QStringLiteral("100")}));
    ComPort port;
    openOn(port, sim.ptyPath());
    send(port, Instruction::Read, 0x10);
    // The board has the frame (it logs it on receipt) and answers 100 ms later, while
    // the port is closed. Waiting longer than that is needed here: a reply still on its
    // way after the opening would be a first byte this test must not see, and would
    // fail it, not pass it.
    QVERIFY(sim.waitForFrames(1));
    port.setConnected(false);
    QTest::qWait(600);
    Arrivals arrivals;
    arrivals.attach(port);
    port.setConnected(true);
    send(port, Instruction::Ewen);
    QTRY_VERIFY(!arrivals.events.empty());
    QCOMPARE(arrivals.allBytes(), QByteArray("\x01"));
    QCOMPARE(sim.frames().size(), size_t(2));
  }

  void transfersOnAClosedPortFail() {
    ComPort port;
    uint8_t byte = 0;
    QCOMPARE(exceptionText([&] { port.Write(&byte, 1); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
    QCOMPARE(exceptionText([&] { port.Read(&byte, 1); }),
             QStringLiteral("ReadFile function failed (win error code: 9)"));
  }

  // Our end of a bare pseudo-terminal whose other end the test holds: the board that
  // stops taking bytes. With XON/XOFF on our output, an XOFF from the board keeps the
  // frame from leaving; Write must give up within its bound (1000 ms + 100 ms a byte),
  // and the frame that did not leave must not go out later.
  void aWriteThatCannotLeaveFailsWithinItsBound() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    ComPort port;
    auto settings = port.settings();
    settings.port = slave;
    settings.flowControl.xonXoffOut = true;
    port.setSettings(settings);
    port.setConnected(true);

    const char xoff = 0x13, xon = 0x11;
    QCOMPARE(::write(master, &xoff, 1), ssize_t(1));
    QTest::qWait(50);  // the line discipline takes the XOFF in

    const auto blocked = frameFor(Instruction::Write, 0, 0x55, 0xAA);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(exceptionText([&] { port.Write(blocked.data(), int(blocked.size())); }),
             QStringLiteral("WriteFile function failed (win error code: %1)").arg(ETIMEDOUT));
    QVERIFY2(clock.elapsed() >= 1300 - 20, qPrintable(QString::number(clock.elapsed())));

    // The board takes bytes again: the next frame is the first thing on the line.
    QCOMPARE(::write(master, &xon, 1), ssize_t(1));
    QTest::qWait(50);
    send(port, Instruction::Ewds);
    const auto marker = frameFor(Instruction::Ewds, 0);
    QByteArray seen;
    const QDeadlineTimer deadline(5000);
    while (seen.size() < int(marker.size()) && !deadline.hasExpired()) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[16];
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) seen.append(chunk, n);
    }
    QCOMPARE(seen, QByteArray(reinterpret_cast<const char*>(marker.data()), int(marker.size())));
    port.setConnected(false);
  }

  // The wait for the output queue to empty, with the driver's answer scripted: a real
  // adapter holds bytes there while CTS is low, which a pseudo-terminal cannot show.
  void theOutputQueueIsWaitedForWithinTheDeadline_data() {
    QTest::addColumn<QList<int>>("answers");  // queued bytes per look; <0: that errno
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("looks");
    QTest::newRow("empty at once") << QList<int>{0} << 0 << 1;
    QTest::newRow("empties after three looks") << QList<int>{3, 2, 1, 0} << 0 << 4;
    QTest::newRow("never empties") << QList<int>{3} << int(ETIMEDOUT) << -1;
    QTest::newRow("driver cannot tell") << QList<int>{-ENOTTY} << 0 << 1;
    QTest::newRow("line gone") << QList<int>{3, -EIO} << int(EIO) << 2;
  }

  void theOutputQueueIsWaitedForWithinTheDeadline() {
    QFETCH(QList<int>, answers);
    QFETCH(int, result);
    QFETCH(int, looks);
    int looked = 0;
    const auto queued = [&](int& bytes) {
      const int answer = answers[std::min<qsizetype>(looked, answers.size() - 1)];
      ++looked;
      bytes = std::max(answer, 0);
      return answer < 0 ? -answer : 0;
    };
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(waitForDrain(queued, QDeadlineTimer(300), 1042), result);
    if (looks >= 0) QCOMPARE(looked, looks);
    if (result == ETIMEDOUT) {
      QVERIFY(clock.elapsed() >= 300 - 5);
      QVERIFY(looked > 3);  // it kept looking until the deadline
    }
  }

  // The board goes away after frame 1. Without the event loop turning, Read and Write must
  // find out by themselves; with it, the port notices on its own.
  void aHangUpFailsTheNextTransfer_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("eventLoop");
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QString>("failure");  // what the transfer raises
    const Transfer write = [](ComPort& port) { send(port, Instruction::Ewds); };
    const Transfer read = [](ComPort& port) {
      uint8_t byte = 0;
      port.Read(&byte, 1);
    };
    const QString writeFailed = QStringLiteral("WriteFile function failed (win error code: 5)");
    const QString readFailed = QStringLiteral("ReadFile function failed (win error code: 5)");
    QTest::newRow("hang-up before the reply, write") << "1:hangup-before" << false << write << writeFailed;
    QTest::newRow("hang-up before the reply, read") << "1:hangup-before" << false << read << readFailed;
    QTest::newRow("hang-up after the reply, write") << "1:hangup-after" << true << write << writeFailed;
    QTest::newRow("hang-up after the reply, read") << "1:hangup-after" << true << read << readFailed;
  }

  void aHangUpFailsTheNextTransfer() {
    QFETCH(QString, fault);
    QFETCH(bool, eventLoop);
    QFETCH(Transfer, transfer);
    QFETCH(QString, failure);
    const bool replied = fault.endsWith(QLatin1String("after"));
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), fault}));
    ComPort port;
    usePort(port, sim.ptyPath());
    ComLed lamp;
    lamp.setComPort(&port);
    port.setConnected(true);
    Arrivals arrivals;
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    if (eventLoop) {
      QTRY_VERIFY(!QFile::exists(sim.ptyPath()));  // the board is gone
    } else {
      QVERIFY(waitWithoutEvents([&] { return !QFile::exists(sim.ptyPath()); }, 5000));
    }

    QCOMPARE(exceptionText([&] { transfer(port); }), failure);
    QVERIFY(port.connected());  // still open until the user closes it
    QVERIFY(lamp.isLit());
    QCOMPARE(arrivals.allBytes(), replied ? QByteArray("\x01") : QByteArray());

    QSignalSpy changes(&port, &ComPort::connectionChanged);
    port.setConnected(false);
    QVERIFY(!port.connected());
    QVERIFY(!lamp.isLit());
    QCOMPARE(changes.size(), 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(arrivals.events.size(), size_t(replied ? 1 : 0));
  }

  // A reply that came just before the board went away is announced and readable; only
  // then does the dead line show.
  void aReplyBeforeAHangUpIsStillDelivered() {
    SimProcess sim;
    QVERIFY(startBoard(sim, {QStringLiteral("--fault"), QStringLiteral("1:hangup-after")}));
    ComPort port;
    openOn(port, sim.ptyPath());
    Arrivals arrivals;
    arrivals.attach(port);

    send(port, Instruction::Ewen);
    // The board hangs up once the reply has been taken from the line.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(sim.ptyPath()), 5000);

    QTRY_COMPARE(arrivals.allBytes(), QByteArray("\x01"));
    QCOMPARE(arrivals.counts(), QList<int>{1});
    uint8_t byte = 0;
    QCOMPARE(exceptionText([&] { port.Read(&byte, 1); }),
             QStringLiteral("ReadFile function failed (win error code: 5)"));
    QCOMPARE(exceptionText([&] { send(port, Instruction::Ewds); }),
             QStringLiteral("WriteFile function failed (win error code: 5)"));
    port.setConnected(false);
    QVERIFY(!port.connected());
  }
};

QTEST_MAIN(ComPortTest)
#include "test_com_port.moc"
