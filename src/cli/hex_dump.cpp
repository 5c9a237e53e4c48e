/*
 * Lays bytes out sixteen to a line in a single pass, holding back a full line that equals the one
 * before it.
 */
#include "cli/hex_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvane::cli {

std::string hexDump(const uint8_t* bytes, size_t size) {
  std::string out;
  bool squeezing = false;
  for (size_t offset = 0; offset < size; offset += 16) {
    const size_t n = std::min<size_t>(16, size - offset);
    if (offset > 0 && n == 16 && std::memcmp(bytes + offset, bytes + offset - 16, 16) == 0) {
      if (!squeezing) out += "*\n";
      squeezing = true;
      continue;
    }
    squeezing = false;
    char field[24];
    std::snprintf(field, sizeof field, "%08zx", offset);
    std::string line(field, 8);
    line += "  ";
    for (size_t i = 0; i < 16; ++i) {
      if (i < n) {
        std::snprintf(field, sizeof field, "%02x ", bytes[offset + i]);
        line += field;
      } else {
        // Blanks keep the character column aligned on a short line.
        line += "   ";
      }
      if (i == 7) line += ' ';
    }
    line += " |";
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = bytes[offset + i];
      line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    line += "|\n";
    out += line;
  }
  // The closing offset is the total size.
  char end[24];
  std::snprintf(end, sizeof end, "%08zx\n", size);
  out += end;
  return out;
}

}  // namespace korvane::cli
