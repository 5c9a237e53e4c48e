// The five Microwire EEPROM types that the programmer board serves, all eight bits wide.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane::protocol {

struct EepromTypeInfo {
  std::string_view itemText;  // as the type chooser lists it
  int32_t addressBitCount;    // address bits an instruction carries
  int32_t maxAddress;         // highest valid address = 2^addressBitCount - 1
};

inline constexpr int kEepromTypeCount = 5;

inline constexpr std::array<EepromTypeInfo, kEepromTypeCount> kEepromTypes{{
    {"9346 (128 x 8 bits)", 7, 127},
    {"9356 (256 x 8 bits)", 8, 255},
    {"9366 (512 x 8 bits)", 9, 511},
    {"9376 (1024 x 8 bits)", 10, 1023},
    {"9386 (2048 x 8 bits)", 11, 2047},
}};

// Chip size in bytes of the type with this index (0..4).
constexpr int32_t chipSize(int type) { return kEepromTypes.at(type).maxAddress + 1; }

// Index of the type whose instructions carry this many address bits, or -1.
constexpr int typeForAddressBits(int addressBitCount) {
  for (int t = 0; t < kEepromTypeCount; ++t)
    if (kEepromTypes[t].addressBitCount == addressBitCount) return t;
  return -1;
}

// Chip name as printed on the package ("9346" ... "9386").
constexpr std::string_view chipName(int type) { return kEepromTypes.at(type).itemText.substr(0, 4); }

}  // namespace korvane::protocol
