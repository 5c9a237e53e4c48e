#include "protocol/frames.h"

#include <bit>

#include "protocol/eeprom_types.h"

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

void decomposeAddress(int32_t address, int32_t addressBitCount, AddressBitsArray& bits) {
  if (address >= 0) {
    // The same digits as the division below, by shifts.
    for (int32_t i = 0; i < addressBitCount; ++i) bits[i] = (address >> i) & 1;
    return;
  }
  // A negative number keeps the signed remainders (-1 for an odd step) of the division.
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

Frame buildFrameAt(Instruction instruction, int32_t addressBitCount, int32_t address, uint8_t data) {
  AddressBitsArray bits{};
  decomposeAddress(address, addressBitCount, bits);
  return buildFrame(instruction, addressBitCount, bits, data);
}

DecodedFrame decodeFrame(const Frame& frame) {
  DecodedFrame d;
  const uint32_t f = uint32_t{frame[0]} << 16 | uint32_t{frame[1]} << 8 | frame[2];
  if (f == 0) return d;  // FrameRefusal::AllZero

  // Bit position of the start bit. The shortest instruction, a 9346's without data, is
  // the start bit and 9 bits more.
  const int start = std::bit_width(f) - 1;
  constexpr int kShortest = 2 + kEepromTypes[0].addressBitCount;
  if (start < kShortest) {
    d.refusal = FrameRefusal::StartBitTooLow;
    return d;
  }
  const uint32_t opcode = (f >> (start - 2)) & 3u;
  const uint32_t selector = (f >> (start - 4)) & 3u;  // opcode 00 only

  // WRITE (01) and WRAL (00, selector 01) carry a data byte after the address field.
  const bool withData = opcode == 0b01 || (opcode == 0b00 && selector == 0b01);
  const int n = start - 2 - (withData ? 8 : 0);
  const std::optional<int> type = typeForAddressBits(n);
  if (!type) {
    d.refusal = FrameRefusal::AddressWidth;
    return d;
  }

  d.refusal = FrameRefusal::None;
  d.type = *type;
  d.addressBitCount = n;
  if (withData) d.data = static_cast<uint8_t>(f & 0xFFu);
  const uint32_t field = (withData ? f >> 8 : f) & ((1u << n) - 1u);
  switch (opcode) {
    case 0b10: d.instruction = Instruction::Read; d.address = field; break;
    case 0b11: d.instruction = Instruction::Erase; d.address = field; break;
    case 0b01: d.instruction = Instruction::Write; d.address = field; break;
    default:
      // The selector alone names the instruction; the n - 2 bits after it are the
      // chip's don't-care bits, whatever they hold.
      switch (selector) {
        case 0b11: d.instruction = Instruction::Ewen; break;
        case 0b00: d.instruction = Instruction::Ewds; break;
        case 0b10: d.instruction = Instruction::Eral; break;
        default: d.instruction = Instruction::Wral; break;
      }
      break;
  }
  return d;
}

}  // namespace korvane::protocol
