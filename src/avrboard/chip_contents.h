// The chip's contents outside the emulation: how they start, and the dump file that
// shows them to whoever drives the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::avrboard {

// "ff", "00", "random" or "random:SEED" (decimal; without one a seed is drawn and
// told on stderr; the same seed gives the same bytes as korvane-sim), or "file:PATH"
// (raw bytes, exactly the chip's size). Empty on error, with error set.
std::optional<std::vector<uint8_t>> initialContents(const std::string& choice, int size, std::string& error);

// Writes the contents to path as raw bytes through a temporary file and a rename, so
// that a reader never sees half a dump. Does nothing without a path.
bool writeDump(const std::string& path, const std::vector<uint8_t>& contents, std::string& error);

}  // namespace korvane::avrboard
