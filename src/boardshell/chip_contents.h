// The chip's contents outside the board: how they start (--init), and the dump file
// that shows them to whoever drives the board (--dump).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::boardshell {

// --init: ff, 00, random, random:SEED (decimal) or file:PATH.
struct InitChoice {
  enum class Kind { Erased, Zero, Random, File };
  Kind kind = Kind::Erased;
  std::optional<uint32_t> seed;  // Random: none means one is drawn
  std::string path;              // File
};

// Reads the text of --init. Returns an error text, empty on success.
std::string parseInit(std::string_view text, InitChoice& choice);

// The contents at power-up of a chip of the type with this index (0..4), as the text
// of --init says. Random contents come from mt19937, whose sequence the standard fixes,
// so a seed gives the same chip everywhere; drawnSeed is set when no seed was given
// and one was drawn. A file must hold exactly the chip's size, byte i for address i.
// Returns an error text, empty on success.
std::string initialContents(std::string_view init, int type, std::vector<uint8_t>& contents,
                            std::optional<uint32_t>& drawnSeed);

// What a board says on standard error about a seed it drew.
std::string drawnSeedNote(uint32_t seed);

// Writes the contents to path as raw bytes through a temporary file (path + ".tmp")
// and a rename, so that a reader never sees half a dump. Does nothing without a path.
// Returns an error text, empty on success.
std::string writeDump(const std::string& path, const std::vector<uint8_t>& contents);

}  // namespace korvane::boardshell
