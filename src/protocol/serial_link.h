// What the protocol needs of a serial port: send a frame, take the bytes that arrived.
#pragma once

#include <cstdint>

namespace korvane::protocol {

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // Sends count bytes in one write and returns once the write has completed.
  // Throws on failure.
  virtual int Write(const uint8_t* buffer, int count) = 0;
  // Copies at most count of the bytes already received, without waiting.
  // Throws on failure.
  virtual int Read(uint8_t* buffer, int count) = 0;
};

}  // namespace korvane::protocol
