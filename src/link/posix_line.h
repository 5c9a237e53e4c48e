// Our own descriptor of the serial device on a POSIX system.
//
// Every byte is read from it and every frame written to it (a reply that is waited for is
// read from a second, blocking descriptor of the same device: see armReplyReads). It is
// opened non-blocking and holds flock(LOCK_EX | LOCK_NB) for as long as the port is open: flock conflicts between
// any two open file descriptions of the device node, whether they belong to this process
// or another one, root or not (TIOCEXCL does not stop root, and a lock file is only as
// good as the folder it lives in).
//
// Hang-up. When the board goes away (the pty master closes, a USB adapter is pulled) the
// kernel hangs the tty up: read() returns 0 for ever, write() fails with EIO and poll()
// reports POLLHUP|POLLERR.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <cstdint>
#include <functional>

#include "link/port_settings.h"

namespace korvane::link {

class PosixLine {
 public:
  PosixLine() = default;
  PosixLine(const PosixLine&) = delete;
  PosixLine& operator=(const PosixLine&) = delete;
  ~PosixLine() { close(); }

  // Opens the device for reading and writing and locks it; with replyReads, also the
  // reply descriptor (see armReplyReads). Returns 0, or the errno of the failure (EBUSY
  // when someone else holds it).
  int open(const QByteArray& path, bool replyReads = false);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  // True when the line has gone: the board hung up or the device was removed.
  bool hungUp() const;
  // Bytes the kernel holds for us (0 when it cannot tell).
  int queuedInput() const;

  struct Received {
    int count = 0;  // bytes read
    int error = 0;  // 0, or the errno that says the line has gone (EIO at end of file)
  };
  // The reply descriptor: a second, blocking descriptor of the device that reads with the
  // terminal's own timer (VMIN 0, VTIME 1), so that waiting for a reply and taking it in
  // are one read(), as in a blocking client. armReplyReads sets the timer (after every
  // other line setting: it is the terminal's, shared by both descriptors; the main one,
  // non-blocking, is not affected). Returns 0 or an errno.
  int armReplyReads();
  bool canReadReplies() const { return replyFd_ >= 0 && replyArmed_; }
  // Waits at most 100 ms for something to arrive and reads it, up to count bytes. A count
  // of 0 and no error: nothing came in time.
  Received readReply(uint8_t* buffer, int count);

  // Reads what is waiting, up to count bytes, with one read() and without waiting.
  Received read(uint8_t* buffer, int count);
  // Reads everything waiting onto the end of into.
  Received readAll(QByteArray& into);

  // Writes the bytes and returns once they have left the output queue, or fails when
  // that has not happened within boundMs (ETIMEDOUT). The bound runs from the first wait:
  // a write() that takes everything at once, on a line without an output queue, reads no
  // clock. characterUs is how long one character takes on the line. Returns 0 or an
  // errno. (A pseudo-terminal has no output queue: what write() took is already with the
  // other side, so it is not asked.)
  int write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs);

  int flushInput();
  int flushOutput();
  // Hardware (CTS/RTS) and XON/XOFF flow control, in whichever direction is asked.
  int applyFlowControl(const FlowControlSettings& flow);

 private:
  // One read() of what is waiting on fd, up to count bytes.
  Received readFrom(int fd, uint8_t* buffer, int count) const;

  int fd_ = -1;
  int replyFd_ = -1;
  bool replyArmed_ = false;
  bool hasOutputQueue_ = true;
};

// Waits until the output queue is empty. queued reports the bytes still queued (returning
// 0, or an errno); between two looks it sleeps about as long as those bytes need on the
// line. Returns 0 once the queue is empty, ETIMEDOUT when the deadline passes first, or
// the errno of a failed look. A driver that cannot tell (ENOTTY, EINVAL) counts as empty.
int waitForDrain(const std::function<int(int& queued)>& queued, const QDeadlineTimer& deadline,
                 qint64 characterUs);

}  // namespace korvane::link
