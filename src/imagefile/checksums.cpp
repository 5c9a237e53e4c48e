/*
 * Computes a CRC, a SHA-256 and three plain sums over one buffer, then lays them out as labelled
 * text. The sums are gathered in wide counters and cut to their width at the end; the text step
 * works from the finished values alone and never sees the image.
 */
#include "imagefile/checksums.h"

#include <zlib.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "protocol/words.h"

namespace korvane::imagefile {

namespace {

// Pads with leading zeros to the given width, so a CRC of 1 prints as 00000001.
std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace

Checksums checksumsOf(const uint8_t* bytes, std::size_t size) {
  Checksums sums;

  // zlib takes at most a uInt per call.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < size;) {
    const std::size_t chunk = std::min<std::size_t>(size - done, std::numeric_limits<uInt>::max());
    crc = ::crc32(crc, bytes + done, static_cast<uInt>(chunk));
    done += chunk;
  }
  sums.crc32 = static_cast<uint32_t>(crc);

  QCryptographicHash sha(QCryptographicHash::Sha256);
  sha.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
  const QByteArray digest = sha.result();
  std::copy_n(reinterpret_cast<const uint8_t*>(digest.constData()), sums.sha256.size(), sums.sha256.begin());

  uint32_t sum8 = 0, highFirst = 0, lowFirst = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // The counters may wrap at 2^32 without harm: 256 and 65536 both divide it, so the truncated
    // results stay correct.
    sum8 += bytes[i];
    // Even offsets are the high half of a high-first word, the low half of a low-first one.
    const bool even = i % 2 == 0;
    // For bytes 12 34 56 (hex), highFirst is 1234 + 5600 = 6834 and lowFirst is 3412 + 0056 =
    // 3468.
    highFirst += even ? bytes[i] << 8 : bytes[i];
    lowFirst += even ? bytes[i] : bytes[i] << 8;
  }
  sums.sum8 = static_cast<uint8_t>(sum8);
  sums.sum16HighFirst = static_cast<uint16_t>(highFirst);
  sums.sum16LowFirst = static_cast<uint16_t>(lowFirst);
  return sums;
}

std::string checksumLines(const Checksums& sums, Words wording) {
  static constexpr const char* kLines[] = {
      QT_TRANSLATE_NOOP("imagefile", "CRC-32 : %1"),
      QT_TRANSLATE_NOOP("imagefile", "SHA-256 : %1"),
      QT_TRANSLATE_NOOP("imagefile", "Somme 8 bits : %1"),
      QT_TRANSLATE_NOOP("imagefile", "Somme 16 bits (poids fort d'abord) : %1"),
      QT_TRANSLATE_NOOP("imagefile", "Somme 16 bits (poids faible d'abord) : %1"),
  };
  std::string sha;
  for (uint8_t b : sums.sha256) sha += hex(b, 2);
  // Same order as kLines, since the loop below pairs the two by index.
  const std::string values[] = {hex(sums.crc32, 8), sha, hex(sums.sum8, 2), hex(sums.sum16HighFirst, 4),
                                hex(sums.sum16LowFirst, 4)};
  std::string text;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    const std::string pattern = wording == Words::User ? words::translate("imagefile", kLines[i]) : kLines[i];
    text += words::arg(pattern, {values[i]}) + "\n";
  }
  return text;
}

}  // namespace korvane::imagefile
