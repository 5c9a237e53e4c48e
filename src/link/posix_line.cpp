#include "link/posix_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>

namespace korvane::link {

namespace {
// Linux's device numbers of pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
}  // namespace

int PosixLine::open(const QByteArray& path, bool replyReads) {
  close();
  int fd;
  do {
    fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    return code;
  }
  fd_ = fd;
  struct stat st {};
  hasOutputQueue_ = !(::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveMajorFirst &&
                      major(st.st_rdev) <= kPtySlaveMajorLast);
  // The reply descriptor is opened now, before the line is set up for exclusive use
  // (TIOCEXCL would refuse it), non-blocking so that the opening never waits for a carrier,
  // then switched to blocking reads. Without it replies are only taken in from the event
  // loop.
  int reply = -1;
  while (replyReads) {
    reply = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reply >= 0 || errno != EINTR) break;
  }
  if (reply >= 0) {
    const int flags = ::fcntl(reply, F_GETFL);
    if (flags < 0 || ::fcntl(reply, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(reply);
      reply = -1;
    }
  }
  replyFd_ = reply;
  replyArmed_ = false;
  return 0;
}

void PosixLine::close() {
  if (replyFd_ >= 0) {
    ::close(replyFd_);
    replyFd_ = -1;
  }
  replyArmed_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool PosixLine::hungUp() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int PosixLine::queuedInput() const {
  int queued = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) return 0;
  return std::max(queued, 0);
}

int PosixLine::armReplyReads() {
  if (replyFd_ < 0) return 0;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return errno;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 1;  // tenths of a second
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
  replyArmed_ = true;
  return 0;
}

PosixLine::Received PosixLine::readReply(uint8_t* buffer, int count) {
  if (!canReadReplies()) return {};
  return readFrom(replyFd_, buffer, count);
}

PosixLine::Received PosixLine::read(uint8_t* buffer, int count) { return readFrom(fd_, buffer, count); }

PosixLine::Received PosixLine::readFrom(int fd, uint8_t* buffer, int count) const {
  Received result;
  if (fd < 0 || count <= 0) return result;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size_t(count));
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    result.count = int(n);
  } else if (n == 0) {
    // An empty line reads as end of file too (at once with VMIN and VTIME at 0, when the
    // terminal's timer runs out on the reply descriptor); only a hang-up is one.
    if (hungUp()) result.error = EIO;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
    result.error = errno;
  }
  return result;
}

PosixLine::Received PosixLine::readAll(QByteArray& into) {
  Received total;
  for (;;) {
    constexpr int kChunk = 256;
    const qsizetype before = into.size();
    into.resize(before + kChunk);
    const Received got = read(reinterpret_cast<uint8_t*>(into.data()) + before, kChunk);
    into.resize(before + got.count);
    total.count += got.count;
    total.error = got.error;
    // A short read took everything the kernel held.
    if (got.error != 0 || got.count < kChunk) return total;
  }
}

int PosixLine::write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) {
  if (fd_ < 0) return EBADF;
  // A full output queue (or output stopped by XOFF) is waited for within the bound.
  std::optional<QDeadlineTimer> bound;
  auto deadline = [&]() -> const QDeadlineTimer& {
    if (!bound) bound.emplace(boundMs);
    return *bound;
  };
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, buffer + done, size_t(count - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const qint64 remaining = deadline().remainingTime();
      if (remaining == 0) return ETIMEDOUT;
      pollfd p{fd_, POLLOUT, 0};
      const int timeout = remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX));
      if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return errno;
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  // Queued is not sent: a board that holds CTS low, or a slow line, keeps the frame in
  // the driver.
  if (!hasOutputQueue_) return 0;
  const int fd = fd_;
  return waitForDrain(
      [fd](int& queued) { return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? 0 : errno; }, deadline(),
      characterUs);
}

int waitForDrain(const std::function<int(int& queued)>& queued, const QDeadlineTimer& deadline,
                 qint64 characterUs) {
  for (;;) {
    int bytes = 0;
    const int code = queued(bytes);
    if (code == ENOTTY || code == EINVAL) return 0;
    if (code != 0) return code;
    if (bytes <= 0) return 0;
    const qint64 remainingMs = deadline.remainingTime();
    if (remainingMs == 0) return ETIMEDOUT;
    qint64 waitUs = std::max<qint64>(100, bytes * std::max<qint64>(characterUs, 1));
    if (remainingMs > 0) waitUs = std::min(waitUs, remainingMs * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
  }
}

int PosixLine::flushInput() { return ::tcflush(fd_, TCIFLUSH) == 0 ? 0 : errno; }

int PosixLine::flushOutput() { return ::tcflush(fd_, TCOFLUSH) == 0 ? 0 : errno; }

int PosixLine::applyFlowControl(const FlowControlSettings& flow) {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return errno;
  if (flow.hardware())
    tio.c_cflag |= CRTSCTS;
  else
    tio.c_cflag &= ~tcflag_t(CRTSCTS);
  tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  if (flow.xonXoffOut) tio.c_iflag |= IXON;  // our output obeys XOFF/XON from the board
  if (flow.xonXoffIn) tio.c_iflag |= IXOFF;  // we send XOFF/XON when our input fills
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
  return 0;
}

}  // namespace korvane::link
