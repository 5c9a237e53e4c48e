#include "avrboard/serial_bridge.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sim_io.h>
#include <sim_irq.h>
#include <sim_time.h>

#include "board_link.h"
#include "protocol/frame_record.h"

namespace korvane::avrboard {

namespace {

// ATmega328P data-space addresses of USART 0's registers.
constexpr int kUcsr0a = 0xC0;
constexpr int kUcsr0c = 0xC2;
constexpr int kUbrr0l = 0xC4;
constexpr int kUbrr0h = 0xC5;

// The firmware's clock counts 64 µs ticks and drops a partial frame when the next
// byte comes more than the gap's worth of whole ticks later; the bridge uses the
// same rounded figure.
constexpr uint64_t kTickUs = 64;
constexpr uint64_t kGapUs = (BOARD_FRAME_GAP_MS * 1000 + kTickUs - 1) / kTickUs * kTickUs;

}  // namespace

SerialBridge::SerialBridge(avr_t* avr, EventQueue& events, boardshell::FrameLog& log,
                           std::function<int()> violationCount, std::function<bool()> ledLit)
    : avr_(avr),
      events_(events),
      log_(log),
      violationCount_(std::move(violationCount)),
      ledLit_(std::move(ledLit)),
      gapCycles_(avr_usec_to_cycles(avr, kGapUs)),
      assembler_(static_cast<int64_t>(gapCycles_)) {}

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
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    error = "cannot name the pseudo-terminal";
    return false;
  }
  slaveName_ = name;
  // Holding the slave open ourselves means a client closing its port is no hang-up:
  // it may close and reopen the line at will, as with a real serial port.
  slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    error = "cannot open " + slaveName_ + ": " + std::strerror(errno);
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
  std::fprintf(stderr, "korvane-avr-board: %zu byte(s) lost: the PC sends at %u baud, the firmware's line runs at %.0f baud\n",
               count, pc, board);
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

bool SerialBridge::extensionByte(uint8_t byte, uint64_t cycle) {
  const bool gapped = cycle - lastByteCycle_ > gapCycles_;
  lastByteCycle_ = cycle;
  switch (line_) {
    case Line::Frames:
      return false;
    case Line::Params:
      if (gapped) {
        // As for a frame: the firmware forgets parameters broken by a gap.
        std::fprintf(stderr, "korvane-avr-board: extension request dropped after a gap in its parameters\n");
        line_ = Line::Frames;
        return false;
      }
      request_.params->push_back(byte);
      if (request_.params->size() < BOARD_EXT_PARAM_BYTES) return true;
      if (awaitingReply_.empty()) awaitingSince_ = cycle;
      awaitingReply_.push_back(request_);
      line_ = Line::Frames;
      if (request_.frame[2] == BOARD_EXT_WRITE) {
        const std::vector<uint8_t>& p = *request_.params;
        line_ = Line::WriteBlocks;
        blockLeft_ = 0;
        writeBytesLeft_ = ((p[3] << 8) | p[4]) * ((p[0] & BOARD_EXT_ORG16) ? 2 : 1);
        writeReply_ = 0;
        writeEnd_ = ((p[1] << 8) | p[2]) + ((p[3] << 8) | p[4]);
        blocksPending_ = 0;
      }
      return true;
    case Line::WriteBlocks:
      if (blockLeft_ == 0) {
        if (byte == 0 || byte > BOARD_EXT_BLOCK_BYTES || byte > writeBytesLeft_) {
          line_ = Line::Dropping;  // the firmware answers EC and drops the rest
          return true;
        }
        blockLeft_ = byte + 2;
        writeBytesLeft_ -= byte;
      } else if (--blockLeft_ == 0) {
        ++blocksPending_;
        if (writeBytesLeft_ == 0) line_ = Line::Frames;
      }
      return true;
    case Line::Dropping:
      if (!gapped) return true;
      line_ = Line::Frames;
      return false;
  }
  return false;
}

void SerialBridge::extensionReply(uint8_t byte) {
  // A streamed write's answers: A8 SS AA AA per block, or AF EE to its parameters.
  // Anything but SS 00 ends the write, and the firmware drops what follows until the
  // line is quiet.
  if (request_.frame[2] != BOARD_EXT_WRITE || !request_.params) return;
  switch (writeReply_) {
    case 0:
      if (byte == BOARD_EXT_REPLY_ERROR) {
        line_ = Line::Dropping;
        lastByteCycle_ = events_.now();
        blocksPending_ = 0;
      }
      writeReply_ = byte == BOARD_EXT_REPLY_WRITTEN ? 1 : 0;
      return;
    case 1:
      writeStatus_ = byte;
      if (byte != BOARD_EXT_WRITE_OK) {
        line_ = Line::Dropping;
        lastByteCycle_ = events_.now();
      }
      break;
    case 2: writeAddress_ = byte << 8; break;
    default:
      writeAddress_ |= byte;
      blocksPending_ = writeStatus_ != BOARD_EXT_WRITE_OK || writeAddress_ == writeEnd_ ? 0 : blocksPending_ - 1;
      break;
  }
  writeReply_ = (writeReply_ + 1) % 4;
}

void SerialBridge::byteReceived(uint8_t byte, uint64_t cycle) {
  --incoming_;
  if (extensionByte(byte, cycle)) return;
  const size_t held = assembler_.partialSize();
  const uint64_t dropped = assembler_.discarded();
  const std::vector<protocol::Frame> frames = assembler_.feed(&byte, 1, static_cast<int64_t>(cycle));
  if (assembler_.discarded() != dropped) partialFrameDropped(held);
  for (const protocol::Frame& frame : frames) {
    if (frameComplete_) frameComplete_(++frames_);
    answering_ = false;
    const bool request = frame[0] == BOARD_EXT_HEADER0 && frame[1] == BOARD_EXT_HEADER1 &&
                         (frame[2] == BOARD_EXT_PROBE || frame[2] == BOARD_EXT_READ ||
                          frame[2] == BOARD_EXT_WRITE || frame[2] == BOARD_EXT_DETECT);
    if (request && frame[2] != BOARD_EXT_PROBE) {
      request_ = Pending{frames_, frame, std::vector<uint8_t>{}};
      line_ = Line::Params;
      lastByteCycle_ = cycle;
      continue;
    }
    if (request) request_ = Pending{frames_, frame, std::vector<uint8_t>{}};
    if (awaitingReply_.empty()) awaitingSince_ = cycle;
    awaitingReply_.push_back(Pending{frames_, frame, request ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{})
                                                             : std::nullopt});
  }
  if (assembler_.partialSize() == 0) return;
  // Unless another byte comes first, the partial frame goes once the gap has passed.
  const uint64_t expiry = cycle + gapCycles_ + 1;
  events_.at(expiry, [this, expiry] {
    const size_t held = assembler_.partialSize();
    if (assembler_.expire(static_cast<int64_t>(expiry))) partialFrameDropped(held);
  });
}

void SerialBridge::partialFrameDropped(size_t bytes) {
  // Like the firmware, the log counts whole frames only.
  std::fprintf(stderr, "korvane-avr-board: partial frame of %zu byte(s) dropped after a gap on the line\n", bytes);
}

void SerialBridge::record(const Pending& frame, std::optional<uint8_t> reply) {
  const std::string board = "\"violations\":" + std::to_string(violationCount_()) +
                            ",\"led\":" + (ledLit_() ? "true" : "false");
  if (!frame.params) {
    log_.write(protocol::frameRecord(static_cast<uint64_t>(frame.number), frame.frame, reply, board));
    return;
  }
  auto hex = [](const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
      text += digits;
    }
    return text;
  };
  const uint8_t code = frame.frame[2];
  log_.write("{\"n\":" + std::to_string(frame.number) + ",\"frame\":\"" + hex(frame.frame.data(), 3) +
             "\",\"op\":\"EXTENSION\",\"type\":null,\"addr\":null,\"data\":null,\"reply\":" +
             (reply ? "\"" + hex(&*reply, 1) + "\"" : std::string("null")) + ",\"request\":\"" +
             std::string(1, static_cast<char>(code)) + "\",\"params\":\"" +
             hex(frame.params->data(), frame.params->size()) + "\"," + board + "}");
}

void SerialBridge::onUartOutput(avr_irq_t*, uint32_t value, void* param) {
  auto* self = static_cast<SerialBridge*>(param);
  const uint8_t byte = static_cast<uint8_t>(value);
  ++self->outgoing_;
  self->events_.at(self->events_.now() + self->byteCycles(), [self, byte] { self->replySent(byte); });
}

void SerialBridge::replySent(uint8_t sent) {
  --outgoing_;
  const uint8_t byte = ++repliesSent_ == corruptReply_ ? static_cast<uint8_t>(sent ^ 0x01) : sent;
  // The log line comes first: whoever gets the reply finds the frame already logged.
  if (awaitingReply_.empty()) {
    if (answering_)
      extensionReply(sent);
    else
      std::fprintf(stderr, "korvane-avr-board: the firmware sent 0x%02X with no frame outstanding\n", byte);
  } else {
    const bool extension = awaitingReply_.front().params.has_value();
    record(awaitingReply_.front(), byte);
    awaitingReply_.pop_front();
    awaitingSince_ = events_.now();
    answering_ = extension;
    if (extension) extensionReply(sent);
  }
  if (::write(master_, &byte, 1) != 1)
    std::fprintf(stderr, "korvane-avr-board: reply 0x%02X not delivered: %s\n", byte, std::strerror(errno));
}

void SerialBridge::finish() {
  for (const auto& frame : awaitingReply_) record(frame, std::nullopt);
  awaitingReply_.clear();
  if (assembler_.partialSize() > 0) partialFrameDropped(assembler_.partialSize());
}

}  // namespace korvane::avrboard
