// The 93x6 chip fitted to the simulated board, in eight-bit organisation (ORG low, as
// the board is wired) or sixteen-bit organisation (ORG left open). Its contents are
// kept as bytes either way; a word w is bytes 2w (high) and 2w+1 (low), the order the
// extension sends words in.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "boardshell/chip_fitting.h"
#include "boardshell/flaky_bits.h"
#include "protocol/board_extension.h"
#include "protocol/frames.h"

namespace korvane::sim {

// Reply to WRITE, ERASE, ERAL or WRAL that the chip ignored, when the board is told to
// refuse them as the firmware does (it sees no BUSY on DO). None of the
// acknowledgement codes 1..6; the firmware's BOARD_REPLY_NOT_PROGRAMMED.
inline constexpr uint8_t kNotProgrammedReply = 0xEA;

using boardshell::ChipFitting;
using boardshell::FlakyContacts;

// The clock the board gives the chip at its full speed, taken as 1 MHz; a clock request
// of the extension sets a slower one. Flaky bits with a threshold compare it with KHZ.
inline constexpr uint32_t kBoardClockKhz = 1000;

class ChipModel {
 public:
  // contents must hold exactly chipSize(type) bytes.
  ChipModel(int type, std::vector<uint8_t> contents);

  int type() const { return type_; }
  const std::vector<uint8_t>& memory() const { return memory_; }
  bool writeEnabled() const { return writeEnabled_; }
  // EWEN (true) or EWDS (false) clocked at the part's own address width, as the board
  // does around a streamed write to a sixteen-bit part.
  void setWriteEnabled(bool enabled) { writeEnabled_ = enabled; }

  // A failing cell: writes and erases leave it as it is. Addresses beyond the chip are
  // ignored.
  void addStuckCell(uint32_t address);
  // Bits that read inverted now and then (frames and streamed reads alike); the
  // contents stay as they are.
  FlakyContacts& flakyContacts() { return flaky_; }
  // The clock the board gives the chip, in kHz; flaky bits with a threshold follow it.
  void setClockKhz(uint32_t khz) { clockKhz_ = khz; }
  uint32_t clockKhz() const { return clockKhz_; }

  void setFitting(ChipFitting fitting) { fitting_ = fitting; }
  ChipFitting fitting() const { return fitting_; }
  // Sixteen-bit organisation. Three-byte frames, built for bytes, then meet a part
  // that takes one address bit fewer and shifts sixteen data bits: READ gives bits 14..7
  // of word address>>1 (the word's first bit falls where the board checks the dummy 0),
  // and WRITE, ERASE, ERAL and WRAL program nothing and are refused.
  void setOrg16(bool org16) { org16_ = org16; }
  bool org16() const { return org16_; }
  // WRITE, ERASE, ERAL and WRAL that the chip ignores (write-disabled, write-protected
  // or absent) are answered with kNotProgrammedReply instead of their acknowledgement.
  void setRefuseIgnoredWrites(bool refuse) { refuseIgnoredWrites_ = refuse; }

  struct Result {
    uint8_t reply = 0;           // READ: the byte; otherwise the acknowledgement code
    bool memoryChanged = false;  // some cell now holds another value than before
  };

  // Carries out one instruction built for this chip's type (frame.valid and
  // frame.type == type()). The erase/write enable latch gates WRITE, ERASE, ERAL and
  // WRAL, but their acknowledgement is sent all the same unless ignored writes are
  // refused.
  Result execute(const protocol::DecodedFrame& frame);

  // --- What the board's extension does with the part ---------------------------------

  struct ReadOut {
    std::vector<uint8_t> data;  // count bytes, or count words high byte first
    bool driven = true;         // the part drove its dummy 0 before every address
  };
  // Reads a range (which must fit its type) as the board clocks it: one READ per
  // address, or one READ for all when the part reads sequentially. The board clocks
  // the range's type and organisation, whatever is fitted: a part of the same address
  // width reads (the smaller of a pair ignores the top bit); the fitted type in the
  // other organisation shifts out what its bits give (bytes from a x16 part: the
  // three-byte READ's bits; words from a x8 part: the byte at 2w and seven bits of the
  // next, with no dummy 0 where the board looks for it); any other part, or none,
  // reads as FF with no dummy 0.
  ReadOut read(const protocol::ext::Range& range);
  // How many READ instructions the board has clocked to the part so far.
  uint64_t readInstructions() const { return readInstructions_; }

  enum class Programmed { Done, Ignored };
  // One WRITE of a byte (x8) or word (x16, high byte first) at an address of that
  // type and organisation, as the board sends it with its own WRITE instruction.
  // Ignored: the part never shows BUSY (latch off, write-protected, absent, a failing
  // cell, or a part of another address width than the instruction's).
  Programmed writeUnit(uint32_t address, int type, bool org16, uint16_t value);

  // What the board finds when it counts the part's address bits and compares halves.
  protocol::ext::Detection detect();

  // Whether memory changed since the last call (for the dump).
  bool takeChanged() {
    const bool c = changed_;
    changed_ = false;
    return c;
  }

 private:
  bool program(uint32_t address, uint8_t value);
  bool sameAddressBits(int type, bool org16) const;
  // A byte or word as one read of it shifts it out, flaky bits and all.
  uint8_t shiftOut(uint32_t at) { return flaky_.shiftOut(at, memory_[at], clockKhz_); }
  uint16_t word(uint32_t w) { return uint16_t(shiftOut(2 * w) << 8 | shiftOut(2 * w + 1)); }
  bool org16_ = false;
  uint64_t readInstructions_ = 0;
  bool changed_ = false;

  int type_;
  std::vector<uint8_t> memory_;
  bool writeEnabled_ = false;  // off at power-up
  std::set<uint32_t> stuck_;
  FlakyContacts flaky_;
  uint32_t clockKhz_ = kBoardClockKhz;
  ChipFitting fitting_ = ChipFitting::Present;
  bool refuseIgnoredWrites_ = false;
};

}  // namespace korvane::sim
