/*
 * Turns one complete frame into an Exchange: the frame is counted and decoded, the chip acts on it
 * if the type matches, and the faults planned for that count then alter the answer. Because the
 * chip acts first, a fault changes what is sent back but not what the chip did. The running count
 * ties frames to their faults, so each frame must be handled once and in arrival order.
 */
#include "sim/board.h"

#include "board_link.h"
#include "protocol/frame_record.h"

namespace korvane::sim {

static_assert(kNotAnInstructionReply == BOARD_REPLY_BAD_FRAME, "the firmware's reply to no instruction");

using protocol::Instruction;

Exchange Board::handle(const protocol::Frame& frame) {
  Exchange x;
  x.number = ++count_;
  x.frame = frame;
  x.decoded = protocol::decodeFrame(frame);
  x.forFittedChip = x.decoded.valid() && x.decoded.type == chip_.type();

  // Kept apart from x.reply so that a wrong fault starts from the true answer even when an earlier
  // fault has replaced it.
  uint8_t right = kNotAnInstructionReply;
  if (x.forFittedChip) {
    const ChipModel::Result r = chip_.execute(x.decoded);
    right = r.reply;
    x.memoryChanged = r.memoryChanged;
    const Instruction i = x.decoded.instruction;
    // Can be true while memoryChanged is false, as when the cell already held the value written.
    x.writeCycle = (i == Instruction::Write || i == Instruction::Erase || i == Instruction::Eral ||
                    i == Instruction::Wral) &&
                   r.reply != kNotProgrammedReply;
  }
  x.reply = right;

  bool silent = false;
  for (const Fault& f : faults_.forFrame(x.number)) {
    switch (f.kind) {
      case FaultKind::Wrong:
        if (f.arg) {
          x.reply = static_cast<uint8_t>(*f.arg);
        } else if (x.forFittedChip && x.decoded.instruction == Instruction::Read) {
          // A true 0x3C goes out as 0xC3; the XOR can never give back the true byte.
          x.reply = static_cast<uint8_t>(right ^ 0xFF);
        } else {
          x.reply = right == kNotAnInstructionReply ? uint8_t{0x11} : kNotAnInstructionReply;
        }
        break;
      case FaultKind::Silent: silent = true; break;
      case FaultKind::Extra: x.trailing.assign(f.arg.value_or(kDefaultExtraCount), kExtraByte); break;
      case FaultKind::Stray: x.strayDelayMs = f.arg.value_or(kDefaultStrayDelayMs); break;
      case FaultKind::HangupBefore: x.hangupBeforeReply = true; break;
      case FaultKind::HangupAfter: x.hangupAfterReply = true; break;
    }
  }
  // Silence wins over a planned wrong byte; a board that is gone sends nothing at all.
  if (silent || x.hangupBeforeReply) x.reply.reset();
  if (x.hangupBeforeReply) {
    x.trailing.clear();
    x.strayDelayMs.reset();
  }
  return x;
}

std::string logLine(const Exchange& x) { return protocol::frameRecord(x.number, x.frame, x.reply); }

}  // namespace korvane::sim
