// One exchange on the line, as the simulated board sees it: a complete frame comes in,
// the chip carries it out, and the board decides what goes back (the right reply, or
// what a fault planned for this frame makes of it). No I/O here: the server sends what
// an Exchange says, when it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_link.h"
#include "boardshell/request_recogniser.h"
#include "sim/chip_model.h"
#include "sim/fault_plan.h"
#include "protocol/frames.h"

namespace korvane::sim {

// Reply to a frame that is no instruction for the fitted chip (no instruction at all,
// or one built for another type). It is none of the acknowledgement codes 1..6, so the
// host reports an execution error; nothing on the chip changes.
inline constexpr uint8_t kNotAnInstructionReply = 0xEE;
inline constexpr uint8_t kExtraByte = 0x55;  // fault "extra"
inline constexpr uint8_t kStrayByte = 0x5A;  // fault "stray"
inline constexpr uint32_t kDefaultExtraCount = 2;
inline constexpr uint32_t kDefaultStrayDelayMs = 20;
inline constexpr uint32_t kDefaultHangupMidBytes = 8;
// What korvane-sim says it can do when probed: all of the extension, and of version 1
// (--extension-version 1) all but the chip clock.
inline constexpr uint8_t kExtensionCapabilities = 0x3F;
inline constexpr uint8_t kVersion1Capabilities = 0x1F;

struct Exchange {
  uint64_t number = 0;  // 1-based count of complete frames
  protocol::Frame frame{};
  protocol::DecodedFrame decoded;
  bool forFittedChip = false;         // a valid instruction built for the fitted type
  std::optional<uint8_t> reply;       // the byte sent back; none when the board keeps silent
  std::vector<uint8_t> trailing;      // sent in the same write right after the reply
  std::optional<uint32_t> strayDelayMs;  // a lone stray byte this long after the reply
  bool hangupBeforeReply = false;
  bool hangupAfterReply = false;
  bool memoryChanged = false;
  bool writeCycle = false;            // WRITE, ERASE, ERAL or WRAL reached the chip (not refused)
  bool readyTimeout = false;          // fault "busy": answered EB once the board's wait for READY ran out
  // EWEN, EWDS, ERASE or ERAL built for bytes, sent to a part organised as words: the
  // frame clocks the eight-bit address width, one bit too many for the part, which may
  // take it for another instruction. A host never sends these to such a part.
  bool busViolation = false;
};

// What the board sends for an extension request, or for one block of a streamed
// write: pieces that go out one after the other, each in one write, paced by the line.
struct ExtensionReply {
  uint64_t number = 0;  // the request's number (the log's n); a write's blocks share it
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> trailing;         // fault "extra": sent in the same write as the last piece
  std::optional<uint32_t> strayDelayMs;  // a lone stray byte this long after the last piece
  bool hangup = false;       // the board disappears once the pieces are out
  uint32_t programmed = 0;   // WRITE instructions the chip took (each takes the write time)
  bool readyTimeout = false; // the board waited BOARD_READY_TIMEOUT_MS for READY in vain
  bool endsWrite = false;    // an answer but 00: the board drops bytes until the line is quiet
  std::optional<std::string> logLine;  // the request's log line, due now (a write's when it ends)
};

class Board {
 public:
  Board(ChipModel chip, FaultPlan faults) : chip_(std::move(chip)), faults_(std::move(faults)) {}

  Exchange handle(const protocol::Frame& frame);

  // The extension. request: a Recognised of kind Request; block: a WriteBlock or
  // WriteIdle of the streamed write the last request began.
  ExtensionReply request(const boardshell::Recognised& request);
  ExtensionReply writeData(const boardshell::Recognised& block);
  bool writeUnderWay() const { return write_.has_value(); }

  // The speed the probe's answer gives.
  void setLineBaud(uint32_t baud) { baud_ = baud; }
  // The extension's version the probe's answer gives: 1 has no chip clock (the server's
  // recogniser then takes its header for a frame, never a request).
  void setExtensionVersion(int version) { version_ = version; }

  const ChipModel& chip() const { return chip_; }
  // Whether the chip's memory changed since the last call.
  bool takeChipChanged() { return chip_.takeChanged(); }
  uint64_t framesHandled() const { return count_; }

 private:
  struct Write {
    boardshell::Recognised request;
    std::vector<Fault> faults;
    std::vector<uint8_t> sent;  // every answer byte sent so far, for the log
    bool first = true;
    uint64_t number = 0;
  };
  // Applies the faults of a request to what it sends. first, last: this is the first,
  // the last part of the request's reply; sent: the reply's bytes sent before.
  void shape(ExtensionReply& reply, const std::vector<Fault>& faults, bool first, bool last, size_t sent) const;
  ExtensionReply streamRead(const protocol::ext::Range& range, const std::vector<Fault>& faults);
  // "latch" of a streamed write's log line: the chip's write enable latch.
  std::string latchMember() const;

  ChipModel chip_;
  FaultPlan faults_;
  uint64_t count_ = 0;
  uint32_t baud_ = 9600;
  int version_ = BOARD_EXT_VERSION;
  std::optional<Write> write_;
  uint32_t writeUnitsDone_ = 0;  // of the write under way, for the fault "busy"
};

// The exchange as one line of the frame log (protocol/frame_record.h), no newline.
std::string logLine(const Exchange& exchange);

}  // namespace korvane::sim
