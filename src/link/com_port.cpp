// The serial port component: the arrival events, the receive buffer and the reply wait,
// over a backend that reaches the device (PortBackend: PosixBackend on POSIX systems,
// QtSerialBackend elsewhere, NetworkBackend for an rfc2217:// or socket:// port, chosen
// at each opening by the port's name).
//
// Arrival events. When the backend's watch finds input waiting, the component reads it
// into its receive buffer and raises the event with the number of bytes there; the
// handler's Read takes them from the buffer. The watch is level-triggered and switched off
// while the handler runs, so input that arrives meanwhile is announced once the handler
// has returned. Bytes the handler left unread in the buffer get a queued delivery, and so
// do bytes the backend holds (QSerialPort's readyRead, where it reads) and bytes taken in
// before a hang-up; ArrivalGuard keeps those from reaching the handler after a close, or
// while it runs. A handler that never reads is called again at every turn of the event
// loop.
//
// The reply wait. A sequence sends its next frame from the handler of the last reply;
// woken for each reply by the event loop, the program made a poll and a read per reply
// where a blocking client makes one read. With a reply wait set, after a handler that
// sent a frame the port reads the reply with one blocking read() on a second descriptor
// of the device (the terminal's timer bounds it to 100 ms) and raises the next event at
// once, for as long as the wait allows from the start of the event; when nothing has come
// by then, the watch takes over as before.
//
// Error codes (" (win error code: N)"): the backend's errno values; Read or Write on a
// closed port gives EBADF.
//
// Hang-up. Once the backend finds the line gone the port takes in what it can still read,
// is marked failed and releases the device from the event loop (which removes the
// notifiers); bytes already taken in are still announced and readable. After that every
// Write throws at once, and so does every Read that finds nothing left.
// setConnected(false) then still closes cleanly.
#include "link/com_port.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "link/arrival_guard.h"
#include "link/network_backend.h"
#include "link/network_port.h"
#include "link/port_backend.h"
#ifdef Q_OS_UNIX
#include "link/posix_backend.h"
#else
#include "link/qt_serial_backend.h"
#endif

namespace korvane::link {

namespace {

// How long one Write may take before it counts as failed: 1000 ms plus 100 ms a byte.
constexpr int kWriteBoundBaseMs = 1000;
constexpr int kWriteBoundPerByteMs = 100;

// The serial device's backend on this system.
std::unique_ptr<PortBackend> makeSerialBackend(QObject* context, PortBackend::Listener& listener) {
#ifdef Q_OS_UNIX
  return std::make_unique<PosixBackend>(context, listener);
#else
  return std::make_unique<QtSerialBackend>(context, listener);
#endif
}

}  // namespace

struct ComPort::Impl final : PortBackend::Listener {
  explicit Impl(ComPort* owner)
      : q(owner), arrivals(owner, [this] { deliver(); }), serial(makeSerialBackend(owner, *this)),
        device(serial.get()) {}

  ComPort* q;
  ArrivalGuard arrivals;
  // Both kept for the component's life: notifications queued by one must not outlive it.
  std::unique_ptr<PortBackend> serial;
  std::unique_ptr<PortBackend> network;  // made at the first opening of a network port
  PortBackend* device;  // the one of the last opening
  bool open = false;
  bool failed = false;
  int failCode = 0;
  QByteArray received;  // taken in from the device, not yet read by the handler
  quint64 framesWritten = 0;  // Writes that succeeded, to tell whether a handler sent one
  int replyWaitMs = 0;

  // Bytes received and not yet read: those taken in, plus those the device still holds.
  int inputCount() const {
    if (!open) return 0;
    qint64 n = received.size();
    if (device->inUse() && !failed) {
      n += device->held();
      n += device->queuedInput();
    }
    return int(std::min<qint64>(n, INT_MAX));
  }

  // Takes in what the device holds. Returns the errno that says the line has gone, or 0.
  int takeIn() {
    if (!device->inUse()) return 0;
    device->takeHeld(received);
    if (!failed) return device->readAll(received);
    return 0;
  }

  // The port can no longer be used. What can still be read is taken in first. The device
  // is released later, from the event loop: this may run inside one of QSerialPort's own
  // calls (errorOccurred), or inside the arrival handler that the input watch is serving,
  // where deleting either would pull the ground from under it.
  void fail(int code) {
    if (failed) return;
    takeIn();
    failed = true;
    failCode = code;
    device->stopWatching();
    if (!received.isEmpty()) arrivals.queue();
    QMetaObject::invokeMethod(
        q,
        [this] {
          if (!failed || !device->inUse()) return;  // closed (and maybe reopened) meanwhile
          device->release(received);
          emit q->lineFailed(failCode);
        },
        Qt::QueuedConnection);
  }

  // PortBackend::Listener
  void inputWaiting() override { onInput(); }
  void inputHeld() override { arrivals.queue(); }
  void lineLost(int code) override { fail(code); }

  // The input watch fired: take the bytes in and raise the event.
  void onInput() {
    // While the handler runs (it may show a modal box) the input waits; it is announced
    // once the handler has returned.
    if (arrivals.handlerRunning()) {
      device->setInputWatched(false);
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
      const int count = int(std::min<qint64>(received.size(), INT_MAX)) + int(device->held());
      if (count <= 0) break;
      const quint64 writesBefore = framesWritten;
      const RxCharHandler handler = q->onRxChar_;  // the handler may replace itself
      arrivals.runHandler([&] { handler(*q, count); });
      if (!open || arrivals.session() != session) return;  // closed (and maybe reopened)
      if (!awaitReply(framesWritten != writesBefore, turnEnds)) break;
    }
    // Bytes left unread get another event; so does input that came in meanwhile, through
    // the watch (level-triggered) where there is one.
    const bool watched = device->watchesInput();
    if (watched && !failed) device->setInputWatched(true);
    if (!received.isEmpty() || (!watched && inputCount() > 0)) arrivals.queue();
  }

  // After a handler: waits here for the reply to what it sent and takes it in. Only a
  // handler that sent something and read all it was given is waited for, only while the
  // turn lasts, and each reply at most 100 ms (the terminal's timer); otherwise, or when
  // nothing came, the event loop takes over. True when bytes were taken in.
  bool awaitReply(bool sent, const QDeadlineTimer& turnEnds) {
    if (!sent || replyWaitMs <= 0 || failed || !received.isEmpty() || !q->onRxChar_ ||
        !device->canReadReplies() || turnEnds.hasExpired())
      return false;
    // Straight into the (empty) buffer, whose room stays from one reply to the next.
    constexpr int kRoom = 64;
    received.resize(kRoom);
    const PortBackend::Received got = device->readReply(reinterpret_cast<uint8_t*>(received.data()), kRoom);
    received.resize(got.count);
    if (got.error != 0) fail(got.error);
    return got.count > 0;
  }

  void openPort() {
    if (isNetworkPort(q->settings_.port)) {
      if (!network) network = std::make_unique<NetworkBackend>(q, *this);
      device = network.get();
    } else {
      device = serial.get();
    }
    device->open(q->settings_, replyWaitMs > 0);
    arrivals.newSession();
    failed = false;
    failCode = 0;
    received.clear();
    open = true;
  }

  void closePort() {
    arrivals.newSession();  // forget every delivery already queued
    open = false;
    device->close();
    failed = false;
    failCode = 0;
    received.clear();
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
  const qint64 boundMs = kWriteBoundBaseMs + qint64(kWriteBoundPerByteMs) * count;
  int code = d_->device->write(buffer, count, boundMs, settings_.characterMicroseconds());
  if (code == 0 && d_->failed) code = d_->failCode;
  if (code != 0) {
    // Bytes that did not leave must not go out later behind the caller's back.
    d_->device->discardOutput();
    if (d_->device->hungUp()) {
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
  // First the bytes already taken in, then those the device holds, then what the system
  // holds.
  int got = int(std::min<qint64>(count, d_->received.size()));
  std::copy_n(d_->received.constData(), got, reinterpret_cast<char*>(buffer));
  if (got == d_->received.size())
    d_->received.resize(0);  // keeps its room
  else
    d_->received.remove(0, got);
  if (got == count || d_->failed || !d_->device->inUse()) return got;
  const PortBackend::Received held = d_->device->readHeld(buffer + got, count - got);
  if (held.error != 0) throw EComPort(ComError::Read, held.error);
  got += held.count;
  if (got < count) {
    const PortBackend::Received more = d_->device->read(buffer + got, count - got);
    got += more.count;
    if (more.error != 0) {
      d_->fail(more.error);
      if (got == 0) throw EComPort(ComError::Read, more.error);
    }
  }
  return got;
}

int ComPort::inputCount() const { return d_->inputCount(); }

QString ComPort::lineNotice() const { return d_->open ? d_->device->notice() : QString(); }

void ComPort::setReplyWait(int milliseconds) { d_->replyWaitMs = std::max(milliseconds, 0); }

}  // namespace korvane::link
