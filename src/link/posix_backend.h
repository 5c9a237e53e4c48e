// The serial device on a POSIX system: QSerialPort for the line settings, our own
// descriptors (PosixLine) for the bytes, exclusive use and the hang-up.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <memory>

#include "link/port_backend.h"
#include "link/posix_line.h"

namespace korvane::link {

class PosixBackend final : public PortBackend {
 public:
  // context: the component, in whose thread the notifications arrive, and which takes
  // over the watches still to be deleted when it goes.
  PosixBackend(QObject* context, Listener& listener) : context_(context), listener_(listener) {}
  ~PosixBackend() override = default;

  void open(const PortSettings& settings, bool replyReads) override;
  void close() override;
  void release(QByteArray& into) override;
  bool inUse() const override { return serial_ && serial_->isOpen(); }
  bool hungUp() const override { return inUse() && line_.hungUp(); }
  qint64 held() const override { return inUse() ? serial_->bytesAvailable() : 0; }
  void takeHeld(QByteArray& into) override;
  Received readHeld(uint8_t* buffer, int count) override;
  int queuedInput() const override { return line_.queuedInput(); }
  Received read(uint8_t* buffer, int count) override;
  int readAll(QByteArray& into) override { return line_.readAll(into).error; }
  bool canReadReplies() const override { return line_.canReadReplies(); }
  Received readReply(uint8_t* buffer, int count) override;
  int write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) override;
  void discardOutput() override;
  bool watchesInput() const override { return inputWatch_ != nullptr; }
  void setInputWatched(bool watched) override;
  void stopWatching() override;

 private:
  void onSerialError(QSerialPort::SerialPortError error);
  void onHangupWatch();
  void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier);

  QObject* context_;
  Listener& listener_;
  std::unique_ptr<QSerialPort> serial_;  // the line settings; opened write-only
  PosixLine line_;  // our own descriptor: all input and output, and the exclusive lock
  std::unique_ptr<QSocketNotifier> hangupWatch_;
  // Input waiting in the kernel; it keeps announcing input until it has been taken in.
  std::unique_ptr<QSocketNotifier> inputWatch_;
  bool lowLatencySet_ = false;  // we turned the driver's low-latency mode on at opening
};

}  // namespace korvane::link
