// The five Microwire EEPROM types that the programmer board serves: one row per type,
// and a Part (a type and its organisation) with everything that follows from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::protocol {

struct EepromTypeInfo {
  std::string_view itemText;  // as the type chooser lists it
  std::string_view name;      // as printed on the package
  std::string_view cliName;   // as the command line writes it
  int32_t addressBitCount;    // address bits a three-byte frame carries
  int32_t partBitsX8;         // address bits the part itself takes, eight bits wide
  int32_t partBitsX16;        // the same, sixteen bits wide (ORG open or at VCC)
  int32_t maxAddress;         // highest byte address = 2^addressBitCount - 1
};

inline constexpr int kEepromTypeCount = 5;

// The 9356 and 9376 take one don't-care address bit more than their size needs.
inline constexpr std::array<EepromTypeInfo, kEepromTypeCount> kEepromTypes{{
    {"9346 (128 x 8 bits)", "9346", "93c46", 7, 7, 6, 127},
    {"9356 (256 x 8 bits)", "9356", "93c56", 8, 9, 8, 255},
    {"9366 (512 x 8 bits)", "9366", "93c66", 9, 9, 8, 511},
    {"9376 (1024 x 8 bits)", "9376", "93c76", 10, 11, 10, 1023},
    {"9386 (2048 x 8 bits)", "9386", "93c86", 11, 11, 10, 2047},
}};

constexpr bool knownType(int type) { return type >= 0 && type < kEepromTypeCount; }

// Chip size in bytes of the type with this index (0..4).
constexpr int32_t chipSize(int type) { return kEepromTypes.at(type).maxAddress + 1; }

// Index of the type whose instructions carry this many address bits, if any.
constexpr std::optional<int> typeForAddressBits(int addressBitCount) {
  for (int t = 0; t < kEepromTypeCount; ++t)
    if (kEepromTypes[t].addressBitCount == addressBitCount) return t;
  return std::nullopt;
}

// Chip name as printed on the package ("9346" ... "9386").
constexpr std::string_view chipName(int type) { return kEepromTypes.at(type).name; }

// A part in the socket: its type, and whether it is organised in sixteen-bit words.
struct Part {
  int type = 0;  // 0..4 (9346 .. 9386)
  bool org16 = false;

  const EepromTypeInfo& row() const { return kEepromTypes.at(type); }
  int32_t bytes() const { return row().maxAddress + 1; }
  // Bytes per address: 1, or 2 for a part in words.
  int unitBytes() const { return org16 ? 2 : 1; }
  // How many addresses the part has: bytes or words.
  uint32_t units() const { return static_cast<uint32_t>(bytes() / unitBytes()); }
  uint32_t lastAddress() const { return units() - 1; }
  // Address bits the part itself takes in an instruction.
  int partAddressBits() const { return org16 ? row().partBitsX16 : row().partBitsX8; }
  // "93c46" ... "93c86", with "x16" after it for a part in words.
  std::string name() const { return std::string(row().cliName) + (org16 ? "x16" : ""); }
  // "9346" ... "9386", with "x16" after it: how backups are named.
  std::string fileName() const { return std::string(row().name) + (org16 ? "x16" : ""); }
  bool operator==(const Part&) const = default;
};

// "9346" ... "9386", "93c46" ... "93c86" in any case, each with "x16" after it for a
// part in sixteen-bit organisation.
std::optional<Part> parsePart(std::string_view text);

}  // namespace korvane::protocol
