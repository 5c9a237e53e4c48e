/*
 * Converts a batch's numbers between three forms: the text of a job file, a uint64_t value, and
 * the bytes written to a chip. The parser picks the notation from the text and returns it with the
 * value, so that the same notation can be used to show the number again. The encoder measures a
 * value against the same limit that largestFitting reports, so a range checked with one is
 * accepted by the other. Nothing is kept between calls, and refusals come back as an empty
 * optional.
 */
#include "production/numbers.h"

#include <QStringList>
#include <algorithm>

namespace korvane::production {

namespace {

struct EncodingName {
  const char* name;
  Encoding encoding;
};

constexpr EncodingName kEncodings[] = {
    {"bin-be", Encoding::BinBe},   {"bin-le", Encoding::BinLe},       {"bcd-be", Encoding::BcdBe},
    {"bcd-le", Encoding::BcdLe},   {"ascii-dec", Encoding::AsciiDec}, {"ascii-hex", Encoding::AsciiHex},
};

// base^digits - 1, or kLargestNumber when that is larger.
uint64_t allDigits(uint64_t base, int digits) {
  // The limit is tested by division before each multiplication, so the product cannot wrap. For
  // base 256, seven digits give 2^56 - 1; at the eighth, 2^56 already exceeds kLargestNumber / 256
  // and the cap is returned.
  uint64_t largest = 1;
  for (int i = 0; i < digits; ++i) {
    if (largest > kLargestNumber / base) return kLargestNumber;
    largest *= base;
  }
  return std::min(largest - 1, kLargestNumber);
}

int hexDigit(QChar c) {
  const char16_t u = c.toLower().unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<Encoding> parseEncoding(const QString& text) {
  for (const EncodingName& e : kEncodings)
    if (text == QLatin1String(e.name)) return e.encoding;
  return std::nullopt;
}

QString encodingName(Encoding encoding) {
  for (const EncodingName& e : kEncodings)
    if (e.encoding == encoding) return QLatin1String(e.name);
  return {};
}

std::optional<WrittenNumber> parseNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  WrittenNumber number;
  const auto append = [&number](uint64_t base, int digit) {
    // The limit is solved for the value before the digit, so the next line cannot overflow. After
    // 922337203685477580 in base 10, a 7 is accepted (exactly kLargestNumber) and an 8 is refused.
    if (digit < 0 || digit >= int(base) || number.value > (kLargestNumber - uint64_t(digit)) / base) return false;
    number.value = number.value * base + uint64_t(digit);
    return true;
  };
  if (t.contains(QLatin1Char(':'))) {
    const QStringList groups = t.split(QLatin1Char(':'));
    // Eight groups pass only while the first is 7F or less; above that, append refuses the value.
    if (groups.size() < 2 || groups.size() > 8) return std::nullopt;
    number.notation = Notation::Mac;
    for (const QString& group : groups) {
      if (group.size() != 2) return std::nullopt;
      for (QChar c : group)
        if (!append(16, hexDigit(c))) return std::nullopt;
    }
    return number;
  }
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    // Without this, a bare prefix would parse as zero.
    if (t.size() == 2) return std::nullopt;
    number.notation = Notation::Hex;
    for (QChar c : t.mid(2))
      if (!append(16, hexDigit(c))) return std::nullopt;
    return number;
  }
  // isDigit also accepts the digits of other scripts, whose codes minus '0' are not their values,
  // hence the ASCII bound. Signs are refused too.
  for (QChar c : t)
    if (!append(10, c.isDigit() && c.unicode() < 128 ? c.unicode() - '0' : -1)) return std::nullopt;
  return number;
}

uint64_t largestFitting(Encoding encoding, int length) {
  switch (encoding) {
    case Encoding::BinBe:
    case Encoding::BinLe: return allDigits(256, length);
    case Encoding::BcdBe:
    case Encoding::BcdLe: return allDigits(10, 2 * length);
    case Encoding::AsciiDec: return allDigits(10, length);
    case Encoding::AsciiHex: return allDigits(16, length);
  }
  return 0;
}

std::optional<std::vector<uint8_t>> encodeNumber(uint64_t value, Encoding encoding, int length) {
  if (length < 1 || length > 8 || value > largestFitting(encoding, length)) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // Filled from the last byte (the least significant) backwards.
  for (int i = length - 1; i >= 0; --i) {
    switch (encoding) {
      case Encoding::BinBe:
      case Encoding::BinLe:
        bytes[size_t(i)] = uint8_t(value & 0xFF);
        value >>= 8;
        break;
      case Encoding::BcdBe:
      case Encoding::BcdLe:
        // Two decimal digits per byte, tens in the high half: 1234 in two bytes becomes 12 34 in
        // hexadecimal, or 34 12 once reversed.
        bytes[size_t(i)] = uint8_t((value % 10) | ((value / 10 % 10) << 4));
        value /= 100;
        break;
      case Encoding::AsciiDec:
        bytes[size_t(i)] = uint8_t('0' + value % 10);
        value /= 10;
        break;
      case Encoding::AsciiHex:
        bytes[size_t(i)] = uint8_t("0123456789ABCDEF"[value % 16]);
        value /= 16;
        break;
    }
  }
  if (encoding == Encoding::BinLe || encoding == Encoding::BcdLe) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

QString formatNumber(uint64_t value, Notation notation, int length) {
  switch (notation) {
    case Notation::Decimal: return QString::number(value);
    case Notation::Hex:
      // Only the digits are upper-cased, so the prefix keeps its small x.
      return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2 * length, 16, QLatin1Char('0')).toUpper();
    case Notation::Mac: {
      QStringList groups;
      for (int i = length - 1; i >= 0; --i)
        groups << QStringLiteral("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
      return groups.join(QLatin1Char(':'));
    }
  }
  return {};
}

}  // namespace korvane::production
