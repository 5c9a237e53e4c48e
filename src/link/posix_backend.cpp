// The serial device on a POSIX system.
//
// On Linux QSerialPort opens the device write-only: it takes the lock file, sets the line
// up and purges it, but never reads. Every byte is read from our own descriptor of the
// device (PosixLine), watched by one notifier (or, for a reply waited for, from its
// second, blocking descriptor), and every frame goes out with one write() on it. (QSerialPort's own reading made two readers of one line, and its read
// notification cannot be relied on for a pseudo-terminal: a read that races the line
// discipline fails, after which it stops listening, and a reply already in the kernel
// would never be announced.)
//
// Error codes. They are the errno of our own system calls where we make them (opening
// the device, flock, tcsetattr, poll, ioctl); QSerialPort's failures are mapped by
// errnoFor. A device that is already open elsewhere gives EBUSY (what the kernel answers
// a second opener of an exclusive tty); a board that has hung up gives EIO; a write that
// did not leave within its bound gives ETIMEDOUT.
//
// Hang-up. We watch the device with an exception notifier (it fires on POLLERR; a read
// notifier would fire in a tight loop), and reading and writing see the end of file or
// EIO, which a poll() confirms. Once the line is found hung up the listener is told, and
// the component takes in what can still be read and has the device released from the
// event loop (which removes the notifiers). The kernel throws away what it still held at
// the hang-up: a reply is only safe once read.
#include "link/posix_backend.h"

#include <cerrno>

#include "link/com_error.h"
#include "link/low_latency.h"
#include "link/qt_serial_backend.h"

namespace korvane::link {

void PosixBackend::open(const PortSettings& settings, bool replyReads) {
  const QString location = systemLocation(settings.port);
  if (const int code = line_.open(location.toLocal8Bit(), replyReads)) throw EComPort(ComError::Open, code);
  try {
    // Input comes through our line.
    serial_ = openSerialPort(location, settings, QIODevice::WriteOnly,
                             [this, &flow = settings.flowControl](QSerialPort&) { return line_.applyFlowControl(flow); });

    // A reply that came in while the port was closed (to a frame of the last opening)
    // must not be taken for the reply to this opening's first frame.
    if (const int code = line_.flushInput()) throw EComPort(ComError::Purge, code);

    // Received bytes passed on at once where the driver can do it; nothing else changes
    // where it cannot (pseudo-terminals, most non-USB drivers).
    lowLatencySet_ = requestLowLatency(int(serial_->handle())) == LowLatency::Enabled;

    // Last of the line settings: the terminal's timer for the replies waited for (none
    // without a reply wait).
    if (const int code = line_.armReplyReads()) throw EComPort(ComError::SetCommState, code);
  } catch (...) {
    if (serial_) {
      if (serial_->isOpen()) serial_->close();
      serial_.reset();
    }
    line_.close();
    throw;
  }

  QObject::connect(serial_.get(), &QSerialPort::readyRead, context_, [this] { listener_.inputHeld(); });
  QObject::connect(serial_.get(), &QSerialPort::errorOccurred, context_,
                   [this](QSerialPort::SerialPortError e) { onSerialError(e); });
  hangupWatch_ = std::make_unique<QSocketNotifier>(serial_->handle(), QSocketNotifier::Exception);
  QObject::connect(hangupWatch_.get(), &QSocketNotifier::activated, context_, [this] { onHangupWatch(); });
  inputWatch_ = std::make_unique<QSocketNotifier>(line_.descriptor(), QSocketNotifier::Read);
  QObject::connect(inputWatch_.get(), &QSocketNotifier::activated, context_, [this] { listener_.inputWaiting(); });
}

void PosixBackend::close() {
  dropNotifier(hangupWatch_);
  dropNotifier(inputWatch_);
  if (serial_) {
    QObject::disconnect(serial_.get(), nullptr, context_, nullptr);
    if (serial_->isOpen()) {
      // Purging may fail when the device is gone; the port is closed all the same.
      serial_->clear(QSerialPort::AllDirections);
      // The driver's mode is left as we found it.
      if (lowLatencySet_) releaseLowLatency(int(serial_->handle()));
      serial_->close();
    }
    serial_.reset();
  }
  lowLatencySet_ = false;
  line_.close();
}

// Our descriptor stays open, and with it the lock, until close.
void PosixBackend::release(QByteArray& into) {
  dropNotifier(hangupWatch_);
  dropNotifier(inputWatch_);
  if (serial_) releaseSerialPort(*serial_, context_, into);
}

void PosixBackend::takeHeld(QByteArray& into) {
  if (serial_) takeBuffered(*serial_, into);
}

PortBackend::Received PosixBackend::readHeld(uint8_t* buffer, int count) {
  return serial_ ? readBuffered(*serial_, buffer, count) : Received{};
}

PortBackend::Received PosixBackend::read(uint8_t* buffer, int count) {
  const PosixLine::Received got = line_.read(buffer, count);
  return {got.count, got.error};
}

PortBackend::Received PosixBackend::readReply(uint8_t* buffer, int count) {
  const PosixLine::Received got = line_.readReply(buffer, count);
  return {got.count, got.error};
}

int PosixBackend::write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) {
  // Straight to our descriptor: one write() per frame, then the wait for it to leave.
  // (Through QSerialPort a frame took a notifier switch, a wait and two polls.)
  return line_.write(buffer, count, boundMs, characterUs);
}

void PosixBackend::discardOutput() {
  if (inUse()) line_.flushOutput();
}

void PosixBackend::setInputWatched(bool watched) {
  if (inputWatch_) inputWatch_->setEnabled(watched);
}

void PosixBackend::stopWatching() {
  if (hangupWatch_) hangupWatch_->setEnabled(false);
  if (inputWatch_) inputWatch_->setEnabled(false);
}

void PosixBackend::onSerialError(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
      // A read error alone is no proof of anything (on a hung-up tty QSerialPort reports
      // one with a stale errno); the line's own state decides.
      if (hungUp()) listener_.lineLost(EIO);
      break;
    default:
      // Time-outs of our zero-wait polls, and DTR/RTS requests a pseudo-terminal
      // refuses, are expected.
      break;
  }
}

void PosixBackend::onHangupWatch() {
  if (hungUp()) {
    listener_.lineLost(EIO);
  } else if (hangupWatch_) {
    // Woken for something else (urgent data is unknown on a serial line): stop
    // watching rather than be woken again and again; Read and Write still look.
    hangupWatch_->setEnabled(false);
  }
}

// Switches a notifier off at once and deletes it from the event loop: the arrival
// handler runs inside the input watch's own activation, and may end the port's use
// there. Parented to the component, so that it goes with it at the latest.
void PosixBackend::dropNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  QSocketNotifier* n = notifier.release();
  n->setParent(context_);
  n->deleteLater();
}

}  // namespace korvane::link
