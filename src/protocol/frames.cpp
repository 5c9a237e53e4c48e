#include "protocol/frames.h"

namespace korvane::protocol {

std::string_view instructionName(Instruction instruction) {
  switch (instruction) {
    case Instruction::Read: return "READ";
    case Instruction::Write: return "WRITE";
    case Instruction::Erase: return "ERASE";
    case Instruction::Ewen: return "EWEN";
    case Instruction::Ewds: return "EWDS";
    case Instruction::Eral: return "ERAL";
    case Instruction::Wral: return "WRAL";
  }
  return "?";
}

std::optional<uint8_t> expectedReply(Instruction instruction) {
  switch (instruction) {
    case Instruction::Read: return std::nullopt;
    case Instruction::Write: return kAckWrite;
    case Instruction::Erase: return kAckErase;
    case Instruction::Ewen: return kAckEwen;
    case Instruction::Ewds: return kAckEwds;
    case Instruction::Eral: return kAckEral;
    case Instruction::Wral: return kAckWral;
  }
  return std::nullopt;
}

void decomposeAddress(int32_t address, int32_t addressBitCount, AddressBitsArray& bits) {
  int32_t v = address;
  for (int32_t i = 0; i < addressBitCount; ++i) {
    bits[i] = v % 2;
    v /= 2;
  }
}

namespace {

// The address as the frame carries it: exactly n bits, from the decomposed cells only.
uint32_t addressField(int32_t n, const AddressBitsArray& bits) {
  uint32_t a = 0;
  for (int32_t i = 0; i < n; ++i) a |= static_cast<uint32_t>(bits[i] & 1) << i;
  return a;
}

// Start bit, opcode and the first two address bits of the four instructions with
// opcode 00, which select the operation instead of an address.
uint32_t specialHead(Instruction instruction) {
  switch (instruction) {
    case Instruction::Ewen: return 0b10011;
    case Instruction::Ewds: return 0b10000;
    case Instruction::Eral: return 0b10010;
    case Instruction::Wral: return 0b10001;
    default: return 0;
  }
}

}  // namespace

Frame buildFrame(Instruction instruction, int32_t addressBitCount, const AddressBitsArray& bits,
                 uint8_t data) {
  const int32_t n = addressBitCount;
  uint32_t f = 0;
  switch (instruction) {
    case Instruction::Read: f = (0b110u << n) | addressField(n, bits); break;
    case Instruction::Erase: f = (0b111u << n) | addressField(n, bits); break;
    case Instruction::Write: f = (((0b101u << n) | addressField(n, bits)) << 8) | data; break;
    case Instruction::Ewen:
    case Instruction::Ewds:
    case Instruction::Eral: f = specialHead(instruction) << (n - 2); break;
    case Instruction::Wral: f = ((specialHead(instruction) << (n - 2)) << 8) | data; break;
  }
  return Frame{static_cast<uint8_t>(f >> 16), static_cast<uint8_t>(f >> 8), static_cast<uint8_t>(f)};
}

}  // namespace korvane::protocol
