// The program-wide variables of Korvane, in one place.
//
// Everything the event handlers share lives here rather than in the window: the chip
// type's address width, the memory pictures, the last frame sent and the pending
// operations. Tests call resetProgramState() to start from the values the program
// starts with.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

inline constexpr int kImageCells = 2048;
inline constexpr int kAddressBitCells = 11;

struct ProgramState {
  // --- Chip type and addressing -------------------------------------------------
  // Item index of the type radio group (0 = 9346 ... 4 = 9386). Changed only together
  // with AddressBitCount and MaxAddress, so the three always agree.
  int32_t EepromType = 0;
  int32_t AddressBitCount = 7;
  int32_t MaxAddress = 127;
  // The current address, least significant bit first. Cells above AddressBitCount - 1
  // keep what an earlier, wider decomposition left there; no frame reads them.
  std::array<int32_t, kAddressBitCells> AddressBits{};

  // --- Memory pictures ------------------------------------------------------------
  // What the program believes the chip holds, cell i for address i (0..255 each).
  std::array<int32_t, kImageCells> EepromImage{};
  // The file loaded last for programming, compared with the read-back.
  std::array<int32_t, kImageCells> FileImage{};

  // --- The last instruction frame built -------------------------------------------
  std::array<uint8_t, 3> CommandFrame{};

  // --- Pending operations: at most one of the nine is 1 ----------------------------
  int32_t ReadPending = 0;
  int32_t WritePending = 0;
  int32_t ReadAllPending = 0;
  int32_t EwenPending = 0;
  int32_t EwdsPending = 0;
  int32_t EralPending = 0;
  int32_t ErasePending = 0;
  int32_t WralPending = 0;
  int32_t FileWritePending = 0;
  // The running whole-memory read is the read-back after programming from a file.
  bool VerifyPending = false;
  // The address whose frame is outstanding in a whole-memory read or programming run.
  int32_t SequencePosition = 0;
};

// The single instance. Handlers reach it as korvane::state.
extern ProgramState state;

// Back to the values at program start.
void resetProgramState();

}  // namespace korvane
