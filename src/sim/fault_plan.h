// Faults the simulated board can be told to commit on chosen frames, so that the host's
// handling of a bad line or a bad board can be exercised on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::sim {

enum class FaultKind {
  Wrong,         // another reply byte than the right one (ARG: the byte, hex)
  Silent,        // no reply at all
  Extra,         // ARG (default 2) bytes 0x55 right after the reply, in the same write
  Stray,         // one lone byte 0x5A, ARG ms (default 20) after the reply
  HangupBefore,  // the board disappears instead of replying
  HangupAfter,   // the board replies, then disappears
  // Extension requests only:
  Corrupt,       // a streamed read: data byte ARG (default 0) of the range goes out XOR FF,
                 // its block's CRC still the true data's
  HangupMid,     // the board sends ARG bytes (default 8) of its reply, then disappears
  Busy,          // the chip never reports ready: a programming frame answered EB, or in a
                 // streamed write the ARGth unit (default 0, counted from the first address)
};

struct Fault {
  uint64_t frame = 0;  // 1-based number of the frame or extension request (the log's n)
  FaultKind kind = FaultKind::Wrong;
  std::optional<uint32_t> arg;
};

class FaultPlan {
 public:
  // Adds one fault written as N:KIND[:ARG], KIND one of wrong, silent, extra, stray,
  // hangup-before, hangup-after, corrupt, hangup-mid, busy. Returns an error text, empty on success.
  std::string add(std::string_view text);

  // The faults planned for frame number n, in the order they were added.
  std::vector<Fault> forFrame(uint64_t n) const;

  bool empty() const { return faults_.empty(); }

 private:
  std::vector<Fault> faults_;
};

}  // namespace korvane::sim
