// What the serial port component asks of the device behind it: opening and closing it,
// the bytes in and out, and being told when input waits or the line has gone.
//
// The component keeps what its callers see (the arrival events, the receive buffer, the
// reply wait, the port marked failed); a backend keeps one device and how it is reached.
// Input comes in two tiers: bytes the backend has already taken from the system itself
// and holds (a buffering layer's, announced with inputHeld), and bytes the system still
// holds for us (announced with inputWaiting, read with read and readAll).
//
// Error codes are errno values, as the component throws them (" (win error code: N)").
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

#include "link/port_settings.h"

namespace korvane::link {

class PortBackend {
 public:
  // The component's side: every call comes from the event loop, never from inside a
  // call of the backend.
  class Listener {
   public:
    // Input waits in the system. The watch is level-triggered: it fires again at every
    // turn of the event loop until the input has been read or the watch paused.
    virtual void inputWaiting() = 0;
    // The backend took bytes in itself and holds them (see held).
    virtual void inputHeld() = 0;
    // The line has gone (the board hung up: EIO).
    virtual void lineLost(int code) = 0;

   protected:
    ~Listener() = default;
  };

  struct Received {
    int count = 0;  // bytes read
    int error = 0;  // 0, or the errno that says the line has gone
  };

  PortBackend() = default;
  PortBackend(const PortBackend&) = delete;
  PortBackend& operator=(const PortBackend&) = delete;
  virtual ~PortBackend() = default;

  // Opens the device with these settings, for exclusive use, and starts watching it;
  // with replyReads, also readies readReply. Throws EComPort with nothing left open.
  virtual void open(const PortSettings& settings, bool replyReads) = 0;
  // Stops every notification and closes the device, even if it is gone.
  virtual void close() = 0;
  // After the line has gone: stops every notification, moves the bytes held onto the end
  // of into and lets go of the device, keeping it reserved (locked) until close.
  virtual void release(QByteArray& into) = 0;

  // The device is open and not released.
  virtual bool inUse() const = 0;
  // In use, and the line has gone.
  virtual bool hungUp() const = 0;

  // Bytes the backend holds (0 when not in use).
  virtual qint64 held() const = 0;
  // Moves every byte held onto the end of into.
  virtual void takeHeld(QByteArray& into) = 0;
  // Hands over bytes held, up to count; error: why they could not be.
  virtual Received readHeld(uint8_t* buffer, int count) = 0;

  // Bytes the system holds for us (0 when it cannot tell).
  virtual int queuedInput() const = 0;
  // Reads what the system holds, up to count bytes, without waiting.
  virtual Received read(uint8_t* buffer, int count) = 0;
  // Reads everything the system holds onto the end of into. Returns 0, or the errno
  // that says the line has gone.
  virtual int readAll(QByteArray& into) = 0;

  // Whether readReply can wait for a reply (opened with replyReads, where supported).
  virtual bool canReadReplies() const = 0;
  // Waits at most 100 ms for something to arrive and reads it, up to count bytes. A count
  // of 0 and no error: nothing came in time.
  virtual Received readReply(uint8_t* buffer, int count) = 0;

  // Sends the bytes and returns once they have left the output queue: 0, ETIMEDOUT when
  // that has not happened within boundMs, or another errno. characterUs is how long one
  // character takes on the line.
  virtual int write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) = 0;
  // Throws away what has not left yet (nothing when not in use).
  virtual void discardOutput() = 0;

  // Whether the backend watches the system's input itself (inputWaiting); without such a
  // watch, the component looks at queuedInput after each event.
  virtual bool watchesInput() const = 0;
  // Pauses or resumes that watch.
  virtual void setInputWatched(bool watched) = 0;
  // Stops every watch of the device (the line has gone).
  virtual void stopWatching() = 0;

  // What the opening found that the user should know, in the user's words (a network
  // server that leaves the line as it is); empty for nothing.
  virtual QString notice() const { return {}; }
};

}  // namespace korvane::link
