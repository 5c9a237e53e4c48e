// The smallest client of the programmer board that can do the job: the port in raw
// mode, one frame written, one reply byte read with a blocking read(), nothing else.
// The benchmark holds the program's own exchanges against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "support/raw_line.h"

namespace korvane::bench {

class RawClient {
 public:
  // Opens the device blocking, 8N1 raw at 9600 baud. Returns false and leaves
  // error() on failure.
  bool open(const std::string& path);
  const std::string& error() const { return error_; }
  int descriptor() const { return line_.descriptor(); }

  // Writes one frame and waits for the one reply byte; -1 on failure.
  int exchange(const protocol::Frame& frame);

  // type: an index of protocol::kEepromTypes.
  // EWEN; true when acknowledged.
  bool enableWriting(int type);
  // READ of every address of the chip, in order.
  bool readAll(int type, std::vector<uint8_t>& bytes);
  // WRITE of every byte at its address, each acknowledged.
  bool writeAll(int type, const std::vector<uint8_t>& bytes);

 private:
  testing::RawLine line_;
  std::string error_;
};

}  // namespace korvane::bench
