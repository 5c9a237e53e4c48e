/*
 * Sets up a terminal device for raw bytes and carries frames and replies over one descriptor,
 * which open() sets and the other calls share. nextByte() blocks in read() for as long as it
 * takes, while read() polls against a deadline and serves readByte() and exchange(). Sending and
 * both ways of reading repeat a system call that a signal interrupted. A time-out in read() gives
 * back what has arrived and leaves error_ as it was.
 */
#include "support/raw_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane::testing {

// Takes its reason from errno, so callers come here before close(), which could overwrite it.
bool RawLine::fail(const QString& what) {
  error_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

bool RawLine::open(const QString& path, speed_t speed) {
  close();
  fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(path);
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) {
    fail(path + QStringLiteral(": tcgetattr"));
    close();
    return false;
  }
  cfmakeraw(&tio);  // VMIN 1, VTIME 0: read() returns as soon as one byte is there
  tio.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    fail(path + QStringLiteral(": tcsetattr"));
    close();
    return false;
  }
  // Drops bytes queued before the raw mode was set, which would otherwise pass for replies.
  tcflush(fd_, TCIOFLUSH);
  return true;
}

void RawLine::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawLine::send(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::write(fd_, bytes + sent, size - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(QStringLiteral("write"));
    sent += std::size_t(n);
  }
  return true;
}

std::optional<uint8_t> RawLine::nextByte() {
  for (;;) {
    uint8_t byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) error_ = QStringLiteral("read: end of file");
    else fail(QStringLiteral("read"));
    return std::nullopt;
  }
}

std::optional<uint8_t> RawLine::readByte(int timeoutMs) {
  const QByteArray got = read(1, timeoutMs);
  if (got.isEmpty()) return std::nullopt;
  return uint8_t(got[0]);
}

QByteArray RawLine::read(int count, int timeoutMs) {
  QByteArray got;
  const QDeadlineTimer deadline(timeoutMs);
  while (got.size() < count) {
    pollfd p{fd_, POLLIN, 0};
    // The wait shrinks each round, so bytes that trickle in share one time-out.
    const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[64];
    // Later bytes stay in the line for the next call: with count 3 and 1 received, at most 2 are
    // taken.
    const ssize_t n = ::read(fd_, buffer, std::min(std::size_t(count - got.size()), sizeof buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

std::optional<uint8_t> RawLine::exchange(const QByteArray& frame, int timeoutMs) {
  if (!send(frame)) return std::nullopt;
  return readByte(timeoutMs);
}

bool RawLine::byteWaiting() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool RawLine::hungUp(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  // A hang-up shows in revents though only POLLIN was requested.
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char c;
  return ::read(fd_, &c, 1) <= 0;
}

}  // namespace korvane::testing
