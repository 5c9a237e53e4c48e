// Hexadecimal as the programmer shows it everywhere: upper case, leading zeros; a byte in
// two digits, an address in three (more when it needs them) after "0x".
#pragma once

#include <cstdint>
#include <string>

namespace korvane::protocol {

// value in at least width digits.
inline std::string hexDigits(uint64_t value, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

inline std::string hexByte(uint8_t byte) { return hexDigits(byte, 2); }

inline std::string hexAddress(uint64_t address) { return "0x" + hexDigits(address, 3); }

}  // namespace korvane::protocol
