#include "sim/frame_decoder.h"

#include <bit>

#include "protocol/eeprom_types.h"

namespace korvane::sim {

using protocol::Instruction;

DecodedFrame decodeFrame(const FrameBytes& bytes) {
  DecodedFrame d;
  const uint32_t f = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
  if (f == 0) return d;

  // Bit position of the start bit; below it come the opcode and everything else.
  const int start = std::bit_width(f) - 1;
  if (start < 2) return d;
  const uint32_t opcode = (f >> (start - 2)) & 3u;

  // WRITE (01) and WRAL (00 followed by 01) carry a data byte after the address.
  bool withData = opcode == 0b01;
  if (opcode == 0b00 && start >= 4 && ((f >> (start - 4)) & 3u) == 0b01) withData = true;

  const int n = start - 2 - (withData ? 8 : 0);
  const int type = protocol::typeForAddressBits(n);
  if (type < 0) return d;

  const uint32_t head = withData ? f >> 8 : f;  // start bit, opcode, address field
  const uint32_t field = head & ((1u << n) - 1u);

  d.valid = true;
  d.type = type;
  d.addressBitCount = n;
  if (withData) d.data = static_cast<uint8_t>(f & 0xFFu);

  switch (opcode) {
    case 0b10: d.instruction = Instruction::Read; d.address = field; break;
    case 0b11: d.instruction = Instruction::Erase; d.address = field; break;
    case 0b01: d.instruction = Instruction::Write; d.address = field; break;
    default:
      // Opcode 00: the top two address bits select the operation; the chip ignores the
      // remaining n - 2 bits.
      switch ((field >> (n - 2)) & 3u) {
        case 0b11: d.instruction = Instruction::Ewen; break;
        case 0b00: d.instruction = Instruction::Ewds; break;
        case 0b10: d.instruction = Instruction::Eral; break;
        default: d.instruction = Instruction::Wral; break;
      }
      break;
  }
  return d;
}

bool FrameAssembler::expire(int64_t nowUs) {
  if (partialCount_ == 0 || nowUs - lastByteUs_ <= gapUs_) return false;
  partialCount_ = 0;
  ++discarded_;
  return true;
}

std::vector<FrameBytes> FrameAssembler::feed(const uint8_t* bytes, size_t count, int64_t nowUs) {
  std::vector<FrameBytes> frames;
  if (count == 0) return frames;
  expire(nowUs);
  for (size_t i = 0; i < count; ++i) {
    partial_[partialCount_++] = bytes[i];
    if (partialCount_ == partial_.size()) {
      frames.push_back(partial_);
      partialCount_ = 0;
    }
  }
  lastByteUs_ = nowUs;
  return frames;
}

}  // namespace korvane::sim
