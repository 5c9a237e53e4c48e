/*
 * Turns typed text into a Part by dropping whitespace and case, then matching the rows of
 * kEepromTypes.
 */
#include "protocol/eeprom_types.h"

#include <cctype>

namespace korvane::protocol {

std::optional<Part> parsePart(std::string_view text) {
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Part part;
  // A bare "x16" stays whole and matches no row; "93C46 x16" leaves "93c46", type 0 with org16
  // set.
  if (t.size() > 3 && t.ends_with("x16")) {
    part.org16 = true;
    t.resize(t.size() - 3);
  }
  for (int i = 0; i < kEepromTypeCount; ++i) {
    if (t == kEepromTypes[i].name || t == kEepromTypes[i].cliName) {
      part.type = i;
      return part;
    }
  }
  return std::nullopt;
}

}  // namespace korvane::protocol
