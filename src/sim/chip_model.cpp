/*
 * Keeps the fitted chip's bytes and carries out decoded instructions on them. Writes and erases
 * all end in program(), and reach it only while the enable latch is on and the fitting is Present.
 * The reply is chosen apart from the effect, so an acknowledgement does not show that a cell
 * changed.
 */
#include "sim/chip_model.h"

#include <stdexcept>

#include "board_link.h"
#include "protocol/eeprom_types.h"

namespace korvane::sim {

static_assert(kNotProgrammedReply == BOARD_REPLY_NOT_PROGRAMMED, "the firmware's reply to an ignored write");

using protocol::Instruction;

ChipModel::ChipModel(int type, std::vector<uint8_t> contents)
    : type_(type), memory_(std::move(contents)) {
  // The type is tested first so that chipSize() is not asked about an unknown one; the size comes
  // from memory_ because contents has already been moved from.
  if (type < 0 || type >= protocol::kEepromTypeCount ||
      memory_.size() != static_cast<size_t>(protocol::chipSize(type)))
    throw std::invalid_argument("chip contents do not match the chip size");
}

void ChipModel::addStuckCell(uint32_t address) {
  if (address < memory_.size()) stuck_.insert(address);
}

// Returns true only for a real change: writing 0x41 over 0x41 gives false.
bool ChipModel::program(uint32_t address, uint8_t value) {
  if (address >= memory_.size() || stuck_.count(address) || memory_[address] == value) return false;
  memory_[address] = value;
  return true;
}

ChipModel::Result ChipModel::execute(const protocol::DecodedFrame& frame) {
  Result r;
  const uint32_t address = frame.address.value_or(0);
  const uint8_t data = frame.data.value_or(0);
  const bool programs = writeEnabled_ && fitting_ == ChipFitting::Present;
  switch (frame.instruction) {
    case Instruction::Read:
      r.reply = address < memory_.size() && fitting_ != ChipFitting::Absent ? memory_[address] : 0xFF;
      break;
    case Instruction::Ewen:
      writeEnabled_ = true;
      r.reply = protocol::kAckEwen;
      break;
    case Instruction::Ewds:
      writeEnabled_ = false;
      r.reply = protocol::kAckEwds;
      break;
    case Instruction::Write:
      if (programs) r.memoryChanged = program(address, data);
      r.reply = protocol::kAckWrite;
      break;
    case Instruction::Erase:
      if (programs) r.memoryChanged = program(address, 0xFF);
      r.reply = protocol::kAckErase;
      break;
    case Instruction::Eral:
    case Instruction::Wral: {
      const uint8_t value = frame.instruction == Instruction::Eral ? 0xFF : data;
      // The |= calls program() for each cell even once a change has been seen; a short-circuiting
      // || would stop programming after the first changed cell.
      if (programs)
        for (uint32_t a = 0; a < memory_.size(); ++a) r.memoryChanged |= program(a, value);
      r.reply = frame.instruction == Instruction::Eral ? protocol::kAckEral : protocol::kAckWral;
      break;
    }
  }
  const bool programming = frame.instruction == Instruction::Write || frame.instruction == Instruction::Erase ||
                           frame.instruction == Instruction::Eral || frame.instruction == Instruction::Wral;
  // Must follow the switch, since it replaces the acknowledgement set there. A write to a stuck
  // cell is not refused, because programs is true for it.
  if (programming && !programs && refuseIgnoredWrites_) r.reply = kNotProgrammedReply;
  return r;
}

}  // namespace korvane::sim
