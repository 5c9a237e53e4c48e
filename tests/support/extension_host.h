// A host's end of the board's extension written apart from the protocol's codec:
// requests and blocks put together byte by byte, the answers taken apart as they
// arrive, the check values computed bit by bit. Tests that hold a board to the
// extension use it, so that a fault the codec shares with a board cannot hide.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "support/raw_line.h"

namespace korvane::testing {

// CRC-16/CCITT-FALSE, bit by bit: polynomial 1021 from FFFF.
uint16_t hostCrc16(const QByteArray& bytes);
// Two bytes, high first.
QByteArray be16(int value);

// The header frame 00 01 C, then the parameters (none for the probe).
QByteArray extensionRequest(char code, const QByteArray& params = {});
// MM AA AA NN NN FF. mm: the type, plus 80 for a sixteen-bit part.
QByteArray rangeParams(int mm, int first, int count, int flags = 0);
// A streamed write's block: LL, the data, KK KK.
QByteArray dataBlock(const QByteArray& data);

// What a streamed read brought back.
struct StreamedRead {
  QByteArray data;             // the blocks' data, in order (bad blocks included)
  std::vector<int> badBlocks;  // first addresses of the blocks whose check failed
  int blocks = 0;
  int status = -1;  // the end record's, -1 when it never came
  QString fault;    // what was malformed, if anything
};

// Sends a streamed read and takes its answer to the end record. Every block that checks
// must start where the one before ended, hold 1 to 64 bytes (whole words for a
// sixteen-bit part), and only the last may be short; the blocks must cover the range.
StreamedRead streamedRead(RawLine& line, int mm, int first, int count, int flags = 0);

// A streamed write's answer to one block, A8 SS AA AA; {-1, -1} for anything else.
struct BlockAnswer {
  int status = -1;
  int address = -1;
  bool operator==(const BlockAnswer&) const = default;
};
BlockAnswer readBlockAnswer(RawLine& line);

}  // namespace korvane::testing
