/*
 * Sends one frame at a time and waits for its reply before the next is built, so no two
 * instructions are ever under way together. The chip-level calls all go through exchange, which
 * turns a line failure into -1, a value no reply byte can have, and keeps the reason in error_.
 * The line must be open first, and a write-disabled chip needs enableWriting before writeAll.
 */
#include "raw_client.h"

#include "protocol/eeprom_types.h"
#include "support/frame_for.h"

namespace korvane::bench {

using protocol::Instruction;
using testing::frameFor;

bool RawClient::open(const std::string& path) {
  if (line_.open(QString::fromStdString(path))) return true;
  error_ = line_.error().toStdString();
  return false;
}

int RawClient::exchange(const protocol::Frame& frame) {
  if (!line_.send(frame.data(), frame.size())) {
    error_ = line_.error().toStdString();
    return -1;
  }
  const std::optional<uint8_t> reply = line_.nextByte();
  if (!reply) {
    error_ = line_.error().toStdString();
    return -1;
  }
  return *reply;
}

bool RawClient::enableWriting(int type) { return exchange(frameFor(Instruction::Ewen, type)) == protocol::kAckEwen; }

bool RawClient::readAll(int type, std::vector<uint8_t>& bytes) {
  const int size = protocol::chipSize(type);
  bytes.assign(static_cast<size_t>(size), 0);
  for (int a = 0; a < size; ++a) {
    const int reply = exchange(frameFor(Instruction::Read, type, a));
    if (reply < 0) return false;
    bytes[static_cast<size_t>(a)] = static_cast<uint8_t>(reply);
  }
  return true;
}

bool RawClient::writeAll(int type, const std::vector<uint8_t>& bytes) {
  for (size_t a = 0; a < bytes.size(); ++a) {
    const int reply = exchange(frameFor(Instruction::Write, type, static_cast<int>(a), bytes[a]));
    if (reply != protocol::kAckWrite) {
      // A negative reply has already set error_ in exchange; only a wrong byte, such as 234 (0xEA,
      // nothing programmed), still needs its message.
      if (reply >= 0) error_ = "WRITE of address " + std::to_string(a) + " answered " + std::to_string(reply);
      return false;
    }
  }
  return true;
}

}  // namespace korvane::bench
