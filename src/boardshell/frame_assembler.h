// Gathering the bytes that arrive on a board's serial line into three-byte frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frames.h"

namespace korvane::boardshell {

// A partial frame that is followed by a silence longer than the gap is dropped, so
// that a host that stopped in the middle of a frame does not shift every later frame
// by a byte or two. Times are on any monotonic clock, the gap in the same unit
// (microseconds for korvane-sim, AVR cycles for korvane-avr-board).
class FrameAssembler {
 public:
  explicit FrameAssembler(int64_t gap) : gap_(gap) {}

  // Bytes that arrived together at time now. Returns the frames they complete, in
  // order.
  std::vector<protocol::Frame> feed(const uint8_t* bytes, size_t count, int64_t now);

  // Drops a partial frame if the line has been quiet for longer than the gap by now.
  // Returns true if something was dropped.
  bool expire(int64_t now);

  size_t partialSize() const { return partialCount_; }
  // How many partial frames were dropped so far.
  uint64_t discarded() const { return discarded_; }

 private:
  int64_t gap_;
  protocol::Frame partial_{};
  size_t partialCount_ = 0;
  int64_t lastByte_ = 0;
  uint64_t discarded_ = 0;
};

}  // namespace korvane::boardshell
