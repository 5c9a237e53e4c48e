/*
 * Simulates chip cells that sometimes read wrong. Each --flaky text is parsed into a bit, a
 * percentage and perhaps a clock limit, and gathered with the seed in FlakyOptions; checkFlakyBits
 * then tests the whole list against the chip type, which is known only after parsing. At run time
 * shiftOut flips bits in the byte being read and leaves the stored one alone.
 */
#include "boardshell/flaky_bits.h"

#include "boardshell/language.h"
#include "boardshell/parse_number.h"
#include "protocol/hex.h"

namespace korvane::boardshell {

std::string parseFlakyBit(std::string_view text, FlakyBit& bit) {
  // "--flaky: '05:3': " and what is wrong with it.
  auto wrong = [text](std::string_view french, std::string_view english) {
    // The inner say picks the reason in the user's language, the outer one puts it behind the
    // quoted text.
    return say("--flaky : « %1 » : %2", "--flaky: '%1': %2", {text, say(french, english)});
  };
  std::vector<std::string_view> parts;
  // Splits at every colon and keeps empty parts: "05:3:20" gives three, "05:3:20:" four with the
  // last one empty. Empty text gives a single part and fails the count below.
  for (std::string_view rest = text;;) {
    const size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() < 3 || parts.size() > 4)
    return wrong("attend ADRESSE:BIT:POURCENT[:KHZ]", "needs ADDR:BIT:PERCENT[:KHZ]");
  // Filled apart from the caller's bit, which is written only once every part has passed.
  FlakyBit b;
  if (!parseNumber(parts[0], b.address, 16))
    return wrong("ADRESSE doit être une adresse hexadécimale", "ADDR must be a hex address");
  if (!parseNumber(parts[1], b.bit) || b.bit < 0 || b.bit > 7)
    return wrong("BIT doit être un nombre de 0 à 7", "BIT must be 0..7");
  if (!parseNumber(parts[2], b.percent) || b.percent < 1 || b.percent > 100)
    return wrong("POURCENT doit être un nombre de 1 à 100", "PERCENT must be 1..100");
  if (parts.size() == 4) {
    uint32_t khz = 0;
    if (!parseNumber(parts[3], khz))
      return wrong("KHZ doit être un nombre entier de kHz", "KHZ must be a whole number of kHz");
    b.aboveKhz = khz;
  }
  bit = b;
  return {};
}

std::vector<OwnOption> flakyOptions(FlakyOptions& into) {
  return {
      {"--flaky", true,
       [&into](std::string_view v) {
         FlakyBit bit;
         std::string error = parseFlakyBit(v, bit);
         // Each --flaky adds to the list, so the option can be repeated for several bits.
         if (error.empty()) into.bits.push_back(bit);
         return error;
       }},
      {"--flaky-seed", true,
       [&into](std::string_view v) {
         if (!parseNumber(v, into.seed))
           return say("--flaky-seed attend une graine décimale de 0 à 4294967295",
                      "--flaky-seed needs a decimal seed 0..4294967295");
         return std::string();
       }},
  };
}

std::string checkFlakyBits(const FlakyOptions& options, int type) {
  const std::vector<FlakyBit>& bits = options.bits;
  for (size_t i = 0; i < bits.size(); ++i) {
    const FlakyBit& b = bits[i];
    if (std::string error = addressWithinChip("--flaky", b.address, type); !error.empty()) return error;
    // Compares with the earlier entries only, so each pair is seen once. Different bits of one
    // address are fine; the same bit twice would get two draws per read, and two flips would
    // cancel out.
    for (size_t j = 0; j < i; ++j)
      if (bits[j].address == b.address && bits[j].bit == b.bit)
        return say("--flaky : le bit %1 de l'adresse %2 est donné deux fois",
                   "--flaky: bit %1 of address %2 is given twice",
                   {std::to_string(b.bit), protocol::hexDigits(b.address, 1)});
  }
  return {};
}

uint8_t FlakyContacts::shiftOut(uint32_t address, uint8_t stored, uint32_t clockKhz) {
  const auto found = bits_.find(address);
  if (found == bits_.end()) return stored;
  uint8_t value = stored;
  for (const FlakyBit& b : found->second) {
    // The limit itself still reads right: with 400, flips start at 401 kHz. A skipped bit uses up
    // no draw, so the clock speed also shapes the sequence that later reads get. Below, the
    // remainder runs from 0 to 99, so 20 percent flips on 0 to 19 and 100 percent on every draw.
    if (b.aboveKhz && clockKhz <= *b.aboveKhz) continue;
    // The raw draw, not a distribution, so that the same seed gives the same reads
    // with every standard library.
    if (generator_() % 100 < uint32_t(b.percent)) value ^= uint8_t(1u << b.bit);
  }
  return value;
}

}  // namespace korvane::boardshell
