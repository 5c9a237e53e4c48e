// The board's side of the line: taking bytes apart into instruction frames.
//
// The board never learns the chip type from anything but the frame itself. A frame is
// three bytes read as one 24-bit number F (byte 0 most significant) holding the
// instruction right-aligned: leading zeros, the start bit, two opcode bits, the address
// field and, for WRITE and WRAL, eight data bits. The position of the start bit together
// with the opcode gives the instruction's length and so the number of address bits,
// which names the type. This decoder works from the bits alone and must accept any three
// bytes: garbage on the line is answered, never trusted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/frames.h"

namespace korvane::sim {

using FrameBytes = std::array<uint8_t, 3>;

struct DecodedFrame {
  // False when the bits are no instruction of any of the five types (F == 0, or an
  // address width outside 7..11). Every other field is then meaningless.
  bool valid = false;
  protocol::Instruction instruction = protocol::Instruction::Read;
  int type = -1;                    // type index 0..4 (9346 .. 9386) the frame was built for
  int addressBitCount = 0;          // 7..11
  std::optional<uint32_t> address;  // READ, WRITE, ERASE
  std::optional<uint8_t> data;      // WRITE, WRAL
};

DecodedFrame decodeFrame(const FrameBytes& bytes);

// Gathers the bytes arriving on the line into three-byte frames. A partial frame that
// is followed by a silence longer than the gap is dropped, so that a host that stopped
// in the middle of a frame does not shift every later frame by a byte or two.
class FrameAssembler {
 public:
  explicit FrameAssembler(int64_t gapMicroseconds) : gapUs_(gapMicroseconds) {}

  // Bytes that arrived together at nowUs (any monotonic clock, microseconds). Returns
  // the frames they complete, in order.
  std::vector<FrameBytes> feed(const uint8_t* bytes, size_t count, int64_t nowUs);

  // Drops a partial frame if the line has been quiet for longer than the gap by nowUs.
  // Returns true if something was dropped.
  bool expire(int64_t nowUs);

  size_t partialSize() const { return partialCount_; }
  // How many partial frames were dropped so far.
  uint64_t discarded() const { return discarded_; }

 private:
  int64_t gapUs_;
  FrameBytes partial_{};
  size_t partialCount_ = 0;
  int64_t lastByteUs_ = 0;
  uint64_t discarded_ = 0;
};

}  // namespace korvane::sim
