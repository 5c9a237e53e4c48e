// Checksums of a chip image, as bench users compare them with a reference or a
// programmer's display: CRC-32 (the zlib/PKZIP one), SHA-256, the 8-bit sum of the
// bytes, and the 16-bit sums of the image read as 16-bit words, high byte first and low
// byte first. The text shown for them lives here too, so that the window and the
// command line print the same lines.
//
// Built as its own library, korvane_checksums, on zlib and Qt Core, so that the file
// readers and writers of korvane_imagefile stay free of Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::imagefile {

struct Checksums {
  uint32_t crc32 = 0;
  std::array<uint8_t, 32> sha256{};
  uint8_t sum8 = 0;              // sum of the bytes, mod 256
  uint16_t sum16HighFirst = 0;   // sum of the words b[2i] << 8 | b[2i+1], mod 65536
  uint16_t sum16LowFirst = 0;    // sum of the words b[2i+1] << 8 | b[2i], mod 65536
};

// The checksums of bytes[0..size-1]. For an odd size, the last byte makes a word whose
// missing half is 00.
Checksums checksumsOf(const uint8_t* bytes, std::size_t size);

// Data: the same lines in every language, for the command line's standard output, which
// scripts read. User: in the user's language, for a box.
enum class Words { Data, User };

// The checksums as text, one line each, ending in "\n", digits in upper case; as data
// (and in French):
//   CRC-32 : CBF43926
//   SHA-256 : <64 digits>
//   Somme 8 bits : XX
//   Somme 16 bits (poids fort d'abord) : XXXX
//   Somme 16 bits (poids faible d'abord) : XXXX
std::string checksumLines(const Checksums& sums, Words wording = Words::Data);

}  // namespace korvane::imagefile
