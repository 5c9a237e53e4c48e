// The board's serial line on a pseudo-terminal: bytes the PC writes reach the AVR's
// UART one by one at the pace of the line (ten bit times each at the speed the
// firmware set its UART to), and each byte the firmware sends reaches the PC one byte
// time after the firmware wrote it. Bytes the PC sends while its end of the line is
// set to another speed are lost, as garbled bytes on a real line would be.
//
// The bridge also follows what the firmware sees on the line, with the board shell's
// request recogniser (boardshell/request_recogniser.h): three-byte frames and the
// extension's requests, a streamed write's data blocks, the gap, write-idle and quiet
// rules, all timed in AVR cycles. It logs every frame with the reply the firmware gave
// to it (the record of protocol/frame_record.h) and every extension request with its
// whole reply (the record of boardshell/request_record.h, as korvane-sim logs it), each
// with the count of bus violations so far and whether the LED was lit as the reply
// (or its last byte) went out. The firmware has the last word on a streamed write: its
// answers tell the recogniser when the write is over and when it waits for data.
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
#include "boardshell/frame_log.h"
#include "boardshell/request_recogniser.h"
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
  // True while bytes are on their way in or out, a frame or request waits for its
  // reply (for a quarter of a second at most: a firmware that never answers is left
  // idling), or the firmware programs a streamed write's block.
  bool active() const;
  // Keeps simavr's byte time equal to the line's: 1 start bit, the data bits, parity
  // if any and the stop bits (simavr always counts a parity bit).
  void matchLineTiming();
  // Logs the frames and requests whose reply never came or never ended, at the end of
  // a run.
  void finish();
  // Called with the count of whole frames so far as each frame is complete, before
  // the firmware can act on it.
  void onFrameComplete(std::function<void(int)> action) { frameComplete_ = std::move(action); }
  // The nth byte the firmware sends (from 1; 0: none) reaches the PC with its lowest
  // bit flipped.
  void corruptReply(int nth) { corruptReply_ = nth; }
  // A firmware of the extension's version 1 has no chip clock: its header is a frame.
  void serveClock(bool on) { recogniser_.serveClock(on); }
  // The chip's write enable latch, for the "latch" of a streamed write's line.
  void latchFrom(std::function<bool()> latch) { latch_ = std::move(latch); }
  // Members added at the end of every line (the board's --sk-times).
  void membersFrom(std::function<std::string()> members) { moreMembers_ = std::move(members); }
  // The chip has taken an EWDS. A streamed write to a part in words ends with the one
  // the firmware clocks itself, after its last answer (and after the quiet that follows
  // a failure): its line waits for it, so that its latch is the one the write left.
  void chipDisabled();

 private:
  static void onUartOutput(avr_irq_t* irq, uint32_t value, void* param);
  uint64_t byteCycles() const;
  bool receiverEnabled() const;
  bool speedsMatch(size_t count);
  void schedulePump(uint64_t cycle);
  void pump();
  void byteReceived(uint8_t byte, uint64_t cycle);
  void take(const boardshell::Recognised& item, uint64_t cycle);
  void expire(uint64_t cycle);
  void partialDropped(size_t bytes);
  // A frame or an extension request, from the moment it is whole on the line.
  struct Pending {
    int number = 0;
    boardshell::Recognised item;     // a Frame or a Request
    std::vector<uint8_t> sent;       // a request's reply so far, as the firmware sent it
    std::vector<uint8_t> delivered;  // the same as it reaches the PC
  };
  // The firmware hands a byte to its UART; it reaches the PC one byte time later.
  void firmwareSent(uint8_t sent);
  // Whether the byte just added to the reply under way ends it.
  bool replyOver(uint64_t cycle);
  // The firmware ended a streamed write with anything but a full success: it drops
  // the bytes that follow until the line is quiet.
  void writeFailed(uint64_t cycle);
  // The byte reaches the PC, after the log line it completes.
  void deliver(uint8_t byte, const std::optional<Pending>& logged);
  // "violations" and "led", the members this board adds to every log line; "latch" too
  // for a streamed write.
  std::string boardMembers(bool write) const;
  // A streamed write to a part in words, whose firmware clocks EWDS once it is over.
  static bool endsWithOwnEwds(const Pending& pending);
  // reply: a frame's, as the PC gets it; a request's reply is its own.
  void record(const Pending& pending, std::optional<uint8_t> reply);

  avr_t* avr_;
  EventQueue& events_;
  boardshell::FrameLog& log_;
  std::function<int()> violationCount_;
  std::function<bool()> ledLit_;
  std::function<void(int)> frameComplete_;
  std::function<bool()> latch_;
  std::function<std::string()> moreMembers_;
  // The write whose answers are all out, waiting for the firmware's EWDS; whether that
  // EWDS has come since its last answer went out.
  std::optional<Pending> settling_;
  bool awaitingDisable_ = false;
  bool disableSeen_ = false;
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
  boardshell::RequestRecogniser recogniser_;
  std::deque<Pending> awaitingReply_;  // whole, and no byte of the reply yet
  std::optional<Pending> replying_;    // the extension request whose reply is under way
  // Blocks of a streamed write received whole and not yet answered: the firmware is
  // programming, waits for no data, and its cycles go flat out too. While it waits
  // for the PC, real time.
  int blocksPending_ = 0;
  uint64_t awaitingSince_ = 0;  // cycle the oldest unanswered frame was complete
};

}  // namespace korvane::avrboard
