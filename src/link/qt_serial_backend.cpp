#include "link/qt_serial_backend.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>

#include "link/com_error.h"

namespace korvane::link {

namespace {

// QSerialPort::clearError announces the change (errorOccurred(NoError)) and rebuilds the
// error text every time, thousands of instructions on each frame; only an error that is
// there needs clearing.
void clearSerialError(QSerialPort& serial) {
  if (serial.error() != QSerialPort::NoError) serial.clearError();
}

}  // namespace

std::unique_ptr<QSerialPort> openSerialPort(const QString& location, const PortSettings& settings,
                                            QIODevice::OpenMode mode,
                                            const std::function<int(QSerialPort&)>& applyFlowControl) {
  auto serial = std::make_unique<QSerialPort>();
  const auto abortOpen = [&serial](ComError error, int code) {
    if (serial->isOpen()) serial->close();
    serial.reset();
    throw EComPort(error, code);
  };
  serial->setPortName(location);
  if (!serial->open(mode)) abortOpen(ComError::Open, errnoFor(serial->error()));

  serial->clearError();
  if (!serial->setBaudRate(settings.effectiveBaud()) || !serial->setDataBits(settings.dataBits) ||
      !serial->setParity(settings.parity) || !serial->setStopBits(settings.stopBits))
    abortOpen(ComError::SetCommState, errnoFor(serial->error()));
  if (const int code = applyFlowControl(*serial)) abortOpen(ComError::SetCommState, code);

  // DTR and RTS as set; a pseudo-terminal has no modem lines and refuses, which is fine.
  // Linux has no DTR handshake and no RTS toggling: the first is taken as DTR on, the
  // second as RTS off.
  const FlowControlSettings& flow = settings.flowControl;
  serial->setDataTerminalReady(flow.controlDtr != DtrControl::Disable);
  if (flow.controlRts != RtsControl::Handshake) serial->setRequestToSend(flow.controlRts == RtsControl::Enable);
  serial->clearError();
  return serial;
}

void takeBuffered(QSerialPort& serial, QByteArray& into) {
  const qint64 buffered = serial.bytesAvailable();
  if (buffered > 0) into += serial.read(buffered);
}

PortBackend::Received readBuffered(QSerialPort& serial, uint8_t* buffer, int count) {
  PortBackend::Received result;
  const qint64 buffered = std::min<qint64>(count, serial.bytesAvailable());
  if (buffered <= 0) return result;
  clearSerialError(serial);
  const qint64 n = serial.read(reinterpret_cast<char*>(buffer), buffered);
  if (n < 0)
    result.error = errnoFor(serial.error());
  else
    result.count = int(n);
  return result;
}

void releaseSerialPort(QSerialPort& serial, QObject* context, QByteArray& into) {
  QObject::disconnect(&serial, nullptr, context, nullptr);
  if (!serial.isOpen()) return;
  takeBuffered(serial, into);
  serial.close();
}

void QtSerialBackend::open(const PortSettings& settings, bool /*replyReads: not supported*/) {
  serial_ = openSerialPort(systemLocation(settings.port), settings, QIODevice::ReadWrite,
                           [&flow = settings.flowControl](QSerialPort& serial) {
                             QSerialPort::FlowControl mode = QSerialPort::NoFlowControl;
                             if (flow.hardware())
                               mode = QSerialPort::HardwareControl;
                             else if (flow.xonXoffIn || flow.xonXoffOut)
                               mode = QSerialPort::SoftwareControl;
                             return serial.setFlowControl(mode) ? 0 : errnoFor(serial.error());
                           });
  QObject::connect(serial_.get(), &QSerialPort::readyRead, context_, [this] { listener_.inputHeld(); });
}

void QtSerialBackend::close() {
  if (!serial_) return;
  QObject::disconnect(serial_.get(), nullptr, context_, nullptr);
  if (serial_->isOpen()) {
    // Purging may fail when the device is gone; the port is closed all the same.
    serial_->clear(QSerialPort::AllDirections);
    serial_->close();
  }
  serial_.reset();
}

void QtSerialBackend::release(QByteArray& into) {
  if (serial_) releaseSerialPort(*serial_, context_, into);
}

void QtSerialBackend::takeHeld(QByteArray& into) {
  if (serial_) takeBuffered(*serial_, into);
}

PortBackend::Received QtSerialBackend::readHeld(uint8_t* buffer, int count) {
  return serial_ ? readBuffered(*serial_, buffer, count) : Received{};
}

int QtSerialBackend::write(const uint8_t* buffer, int count, qint64 boundMs, qint64 /*characterUs*/) {
  if (!serial_) return EBADF;
  const QDeadlineTimer deadline(boundMs);
  QSerialPort& port = *serial_;
  clearSerialError(port);
  if (port.write(reinterpret_cast<const char*>(buffer), count) != count) return errnoFor(port.error());
  // waitForBytesWritten may read arriving bytes and emit readyRead on the way; that only
  // queues a delivery, so the handler never runs from in here.
  while (port.bytesToWrite() > 0) {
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
}

void QtSerialBackend::discardOutput() {
  if (inUse()) serial_->clear(QSerialPort::Output);
}

}  // namespace korvane::link
