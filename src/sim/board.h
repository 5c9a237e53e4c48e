// One exchange on the line, as the simulated board sees it: a complete frame comes in,
// the chip carries it out, and the board decides what goes back (the right reply, or
// what a fault planned for this frame makes of it). No I/O here: the server sends what
// an Exchange says, when it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip_model.h"
#include "sim/fault_plan.h"
#include "protocol/frames.h"

namespace korvane::sim {

// Reply to a frame that is no instruction for the fitted chip (no instruction at all,
// or one built for another type). It is none of the acknowledgement codes 1..6, so the
// host reports an execution error; nothing on the chip changes.
inline constexpr uint8_t kNotAnInstructionReply = 0xEE;
inline constexpr uint8_t kExtraByte = 0x55;  // fault "extra"
inline constexpr uint8_t kStrayByte = 0x5A;  // fault "stray"
inline constexpr uint32_t kDefaultExtraCount = 2;
inline constexpr uint32_t kDefaultStrayDelayMs = 20;

struct Exchange {
  uint64_t number = 0;  // 1-based count of complete frames
  protocol::Frame frame{};
  protocol::DecodedFrame decoded;
  bool forFittedChip = false;         // a valid instruction built for the fitted type
  std::optional<uint8_t> reply;       // the byte sent back; none when the board keeps silent
  std::vector<uint8_t> trailing;      // sent in the same write right after the reply
  std::optional<uint32_t> strayDelayMs;  // a lone stray byte this long after the reply
  bool hangupBeforeReply = false;
  bool hangupAfterReply = false;
  bool memoryChanged = false;
  bool writeCycle = false;            // WRITE, ERASE, ERAL or WRAL reached the chip (not refused)
};

class Board {
 public:
  Board(ChipModel chip, FaultPlan faults) : chip_(std::move(chip)), faults_(std::move(faults)) {}

  Exchange handle(const protocol::Frame& frame);

  const ChipModel& chip() const { return chip_; }
  uint64_t framesHandled() const { return count_; }

 private:
  ChipModel chip_;
  FaultPlan faults_;
  uint64_t count_ = 0;
};

// The exchange as one line of the frame log (protocol/frame_record.h), no newline.
std::string logLine(const Exchange& exchange);

}  // namespace korvane::sim
