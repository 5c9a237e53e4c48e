// The board's extension (docs/board.md, "The extension"): the probe, streamed reads and
// writes, chip detection. Building and taking apart every record both ends exchange,
// with no I/O: the host's fast path and the simulated boards share these functions.
//
// Every request is a header frame 00 01 C, then (but for the probe) six parameter
// bytes; every reply starts with a byte A5..AF. Numbers of two or more bytes go high
// byte first; records are checked with CRC-16/CCITT-FALSE. The numbers themselves are
// the firmware's, in firmware/board_link.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"

namespace korvane::protocol::ext {

// --- The board's numbers the host goes by ----------------------------------------------
// (the firmware's own, checked against them where both are seen)

inline constexpr uint8_t kReplyBadFrame = 0xEE;       // three bytes that are no instruction
inline constexpr uint8_t kReplyNotProgrammed = 0xEA;  // the chip never went busy: nothing programmed
inline constexpr uint8_t kReplyChipBusy = 0xEB;       // the chip stayed busy past the ready wait
inline constexpr int kReadyTimeoutMs = 50;            // the board's wait for a chip to be ready
inline constexpr int kFrameGapMs = 60;                // a partial frame is dropped after this quiet
inline constexpr int kProbeWaitMs = 200;              // how long a host waits for the probe's answer
inline constexpr int kBlockBytes = 64;                // the board's block size
inline constexpr size_t kInfoBytes = 12;              // the probe's answer
inline constexpr uint8_t kReplyInfo = 0xA5;           // first byte of the probe's answer
inline constexpr uint8_t kReplyError = 0xAF;          // first byte of a refusal
// A written block's status; beside them the chip's kReplyNotProgrammed and kReplyChipBusy.
inline constexpr uint8_t kWriteOk = 0x00;
inline constexpr uint8_t kWriteCrc = 0xEC;   // the block did not check: spoilt on the line
inline constexpr uint8_t kWriteIdle = 0xED;  // the board waited for the block in vain
// A streamed read's end status: the chip drove DO before every address.
inline constexpr uint8_t kReadDriven = 0x00;
// The extension's versions a host knows: 1, and 2, which added the chip clock.
inline constexpr int kOldestVersion = 1;
inline constexpr int kVersion = 2;
// The chip clock's answer AA KK KK, and the clocks it may set, in kHz; 0 is the board's
// full speed (its own delays, some 360-470 kHz), what it runs at after a reset.
inline constexpr uint8_t kReplyClock = 0xAA;
inline constexpr size_t kClockBytes = 3;
inline constexpr uint32_t kClockFull = 0;
inline constexpr std::array<uint32_t, 4> kClocks{kClockFull, 250, 50, 10};

// CRC-16/CCITT-FALSE: polynomial 1021, initial value FFFF, not reflected, not
// inverted. Pass the previous value to go on over more bytes.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);

// --- Chip geometry as the extension counts it ----------------------------------------

// Address bits the part itself takes in an instruction: 7, 9, 9, 11, 11 in eight-bit
// organisation (the 9356 and 9376 with their don't-care bit), one fewer in sixteen-bit
// organisation. type: 0..4 (9346 .. 9386).
int partAddressBits(int type, bool org16);
// How many addresses the part has: bytes (x8) or words (x16).
uint32_t unitCount(int type, bool org16);
// Bytes per address on the line: 1 or 2.
constexpr int unitBytes(bool org16) { return org16 ? 2 : 1; }

// --- Requests -----------------------------------------------------------------------

enum class Request : uint8_t { Probe, Read, Write, Detect, Clock, Unknown };
Request requestOf(uint8_t command);  // the C of the header frame 00 01 C

// Whether three bytes are the header frame of a request: 00 01 C with C one of K, R, W,
// D and (version 2) C. Any other 00 01 C is three bytes that are no instruction,
// answered EE; so is 00 01 43 to a board of version 1.
bool isHeader(const Frame& frame);
Frame headerFrame(uint8_t command);

// The probe: the single header frame 00 01 4B.
Frame probeFrame();

// A range of a streamed read or write.
struct Range {
  int type = 0;          // 0..4
  bool org16 = false;    // the part is organised as sixteen-bit words
  uint32_t first = 0;    // first address, in bytes or words
  uint32_t count = 0;    // how many bytes or words, at least 1
  bool sequential = false;  // reads only: the part reads on without a new instruction

  uint32_t end() const { return first + count; }
  uint32_t byteCount() const { return count * static_cast<uint32_t>(unitBytes(org16)); }
  bool operator==(const Range&) const = default;
};

// Whether a range is one the board takes: a known type, at least one address, the
// last within the part.
bool rangeFits(const Range& range);

using Params = std::array<uint8_t, 6>;

// Header frame and parameters, nine bytes; none when the range does not fit.
std::optional<std::vector<uint8_t>> readRequest(const Range& range);
// The sequential flag is not sent for a write (its flag byte is 00).
std::optional<std::vector<uint8_t>> writeRequest(Range range);
std::vector<uint8_t> detectRequest();

// The chip clock: 00 01 43 KK KK 00 00 00 00, kHz one of kClocks; none for another.
std::optional<std::vector<uint8_t>> clockRequest(uint32_t khz);
// The clock a clock request's parameters ask for; none when the board answers AF EE.
std::optional<uint32_t> parseClockParams(const Params& params);
// AA KK KK, and back: none for anything but three bytes AA KK KK with a clock of kClocks.
std::vector<uint8_t> clockRecord(uint32_t khz);
std::optional<uint32_t> parseClockAnswer(std::span<const uint8_t> bytes);

// The parameter bytes of a read or write, taken apart; none when the board answers
// them AF EE (unknown type, no address, beyond the part, a flag byte it does not know).
std::optional<Range> parseRangeParams(Request request, const Params& params);

// --- The probe's answer --------------------------------------------------------------

// What a board with the extension says it can do (the probe's capability bits).
enum class Capability : uint8_t {
  Read = 0x01,
  Write = 0x02,
  Detect = 0x04,
  Org16 = 0x08,       // parts in sixteen-bit organisation, read and written in words
  Sequential = 0x10,  // reads on without a new instruction per address
  Clock = 0x20,       // version 2: the chip clock may be set (00 01 43)
};
constexpr uint8_t operator|(Capability a, Capability b) { return uint8_t(uint8_t(a) | uint8_t(b)); }
constexpr uint8_t operator|(uint8_t a, Capability b) { return uint8_t(a | uint8_t(b)); }

struct BoardInfo {
  int version = 0;
  uint32_t baud = 0;
  uint8_t capabilities = 0;  // Capability bits
  int blockBytes = 0;

  bool can(uint8_t capability) const { return (capabilities & capability) == capability; }
  bool can(Capability capability) const { return can(uint8_t(capability)); }
  bool operator==(const BoardInfo&) const = default;
};

// The twelve-byte record A5 4B 56 VV BB BB BB BB CC LL KK KK.
std::vector<uint8_t> infoRecord(const BoardInfo& info);
// The board's answer to the probe: none for anything but a well-formed record of
// version 1 or 2 with a block size the host can use, which makes the board a three-byte
// board.
std::optional<BoardInfo> parseInfoRecord(std::span<const uint8_t> bytes);

// --- The streamed read's answer --------------------------------------------------------

// A6 AA AA LL <data> KK KK; data must hold 1..255 bytes.
std::vector<uint8_t> readBlock(uint32_t address, std::span<const uint8_t> data);
// A7 SS.
std::vector<uint8_t> readEnd(uint8_t status);
// AF EE.
std::vector<uint8_t> errorAnswer();

// Takes the answer to a streamed read apart as it arrives, in pieces of any size.
class ReadStreamParser {
 public:
  struct Block {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    bool crcOk = false;  // a block that does not check is reported, never thrown
  };
  struct Item {
    enum class Kind { Block, End, Error, Garbage } kind = Kind::Garbage;
    Block block;         // Block
    uint8_t status = 0;  // End: A7's status; Error: AF's code; Garbage: the byte
  };

  // The items these bytes complete, in order. After End, Error or Garbage the parser
  // takes nothing more (every later byte is Garbage).
  std::vector<Item> feed(std::span<const uint8_t> bytes);
  bool finished() const { return state_ == State::Done; }
  // Bytes of an item begun and not complete.
  size_t pending() const { return held_.size(); }

 private:
  enum class State { Start, Block, End, Error, Done };
  State state_ = State::Start;
  std::vector<uint8_t> held_;
};

// --- The streamed write ----------------------------------------------------------------

// LL <data> KK KK; data must hold 1..255 bytes.
std::vector<uint8_t> writeBlock(std::span<const uint8_t> data);
// The data of a whole write split into the blocks the host sends, each at most
// blockBytes (even for a sixteen-bit part: words are never split).
std::vector<std::vector<uint8_t>> writeBlocks(std::span<const uint8_t> data, int blockBytes, bool org16);
// Whether a complete block LL <data> KK KK checks.
bool writeBlockChecks(std::span<const uint8_t> block);

struct WriteAnswer {
  uint8_t status = 0;    // BOARD_EXT_WRITE_OK, BOARD_REPLY_NOT_PROGRAMMED, ...
  uint32_t address = 0;  // the address after the block, or the one that failed
  bool operator==(const WriteAnswer&) const = default;
};
std::vector<uint8_t> writeAnswerRecord(const WriteAnswer& answer);  // A8 SS AA AA
// None for anything but four bytes A8 SS AA AA with a known status.
std::optional<WriteAnswer> parseWriteAnswer(std::span<const uint8_t> bytes);

// --- Chip detection --------------------------------------------------------------------

using Candidate = Part;

// What a detection found in the socket.
enum class Verdict : uint8_t {
  One = 0x00,   // one type (and organisation)
  Two = 0x01,   // the larger type's halves read alike: the smaller or the larger
  None = 0x02,  // nothing drove DO: an empty socket, or a chip without supply
  Odd = 0x03,   // a count of address bits that is no known type
};

struct Detection {
  uint8_t status = 0;   // a Verdict
  int addressBits = 0;  // BB
  std::vector<Candidate> candidates;  // none, one, or the smaller then the larger
  // The verdict; a typed verdict without a candidate counts as Odd.
  Verdict verdict() const;
  bool operator==(const Detection&) const = default;
};

// The types a count of address bits may be: the smaller first.
std::vector<Candidate> candidatesFor(int addressBits);
std::vector<uint8_t> detectionRecord(const Detection& detection);  // A9 SS BB M1 M2
// None for anything but five bytes A9 SS BB M1 M2 that agree with each other.
std::optional<Detection> parseDetection(std::span<const uint8_t> bytes);

}  // namespace korvane::protocol::ext
