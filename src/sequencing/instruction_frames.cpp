// The session's chip type, the decomposition of an address and the frame of each
// instruction for the selected type.
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::SelectEepromType(int type) {
  const protocol::EepromTypeInfo& info = protocol::kEepromTypes.at(type);
  EepromType = type;
  AddressBitCount = info.addressBitCount;
  MaxAddress = info.maxAddress;
  ImageConfirmed = false;
  // The type changes only while the port is closed, when no sequence runs; the position
  // an abandoned sequence left behind must not point beyond the new chip.
  if (SequencePosition > MaxAddress) SequencePosition = 0;
}

void Session::DecomposeAddress(int32_t address) {
  protocol::decomposeAddress(address, AddressBitCount, AddressBits);
}

void Session::BuildCommandFrame(protocol::Instruction instruction, uint8_t data) {
  CommandFrame = protocol::buildFrame(instruction, protocol::kEepromTypes.at(EepromType).addressBitCount,
                                      AddressBits, data);
}

void Session::WriteCommandFrame() {
  port_.Write(CommandFrame.data(), 3);
  if (replyLimitMs_ && !ExtensionRunning()) armReplyLimit();
}

void Session::SendReadFrame(int32_t address) {
  DecomposeAddress(address);
  BuildCommandFrame(protocol::Instruction::Read);
  WriteCommandFrame();
}

void Session::SendWriteFrame(int32_t address, int32_t value) {
  DecomposeAddress(address);
  BuildCommandFrame(protocol::Instruction::Write, static_cast<uint8_t>(value));
  WriteCommandFrame();
}

}  // namespace korvane::sequencing
