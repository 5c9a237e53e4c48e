// The serial port component on top of QSerialPort.
//
// Reading and writing. On Linux QSerialPort opens the device write-only: it takes the lock
// file, sets the line up and purges it, but never reads. Every byte is read from our own
// descriptor of the device, watched by one notifier, and every frame goes out with one
// write() on it. (QSerialPort's own reading made two readers of one line, and its read
// notification cannot be relied on for a pseudo-terminal: a read that races the line
// discipline fails, after which it stops listening, and a reply already in the kernel
// would never be announced.)
//
// Arrival events. The watch calls the handler straight from the event loop when input is
// waiting: Write never runs the event loop, so this is never inside another call of the
// component. A modal box shown by the handler spins a nested event loop, so while the
// handler runs the watch is switched off and the input waits; once the handler has
// returned the watch is on again and announces whatever is still waiting. Other arrivals
// (QSerialPort's readyRead, where it reads; bytes kept after a hang-up) only schedule one
// queued delivery. Each delivery checks that the port is still open in the same session
// (generation), that the handler is not already running and that bytes are waiting, and
// then calls the handler. Where no watch runs, a handler that returns with bytes still
// waiting (it left some unread, or more came while it ran) has another delivery
// scheduled. Closing bumps the generation, so a delivery queued before the close (or
// before a close and a new opening) never reaches the handler.
// The handler is expected to read what it is told about (a handler that never reads is
// called again at every turn of the event loop) and not to throw; should an exception
// escape it anyway, it is reported with qWarning and dropped, since nothing may unwind
// into Qt's event loop, and the events go on.
//
// Exclusive use. QSerialPort takes a lock file (/var/lock/LCK..name or the first writable
// lock folder) and sets TIOCEXCL; TIOCEXCL does not stop root, and a lock file is only as
// good as the folder it lives in. We therefore also open the device ourselves and hold
// flock(LOCK_EX | LOCK_NB) on that descriptor for as long as the port is open: flock
// conflicts between any two open file descriptions of the device node, whether they belong
// to this process or another one, root or not.
//
// Error codes (" (win error code: N)"). N is the errno of our own system calls where we
// make them (opening the device, flock, tcsetattr, poll). QSerialPort keeps the errno of
// its failures only as text, and on a hang-up it even reports a stale one, so its failures
// are mapped from QSerialPort::SerialPortError:
//   DeviceNotFoundError -> ENOENT      PermissionError -> EACCES     OpenError -> EBUSY
//   NotOpenError -> EBADF              UnsupportedOperationError -> EINVAL
//   TimeoutError -> ETIMEDOUT          Read/Write/Resource/UnknownError -> EIO
// A device that is already open elsewhere gives EBUSY (what the kernel answers a second
// opener of an exclusive tty); a board that has hung up gives EIO; a write that did not
// complete within its bound gives ETIMEDOUT; Read or Write on a closed port gives EBADF.
//
// Hang-up. When the board goes away (the pty master closes, a USB adapter is pulled) the
// kernel hangs the tty up: read() returns 0 for ever, write() fails with EIO and poll()
// reports POLLHUP|POLLERR (a read notifier would fire in a tight loop). We watch the
// descriptor with an exception notifier (it fires on POLLERR), and Read and Write see the
// end of file or EIO, which a poll() confirms. Once the line is found hung up the port is
// marked failed and the device released from the event loop (which removes the
// notifiers); bytes already taken in are still announced and readable. After that every
// Write throws at once, and so does every Read that finds nothing left.
// setConnected(false) then still closes cleanly. The kernel throws away what it still
// held at the hang-up: a reply is only safe once read.
#include "link/com_port.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "link/low_latency.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace korvane::link {

const char* comErrorText(ComError error) {
  switch (error) {
    case ComError::Open:
      return "Unable to open com port";
    case ComError::SetupComm:
      return "SetupComm function failed";
    case ComError::SetCommState:
      return "SetCommState function failed";
    case ComError::SetTimeouts:
      return "SetCommTimeouts failed";
    case ComError::Purge:
      return "PurgeComm function failed";
    case ComError::Write:
      return "WriteFile function failed";
    case ComError::Read:
      return "ReadFile function failed";
  }
  return "Com port error";
}

EComPort::EComPort(ComError error, int systemCode)
    : std::runtime_error(std::string(comErrorText(error)) + " (win error code: " +
                         std::to_string(systemCode) + ")"),
      error_(error),
      systemCode_(systemCode) {}

QString PortSettings::defaultPortName() {
#ifdef Q_OS_WIN
  return QStringLiteral("COM1");
#else
  return QStringLiteral("/dev/ttyS0");
#endif
}

PortSettings PortSettings::defaults() {
  PortSettings settings;
  settings.port = defaultPortName();
  return settings;
}

namespace {

int errnoFor(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return ENOENT;
    case QSerialPort::PermissionError:
      return EACCES;
    case QSerialPort::OpenError:
      return EBUSY;
    case QSerialPort::NotOpenError:
      return EBADF;
    case QSerialPort::UnsupportedOperationError:
      return EINVAL;
    case QSerialPort::TimeoutError:
      return ETIMEDOUT;
    case QSerialPort::NoError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
    default:
      return EIO;
  }
}

// The device node QSerialPort opens for a port name: a bare name such as "ttyS0" lives in
// /dev, a path is taken as it is.
QString systemLocation(const QString& port) {
#ifdef Q_OS_UNIX
  if (port.startsWith(QLatin1Char('/')) || port.startsWith(QLatin1String("./")) ||
      port.startsWith(QLatin1String("../")))
    return port;
  return QStringLiteral("/dev/") + port;
#else
  return port;
#endif
}

// How long one Write may take before it counts as failed: 1000 ms plus 100 ms a byte.
constexpr int kWriteBoundBaseMs = 1000;
constexpr int kWriteBoundPerByteMs = 100;

}  // namespace

struct ComPort::Impl {
  explicit Impl(ComPort* owner) : q(owner) {}

  ComPort* q;
  std::unique_ptr<QSerialPort> serial;
  std::unique_ptr<QSocketNotifier> hangupWatch;
  // Input waiting in the kernel, watched on our own descriptor of the device; it keeps
  // announcing input until a Read has taken it.
  std::unique_ptr<QSocketNotifier> inputWatch;
  int lockFd = -1;  // our own descriptor of the device, holding the exclusive flock
  bool lowLatencySet = false;  // we turned the driver's low-latency mode on at opening
  bool open = false;
  bool failed = false;
  int failCode = 0;
  QByteArray kept;  // bytes received before a hang-up, still to be read
  quint64 generation = 0;  // bumped at each opening and closing
  bool deliveryQueued = false;
  bool inHandler = false;

  // Our descriptor of the device while it is in use (not after a hang-up released it).
  int descriptor() const {
#ifdef Q_OS_UNIX
    return serial && serial->isOpen() ? lockFd : -1;
#else
    return -1;
#endif
  }

  // True when the line has gone: the board hung up or the device was removed.
  bool lineHungUp() const {
#ifdef Q_OS_UNIX
    const int fd = descriptor();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
  }

  // Bytes received and not yet read: those already taken in, plus those the kernel holds
  // for us (a Read takes them in first).
  int inputCount() const {
    if (!open) return 0;
    qint64 n = kept.size();
    if (serial && serial->isOpen()) {
      n += serial->bytesAvailable();
#ifdef Q_OS_UNIX
      int queued = 0;
      if (!failed && ::ioctl(descriptor(), FIONREAD, &queued) == 0 && queued > 0) n += queued;
#endif
    }
    return int(std::min<qint64>(n, INT_MAX));
  }

  // The port can no longer be used. QSerialPort is closed later, from the event loop: this
  // may run inside one of its own calls (errorOccurred), or inside the arrival handler
  // that the input watch is serving, where deleting either would pull the ground from
  // under it.
  void fail(int code) {
    if (failed) return;
    failed = true;
    failCode = code;
    if (hangupWatch) hangupWatch->setEnabled(false);
    if (inputWatch) inputWatch->setEnabled(false);
    const quint64 gen = generation;
    QMetaObject::invokeMethod(
        q,
        [this, gen] {
          if (gen != generation || !failed) return;
          releaseDevice();
          emit q->lineFailed(failCode);
        },
        Qt::QueuedConnection);
  }

  // Moves what QSerialPort has taken in to kept. Reads exactly what is buffered: asking
  // for more would make QSerialPort listen to the dead line again.
  void keepBuffered() {
    const qint64 n = serial && serial->isOpen() ? serial->bytesAvailable() : 0;
    if (n > 0) kept += serial->read(n);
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
        keepBuffered();
        serial->close();
      }
    }
  }

  void scheduleDelivery() {
    if (!open || deliveryQueued) return;
    deliveryQueued = true;
    const quint64 gen = generation;
    QMetaObject::invokeMethod(
        q, [this, gen] { deliver(gen); }, Qt::QueuedConnection);
  }

  void deliver(quint64 gen) {
    if (gen != generation) return;  // queued before a close: the bytes belong to no one
    deliveryQueued = false;
    if (!open || inHandler || !q->onRxChar_) return;
    const int count = inputCount();
    if (count <= 0) return;
    const RxCharHandler handler = q->onRxChar_;  // the handler may replace itself
    inHandler = true;
    try {
      handler(*q, count);
    } catch (const std::exception& e) {
      qWarning("korvane: the arrival handler let an exception escape: %s", e.what());
    } catch (...) {
      qWarning("korvane: the arrival handler let an unknown exception escape");
    }
    inHandler = false;
    if (inputWatch && !failed) {
      // The watch is level-triggered: bytes left unread, or come in meanwhile, wake the
      // event loop again at once. No queued delivery, no second look at the line.
      inputWatch->setEnabled(true);
      return;
    }
    if (inputCount() > 0) scheduleDelivery();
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

  void closeLockFd() {
#ifdef Q_OS_UNIX
    if (lockFd >= 0) {
      ::close(lockFd);
      lockFd = -1;
    }
#endif
  }

  // Applies the flow-control flags that QSerialPort cannot express one by one.
  bool applyFlowControl(const FlowControlSettings& flow, int* code) {
#ifdef Q_OS_UNIX
    const int fd = descriptor();
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
      *code = errno;
      return false;
    }
    const bool hardware = flow.outCtsFlow || flow.controlRts == RtsControl::Handshake;
    if (hardware)
      tio.c_cflag |= CRTSCTS;
    else
      tio.c_cflag &= ~tcflag_t(CRTSCTS);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (flow.xonXoffOut) tio.c_iflag |= IXON;   // our output obeys XOFF/XON from the board
    if (flow.xonXoffIn) tio.c_iflag |= IXOFF;   // we send XOFF/XON when our input fills
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
      *code = errno;
      return false;
    }
    return true;
#else
    QSerialPort::FlowControl mode = QSerialPort::NoFlowControl;
    if (flow.outCtsFlow || flow.controlRts == RtsControl::Handshake)
      mode = QSerialPort::HardwareControl;
    else if (flow.xonXoffIn || flow.xonXoffOut)
      mode = QSerialPort::SoftwareControl;
    if (!serial->setFlowControl(mode)) {
      *code = errnoFor(serial->error());
      return false;
    }
    return true;
#endif
  }

  [[noreturn]] void abortOpen(ComError error, int code) {
    if (serial) {
      QObject::disconnect(serial.get(), nullptr, q, nullptr);
      if (serial->isOpen()) serial->close();
      serial.reset();
    }
    closeLockFd();
    throw EComPort(error, code);
  }

  void openPort() {
    const PortSettings& s = q->settings_;
    const QString location = systemLocation(s.port);

#ifdef Q_OS_UNIX
    const QByteArray path = location.toLocal8Bit();
    int fd;
    do {
      fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw EComPort(ComError::Open, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = (errno == EWOULDBLOCK) ? EBUSY : errno;
      ::close(fd);
      throw EComPort(ComError::Open, code);
    }
    lockFd = fd;
#endif

    serial = std::make_unique<QSerialPort>();
    serial->setPortName(location);
    // Opened with QSerialPort's defaults; the line settings follow one by one, so that a
    // refusal of the driver shows as a failure of the line settings, not of the opening.
#ifdef Q_OS_UNIX
    const QIODevice::OpenMode mode = QIODevice::WriteOnly;  // input comes through lockFd
#else
    const QIODevice::OpenMode mode = QIODevice::ReadWrite;
#endif
    if (!serial->open(mode)) abortOpen(ComError::Open, errnoFor(serial->error()));

    const qint32 baud = s.customBaud ? s.customBaudRate : s.baudRate;
    serial->clearError();
    if (!serial->setBaudRate(baud) || !serial->setDataBits(s.dataBits) ||
        !serial->setParity(s.parity) || !serial->setStopBits(s.stopBits))
      abortOpen(ComError::SetCommState, errnoFor(serial->error()));
    int code = 0;
    if (!applyFlowControl(s.flowControl, &code)) abortOpen(ComError::SetCommState, code);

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
    if (::tcflush(lockFd, TCIFLUSH) != 0) abortOpen(ComError::Purge, errno);
#endif

    // Received bytes passed on at once where the driver can do it; nothing else changes
    // where it cannot (pseudo-terminals, most non-USB drivers).
#ifdef Q_OS_UNIX
    lowLatencySet = requestLowLatency(int(serial->handle())) == LowLatency::Enabled;
#endif

    QObject::connect(serial.get(), &QSerialPort::readyRead, q, [this] { scheduleDelivery(); });
    QObject::connect(serial.get(), &QSerialPort::errorOccurred, q,
                     [this](QSerialPort::SerialPortError e) { onSerialError(e); });
#ifdef Q_OS_UNIX
    hangupWatch = std::make_unique<QSocketNotifier>(serial->handle(), QSocketNotifier::Exception);
    QObject::connect(hangupWatch.get(), &QSocketNotifier::activated, q,
                     [this] { onHangupWatch(); });
    inputWatch = std::make_unique<QSocketNotifier>(lockFd, QSocketNotifier::Read);
    QObject::connect(inputWatch.get(), &QSocketNotifier::activated, q, [this] {
      // While the handler runs (it may show a modal box) the input waits; it is
      // announced once the handler has returned. Otherwise the handler runs now.
      if (inHandler) {
        inputWatch->setEnabled(false);
        return;
      }
      deliver(generation);
    });
#endif

    ++generation;
    deliveryQueued = false;
    failed = false;
    failCode = 0;
    kept.clear();
    open = true;
  }

  void closePort() {
    ++generation;  // forget every delivery already queued
    deliveryQueued = false;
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
    closeLockFd();
    failed = false;
    failCode = 0;
    kept.clear();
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

namespace {

// QSerialPort::clearError announces the change (errorOccurred(NoError)) and rebuilds the
// error text every time, thousands of instructions on each frame; only an error that is
// there needs clearing.
void clearSerialError(QSerialPort& serial) {
  if (serial.error() != QSerialPort::NoError) serial.clearError();
}

}  // namespace

int ComPort::Write(const uint8_t* buffer, int count) {
  if (!d_->open) throw EComPort(ComError::Write, EBADF);
  if (d_->failed) throw EComPort(ComError::Write, d_->failCode);
  if (count <= 0) return 0;
  int code = 0;
#ifdef Q_OS_UNIX
  // Straight to the descriptor: one write() per frame. (Through QSerialPort a frame took a
  // notifier switch, a wait and two polls.) A full output queue is waited for within the
  // bound; a hung-up line answers EIO, which the check below confirms.
  const int fd = d_->descriptor();
  QDeadlineTimer deadline(kWriteBoundBaseMs + qint64(kWriteBoundPerByteMs) * count);
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, buffer + done, size_t(count - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const qint64 remaining = deadline.remainingTime();
      if (remaining <= 0) {
        code = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, int(std::min<qint64>(remaining, INT_MAX))) < 0 && errno != EINTR) {
        code = errno;
        break;
      }
      continue;
    }
    code = n < 0 ? errno : EIO;
    break;
  }
#else
  QSerialPort& serial = *d_->serial;
  clearSerialError(serial);
  if (serial.write(reinterpret_cast<const char*>(buffer), count) != count) {
    code = errnoFor(serial.error());
  } else {
    // waitForBytesWritten may read arriving bytes and emit readyRead on the way; that only
    // queues a delivery, so the handler never runs from in here.
    QDeadlineTimer deadline(kWriteBoundBaseMs + qint64(kWriteBoundPerByteMs) * count);
    while (serial.bytesToWrite() > 0) {
      if (d_->failed) {
        code = d_->failCode;
        break;
      }
      const qint64 remaining = deadline.remainingTime();
      if (remaining <= 0) {
        code = ETIMEDOUT;
        break;
      }
      clearSerialError(serial);
      if (serial.waitForBytesWritten(int(remaining))) continue;
      const QSerialPort::SerialPortError error = serial.error();
      if (d_->lineHungUp()) {
        d_->fail(EIO);
        code = EIO;
        break;
      }
      if (error == QSerialPort::TimeoutError) {
        code = ETIMEDOUT;
        break;
      }
      if (error == QSerialPort::WriteError || error == QSerialPort::ResourceError ||
          error == QSerialPort::NotOpenError) {
        code = errnoFor(error);
        break;
      }
      // Anything else came from reading input on the way; try again within the bound.
    }
  }
#endif
  if (code == 0 && d_->failed) code = d_->failCode;
  if (code != 0) {
    // Bytes that did not leave must not go out later behind the caller's back.
    if (d_->serial && d_->serial->isOpen()) d_->serial->clear(QSerialPort::Output);
    if (d_->lineHungUp()) {
      d_->fail(EIO);
      code = EIO;
    }
    throw EComPort(ComError::Write, code);
  }
  return count;
}

int ComPort::Read(uint8_t* buffer, int count) {
  if (!d_->open) throw EComPort(ComError::Read, EBADF);
  QSerialPort* serial = d_->serial && d_->serial->isOpen() ? d_->serial.get() : nullptr;
  if (d_->failed) {
    // What arrived before the line went is still handed out; then the port is dead.
    d_->keepBuffered();
    if (d_->kept.isEmpty()) throw EComPort(ComError::Read, d_->failCode);
    if (count <= 0) return 0;
    const int n = int(std::min<qint64>(count, d_->kept.size()));
    std::copy_n(d_->kept.constData(), n, reinterpret_cast<char*>(buffer));
    d_->kept.remove(0, n);
    return n;
  }
  if (count <= 0) return 0;
  // First what QSerialPort has already taken in, then straight from the kernel.
  int got = 0;
  const qint64 buffered = std::min<qint64>(count, serial ? serial->bytesAvailable() : 0);
  if (buffered > 0) {
    clearSerialError(*serial);
    const qint64 n = serial->read(reinterpret_cast<char*>(buffer), buffered);
    if (n < 0) throw EComPort(ComError::Read, errnoFor(serial->error()));
    got = int(n);
  }
#ifdef Q_OS_UNIX
  const int fd = d_->descriptor();
  while (got < count && fd >= 0) {
    const ssize_t n = ::read(fd, buffer + got, size_t(count - got));
    if (n > 0) {
      got += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // nothing more yet
    // End of file or an error: the line has gone.
    const int code = n < 0 ? errno : EIO;
    d_->fail(code);
    if (got == 0) throw EComPort(ComError::Read, code);
    break;
  }
#endif
  return got;
}

int ComPort::inputCount() const { return d_->inputCount(); }

}  // namespace korvane::link
