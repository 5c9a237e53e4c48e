// The serial port component: QSerialPort for the line settings, our own descriptor for
// the bytes.
//
// On Linux QSerialPort opens the device write-only: it takes the lock file, sets the line
// up and purges it, but never reads. Every byte is read from our own descriptor of the
// device (PosixLine), watched by one notifier (or, for a reply waited for, from its
// second, blocking descriptor), and every frame goes out with one write() on it. (QSerialPort's own reading made two readers of one line, and its read
// notification cannot be relied on for a pseudo-terminal: a read that races the line
// discipline fails, after which it stops listening, and a reply already in the kernel
// would never be announced.)
//
// Arrival events. When the watch finds input waiting, the component reads it into its
// receive buffer and raises the event with the number of bytes there; the handler's Read
// takes them from the buffer. The watch is level-triggered and switched off while the
// handler runs, so input that arrives meanwhile is announced once the handler has
// returned. Bytes the handler left unread in the buffer get a queued delivery, and so do
// QSerialPort's readyRead (where it reads) and bytes taken in before a hang-up;
// ArrivalGuard keeps those from reaching the handler after a close, or while it runs.
// A handler that never reads is called again at every turn of the event loop.
//
// The reply wait. A sequence sends its next frame from the handler of the last reply;
// woken for each reply by the event loop, the program made a poll and a read per reply
// where a blocking client makes one read. With a reply wait set, after a handler that
// sent a frame the port reads the reply with one blocking read() on a second descriptor
// of the device (the terminal's timer bounds it to 100 ms) and raises the next event at
// once, for as long as the wait allows from the start of the event; when nothing has come
// by then, the watch takes over as before.
//
// Error codes (" (win error code: N)"). N is the errno of our own system calls where we
// make them (opening the device, flock, tcsetattr, poll, ioctl); QSerialPort's failures
// are mapped by errnoFor. A device that is already open elsewhere gives EBUSY (what the
// kernel answers a second opener of an exclusive tty); a board that has hung up gives
// EIO; a write that did not leave within its bound gives ETIMEDOUT; Read or Write on a
// closed port gives EBADF.
//
// Hang-up. We watch the device with an exception notifier (it fires on POLLERR; a read
// notifier would fire in a tight loop), and reading and writing see the end of file or
// EIO, which a poll() confirms. Once the line is found hung up the port takes in what it
// can still read, is marked failed and releases the device from the event loop (which
// removes the notifiers); bytes already taken in are still announced and readable. After
// that every Write throws at once, and so does every Read that finds nothing left.
// setConnected(false) then still closes cleanly. The kernel throws away what it still
// held at the hang-up: a reply is only safe once read.
#include "link/com_port.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "link/arrival_guard.h"
#include "link/low_latency.h"
#ifdef Q_OS_UNIX
#include "link/posix_line.h"
#endif

namespace korvane::link {

namespace {

// How long one Write may take before it counts as failed: 1000 ms plus 100 ms a byte.
constexpr int kWriteBoundBaseMs = 1000;
constexpr int kWriteBoundPerByteMs = 100;

// QSerialPort::clearError announces the change (errorOccurred(NoError)) and rebuilds the
// error text every time, thousands of instructions on each frame; only an error that is
// there needs clearing.
void clearSerialError(QSerialPort& serial) {
  if (serial.error() != QSerialPort::NoError) serial.clearError();
}

}  // namespace

struct ComPort::Impl {
  explicit Impl(ComPort* owner) : q(owner), arrivals(owner, [this] { deliver(); }) {}

  ComPort* q;
  ArrivalGuard arrivals;
  std::unique_ptr<QSerialPort> serial;
#ifdef Q_OS_UNIX
  PosixLine line;  // our own descriptor: all input and output, and the exclusive lock
#endif
  std::unique_ptr<QSocketNotifier> hangupWatch;
  // Input waiting in the kernel; it keeps announcing input until it has been taken in.
  std::unique_ptr<QSocketNotifier> inputWatch;
  bool lowLatencySet = false;  // we turned the driver's low-latency mode on at opening
  bool open = false;
  bool failed = false;
  int failCode = 0;
  QByteArray received;  // taken in from the device, not yet read by the handler
  quint64 framesWritten = 0;  // Writes that succeeded, to tell whether a handler sent one
  int replyWaitMs = 0;

  // Whether the device is in use (not after a hang-up released it).
  bool deviceInUse() const { return serial && serial->isOpen(); }

  bool lineHungUp() const {
#ifdef Q_OS_UNIX
    return deviceInUse() && line.hungUp();
#else
    return false;
#endif
  }

  // Bytes received and not yet read: those taken in, plus those the device still holds.
  int inputCount() const {
    if (!open) return 0;
    qint64 n = received.size();
    if (deviceInUse() && !failed) {
      n += serial->bytesAvailable();
#ifdef Q_OS_UNIX
      n += line.queuedInput();
#endif
    }
    return int(std::min<qint64>(n, INT_MAX));
  }

  // Takes in what the device holds. Returns the errno that says the line has gone, or 0.
  int takeIn() {
    if (!deviceInUse()) return 0;
    const qint64 buffered = serial->bytesAvailable();
    if (buffered > 0) received += serial->read(buffered);
#ifdef Q_OS_UNIX
    if (!failed) return line.readAll(received).error;
#endif
    return 0;
  }

  // The port can no longer be used. What can still be read is taken in first. QSerialPort
  // is closed later, from the event loop: this may run inside one of its own calls
  // (errorOccurred), or inside the arrival handler that the input watch is serving, where
  // deleting either would pull the ground from under it.
  void fail(int code) {
    if (failed) return;
    takeIn();
    failed = true;
    failCode = code;
    if (hangupWatch) hangupWatch->setEnabled(false);
    if (inputWatch) inputWatch->setEnabled(false);
    if (!received.isEmpty()) arrivals.queue();
    QMetaObject::invokeMethod(
        q,
        [this] {
          if (!failed || !deviceInUse()) return;  // closed (and maybe reopened) meanwhile
          releaseDevice();
          emit q->lineFailed(failCode);
        },
        Qt::QueuedConnection);
  }

  // Switches a notifier off at once and deletes it from the event loop: the arrival
  // handler runs inside the input watch's own activation, and may end the port's use
  // there. Parented to the component, so that it goes with it at the latest.
  void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    QSocketNotifier* n = notifier.release();
    n->setParent(q);
    n->deleteLater();
  }

  // Stops every notification of the device and closes QSerialPort; the port stays
  // "connected" (and locked) until setConnected(false).
  void releaseDevice() {
    dropNotifier(hangupWatch);
    dropNotifier(inputWatch);
    if (serial) {
      QObject::disconnect(serial.get(), nullptr, q, nullptr);
      if (serial->isOpen()) {
        const qint64 buffered = serial->bytesAvailable();
        if (buffered > 0) received += serial->read(buffered);
        serial->close();
      }
    }
  }

  // The input watch fired: take the bytes in and raise the event.
  void onInput() {
    // While the handler runs (it may show a modal box) the input waits; it is announced
    // once the handler has returned.
    if (arrivals.handlerRunning()) {
      inputWatch->setEnabled(false);
      return;
    }
    const int code = takeIn();
    if (code != 0) fail(code);
    deliver();
  }

  void deliver() {
    if (!open || arrivals.handlerRunning() || !q->onRxChar_) return;
    const quint64 session = arrivals.session();
    // With a reply wait, the turn of the event loop that raised this event serves the
    // exchanges that follow it too, up to the wait from now.
    const QDeadlineTimer turnEnds(replyWaitMs, Qt::PreciseTimer);
    for (;;) {
      const int count = int(std::min<qint64>(received.size(), INT_MAX)) +
                        (deviceInUse() ? int(serial->bytesAvailable()) : 0);
      if (count <= 0) break;
      const quint64 writesBefore = framesWritten;
      const RxCharHandler handler = q->onRxChar_;  // the handler may replace itself
      arrivals.runHandler([&] { handler(*q, count); });
      if (!open || arrivals.session() != session) return;  // closed (and maybe reopened)
      if (!awaitReply(framesWritten != writesBefore, turnEnds)) break;
    }
    // Bytes left unread get another event; so does input that came in meanwhile, through
    // the watch (level-triggered) where there is one.
    if (inputWatch && !failed) inputWatch->setEnabled(true);
    if (!received.isEmpty() || (!inputWatch && inputCount() > 0)) arrivals.queue();
  }

  // After a handler: waits here for the reply to what it sent and takes it in. Only a
  // handler that sent something and read all it was given is waited for, only while the
  // turn lasts, and each reply at most 100 ms (the terminal's timer); otherwise, or when
  // nothing came, the event loop takes over. True when bytes were taken in.
  bool awaitReply(bool sent, const QDeadlineTimer& turnEnds) {
#ifdef Q_OS_UNIX
    if (!sent || replyWaitMs <= 0 || failed || !received.isEmpty() || !q->onRxChar_ ||
        !line.canReadReplies() || turnEnds.hasExpired())
      return false;
    // Straight into the (empty) buffer, whose room stays from one reply to the next.
    constexpr int kRoom = 64;
    received.resize(kRoom);
    const PosixLine::Received got = line.readReply(reinterpret_cast<uint8_t*>(received.data()), kRoom);
    received.resize(got.count);
    if (got.error != 0) fail(got.error);
    return got.count > 0;
#else
    Q_UNUSED(sent);
    Q_UNUSED(turnEnds);
    return false;
#endif
  }

  void onSerialError(QSerialPort::SerialPortError error) {
    switch (error) {
      case QSerialPort::ReadError:
      case QSerialPort::WriteError:
      case QSerialPort::ResourceError:
      case QSerialPort::UnknownError:
        // A read error alone is no proof of anything (on a hung-up tty QSerialPort reports
        // one with a stale errno); the line's own state decides.
        if (lineHungUp()) fail(EIO);
        break;
      default:
        // Time-outs of our zero-wait polls, and DTR/RTS requests a pseudo-terminal
        // refuses, are expected.
        break;
    }
  }

  void onHangupWatch() {
    if (lineHungUp()) {
      fail(EIO);
    } else if (hangupWatch) {
      // Woken for something else (urgent data is unknown on a serial line): stop
      // watching rather than be woken again and again; Read and Write still look.
      hangupWatch->setEnabled(false);
    }
  }

  // Applies the flow-control flags that QSerialPort cannot express one by one.
  int applyFlowControl(const FlowControlSettings& flow) {
#ifdef Q_OS_UNIX
    return line.applyFlowControl(flow);
#else
    QSerialPort::FlowControl mode = QSerialPort::NoFlowControl;
    if (flow.hardware())
      mode = QSerialPort::HardwareControl;
    else if (flow.xonXoffIn || flow.xonXoffOut)
      mode = QSerialPort::SoftwareControl;
    return serial->setFlowControl(mode) ? 0 : errnoFor(serial->error());
#endif
  }

  [[noreturn]] void abortOpen(ComError error, int code) {
    if (serial) {
      QObject::disconnect(serial.get(), nullptr, q, nullptr);
      if (serial->isOpen()) serial->close();
      serial.reset();
    }
#ifdef Q_OS_UNIX
    line.close();
#endif
    throw EComPort(error, code);
  }

  void openPort() {
    const PortSettings& s = q->settings_;
    const QString location = systemLocation(s.port);

#ifdef Q_OS_UNIX
    if (const int code = line.open(location.toLocal8Bit(), replyWaitMs > 0)) throw EComPort(ComError::Open, code);
#endif

    serial = std::make_unique<QSerialPort>();
    serial->setPortName(location);
    // Opened with QSerialPort's defaults; the line settings follow one by one, so that a
    // refusal of the driver shows as a failure of the line settings, not of the opening.
#ifdef Q_OS_UNIX
    const QIODevice::OpenMode mode = QIODevice::WriteOnly;  // input comes through our line
#else
    const QIODevice::OpenMode mode = QIODevice::ReadWrite;
#endif
    if (!serial->open(mode)) abortOpen(ComError::Open, errnoFor(serial->error()));

    serial->clearError();
    if (!serial->setBaudRate(s.effectiveBaud()) || !serial->setDataBits(s.dataBits) ||
        !serial->setParity(s.parity) || !serial->setStopBits(s.stopBits))
      abortOpen(ComError::SetCommState, errnoFor(serial->error()));
    if (const int code = applyFlowControl(s.flowControl)) abortOpen(ComError::SetCommState, code);

    // DTR and RTS as set; a pseudo-terminal has no modem lines and refuses, which is fine.
    // Linux has no DTR handshake and no RTS toggling: the first is taken as DTR on, the
    // second as RTS off.
    serial->setDataTerminalReady(s.flowControl.controlDtr != DtrControl::Disable);
    if (s.flowControl.controlRts != RtsControl::Handshake)
      serial->setRequestToSend(s.flowControl.controlRts == RtsControl::Enable);
    serial->clearError();

#ifdef Q_OS_UNIX
    // A reply that came in while the port was closed (to a frame of the last opening)
    // must not be taken for the reply to this opening's first frame.
    if (const int code = line.flushInput()) abortOpen(ComError::Purge, code);

    // Received bytes passed on at once where the driver can do it; nothing else changes
    // where it cannot (pseudo-terminals, most non-USB drivers).
    lowLatencySet = requestLowLatency(int(serial->handle())) == LowLatency::Enabled;

    // Last of the line settings: the terminal's timer for the replies waited for (none
    // without a reply wait).
    if (const int code = line.armReplyReads()) abortOpen(ComError::SetCommState, code);
#endif

    QObject::connect(serial.get(), &QSerialPort::readyRead, q, [this] { arrivals.queue(); });
    QObject::connect(serial.get(), &QSerialPort::errorOccurred, q,
                     [this](QSerialPort::SerialPortError e) { onSerialError(e); });
#ifdef Q_OS_UNIX
    hangupWatch = std::make_unique<QSocketNotifier>(serial->handle(), QSocketNotifier::Exception);
    QObject::connect(hangupWatch.get(), &QSocketNotifier::activated, q,
                     [this] { onHangupWatch(); });
    inputWatch = std::make_unique<QSocketNotifier>(line.descriptor(), QSocketNotifier::Read);
    QObject::connect(inputWatch.get(), &QSocketNotifier::activated, q, [this] { onInput(); });
#endif

    arrivals.newSession();
    failed = false;
    failCode = 0;
    received.clear();
    open = true;
  }

  void closePort() {
    arrivals.newSession();  // forget every delivery already queued
    open = false;
    dropNotifier(hangupWatch);
    dropNotifier(inputWatch);
    if (serial) {
      QObject::disconnect(serial.get(), nullptr, q, nullptr);
      if (serial->isOpen()) {
        // Purging may fail when the device is gone; the port is closed all the same.
        serial->clear(QSerialPort::AllDirections);
        // The driver's mode is left as we found it.
#ifdef Q_OS_UNIX
        if (lowLatencySet) releaseLowLatency(int(serial->handle()));
#endif
        serial->close();
      }
      serial.reset();
    }
    lowLatencySet = false;
#ifdef Q_OS_UNIX
    line.close();
#endif
    failed = false;
    failCode = 0;
    received.clear();
  }

  int write(const uint8_t* buffer, int count) {
    const qint64 boundMs = kWriteBoundBaseMs + qint64(kWriteBoundPerByteMs) * count;
#ifdef Q_OS_UNIX
    // Straight to our descriptor: one write() per frame, then the wait for it to leave.
    // (Through QSerialPort a frame took a notifier switch, a wait and two polls.)
    return line.write(buffer, count, boundMs, q->settings_.characterMicroseconds());
#else
    const QDeadlineTimer deadline(boundMs);
    QSerialPort& port = *serial;
    clearSerialError(port);
    if (port.write(reinterpret_cast<const char*>(buffer), count) != count)
      return errnoFor(port.error());
    // waitForBytesWritten may read arriving bytes and emit readyRead on the way; that only
    // queues a delivery, so the handler never runs from in here.
    while (port.bytesToWrite() > 0) {
      if (failed) return failCode;
      const qint64 remaining = deadline.remainingTime();
      if (remaining <= 0) return ETIMEDOUT;
      clearSerialError(port);
      if (port.waitForBytesWritten(int(remaining))) continue;
      const QSerialPort::SerialPortError error = port.error();
      if (error == QSerialPort::TimeoutError) return ETIMEDOUT;
      if (error == QSerialPort::WriteError || error == QSerialPort::ResourceError ||
          error == QSerialPort::NotOpenError)
        return errnoFor(error);
      // Anything else came from reading input on the way; try again within the bound.
    }
    return 0;
#endif
  }

  void discardOutput() {
#ifdef Q_OS_UNIX
    if (deviceInUse()) line.flushOutput();
#else
    if (deviceInUse()) serial->clear(QSerialPort::Output);
#endif
  }
};

ComPort::ComPort(QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this)), settings_(PortSettings::defaults()) {}

ComPort::~ComPort() {
  if (d_->open) d_->closePort();
}

void ComPort::setSettings(const PortSettings& settings) { settings_ = settings; }

bool ComPort::connected() const { return d_->open; }

void ComPort::setConnected(bool connected) {
  if (connected == d_->open) return;
  if (connected) {
    d_->openPort();
    emit connectionChanged(true);
  } else {
    d_->closePort();
    emit connectionChanged(false);
  }
}

int ComPort::Write(const uint8_t* buffer, int count) {
  if (!d_->open) throw EComPort(ComError::Write, EBADF);
  if (d_->failed) throw EComPort(ComError::Write, d_->failCode);
  if (count <= 0) return 0;
  int code = d_->write(buffer, count);
  if (code == 0 && d_->failed) code = d_->failCode;
  if (code != 0) {
    // Bytes that did not leave must not go out later behind the caller's back.
    d_->discardOutput();
    if (d_->lineHungUp()) {
      d_->fail(EIO);
      code = EIO;
    }
    throw EComPort(ComError::Write, code);
  }
  ++d_->framesWritten;
  return count;
}

int ComPort::Read(uint8_t* buffer, int count) {
  if (!d_->open) throw EComPort(ComError::Read, EBADF);
  if (d_->failed) {
    // What arrived before the line went is still handed out; then the port is dead.
    if (d_->received.isEmpty()) throw EComPort(ComError::Read, d_->failCode);
  }
  if (count <= 0) return 0;
  // First the bytes already taken in, then what the device holds.
  int got = int(std::min<qint64>(count, d_->received.size()));
  std::copy_n(d_->received.constData(), got, reinterpret_cast<char*>(buffer));
  if (got == d_->received.size())
    d_->received.resize(0);  // keeps its room
  else
    d_->received.remove(0, got);
  if (got == count || d_->failed || !d_->deviceInUse()) return got;
  QSerialPort& serial = *d_->serial;
  const qint64 buffered = std::min<qint64>(count - got, serial.bytesAvailable());
  if (buffered > 0) {
    clearSerialError(serial);
    const qint64 n = serial.read(reinterpret_cast<char*>(buffer) + got, buffered);
    if (n < 0) throw EComPort(ComError::Read, errnoFor(serial.error()));
    got += int(n);
  }
#ifdef Q_OS_UNIX
  if (got < count) {
    const PosixLine::Received more = d_->line.read(buffer + got, count - got);
    got += more.count;
    if (more.error != 0) {
      d_->fail(more.error);
      if (got == 0) throw EComPort(ComError::Read, more.error);
    }
  }
#endif
  return got;
}

int ComPort::inputCount() const { return d_->inputCount(); }

void ComPort::setReplyWait(int milliseconds) { d_->replyWaitMs = std::max(milliseconds, 0); }

}  // namespace korvane::link
