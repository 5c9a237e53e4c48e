// The numbers a production batch gives each chip, and how their bytes are laid out in
// the chip: binary, binary-coded decimal or ASCII digits, in either byte order.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::production {

enum class Encoding { BinBe, BinLe, BcdBe, BcdLe, AsciiDec, AsciiHex };

// "bin-be", "bin-le", "bcd-be", "bcd-le", "ascii-dec", "ascii-hex".
std::optional<Encoding> parseEncoding(const QString& text);
QString encodingName(Encoding encoding);

// How a number was written in the job file, and how it is shown again.
enum class Notation { Decimal, Hex, Mac };

struct WrittenNumber {
  uint64_t value = 0;
  Notation notation = Notation::Decimal;
};

// The largest number the journal keeps (its columns are signed 64-bit).
inline constexpr uint64_t kLargestNumber = uint64_t(INT64_MAX);

// Decimal digits, "0x" then hexadecimal digits, or a MAC address: two to eight groups of
// two hexadecimal digits separated by ':' (the first group the most significant byte).
// Nothing beyond kLargestNumber.
std::optional<WrittenNumber> parseNumber(const QString& text);

// The largest number that fits length bytes (1 to 8) in this encoding, at most
// kLargestNumber.
uint64_t largestFitting(Encoding encoding, int length);

// The number's length bytes; nothing when it does not fit.
std::optional<std::vector<uint8_t>> encodeNumber(uint64_t value, Encoding encoding, int length);

// The number as the notation writes it: decimal, 0x and upper-case hexadecimal digits
// (two per byte of length), or a MAC address of length groups.
QString formatNumber(uint64_t value, Notation notation, int length);

}  // namespace korvane::production
