// The board's serial line on a pseudo-terminal: bytes the PC writes reach the AVR's
// UART one by one at the pace of the line (ten bit times each at the speed the
// firmware set its UART to), and each byte the firmware sends reaches the PC one byte
// time after the firmware wrote it. Bytes the PC sends while its end of the line is
// set to another speed are lost, as garbled bytes on a real line would be.
//
// The bridge also follows the frames as the firmware sees them, with the same
// three-byte framing and the same gap rule, so that it can log every frame with the
// reply the firmware gave to it (the record of protocol/frame_record.h, with the count
// of bus violations so far and whether the LED was lit as the reply went out).
//
// Extension requests (header frame 00 01 K, R, W or D) are logged minimally: one line
// for the request, op "EXTENSION" with its "request" letter and "params" in hex, and
// as "reply" the first byte of the answer. The rest of the answer, and a streamed
// write's data blocks, are not logged; the bridge follows them only far enough to know
// where the three-byte frames start again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <avr_uart.h>
#include <sim_avr.h>

#include "avrboard/event_queue.h"
#include "boardshell/frame_assembler.h"
#include "boardshell/frame_log.h"
#include "protocol/frames.h"

namespace korvane::avrboard {

class SerialBridge {
 public:
  // The AVR's clock frequency must be set: the gap rule is kept in cycles.
  SerialBridge(avr_t* avr, EventQueue& events, boardshell::FrameLog& log, std::function<int()> violationCount,
               std::function<bool()> ledLit);
  ~SerialBridge();
  SerialBridge(const SerialBridge&) = delete;
  SerialBridge& operator=(const SerialBridge&) = delete;

  // Creates the pseudo-terminal and attaches to the AVR's UART 0.
  bool open(std::string& error);
  const std::string& slaveName() const { return slaveName_; }
  int masterFd() const { return master_; }

  // Takes whatever the PC has written so far; never blocks.
  void takeInput();
  // True while bytes are on their way in or out, or a frame waits for its reply (for
  // a quarter of a second at most: a firmware that never answers is left idling).
  bool active() const;
  // Keeps simavr's byte time equal to the line's: 1 start bit, the data bits, parity
  // if any and the stop bits (simavr always counts a parity bit).
  void matchLineTiming();
  // Logs the frames that never got a reply, at the end of a run.
  void finish();
  // Called with the count of whole frames so far as each frame is complete, before
  // the firmware can act on it.
  void onFrameComplete(std::function<void(int)> action) { frameComplete_ = std::move(action); }
  // The nth byte the firmware sends (from 1; 0: none) reaches the PC with its lowest
  // bit flipped.
  void corruptReply(int nth) { corruptReply_ = nth; }

 private:
  static void onUartOutput(avr_irq_t* irq, uint32_t value, void* param);
  uint64_t byteCycles() const;
  bool receiverEnabled() const;
  bool speedsMatch(size_t count);
  void schedulePump(uint64_t cycle);
  void pump();
  void byteReceived(uint8_t byte, uint64_t cycle);
  void partialFrameDropped(size_t bytes);
  struct Pending {
    int number;
    protocol::Frame frame;
    std::optional<std::vector<uint8_t>> params;  // an extension request's
  };
  void record(const Pending& frame, std::optional<uint8_t> reply);
  bool extensionByte(uint8_t byte, uint64_t cycle);
  void extensionReply(uint8_t byte);
  void replySent(uint8_t byte);

  avr_t* avr_;
  EventQueue& events_;
  boardshell::FrameLog& log_;
  std::function<int()> violationCount_;
  std::function<bool()> ledLit_;
  std::function<void(int)> frameComplete_;
  int frames_ = 0;
  int corruptReply_ = 0;
  int repliesSent_ = 0;

  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  avr_uart_t* uart_ = nullptr;
  avr_irq_t* uartInput_ = nullptr;

  std::deque<uint8_t> toBoard_;
  bool pumpScheduled_ = false;
  uint64_t lineFreeAt_ = 0;
  int incoming_ = 0;  // bytes on the line towards the AVR
  int outgoing_ = 0;  // reply bytes on the line towards the PC

  uint64_t gapCycles_;
  boardshell::FrameAssembler assembler_;
  std::deque<Pending> awaitingReply_;

  // Where the line is in an extension request, from the PC's side.
  enum class Line { Frames, Params, WriteBlocks, Dropping };
  Line line_ = Line::Frames;
  Pending request_{};
  uint64_t lastByteCycle_ = 0;
  int blockLeft_ = 0;        // bytes of the current block still to come; 0: its length next
  int writeBytesLeft_ = 0;   // data bytes of the streamed write not yet sent
  bool answering_ = false;   // reply bytes with no frame outstanding are the extension's
  int writeReply_ = 0;       // streamed write: position in its current answer
  uint8_t writeStatus_ = 0;
  int writeAddress_ = 0;     // the address of the answer being received
  int writeEnd_ = 0;         // the address after the streamed write's range
  // Blocks of a streamed write sent whole and not yet answered: the firmware is
  // programming, and its cycles go flat out too. While it waits for the PC, real time.
  int blocksPending_ = 0;
  uint64_t awaitingSince_ = 0;  // cycle the oldest unanswered frame was complete
};

}  // namespace korvane::avrboard
