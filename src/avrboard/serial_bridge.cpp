#include "avrboard/serial_bridge.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include <sim_io.h>
#include <sim_irq.h>
#include <sim_time.h>

#include "board_link.h"
#include "boardshell/language.h"
#include "boardshell/request_record.h"
#include "protocol/board_extension.h"
#include "protocol/frame_record.h"
#include "protocol/hex.h"

namespace korvane::avrboard {

namespace {

using boardshell::say;

void complain(const std::string& text) { boardshell::tell("korvane-avr-board", text); }

// ATmega328P data-space addresses of USART 0's registers.
constexpr int kUcsr0a = 0xC0;
constexpr int kUcsr0c = 0xC2;
constexpr int kUbrr0l = 0xC4;
constexpr int kUbrr0h = 0xC5;

// The firmware's clock counts 64 µs ticks and drops a partial frame when the next
// byte comes more than the gap's worth of whole ticks later; it ends a streamed write
// that waited for data longer than the write idle's worth. The bridge uses the same
// rounded figures.
constexpr uint64_t kTickUs = 64;
constexpr uint64_t wholeTicksUs(uint64_t ms) { return (ms * 1000 + kTickUs - 1) / kTickUs * kTickUs; }
constexpr uint64_t kGapUs = wholeTicksUs(BOARD_FRAME_GAP_MS);
constexpr uint64_t kWriteIdleUs = wholeTicksUs(BOARD_EXT_WRITE_IDLE_MS);

}  // namespace

SerialBridge::SerialBridge(avr_t* avr, EventQueue& events, boardshell::FrameLog& log,
                           std::function<int()> violationCount, std::function<bool()> ledLit)
    : avr_(avr),
      events_(events),
      log_(log),
      violationCount_(std::move(violationCount)),
      ledLit_(std::move(ledLit)),
      gapCycles_(avr_usec_to_cycles(avr, kGapUs)),
      recogniser_(static_cast<int64_t>(gapCycles_), static_cast<int64_t>(avr_usec_to_cycles(avr, kWriteIdleUs))) {}

SerialBridge::~SerialBridge() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool SerialBridge::open(std::string& error) {
  for (avr_io_t* io = avr_->io_port; io; io = io->next) {
    if (std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t*>(io)->name == '0')
      uart_ = reinterpret_cast<avr_uart_t*>(io);
  }
  uartInput_ = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_t* output = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT);
  if (!uart_ || !uartInput_ || !output) {
    error = "the AVR has no UART 0";
    return false;
  }
  // No console echo of what the firmware sends, and no sleeping in simavr while the
  // firmware reads the UART's status register.
  uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(output, &SerialBridge::onUartOutput, this);

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = say("impossible de créer un pseudo-terminal : %1", "cannot create a pseudo-terminal: %1",
                {boardshell::systemError(errno)});
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    error = say("le pseudo-terminal n'a pas de nom de périphérique", "cannot name the pseudo-terminal");
    return false;
  }
  slaveName_ = name;
  // Holding the slave open ourselves means a client closing its port is no hang-up:
  // it may close and reopen the line at will, as with a real serial port.
  slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    error = say("impossible d'ouvrir %1 : %2", "cannot open %1: %2", {slaveName_, boardshell::systemError(errno)});
    return false;
  }
  // A raw 8-bit line: no echo, no line editing, no translation of any byte.
  termios settings{};
  if (tcgetattr(slave_, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(slave_, TCSANOW, &settings);
  }
  return true;
}

bool SerialBridge::receiverEnabled() const { return avr_regbit_get(avr_, uart_->rxen) != 0; }

void SerialBridge::matchLineTiming() {
  const uint8_t ucsrc = avr_->data[kUcsr0c];
  static const int dataBits[4] = {5, 6, 7, 8};
  const int bits = 1 + dataBits[(ucsrc >> 1) & 3] + (((ucsrc >> 4) & 3) ? 1 : 0) + ((ucsrc & 0x08) ? 2 : 1);
  const uint32_t ubrr = avr_->data[kUbrr0l] | ((avr_->data[kUbrr0h] & 0x0F) << 8);
  const uint64_t cyclesPerBit = (ubrr + 1) * ((avr_->data[kUcsr0a] & 0x02) ? 8 : 16);
  const uint64_t cycles = cyclesPerBit * static_cast<uint64_t>(bits);
  if (uart_->cycles_per_byte != cycles) uart_->cycles_per_byte = cycles;
}

uint64_t SerialBridge::byteCycles() const { return uart_->cycles_per_byte; }

namespace {

// The termios speed as a number; 0 for one this table does not know.
uint32_t baudOf(speed_t speed) {
  static const std::pair<speed_t, uint32_t> kSpeeds[] = {
      {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
      {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
      {B230400, 230400}, {B460800, 460800}, {B500000, 500000}, {B1000000, 1000000},
  };
  for (const auto& [code, baud] : kSpeeds)
    if (code == speed) return baud;
  return 0;
}

}  // namespace

bool SerialBridge::speedsMatch(size_t count) {
  // Before the firmware has set its UART, or with a speed the table does not know,
  // nothing is judged.
  termios settings{};
  if (!receiverEnabled() || tcgetattr(slave_, &settings) != 0) return true;
  const uint32_t pc = baudOf(cfgetospeed(&settings));
  const uint32_t ubrr = avr_->data[kUbrr0l] | ((avr_->data[kUbrr0h] & 0x0F) << 8);
  const double board =
      static_cast<double>(avr_->frequency) / ((ubrr + 1.0) * ((avr_->data[kUcsr0a] & 0x02) ? 8 : 16));
  // A UART samples each bit in its middle: some 4 % apart, the last bits of a byte slip.
  if (pc == 0 || std::abs(pc - board) <= 0.04 * board) return true;
  complain(say("%1 octet(s) perdu(s) : le PC envoie à %2 bauds, la ligne du micrologiciel est à %3 bauds",
               "%1 byte(s) lost: the PC sends at %2 baud, the firmware's line runs at %3 baud",
               {std::to_string(count), std::to_string(pc), std::to_string(std::lround(board))}));
  return false;
}

void SerialBridge::takeInput() {
  if (master_ < 0) return;
  uint8_t buffer[256];
  bool got = false;
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;  // nothing more, or no one has the terminal open
    if (!speedsMatch(static_cast<size_t>(n))) continue;
    toBoard_.insert(toBoard_.end(), buffer, buffer + n);
    got = true;
  }
  if (got) schedulePump(events_.now());
}

bool SerialBridge::active() const {
  if (!toBoard_.empty() || incoming_ > 0 || outgoing_ > 0 || blocksPending_ > 0) return true;
  return !awaitingReply_.empty() && events_.now() - awaitingSince_ < avr_usec_to_cycles(avr_, 250000);
}

void SerialBridge::schedulePump(uint64_t cycle) {
  if (pumpScheduled_) return;
  pumpScheduled_ = true;
  events_.at(cycle, [this] { pump(); });
}

void SerialBridge::pump() {
  pumpScheduled_ = false;
  if (toBoard_.empty()) return;
  const uint64_t now = events_.now();
  if (!receiverEnabled()) {
    // The firmware is still starting; a real board would lose these bytes, but the
    // PC only writes once the terminal is there, which is after the reset.
    schedulePump(now + avr_usec_to_cycles(avr_, 100));
    return;
  }
  if (now < lineFreeAt_) {
    schedulePump(lineFreeAt_);
    return;
  }
  const uint8_t byte = toBoard_.front();
  toBoard_.pop_front();
  // simavr's UART raises "byte received" one byte time after the byte is handed to
  // it, so handing it over as its start bit begins gives the line's real timing.
  avr_raise_irq(uartInput_, byte);
  const uint64_t done = now + byteCycles();
  lineFreeAt_ = done;
  ++incoming_;
  events_.at(done, [this, byte, done] { byteReceived(byte, done); });
  if (!toBoard_.empty()) schedulePump(lineFreeAt_);
}

void SerialBridge::byteReceived(uint8_t byte, uint64_t cycle) {
  --incoming_;
  const auto at = static_cast<int64_t>(cycle);
  // While the firmware programs a block it has whole, it is not waiting for data:
  // the write's idle time runs only once it has answered.
  if (blocksPending_ > 0) recogniser_.holdIdle(at);
  const size_t held = recogniser_.partialSize();
  const uint64_t dropped = recogniser_.discarded();
  recogniser_.feed(&byte, 1, at);
  while (const std::optional<boardshell::Recognised> item = recogniser_.next()) take(*item, cycle);
  if (recogniser_.discarded() != dropped) partialDropped(held);
  if (recogniser_.partialSize() == 0) return;
  // Unless another byte comes first, the partial frame or request goes once the gap
  // has passed.
  const uint64_t expiry = cycle + gapCycles_ + 1;
  events_.at(expiry, [this, expiry] { expire(expiry); });
}

void SerialBridge::expire(uint64_t cycle) {
  const size_t held = recogniser_.partialSize();
  const uint64_t dropped = recogniser_.discarded();
  // A write's idle end is the firmware's to tell (its answer ED): the recogniser
  // hears of it then, in writeFailed().
  if (recogniser_.writeUnderWay()) return;
  recogniser_.expire(static_cast<int64_t>(cycle));
  if (recogniser_.discarded() != dropped) partialDropped(held);
}

void SerialBridge::take(const boardshell::Recognised& item, uint64_t cycle) {
  using Kind = boardshell::Recognised::Kind;
  namespace ext = protocol::ext;
  switch (item.kind) {
    case Kind::Frame:
    case Kind::Request:
      ++frames_;
      if (frameComplete_) frameComplete_(frames_);
      if (awaitingReply_.empty()) awaitingSince_ = cycle;
      awaitingReply_.push_back(Pending{frames_, item, {}, {}});
      // Parameters the firmware refuses (AF EE): the recogniser drops the blocks that
      // may already be on their way until the line is quiet, as the firmware does.
      if (item.request == ext::Request::Write) blocksPending_ = 0;
      break;
    case Kind::WriteBlock:
      // Each block gets its answer, a refused one (EC) too, once the firmware has
      // done with the block before it.
      ++blocksPending_;
      break;
    case Kind::WriteIdle:
      break;  // only once a byte came late; the firmware's ED ends the write
  }
}

void SerialBridge::partialDropped(size_t bytes) {
  // Like the firmware, the log counts whole frames and requests only.
  if (bytes >= 3)
    complain(say("requête de l'extension abandonnée après un silence dans ses paramètres",
                 "extension request dropped after a gap in its parameters"));
  else
    complain(say("trame incomplète de %1 octet(s) abandonnée après un silence sur la ligne",
                 "partial frame of %1 byte(s) dropped after a gap on the line", {std::to_string(bytes)}));
}

std::string SerialBridge::boardMembers(bool write) const {
  std::string members =
      "\"violations\":" + std::to_string(violationCount_()) + ",\"led\":" + (ledLit_() ? "true" : "false");
  if (write && latch_) members += std::string(",\"latch\":") + (latch_() ? "true" : "false");
  if (moreMembers_) members += "," + moreMembers_();
  return members;
}

bool SerialBridge::endsWithOwnEwds(const Pending& pending) {
  return pending.item.kind == boardshell::Recognised::Kind::Request &&
         pending.item.request == protocol::ext::Request::Write && pending.item.range && pending.item.range->org16;
}

void SerialBridge::record(const Pending& pending, std::optional<uint8_t> reply) {
  if (pending.item.kind == boardshell::Recognised::Kind::Frame) {
    log_.write(
        protocol::frameRecord(static_cast<uint64_t>(pending.number), pending.item.frame, reply, boardMembers(false)));
    return;
  }
  log_.write(boardshell::requestRecord(static_cast<uint64_t>(pending.number), pending.item, pending.delivered,
                                       boardMembers(pending.item.request == protocol::ext::Request::Write)));
}

void SerialBridge::chipDisabled() {
  if (!awaitingDisable_) return;
  disableSeen_ = true;
  if (!settling_) return;
  record(*settling_, std::nullopt);
  settling_.reset();
  awaitingDisable_ = false;
}

void SerialBridge::onUartOutput(avr_irq_t*, uint32_t value, void* param) {
  static_cast<SerialBridge*>(param)->firmwareSent(static_cast<uint8_t>(value));
}

void SerialBridge::firmwareSent(uint8_t sent) {
  const uint64_t now = events_.now();
  const uint8_t byte = ++repliesSent_ == corruptReply_ ? static_cast<uint8_t>(sent ^ 0x01) : sent;
  // What must be in the log before the byte reaches the PC: a frame with its reply, or
  // a request whose reply the byte completes.
  std::optional<Pending> logged;
  if (!replying_ && !awaitingReply_.empty()) {
    Pending next = std::move(awaitingReply_.front());
    awaitingReply_.pop_front();
    awaitingSince_ = now;
    if (next.item.kind == boardshell::Recognised::Kind::Frame)
      logged = std::move(next);
    else
      replying_ = std::move(next);
  }
  if (replying_) {
    replying_->sent.push_back(sent);
    replying_->delivered.push_back(byte);
    if (replyOver(now)) {
      logged = std::move(replying_);
      replying_.reset();
      if (endsWithOwnEwds(*logged)) {
        awaitingDisable_ = true;
        disableSeen_ = false;
      }
    }
  } else if (!logged) {
    complain(say("le micrologiciel a envoyé 0x%1 sans trame en attente de réponse",
                 "the firmware sent 0x%1 with no frame outstanding", {protocol::hexByte(byte)}));
  }
  ++outgoing_;
  events_.at(now + byteCycles(), [this, byte, logged = std::move(logged)] { deliver(byte, logged); });
}

bool SerialBridge::replyOver(uint64_t cycle) {
  namespace ext = protocol::ext;
  const Pending& r = *replying_;
  if (r.item.request != ext::Request::Write) return boardshell::replyComplete(r.item, r.sent);
  // The answers to the blocks, A8 SS AA AA each: 00 and the address after the block,
  // until the address after the range. Anything else ends the write: another status,
  // AF EE to the parameters, bytes that are no answer.
  const size_t begins = (r.sent.size() - 1) / 4 * 4;
  const std::span<const uint8_t> answer = std::span<const uint8_t>(r.sent).subspan(begins);
  if (answer[0] == BOARD_EXT_REPLY_ERROR && answer.size() < 2) return false;
  if (answer[0] == BOARD_EXT_REPLY_WRITTEN && answer.size() < 4) return false;
  const std::optional<ext::WriteAnswer> a = ext::parseWriteAnswer(answer);
  if (!a || a->status != BOARD_EXT_WRITE_OK) {
    writeFailed(cycle);
    return true;
  }
  if (blocksPending_ > 0) --blocksPending_;
  if (a->address == r.item.range->first + r.item.range->count) {
    blocksPending_ = 0;
    return true;
  }
  // The firmware waits for the next block from here on.
  recogniser_.holdIdle(static_cast<int64_t>(cycle));
  return false;
}

void SerialBridge::writeFailed(uint64_t cycle) {
  blocksPending_ = 0;
  recogniser_.abortWrite(static_cast<int64_t>(cycle));
  // Frames sent behind the write's blocks are dropped with them, unanswered. The
  // firmware never took them, so they give back their numbers: the log's lines stay
  // numbered one after the other, as the frames the board took.
  if (!awaitingReply_.empty()) {
    complain(say("%1 trame(s) abandonnée(s) avec le reste d'une écriture qui a échoué",
                 "%1 frame(s) dropped with the rest of a failed write", {std::to_string(awaitingReply_.size())}));
    frames_ -= static_cast<int>(awaitingReply_.size());
    awaitingReply_.clear();
  }
}

void SerialBridge::deliver(uint8_t byte, const std::optional<Pending>& logged) {
  --outgoing_;
  // The log line comes first: whoever gets the reply finds the frame already logged;
  // but a write to a part in words is logged once the firmware's EWDS is clocked.
  if (logged && endsWithOwnEwds(*logged) && awaitingDisable_ && !disableSeen_) {
    settling_ = logged;
  } else if (logged) {
    record(*logged, byte);
    if (endsWithOwnEwds(*logged)) awaitingDisable_ = false;
  }
  if (::write(master_, &byte, 1) != 1)
    complain(say("réponse 0x%1 non remise : %2", "reply 0x%1 not delivered: %2",
                 {protocol::hexByte(byte), boardshell::systemError(errno)}));
}

void SerialBridge::finish() {
  if (settling_) record(*settling_, std::nullopt);
  settling_.reset();
  if (replying_) record(*replying_, std::nullopt);
  replying_.reset();
  for (const Pending& pending : awaitingReply_) record(pending, std::nullopt);
  awaitingReply_.clear();
  if (recogniser_.partialSize() > 0) partialDropped(recogniser_.partialSize());
}

}  // namespace korvane::avrboard
