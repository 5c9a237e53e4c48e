#include "sim/board.h"

#include <algorithm>

#include "board_link.h"
#include "boardshell/request_record.h"
#include "protocol/frame_record.h"

namespace korvane::sim {

static_assert(kNotAnInstructionReply == BOARD_REPLY_BAD_FRAME, "the firmware's reply to no instruction");

using protocol::Instruction;
using boardshell::Recognised;
namespace ext = protocol::ext;

Exchange Board::handle(const protocol::Frame& frame) {
  Exchange x;
  x.number = ++count_;
  x.frame = frame;
  x.decoded = protocol::decodeFrame(frame);
  x.forFittedChip = x.decoded.valid() && x.decoded.type == chip_.type();

  uint8_t right = kNotAnInstructionReply;
  if (x.forFittedChip) {
    const ChipModel::Result r = chip_.execute(x.decoded);
    right = r.reply;
    x.memoryChanged = r.memoryChanged;
    const Instruction i = x.decoded.instruction;
    x.writeCycle = (i == Instruction::Write || i == Instruction::Erase || i == Instruction::Eral ||
                    i == Instruction::Wral) &&
                   r.reply != kNotProgrammedReply;
    x.busViolation = chip_.org16() && (i == Instruction::Ewen || i == Instruction::Ewds ||
                                       i == Instruction::Erase || i == Instruction::Eral);
  }
  x.reply = right;

  bool silent = false;
  for (const Fault& f : faults_.forFrame(x.number)) {
    switch (f.kind) {
      case FaultKind::Wrong:
        if (f.arg) {
          x.reply = static_cast<uint8_t>(*f.arg);
        } else if (x.forFittedChip && x.decoded.instruction == Instruction::Read) {
          x.reply = static_cast<uint8_t>(right ^ 0xFF);
        } else {
          x.reply = right == kNotAnInstructionReply ? uint8_t{0x11} : kNotAnInstructionReply;
        }
        break;
      case FaultKind::Silent: silent = true; break;
      case FaultKind::Extra: x.trailing.assign(f.arg.value_or(kDefaultExtraCount), kExtraByte); break;
      case FaultKind::Stray: x.strayDelayMs = f.arg.value_or(kDefaultStrayDelayMs); break;
      case FaultKind::HangupBefore: x.hangupBeforeReply = true; break;
      case FaultKind::HangupAfter: x.hangupAfterReply = true; break;
      // A one-byte reply is out before the count of any hang-up in the middle of it.
      case FaultKind::HangupMid: x.hangupAfterReply = true; break;
      case FaultKind::Busy:
        if (x.writeCycle) {
          x.reply = uint8_t{BOARD_REPLY_CHIP_BUSY};
          x.readyTimeout = true;
        }
        break;
      case FaultKind::Corrupt: break;  // streamed reads only
    }
  }
  // Silence wins over a planned wrong byte; a board that is gone sends nothing at all.
  if (silent || x.hangupBeforeReply) x.reply.reset();
  if (x.hangupBeforeReply) {
    x.trailing.clear();
    x.strayDelayMs.reset();
  }
  return x;
}

void Board::shape(ExtensionReply& x, const std::vector<Fault>& faults, bool first, bool last, size_t sent) const {
  for (const Fault& f : faults) {
    switch (f.kind) {
      case FaultKind::Silent: x.pieces.clear(); break;
      case FaultKind::Wrong:
        if (first && !x.pieces.empty() && !x.pieces[0].empty())
          x.pieces[0][0] = f.arg ? static_cast<uint8_t>(*f.arg) : static_cast<uint8_t>(x.pieces[0][0] ^ 0xFF);
        break;
      case FaultKind::Extra:
        if (last) x.trailing.assign(f.arg.value_or(kDefaultExtraCount), kExtraByte);
        break;
      case FaultKind::Stray:
        if (last) x.strayDelayMs = f.arg.value_or(kDefaultStrayDelayMs);
        break;
      case FaultKind::HangupBefore:
        if (first) {
          x.pieces.clear();
          x.hangup = true;
        }
        break;
      case FaultKind::HangupAfter:
        if (last) x.hangup = true;
        break;
      case FaultKind::HangupMid: {
        // Only so many bytes of the whole reply go out; a shorter reply goes out whole.
        const size_t budget = f.arg.value_or(kDefaultHangupMidBytes);
        size_t left = budget > sent ? budget - sent : 0, total = 0;
        std::vector<std::vector<uint8_t>> kept;
        for (auto& piece : x.pieces) {
          total += piece.size();
          if (left == 0) break;
          if (piece.size() > left) piece.resize(left);
          left -= piece.size();
          kept.push_back(std::move(piece));
        }
        x.pieces = std::move(kept);
        if (sent + total >= budget || last) x.hangup = true;
        break;
      }
      case FaultKind::Corrupt:
      case FaultKind::Busy: break;  // carried out where the data are
    }
  }
  if (x.hangup) {
    x.strayDelayMs.reset();
    if (x.pieces.empty()) x.trailing.clear();
  }
}

ExtensionReply Board::streamRead(const ext::Range& range, const std::vector<Fault>& faults) {
  ExtensionReply x;
  const ChipModel::ReadOut out = chip_.read(range);
  std::optional<uint32_t> corrupt;
  for (const Fault& f : faults)
    if (f.kind == FaultKind::Corrupt) corrupt = f.arg.value_or(0);
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(range.org16));
  for (size_t at = 0; at < out.data.size(); at += BOARD_EXT_BLOCK_BYTES) {
    const size_t length = std::min<size_t>(BOARD_EXT_BLOCK_BYTES, out.data.size() - at);
    std::vector<uint8_t> block =
        ext::readBlock(range.first + static_cast<uint32_t>(at) / unit, std::span(out.data).subspan(at, length));
    // The board computes the CRC as the bytes go out; one of them is garbled after.
    if (corrupt && *corrupt >= at && *corrupt < at + length) block[4 + (*corrupt - at)] ^= 0xFF;
    x.pieces.push_back(std::move(block));
  }
  x.pieces.push_back(ext::readEnd(out.driven ? BOARD_EXT_READ_DRIVEN : BOARD_EXT_READ_UNDRIVEN));
  return x;
}

namespace {

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> all;
  for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

bool allZero(const ext::Params& p) { return std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; }); }

}  // namespace

ExtensionReply Board::request(const Recognised& r) {
  ExtensionReply x;
  const uint64_t number = ++count_;
  const std::vector<Fault> faults = faults_.forFrame(number);
  switch (r.request) {
    case ext::Request::Probe:
      x.pieces = {ext::infoRecord({version_, baud_, version_ >= 2 ? kExtensionCapabilities : kVersion1Capabilities,
                                   BOARD_EXT_BLOCK_BYTES})};
      break;
    case ext::Request::Clock:
      if (const std::optional<uint32_t> khz = ext::parseClockParams(r.params)) {
        // Full speed is the model's 1 MHz; every later access, frames included, is at this clock.
        chip_.setClockKhz(*khz == ext::kClockFull ? kBoardClockKhz : *khz);
        x.pieces = {ext::clockRecord(*khz)};
      }
      break;
    case ext::Request::Read:
      if (r.range) x = streamRead(*r.range, faults);
      break;
    case ext::Request::Detect:
      if (allZero(r.params)) x.pieces = {ext::detectionRecord(chip_.detect())};
      break;
    case ext::Request::Write:
      if (r.range) {
        // The answers come block by block; the log line when the write ends.
        write_ = Write{r, faults, {}, true, number};
        // The three-byte EWEN and EWDS frames are a bit too long for a sixteen-bit part:
        // the board clocks them itself around such a write.
        if (r.range->org16) chip_.setWriteEnabled(true);
        writeUnitsDone_ = 0;
        x.number = number;
        return x;
      }
      break;
    case ext::Request::Unknown: break;
  }
  if (x.pieces.empty()) x.pieces = {ext::errorAnswer()};
  x.number = number;
  shape(x, faults, true, true, 0);
  x.logLine = boardshell::requestRecord(number, r, joined(x.pieces), r.request == ext::Request::Write ? latchMember() : "");
  return x;
}

std::string Board::latchMember() const {
  return chip_.writeEnabled() ? R"("latch":true)" : R"("latch":false)";
}

ExtensionReply Board::writeData(const Recognised& item) {
  ExtensionReply x;
  if (!write_) return x;
  Write& w = *write_;
  x.number = w.number;
  const ext::Range& range = *w.request.range;
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(range.org16));
  std::optional<uint32_t> busyAt;
  for (const Fault& f : w.faults)
    if (f.kind == FaultKind::Busy) busyAt = range.first + f.arg.value_or(0);

  ext::WriteAnswer answer;
  if (item.kind == Recognised::Kind::WriteIdle) {
    answer = {BOARD_EXT_WRITE_IDLE, item.address};
  } else if (!item.blockChecks) {
    answer = {BOARD_EXT_WRITE_CRC, item.address};
  } else {
    const std::span<const uint8_t> data = item.data();
    answer = {BOARD_EXT_WRITE_OK, item.address + static_cast<uint32_t>(data.size()) / unit};
    for (uint32_t i = 0; i < data.size() / unit; ++i) {
      const uint32_t address = item.address + i;
      const uint16_t value = unit == 2 ? uint16_t(data[2 * i] << 8 | data[2 * i + 1]) : data[i];
      if (chip_.writeUnit(address, range.type, range.org16, value) == ChipModel::Programmed::Ignored) {
        answer = {BOARD_REPLY_NOT_PROGRAMMED, address};
        break;
      }
      ++x.programmed;
      if (busyAt && *busyAt == address) {
        answer = {BOARD_REPLY_CHIP_BUSY, address};
        x.readyTimeout = true;
        break;
      }
    }
  }
  x.pieces = {ext::writeAnswerRecord(answer)};
  x.endsWrite = answer.status != BOARD_EXT_WRITE_OK;
  const bool last = x.endsWrite || item.lastBlock;
  shape(x, w.faults, w.first, last, w.sent.size());
  w.first = false;
  const std::vector<uint8_t> sent = joined(x.pieces);
  w.sent.insert(w.sent.end(), sent.begin(), sent.end());
  if (last || x.hangup) {
    if (range.org16) chip_.setWriteEnabled(false);
    // The latch as the board has done with the write (its own EWDS for a part in words).
    x.logLine = boardshell::requestRecord(x.number, w.request, w.sent, latchMember());
    write_.reset();
  }
  return x;
}

std::string logLine(const Exchange& x) {
  return protocol::frameRecord(x.number, x.frame, x.reply, x.busViolation ? R"("violation":true)" : "");
}

}  // namespace korvane::sim
