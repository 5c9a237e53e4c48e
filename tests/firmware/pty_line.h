// The PC's end of a board's serial line, opened as a raw terminal: write a frame,
// wait for the reply byte.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <optional>

namespace korvane::testing {

class PtyLine {
 public:
  PtyLine() = default;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;
  ~PtyLine() { close(); }

  // speed: a termios speed code (B9600, B115200 ...).
  bool open(const QString& path, speed_t speed = B9600) {
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
    return true;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool write(const QByteArray& bytes) {
    return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
  }

  // The next byte from the board, or nothing within timeoutMs.
  std::optional<uint8_t> readByte(int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) return std::nullopt;
      uint8_t byte = 0;
      if (::read(fd_, &byte, 1) == 1) return byte;
      if (deadline.hasExpired()) return std::nullopt;
    }
  }

  // Writes one frame and returns the board's reply.
  std::optional<uint8_t> exchange(const QByteArray& frame, int timeoutMs = 10000) {
    if (!write(frame)) return std::nullopt;
    return readByte(timeoutMs);
  }

 private:
  int fd_ = -1;
};

}  // namespace korvane::testing
