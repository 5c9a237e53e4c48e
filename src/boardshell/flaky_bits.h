// Flaky contacts on the chip of either board (korvane-sim's chip and korvane-avr-board's
// pin-level one): bits that now and then read inverted as the chip shifts them out, so
// that a host's repeated reads can be tried. What the chip holds never changes; only
// what a read gives. Both boards take the same --flaky and --flaky-seed and draw the
// same way, so that one seed gives the same reads on either.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "boardshell/command_line.h"

namespace korvane::boardshell {

// The seed of the draws when none is given, so that runs repeat.
inline constexpr uint32_t kDefaultFlakySeed = 1;

struct FlakyBit {
  uint32_t address = 0;  // byte address (x16: byte 2w is word w's high byte, 2w+1 its low)
  int bit = 0;           // 0..7 of that byte
  int percent = 100;     // 1..100: the chance that one read gives it inverted
  std::optional<uint32_t> aboveKhz;  // only while the chip's clock is above this
};

// Takes ADDR:BIT:PERCENT[:KHZ] (ADDR hexadecimal). Returns an error text, empty on success.
std::string parseFlakyBit(std::string_view text, FlakyBit& bit);

// What --flaky and --flaky-seed gave.
struct FlakyOptions {
  std::vector<FlakyBit> bits;
  uint32_t seed = kDefaultFlakySeed;
};

// --flaky (repeatable) and --flaky-seed, as a board's own options filling into.
std::vector<OwnOption> flakyOptions(FlakyOptions& into);
// Once the type is known: every flaky bit within a chip of that type, none given twice.
// Returns an error text, empty when fine.
std::string checkFlakyBits(const FlakyOptions& options, int type);

class FlakyContacts {
 public:
  void add(const FlakyBit& bit) { bits_[bit.address].push_back(bit); }
  bool empty() const { return bits_.empty(); }
  void setSeed(uint32_t seed) { generator_.seed(seed); }
  void take(const FlakyOptions& options) {
    setSeed(options.seed);
    for (const FlakyBit& bit : options.bits) add(bit);
  }

  // The byte at address as one read of it at clockKhz gives it: each flaky bit of it
  // that is live at that clock draws once, in the order the bits were added.
  uint8_t shiftOut(uint32_t address, uint8_t stored, uint32_t clockKhz);

 private:
  std::map<uint32_t, std::vector<FlakyBit>> bits_;
  std::mt19937 generator_{kDefaultFlakySeed};
};

}  // namespace korvane::boardshell
