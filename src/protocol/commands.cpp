#include "protocol/commands.h"

#include "program_state.h"
#include "protocol/eeprom_types.h"

namespace korvane::protocol {

void SelectEepromType(int type) {
  const EepromTypeInfo& info = kEepromTypes.at(type);
  state.EepromType = type;
  state.AddressBitCount = info.addressBitCount;
  state.MaxAddress = info.maxAddress;
  // The type changes only while the port is closed, when no sequence runs; the position
  // an abandoned sequence left behind must not point beyond the new chip.
  if (state.SequencePosition > state.MaxAddress) state.SequencePosition = 0;
}

void DecomposeAddress(int32_t address) {
  decomposeAddress(address, state.AddressBitCount, state.AddressBits);
}

void BuildCommandFrame(Instruction instruction, uint8_t data) {
  state.CommandFrame = buildFrame(instruction, kEepromTypes.at(state.EepromType).addressBitCount,
                                  state.AddressBits, data);
}

void WriteCommandFrame(SerialLink& port) { port.Write(state.CommandFrame.data(), 3); }

void SendReadFrame(SerialLink& port, int32_t address) {
  DecomposeAddress(address);
  BuildCommandFrame(Instruction::Read);
  WriteCommandFrame(port);
}

void SendWriteFrame(SerialLink& port, int32_t address, int32_t value) {
  DecomposeAddress(address);
  BuildCommandFrame(Instruction::Write, static_cast<uint8_t>(value));
  WriteCommandFrame(port);
}

}  // namespace korvane::protocol
