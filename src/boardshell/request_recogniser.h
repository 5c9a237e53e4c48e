// What a board makes of the bytes the host sends: three-byte frames, as the frame
// assembler gathers them, and the extension's requests (docs/board.md, "The
// extension"): the header frame 00 01 C, its six parameter bytes, and for a streamed
// write the data blocks it declares.
//
// Rules on the line, beside the three-byte gap rule:
// - a request is gathered like a frame: more than the gap between two of its bytes
//   (header and parameters alike) forgets it, no reply, and the late byte starts a new
//   frame;
// - a streamed write takes blocks LL <data> KK KK until the bytes its parameters
//   declare have come. A block whose LL is 0, above BOARD_EXT_BLOCK_BYTES, beyond the
//   bytes still due or odd for a sixteen-bit part is refused as soon as LL is seen; a
//   block whose CRC fails once it is complete. When no byte comes for the write's idle
//   time while the write waits for data (within a block or between two), it is over;
// - after a write's refused parameters, a refused block, an idle write, or a write the
//   board ended itself (abortWrite: the chip refused a byte), bytes are dropped until
//   the line has been quiet for longer than the gap; the next byte starts a new frame.
//
// Bytes are queued by feed() and taken one item at a time by next(), so that a board
// can end a write between two blocks that arrived together. Times are on any monotonic
// clock, gap and idle time in the same unit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "protocol/board_extension.h"
#include "protocol/frames.h"

namespace korvane::boardshell {

struct Recognised {
  enum class Kind {
    Frame,       // three bytes of the original protocol
    Request,     // an extension request, header and parameters complete
    WriteBlock,  // a data block of the streamed write under way
    WriteIdle,   // the streamed write waited for data in vain
  };
  Kind kind = Kind::Frame;
  protocol::Frame frame{};  // Frame: its bytes; Request: the header frame
  protocol::ext::Request request = protocol::ext::Request::Unknown;
  protocol::ext::Params params{};            // Request, all zero for the probe
  std::optional<protocol::ext::Range> range;  // Request: a read or write whose parameters fit
  std::vector<uint8_t> block;  // WriteBlock: LL <data> KK KK as received (LL alone when LL is refused)
  bool blockChecks = false;    // WriteBlock: LL fits and the CRC checks
  uint32_t address = 0;        // WriteBlock: its first address; WriteIdle: the address waited for
  bool lastBlock = false;      // WriteBlock: the write has all its data with this block

  // WriteBlock: the data bytes, when the block checks.
  std::span<const uint8_t> data() const {
    return blockChecks ? std::span<const uint8_t>(block).subspan(1, block.size() - 3) : std::span<const uint8_t>();
  }
};

class RequestRecogniser {
 public:
  // gap: the frame gap; writeIdle: how long a streamed write waits for data. Without
  // the extension every three bytes are a frame, exactly as FrameAssembler makes them.
  RequestRecogniser(int64_t gap, int64_t writeIdle, bool extension = true)
      : gap_(gap), writeIdle_(writeIdle), extension_(extension) {}
  // A board of the extension's version 1 has no chip clock: its header 00 01 43 is three
  // bytes that are no instruction, and the bytes after it are frames.
  void serveClock(bool on) { clock_ = on; }

  // Bytes that arrived together at time now; next() takes them apart.
  void feed(const uint8_t* bytes, size_t count, int64_t now);
  // The next item the bytes fed so far complete, or none when they complete nothing
  // more.
  std::optional<Recognised> next();
  // Applies the line's timing rules at time now, once every byte fed has been taken:
  // drops a request or partial frame after the gap, ends a streamed write that waited
  // too long for data (its WriteIdle item), ends the quiet wait after an ended write.
  std::optional<Recognised> expire(int64_t now);
  // When expire() has a WriteIdle to give, if nothing arrives before.
  std::optional<int64_t> deadline() const;

  // The board ended the streamed write under way (it answered a block with anything
  // but 00): bytes are dropped until the line has been quiet for longer than the gap,
  // counted from since at the earliest (when the answer went out).
  void abortWrite(int64_t since);
  // The write's idle time does not run before until (the board is busy programming
  // what it has, and is not waiting for data).
  void holdIdle(int64_t until) { idleFrom_ = std::max(idleFrom_, until); }

  bool writeUnderWay() const { return state_ == State::WriteData; }
  bool draining() const { return state_ == State::Drain; }
  // Bytes of a frame or request begun and not complete.
  size_t partialSize() const { return state_ == State::Params ? 3 + held_.size() : held_.size(); }
  // How many partial frames and requests were dropped after a gap so far.
  uint64_t discarded() const { return discarded_; }
  // How many bytes were dropped while the line had to go quiet.
  uint64_t drained() const { return drained_; }

 private:
  enum class State { Frames, Params, WriteData, Drain };
  std::optional<Recognised> take(uint8_t byte, int64_t at);
  std::optional<Recognised> idleOver(int64_t at);
  void drainFrom(int64_t since);
  int64_t idleDeadline() const { return std::max(lastByte_, idleFrom_) + writeIdle_; }

  int64_t gap_;
  int64_t writeIdle_;
  bool extension_;
  bool clock_ = true;
  std::deque<std::pair<uint8_t, int64_t>> queue_;
  State state_ = State::Frames;
  std::vector<uint8_t> held_;   // Frames: partial frame; Params: parameters; WriteData: the block so far
  protocol::Frame header_{};    // Params
  std::optional<protocol::ext::Range> write_;  // WriteData
  uint32_t dueBytes_ = 0;       // WriteData: data bytes still to come
  uint32_t nextAddress_ = 0;    // WriteData: first address of the next block
  int64_t lastByte_ = 0;
  bool anyByte_ = false;
  int64_t idleFrom_ = 0;
  int64_t drainSince_ = 0;
  uint64_t discarded_ = 0;
  uint64_t drained_ = 0;
};

}  // namespace korvane::boardshell
