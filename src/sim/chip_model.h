// The 93x6 chip fitted to the simulated board, in its eight-bit organisation.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "boardshell/chip_fitting.h"
#include "protocol/frames.h"

namespace korvane::sim {

// Reply to WRITE, ERASE, ERAL or WRAL that the chip ignored, when the board is told to
// refuse them as the firmware does (it sees no BUSY on DO). None of the
// acknowledgement codes 1..6; the firmware's BOARD_REPLY_NOT_PROGRAMMED.
inline constexpr uint8_t kNotProgrammedReply = 0xEA;

using boardshell::ChipFitting;

class ChipModel {
 public:
  // contents must hold exactly chipSize(type) bytes.
  ChipModel(int type, std::vector<uint8_t> contents);

  int type() const { return type_; }
  const std::vector<uint8_t>& memory() const { return memory_; }
  bool writeEnabled() const { return writeEnabled_; }

  // A failing cell: writes and erases leave it as it is. Addresses beyond the chip are
  // ignored.
  void addStuckCell(uint32_t address);

  void setFitting(ChipFitting fitting) { fitting_ = fitting; }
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

 private:
  bool program(uint32_t address, uint8_t value);

  int type_;
  std::vector<uint8_t> memory_;
  bool writeEnabled_ = false;  // off at power-up
  std::set<uint32_t> stuck_;
  ChipFitting fitting_ = ChipFitting::Present;
  bool refuseIgnoredWrites_ = false;
};

}  // namespace korvane::sim
