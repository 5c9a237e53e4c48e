#include "link/low_latency.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#endif

namespace korvane::link {

#ifdef Q_OS_LINUX
namespace {

// TIOCGSERIAL or TIOCSSERIAL, retried when interrupted.
bool serialIoctl(int fd, unsigned long request, serial_struct& s) {
  int r;
  do {
    r = ::ioctl(fd, request, &s);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool getSerial(int fd, serial_struct& s) { return serialIoctl(fd, TIOCGSERIAL, s); }
bool setSerial(int fd, serial_struct& s) { return serialIoctl(fd, TIOCSSERIAL, s); }

}  // namespace

LowLatency requestLowLatency(int fd) {
  serial_struct s{};
  if (fd < 0 || !getSerial(fd, s)) return LowLatency::Unsupported;
  if (s.flags & ASYNC_LOW_LATENCY) return LowLatency::AlreadyOn;
  s.flags |= ASYNC_LOW_LATENCY;
  // Some drivers accept the call and ignore the flag; only a flag that reads back set
  // counts as enabled.
  if (!setSerial(fd, s) || !lowLatencyOn(fd)) return LowLatency::Unsupported;
  return LowLatency::Enabled;
}

void releaseLowLatency(int fd) {
  serial_struct s{};
  if (fd < 0 || !getSerial(fd, s) || !(s.flags & ASYNC_LOW_LATENCY)) return;
  s.flags &= ~ASYNC_LOW_LATENCY;
  setSerial(fd, s);
}

bool lowLatencyOn(int fd) {
  serial_struct s{};
  return fd >= 0 && getSerial(fd, s) && (s.flags & ASYNC_LOW_LATENCY) != 0;
}

#else

LowLatency requestLowLatency(int) { return LowLatency::Unsupported; }
void releaseLowLatency(int) {}
bool lowLatencyOn(int) { return false; }

#endif

}  // namespace korvane::link
