/*
 * Builds the chip's starting bytes from a textual choice and writes its contents out as a raw
 * dump. Both functions report failure through their return value and put the reason in error,
 * which they leave untouched on success.
 */
#include "avrboard/chip_contents.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace korvane::avrboard {

std::optional<std::vector<uint8_t>> initialContents(const std::string& choice, int size, std::string& error) {
  // The vector starts at 0xFF, the erased state of an EEPROM, so "ff" needs no further work. size
  // must not be negative.
  std::vector<uint8_t> contents(static_cast<size_t>(size), 0xFF);
  if (choice == "ff" || choice == "FF") return contents;
  if (choice == "00") {
    std::fill(contents.begin(), contents.end(), 0x00);
    return contents;
  }
  if (choice == "random" || choice.rfind("random:", 0) == 0) {
    uint32_t seed = 0;
    if (choice == "random") {
      seed = std::random_device{}();
      // Printing the drawn seed lets the same contents be made again with random:SEED.
      std::fprintf(stderr, "korvane-avr-board: random contents from seed %u\n", seed);
    } else {
      const std::string digits = choice.substr(7);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
      // from_chars stops at the first non-digit, so "12x" is caught by the end check; 4294967296
      // does not fit and is caught by ec.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        error = "--init random:SEED needs a decimal seed 0..4294967295";
        return std::nullopt;
      }
    }
    std::mt19937 generator(seed);
    // Each byte is the low eight bits of one generator output. The standard fixes mt19937's
    // sequence, so a seed gives the same bytes everywhere.
    for (uint8_t& byte : contents) byte = static_cast<uint8_t>(generator() & 0xFF);
    return contents;
  }
  if (choice.rfind("file:", 0) == 0) {
    const std::string path = choice.substr(5);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot read " + path;
      return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != contents.size()) {
      error = path + " holds " + std::to_string(bytes.size()) + " bytes; the chip holds " +
              std::to_string(size);
      return std::nullopt;
    }
    return bytes;
  }
  error = "unknown --init " + choice + " (ff, 00, random[:SEED] or file:PATH)";
  return std::nullopt;
}

bool writeDump(const std::string& path, const std::vector<uint8_t>& contents, std::string& error) {
  if (path.empty()) return true;
  // The temporary file sits beside the target, because rename cannot move a file across file
  // systems.
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    error = "cannot write " + temporary;
    return false;
  }
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // met while flushing buffered bytes.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write the dump " + path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace korvane::avrboard
