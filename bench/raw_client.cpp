#include "raw_client.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::bench {

using protocol::Instruction;

bool RawClient::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) {
    error_ = path + ": tcgetattr: " + std::strerror(errno);
    close();
    return false;
  }
  cfmakeraw(&tio);  // VMIN 1, VTIME 0: read() returns as soon as one byte is there
  tio.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    error_ = path + ": tcsetattr: " + std::strerror(errno);
    close();
    return false;
  }
  tcflush(fd_, TCIOFLUSH);
  return true;
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int RawClient::exchange(const protocol::Frame& frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t w = ::write(fd_, frame.data() + sent, frame.size() - sent);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = std::string("write: ") + std::strerror(errno);
      return -1;
    }
    sent += static_cast<size_t>(w);
  }
  for (;;) {
    uint8_t reply = 0;
    const ssize_t r = ::read(fd_, &reply, 1);
    if (r == 1) return reply;
    if (r < 0 && errno == EINTR) continue;
    error_ = r == 0 ? std::string("read: end of file") : std::string("read: ") + std::strerror(errno);
    return -1;
  }
}

protocol::Frame RawClient::frame(Instruction instruction, int addressBits, int address, uint8_t data) {
  return protocol::buildFrameAt(instruction, addressBits, address, data);
}

bool RawClient::enableWriting(int addressBits) {
  return exchange(frame(Instruction::Ewen, addressBits)) == protocol::kAckEwen;
}

bool RawClient::readAll(int addressBits, std::vector<uint8_t>& bytes) {
  const int size = 1 << addressBits;
  bytes.assign(static_cast<size_t>(size), 0);
  for (int a = 0; a < size; ++a) {
    const int reply = exchange(frame(Instruction::Read, addressBits, a));
    if (reply < 0) return false;
    bytes[static_cast<size_t>(a)] = static_cast<uint8_t>(reply);
  }
  return true;
}

bool RawClient::writeAll(int addressBits, const std::vector<uint8_t>& bytes) {
  for (size_t a = 0; a < bytes.size(); ++a) {
    const int reply = exchange(frame(Instruction::Write, addressBits, static_cast<int>(a), bytes[a]));
    if (reply != protocol::kAckWrite) {
      if (reply >= 0) error_ = "WRITE of address " + std::to_string(a) + " answered " + std::to_string(reply);
      return false;
    }
  }
  return true;
}

}  // namespace korvane::bench
