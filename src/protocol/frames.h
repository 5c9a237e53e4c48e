// Instruction frames: every Microwire instruction travels to the board as three bytes.
// Building them (the program's side) and taking them apart (the board's side) both
// live here.
//
// Read the three bytes as one 24-bit number F, byte 0 most significant. F holds the
// instruction's bit string right-aligned: leading zeros, the start bit 1, two opcode
// bits, the address field (exactly AddressBitCount bits) and, for WRITE and WRAL, the
// eight data bits, which are then byte 2. The position of the start bit therefore
// tells the board the instruction's length, and from it the chip type.
//
// EWEN, EWDS, ERAL and WRAL share opcode 00; the top two bits of their address field
// (the selector) name the instruction and the chip ignores the rest. buildFrame leaves
// those don't-care bits zero; decodeFrame takes a frame whatever they hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::protocol {

using Frame = std::array<uint8_t, 3>;
using AddressBitsArray = std::array<int32_t, 11>;

enum class Instruction { Read, Write, Erase, Ewen, Ewds, Eral, Wral };

inline constexpr std::array<Instruction, 7> kAllInstructions{
    Instruction::Read, Instruction::Write, Instruction::Erase, Instruction::Ewen,
    Instruction::Ewds, Instruction::Eral,  Instruction::Wral};

std::string_view instructionName(Instruction instruction);  // "READ", "WRITE", ...

// Reply byte codes of the board: the acknowledgement of every instruction but READ,
// whose reply is the data byte itself.
enum ReplyCode : uint8_t {
  kAckEwen = 1,
  kAckErase = 2,
  kAckEral = 3,
  kAckWrite = 4,
  kAckWral = 5,
  kAckEwds = 6,
};

// Writes the addressBitCount lowest bits of address into bits, least significant first.
// Cells from addressBitCount upward are left as they are.
void decomposeAddress(int32_t address, int32_t addressBitCount, AddressBitsArray& bits);

// Builds the frame of an instruction for the type with addressBitCount address bits.
// The address is taken from bits[0 .. addressBitCount-1] (READ, WRITE, ERASE); data is
// used by WRITE and WRAL. All three bytes are always written anew.
Frame buildFrame(Instruction instruction, int32_t addressBitCount, const AddressBitsArray& bits,
                 uint8_t data = 0);

// The same for an address given as a number: decomposeAddress, then buildFrame.
Frame buildFrameAt(Instruction instruction, int32_t addressBitCount, int32_t address, uint8_t data = 0);

// Why three bytes are no instruction of any type.
enum class FrameRefusal {
  None,              // they are one
  AllZero,           // no start bit at all
  StartBitTooLow,    // too few bits after the start bit for the shortest instruction
  AddressWidth,      // the opcode leaves an address field outside 7..11 bits
};

struct DecodedFrame {
  // None when the bytes are an instruction; every other field is meaningless otherwise.
  FrameRefusal refusal = FrameRefusal::AllZero;
  Instruction instruction = Instruction::Read;
  int type = -1;                    // type index 0..4 (9346 .. 9386) the frame was built for
  int addressBitCount = 0;          // 7..11
  std::optional<uint32_t> address;  // READ, WRITE, ERASE
  std::optional<uint8_t> data;      // WRITE, WRAL

  bool valid() const { return refusal == FrameRefusal::None; }
};

// Takes any three bytes apart: the board never learns the chip type from anything but
// the frame itself, and garbage on the line is answered, never trusted.
DecodedFrame decodeFrame(const Frame& frame);

}  // namespace korvane::protocol
