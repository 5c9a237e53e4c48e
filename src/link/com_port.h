// The serial port component: opens the programmer board's port for exclusive use,
// sends frames, and raises an arrival event on the main thread when bytes come in.
//
// Arrival events (the OnRxChar handler) are delivered from the event loop only:
//  - never from inside another call of the component (e.g. while Write waits for the
//    bytes to leave), never re-entrantly: bytes that arrive while the handler runs, or
//    while it shows a modal box, are announced in a later event after it has returned;
//  - again after a handler returned without reading every waiting byte;
//  - never after setConnected(false) has returned.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "protocol/serial_link.h"

namespace korvane::link {

// What failed; each has the fixed text that the error message starts with.
enum class ComError {
  Open,          // "Unable to open com port"
  SetupComm,     // "SetupComm function failed"
  SetCommState,  // "SetCommState function failed"
  SetTimeouts,   // "SetCommTimeouts failed"
  Purge,         // "PurgeComm function failed"
  Write,         // "WriteFile function failed"
  Read,          // "ReadFile function failed"
};

const char* comErrorText(ComError error);

// A failure of the port. what() is the error text followed by
// " (win error code: N)", N being the operating system's error code.
class EComPort : public std::runtime_error {
 public:
  EComPort(ComError error, int systemCode);
  ComError error() const { return error_; }
  int systemCode() const { return systemCode_; }

 private:
  ComError error_;
  int systemCode_;
};

enum class DtrControl { Disable, Enable, Handshake };
enum class RtsControl { Disable, Enable, Handshake, Toggle };

struct FlowControlSettings {
  bool outCtsFlow = false;
  bool outDsrFlow = false;
  DtrControl controlDtr = DtrControl::Disable;
  RtsControl controlRts = RtsControl::Disable;
  bool xonXoffIn = false;
  bool xonXoffOut = false;

  bool operator==(const FlowControlSettings&) const = default;
};

struct PortSettings {
  QString port;           // device: "COM1" on Windows, "/dev/ttyS0" by default on Linux
  qint32 baudRate = 9600;  // a standard rate, or the custom rate when customBaud is set
  bool customBaud = false;
  qint32 customBaudRate = 9600;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
  FlowControlSettings flowControl;

  // The settings every run starts with.
  static PortSettings defaults();
  // The platform's first serial port: "COM1" on Windows, "/dev/ttyS0" on Linux.
  static QString defaultPortName();

  bool operator==(const PortSettings&) const = default;
};

class ComPort : public QObject, public protocol::SerialLink {
  Q_OBJECT

 public:
  // The arrival handler: the component and the number of bytes waiting (at least 1).
  using RxCharHandler = std::function<void(ComPort& sender, int count)>;

  explicit ComPort(QObject* parent = nullptr);
  ~ComPort() override;

  const PortSettings& settings() const { return settings_; }
  // Takes effect at the next opening.
  void setSettings(const PortSettings& settings);

  bool connected() const;
  // true: opens the port with the current settings, for exclusive use (a second
  // opening of the same device, from this process or another, fails).
  // false: stops the arrival events and closes the port, even if the device is gone.
  // Throws EComPort.
  void setConnected(bool connected);

  // SerialLink: Write sends the bytes in one write and returns when it has completed;
  // Read returns at once with the bytes already received, up to count. Both throw
  // EComPort.
  int Write(const uint8_t* buffer, int count) override;
  int Read(uint8_t* buffer, int count) override;

  // Bytes received and not yet read.
  int inputCount() const;

  // The handler should not throw: an exception that escapes it is logged with qWarning
  // and dropped, and the events go on.
  void setOnRxChar(RxCharHandler handler) { onRxChar_ = std::move(handler); }

 signals:
  // The port was opened (true) or closed (false); the lamp follows it.
  void connectionChanged(bool open);
  // The line failed while open (the board hung up: code EIO); raised from the event loop
  // once the device has been released. Bytes taken in before are still readable; every
  // later Write throws.
  void lineFailed(int code);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  PortSettings settings_;
  RxCharHandler onRxChar_;
  friend struct Impl;
};

}  // namespace korvane::link
