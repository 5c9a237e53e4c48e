/*
 * Builds the bytes of one chip: the job's image is copied, the encoded numbers are laid over it,
 * and the checksum word comes last because it must cover the numbers just written.
 */
#include "production/chip_image.h"

#include <algorithm>

namespace korvane::production {

uint16_t wordSum(const std::vector<uint8_t>& bytes, int start, int end, bool littleEndian) {
  uint16_t sum = 0;
  for (int a = start; a < end && a + 1 < int(bytes.size()); a += 2) {
    const uint16_t low = littleEndian ? bytes[size_t(a)] : bytes[size_t(a) + 1];
    const uint16_t high = littleEndian ? bytes[size_t(a) + 1] : bytes[size_t(a)];
    sum = uint16_t(sum + (high << 8 | low));
  }
  return sum;
}

std::vector<uint8_t> chipImage(const ProductionJob& job, const std::vector<uint64_t>& values) {
  std::vector<uint8_t> bytes = job.image;
  for (size_t i = 0; i < job.fields.size() && i < values.size(); ++i) {
    const Field& f = job.fields[i];
    const std::optional<std::vector<uint8_t>> encoded = encodeNumber(values[i], f.encoding, f.length);
    if (encoded) std::copy(encoded->begin(), encoded->end(), bytes.begin() + f.address);
  }
  if (const std::optional<Checksum>& c = job.checksum) {
    // The word stored is what total still lacks, modulo 65536: with a total of 0xBABA and a sum of
    // 0xC000 it is 0xFABA, the subtraction wrapping below zero.
    const uint16_t word = uint16_t(c->total - wordSum(bytes, c->start, c->address, c->littleEndian));
    bytes[size_t(c->address)] = uint8_t(c->littleEndian ? word & 0xFF : word >> 8);
    bytes[size_t(c->address) + 1] = uint8_t(c->littleEndian ? word >> 8 : word & 0xFF);
  }
  return bytes;
}

}  // namespace korvane::production
