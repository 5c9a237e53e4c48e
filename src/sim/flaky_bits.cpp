/*
 * Parses one flaky-bit description and decides, at each read, which bits go out inverted. shiftOut
 * works on a copy of the stored byte, and its draws come from one shared generator, so the result
 * of a read depends on the reads before it.
 */
#include "sim/flaky_bits.h"

#include "boardshell/parse_number.h"

namespace korvane::sim {

using boardshell::parseNumber;

// "05:3:50:250" makes bit 3 of address 5 flip half the time above 250 kHz. The caller's bit is
// assigned only after the last check, so an error leaves it untouched.
std::string parseFlakyBit(std::string_view text, FlakyBit& bit) {
  const std::string quoted = "--flaky: '" + std::string(text) + "': ";
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    const size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    // Must come before the prefix is removed: npos + 1 wraps to 0 and the loop would not end.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() < 3 || parts.size() > 4) return quoted + "needs ADDR:BIT:PERCENT[:KHZ]";
  FlakyBit b;
  if (!parseNumber(parts[0], b.address, 16)) return quoted + "ADDR must be a hex address";
  if (!parseNumber(parts[1], b.bit) || b.bit < 0 || b.bit > 7) return quoted + "BIT must be 0..7";
  if (!parseNumber(parts[2], b.percent) || b.percent < 1 || b.percent > 100)
    return quoted + "PERCENT must be 1..100";
  if (parts.size() == 4) {
    uint32_t khz = 0;
    if (!parseNumber(parts[3], khz)) return quoted + "KHZ must be a whole number of kHz";
    b.aboveKhz = khz;
  }
  bit = b;
  return {};
}

uint8_t FlakyContacts::shiftOut(uint32_t address, uint8_t stored, uint32_t clockKhz) {
  const auto found = bits_.find(address);
  if (found == bits_.end()) return stored;
  uint8_t value = stored;
  for (const FlakyBit& b : found->second) {
    // The threshold itself does not count as above, and a skipped bit uses up no draw.
    if (b.aboveKhz && clockKhz <= *b.aboveKhz) continue;
    // The raw draw, not a distribution, so that the same seed gives the same reads
    // with every standard library.
    if (generator_() % 100 < uint32_t(b.percent)) value ^= uint8_t(1u << b.bit);
  }
  return value;
}

}  // namespace korvane::sim
