// The smallest client of the programmer board that can do the job: the port in raw
// mode, one frame written, one reply byte read with a blocking read(), nothing else.
// The benchmark holds the program's own exchanges against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frames.h"

namespace korvane::bench {

class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { close(); }

  // Opens the device blocking, 8N1 raw at 9600 baud. Returns false and leaves
  // error() on failure.
  bool open(const std::string& path);
  void close();
  const std::string& error() const { return error_; }
  int descriptor() const { return fd_; }

  // Writes one frame and waits for the one reply byte; -1 on failure.
  int exchange(const protocol::Frame& frame);

  // One frame of an instruction for the chip with addressBits address bits.
  static protocol::Frame frame(protocol::Instruction instruction, int addressBits, int address = 0,
                               uint8_t data = 0);

  // EWEN; true when acknowledged.
  bool enableWriting(int addressBits);
  // READ of every address 0..size-1, in order.
  bool readAll(int addressBits, std::vector<uint8_t>& bytes);
  // WRITE of every byte at its address, each acknowledged.
  bool writeAll(int addressBits, const std::vector<uint8_t>& bytes);

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace korvane::bench
