// The serial port component: opens the programmer board's port for exclusive use,
// sends frames, and raises an arrival event on the main thread when bytes come in.
// The port is a local device, or a board on another machine behind a network port
// server ("rfc2217://HOST:PORT", "socket://HOST:PORT", network_port.h), with the same
// events and errors.
//
// The port takes in the bytes that arrived before it raises the arrival event; the
// handler's Read hands them over without going back to the device.
//
// Arrival events (the OnRxChar handler) are delivered from the event loop only (with a
// reply wait, also right after the previous event's handler has returned, in the same
// turn of the loop):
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

#include "link/com_error.h"
#include "link/port_settings.h"
#include "protocol/serial_link.h"

namespace korvane::link {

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

  // SerialLink: Write sends the bytes in one write and returns once they have left the
  // output queue; when that takes longer than 1000 ms plus 100 ms a byte it fails (and
  // what did not leave is thrown away). Read returns at once with the bytes already
  // received, up to count, those of the arrival event first. Both throw EComPort.
  int Write(const uint8_t* buffer, int count) override;
  int Read(uint8_t* buffer, int count) override;

  // Bytes received and not yet read.
  int inputCount() const;

  // While open: what the opening found that the user should know, in the user's words (a
  // network server that does not set the line); empty for nothing.
  QString lineNotice() const;

  // The handler should not throw: an exception that escapes it is logged with qWarning
  // and dropped, and the events go on.
  void setOnRxChar(RxCharHandler handler) { onRxChar_ = std::move(handler); }

  // The reply wait, in milliseconds (0, the default: none); takes effect at the next
  // opening. When a handler has sent something and read every byte it was given, the port
  // waits for the reply right there and raises the next event the moment it lands, as a
  // blocking client would, instead of going back to the event loop and being woken by it;
  // and again after that handler, until this long has passed since the event began. One
  // reply is waited for at most 100 ms; a later one comes through the event loop. Nothing
  // else of the event loop runs meanwhile (timers, painting, other ports): a window keeps
  // the wait under a frame of the screen, a caller whose replies have a time limit below
  // 100 ms leaves it off, and so does a process that serves several ports at once.
  void setReplyWait(int milliseconds);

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
