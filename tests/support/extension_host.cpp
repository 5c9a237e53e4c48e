/*
 * Builds extension requests and data blocks from raw bytes and takes the board's replies apart,
 * with a separately computed CRC. Parameters and check values go through the same high-byte-first
 * helper. A streamed read sends its request, then consumes marker-led records until the end record
 * or the first malformed one, keeping what it gathered so far. The caller supplies the line and
 * judges the returned status, fault and bad blocks.
 */
#include "support/extension_host.h"

#include "board_link.h"

namespace korvane::testing {

uint16_t hostCrc16(const QByteArray& bytes) {
  uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

QByteArray be16(int value) {
  QByteArray bytes(2, '\0');
  bytes[0] = static_cast<char>(value >> 8);
  bytes[1] = static_cast<char>(value);
  return bytes;
}

// The explicit length 2 keeps the leading zero byte, which would otherwise end the string at once.
QByteArray extensionRequest(char code, const QByteArray& params) { return QByteArray{"\x00\x01", 2} + code + params; }

QByteArray rangeParams(int mm, int first, int count, int flags) {
  return QByteArray(1, static_cast<char>(mm)) + be16(first) + be16(count) + QByteArray(1, static_cast<char>(flags));
}

// The check covers the length byte as well as the data.
QByteArray dataBlock(const QByteArray& data) {
  const QByteArray body = QByteArray(1, static_cast<char>(data.size())) + data;
  return body + be16(hostCrc16(body));
}

StreamedRead streamedRead(RawLine& line, int mm, int first, int count, int flags) {
  StreamedRead r;
  if (!line.send(extensionRequest(BOARD_EXT_READ, rangeParams(mm, first, count, flags)))) {
    r.fault = QStringLiteral("send failed");
    return r;
  }
  const int unitBytes = (mm & BOARD_EXT_ORG16) ? 2 : 1;
  // Counted in the part's units, not bytes: 64 data bytes advance it by 32 on a sixteen-bit part.
  int expected = first;  // the address the next block must start at
  bool shortBlock = false;
  for (;;) {
    const auto marker = line.readByte();
    if (!marker) {
      r.fault = QStringLiteral("no more bytes after %1 data bytes").arg(r.data.size());
      return r;
    }
    if (*marker == BOARD_EXT_REPLY_END) {
      const auto status = line.readByte();
      // A missing status byte leaves -1 without setting a fault, so callers must look at both.
      r.status = status ? *status : -1;
      if (expected != first + count) r.fault = QStringLiteral("end after address %1").arg(expected);
      return r;
    }
    if (*marker != BOARD_EXT_REPLY_BLOCK) {
      r.fault = QStringLiteral("0x%1 where a block or the end was due").arg(*marker, 2, 16, QLatin1Char('0'));
      return r;
    }
    const QByteArray head = line.read(3);
    if (head.size() != 3) {
      r.fault = QStringLiteral("block header cut short");
      return r;
    }
    const int address = (uint8_t(head[0]) << 8) | uint8_t(head[1]);
    const int length = uint8_t(head[2]);
    const QByteArray data = line.read(length);
    const QByteArray check = line.read(2);
    if (data.size() != length || check.size() != 2) {
      r.fault = QStringLiteral("block at %1 cut short").arg(address);
      return r;
    }
    ++r.blocks;
    // A failed check skips the header tests and files the block under the address that was due;
    // its data still counts, so reading goes on.
    if (hostCrc16(head + data) != ((uint8_t(check[0]) << 8) | uint8_t(check[1]))) {
      r.badBlocks.push_back(expected);
    } else if (address != expected || length == 0 || length > BOARD_EXT_BLOCK_BYTES || length % unitBytes ||
               shortBlock) {
      r.fault = QStringLiteral("block at %1 of %2 bytes where %3 was due").arg(address).arg(length).arg(expected);
      return r;
    }
    // Tested only when another block arrives, which lets the last one be short.
    shortBlock = length < BOARD_EXT_BLOCK_BYTES;
    r.data += data;
    expected += length / unitBytes;
  }
}

BlockAnswer readBlockAnswer(RawLine& line) {
  const QByteArray a = line.read(4);
  if (a.size() != 4 || uint8_t(a[0]) != BOARD_EXT_REPLY_WRITTEN) return {};
  return {uint8_t(a[1]), (uint8_t(a[2]) << 8) | uint8_t(a[3])};
}

}  // namespace korvane::testing
