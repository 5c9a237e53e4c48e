// The 93x6 chip fitted to the simulated board, in its eight-bit organisation.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "sim/frame_decoder.h"

namespace korvane::sim {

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

  struct Result {
    uint8_t reply = 0;           // READ: the byte; otherwise the acknowledgement code
    bool memoryChanged = false;  // some cell now holds another value than before
  };

  // Carries out one instruction built for this chip's type (frame.valid and
  // frame.type == type()). The erase/write enable latch gates WRITE, ERASE, ERAL and
  // WRAL, but their acknowledgement is sent all the same: the board cannot see whether
  // the chip took the write.
  Result execute(const DecodedFrame& frame);

 private:
  bool program(uint32_t address, uint8_t value);

  int type_;
  std::vector<uint8_t> memory_;
  bool writeEnabled_ = false;  // off at power-up
  std::set<uint32_t> stuck_;
};

}  // namespace korvane::sim
