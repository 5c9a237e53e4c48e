// The serial device through QSerialPort alone, for systems that give us no terminal
// descriptor of our own (the port's backend there; on POSIX systems it is PosixBackend).
// QSerialPort reads the input itself and holds it, announced by its readyRead. A hang-up
// is not told apart from the line's other errors: the port is never marked failed here,
// and Read and Write report QSerialPort's errors as they come. No reply is waited for.
//
// The functions below the class set the line up through QSerialPort, for PosixBackend too.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <memory>

#include "link/port_backend.h"

namespace korvane::link {

class QtSerialBackend final : public PortBackend {
 public:
  // context: the component, in whose thread the notifications arrive.
  QtSerialBackend(QObject* context, Listener& listener) : context_(context), listener_(listener) {}
  ~QtSerialBackend() override = default;

  void open(const PortSettings& settings, bool replyReads) override;
  void close() override;
  void release(QByteArray& into) override;
  bool inUse() const override { return serial_ && serial_->isOpen(); }
  bool hungUp() const override { return false; }
  qint64 held() const override { return inUse() ? serial_->bytesAvailable() : 0; }
  void takeHeld(QByteArray& into) override;
  Received readHeld(uint8_t* buffer, int count) override;
  int queuedInput() const override { return 0; }
  Received read(uint8_t*, int) override { return {}; }
  int readAll(QByteArray&) override { return 0; }
  bool canReadReplies() const override { return false; }
  Received readReply(uint8_t*, int) override { return {}; }
  int write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) override;
  void discardOutput() override;
  bool watchesInput() const override { return false; }
  void setInputWatched(bool) override {}
  void stopWatching() override {}

 private:
  QObject* context_;
  Listener& listener_;
  std::unique_ptr<QSerialPort> serial_;
};

// Opens the device at location in mode with QSerialPort's defaults, then sets the line up
// one setting at a time, so that a refusal of the driver shows as a failure of the line
// settings, not of the opening: speed and character format, the flow control (through
// applyFlowControl: 0 or an errno), then DTR and RTS. Throws EComPort (Open or
// SetCommState) with the port closed.
std::unique_ptr<QSerialPort> openSerialPort(const QString& location, const PortSettings& settings,
                                            QIODevice::OpenMode mode,
                                            const std::function<int(QSerialPort&)>& applyFlowControl);

// Moves the bytes QSerialPort holds onto the end of into.
void takeBuffered(QSerialPort& serial, QByteArray& into);
// Hands over bytes QSerialPort holds, up to count.
PortBackend::Received readBuffered(QSerialPort& serial, uint8_t* buffer, int count);
// Stops QSerialPort's notifications to context and closes it, keeping the bytes it held.
void releaseSerialPort(QSerialPort& serial, QObject* context, QByteArray& into);

}  // namespace korvane::link
