// The line settings of the serial port: device, speed, character format, flow control.
#pragma once

#include <QSerialPort>
#include <QString>

namespace korvane::link {

enum class DtrControl { Disable, Enable, Handshake };
enum class RtsControl { Disable, Enable, Handshake, Toggle };

struct FlowControlSettings {
  bool outCtsFlow = false;
  bool outDsrFlow = false;
  DtrControl controlDtr = DtrControl::Disable;
  RtsControl controlRts = RtsControl::Disable;
  bool xonXoffIn = false;
  bool xonXoffOut = false;

  // Our output waits for the board's CTS.
  bool hardware() const { return outCtsFlow || controlRts == RtsControl::Handshake; }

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

  // The speed the line runs at.
  qint32 effectiveBaud() const { return customBaud ? customBaudRate : baudRate; }
  // How long one character takes on the line, start and stop bits included, in
  // microseconds (rounded up).
  qint64 characterMicroseconds() const;

  bool operator==(const PortSettings&) const = default;
};

// The device node a port name stands for: a bare name such as "ttyS0" lives in /dev, a
// path is taken as it is.
QString systemLocation(const QString& port);

}  // namespace korvane::link
