// What every board that speaks the extension (docs/board.md, "The extension") must do,
// as one table of cases: the board as it is set up (the part, its contents, what the
// socket holds), then what the host sends, step by step, and what the board must answer
// and log. Nothing here knows which board runs a case: the runner starts each board its
// own way and holds every one to the same steps.
#pragma once

#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

namespace korvane::conformance {

enum class Contents { Random, Erased, HalvesAlike, HalvesAlikeButTheLastByte };
enum class Socket { Present, Absent, WriteProtected };

struct Setup {
  int type = 0;  // 0..4, 9346 .. 9386
  bool org16 = false;
  Contents contents = Contents::Random;
  int seed = 1;  // of Random contents, and of the halves
  Socket socket = Socket::Present;
  int refusedFirst = -1, refusedLast = -1;  // units whose WRITE the chip ignores (never BUSY)
  int baud = 1000000;
  // Three-byte frames sent to a part of another width on purpose: the part sees the
  // wrong number of bits, which a board that checks the bus must let pass.
  bool misclocked = false;
  // The extension's version the board is started as (--extension-version): 1 has no
  // chip clock.
  int extensionVersion = 2;
  // A flaky contact at 100 %: bit flakyBit of the byte at flakyAddress reads inverted
  // while the chip's clock is above flakyKhz (the boards' --flaky ADDR:BIT:100:KHZ). At
  // full speed both boards clock faster than 100 kHz.
  int flakyAddress = -1;
  int flakyBit = 0;
  int flakyKhz = 100;
};

// One three-byte frame and its reply byte. busViolation: the frame is another
// instruction to the fitted part (EWEN, EWDS, ERASE or ERAL built for bytes, sent to a
// part organised as words), which both boards must log as a bus violation.
struct Frame {
  QByteArray bytes;
  QString op;  // as logged
  int reply;
  bool busViolation = false;
};
// READ of an address, as the frames address bytes: the reply is what the chip holds
// there (on a sixteen-bit part, bits 14..7 of word address >> 1).
struct ReadFrame {
  int address;
};
struct Ewen {};
struct Ewds {};

// The probe: the info record at the board's speed.
struct Probe {
  const char* logged = nullptr;  // the whole log line, if the table spells it out
};

// A streamed read of the setup's part: every byte the chip holds in the range (FF with
// an empty socket), in checked blocks, then the end record.
struct Read {
  int first;
  int count;
  bool sequential;
  const char* logged = nullptr;
};

// What the host does to the blocks of a write.
enum class Tamper {
  None,
  SpoilCheck,  // the last byte of block `block` flipped
  Oversize,    // block `block` of 65 bytes, its length byte 65
  Cut,         // the host stops after `cutAfter` bytes of block `block`
  Hurried,     // every block at once, with `behind` right after, without waiting
};
struct BlockAnswer {
  int status;
  int address;
};
// A streamed write of the setup's part, random data, never more than two blocks
// unanswered. answers: those expected, up to the first that is not 00 (every block 00
// when empty); written: the units from `first` that the chip took (all of them when
// every answer is 00).
struct Write {
  int first = 0;
  int count = 0;
  std::vector<BlockAnswer> answers = {};
  int written = -1;
  int blockBytes = 64;
  Tamper tamper = Tamper::None;
  int block = 0;
  int cutAfter = 0;
  QByteArray behind = {};
  const char* logged = nullptr;
};

// The chip clock set (00 01 43 KK KK 00 00 00 00), kHz one the board takes (0: full
// speed): answered AA KK KK, and every chip access after it at that clock.
struct Clock {
  int khz;
  const char* logged = nullptr;
};

// Chip detection: its five-byte record.
struct Detect {
  QByteArray record;
  const char* logged = nullptr;
};

// Bytes the board must refuse: its exact reply, the line quiet after it, and its log
// line (with its "n").
struct Refused {
  QByteArray sent;
  QByteArray reply;
  const char* logged;
};

using Step = std::variant<Frame, ReadFrame, Ewen, Ewds, Probe, Read, Write, Detect, Refused, Clock>;

struct Case {
  QString name;
  Setup setup;
  std::vector<Step> steps;
};

// Every case, in a stable order.
const std::vector<Case>& extensionContract();

}  // namespace korvane::conformance
