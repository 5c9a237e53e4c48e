// The board's extension, on the host's side: the probe, the streamed read and write, chip
// detection. Beside the three-byte sequences and never in their way: a run starts only
// while nothing else is outstanding, and while it runs every byte that arrives is its.
#include <algorithm>

#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace ext = protocol::ext;
using protocol::Instruction;
using Kind = ExtensionReport::Kind;
using Outcome = ExtensionReport::Outcome;
using Fault = ExtensionReport::Fault;

namespace {

// How long the probe waits for the record, and how long the line must stay quiet before
// a three-byte board's answer (or a refused write) counts as drained: well beyond the
// gap after which a board forgets a partial frame and stops dropping bytes (60 ms on
// ours, more on some), so that the next frame is taken whole.
constexpr int kProbeWaitMs = ext::kProbeWaitMs;
constexpr int kQuietMs = 200;
// Beyond the board's own frame gap after a refused write: the host's timer and the
// line's scheduling.
constexpr int kQuietMarginMs = 20;
// How long a streamed read, a detection or a three-byte acknowledgement may go without
// a byte.
constexpr int kReplyStallMs = 1000;
// How long a streamed write may go without an answer: every unit of a block may take
// the board's whole READY wait, and the block itself must cross the line first.
constexpr int kWriteStallMs = ext::kBlockBytes * ext::kReadyTimeoutMs + 1000;

ExtensionReport reportOf(Kind kind, Outcome outcome = Outcome::Done, Fault fault = Fault::None, uint8_t code = 0) {
  ExtensionReport report;
  report.kind = kind;
  report.outcome = outcome;
  report.fault = fault;
  report.code = code;
  return report;
}

}  // namespace

ExtensionReport::Kind Session::goalKind() const {
  switch (ext_.goal) {
    case ExtGoal::Probe: return Kind::Probed;
    case ExtGoal::Read: return Kind::Read;
    case ExtGoal::Write:
    case ExtGoal::Changes: return Kind::Written;
    case ExtGoal::Detect: return Kind::Detected;
    case ExtGoal::Clock: return Kind::Clocked;
  }
  return Kind::Probed;
}

// --- Starting a run ---------------------------------------------------------------------

void Session::ProbeBoard() {
  if (ExtensionRunning() || PendingCount() > 0) return;
  ext_ = ExtensionRun{};
  ext_.goal = ExtGoal::Probe;
  startGoal();
}

void Session::StartFastRead(bool org16, bool sequential, Stage stage) {
  if (ExtensionRunning() || PendingCount() > 0) return;
  ext_ = ExtensionRun{};
  ext_.goal = ExtGoal::Read;
  ext_.org16 = org16;
  ext_.sequential = sequential;
  ext_.progressStage = stage;
  // As a whole-memory read: the picture stops standing for the chip at once.
  ext_.confirmedBefore = ImageConfirmed;
  ImageConfirmed = false;
  busy(true);
  window_.reportPicture(PictureChange::Cleared);
  progress({.stage = stage, .done = 0, .total = 1});
  startGoal();
}

void Session::StartStreamedProgramming(const uint8_t* bytes, bool readBack, bool org16) {
  if (ExtensionRunning() || PendingCount() > 0) return;
  startStreamedWrite(bytes, {{EepromType, org16, 0, ext::unitCount(EepromType, org16), false}}, org16, false, readBack);
}

void Session::EraseThenProgram(const uint8_t* bytes) {
  if (ExtensionRunning() || PendingCount() > 0) return;
  // After ERAL every cell holds FF: only the runs of other bytes are written.
  std::vector<ext::Range> ranges;
  for (uint32_t a = 0; a <= static_cast<uint32_t>(MaxAddress); ++a) {
    if (bytes[a] == 0xFF) continue;
    if (!ranges.empty() && ranges.back().end() == a)
      ++ranges.back().count;
    else
      ranges.push_back({EepromType, false, a, 1, false});
  }
  startStreamedWrite(bytes, std::move(ranges), false, true, false);
}

void Session::startStreamedWrite(const uint8_t* bytes, std::vector<ext::Range> ranges, bool org16, bool eraseFirst,
                                 bool readBack) {
  ext_ = ExtensionRun{};
  ext_.goal = ExtGoal::Write;
  ext_.org16 = org16;
  ext_.readBack = readBack;
  ext_.eraseFirst = eraseFirst;
  ext_.wanted.assign(bytes, bytes + MaxAddress + 1);
  ext_.ranges = std::move(ranges);
  ImageConfirmed = false;
  busy(true);
  progress({.stage = Stage::Writing, .done = 0, .total = 1});
  startGoal();
}

void Session::StartDetection() {
  if (ExtensionRunning() || PendingCount() > 0) return;
  ext_ = ExtensionRun{};
  ext_.goal = ExtGoal::Detect;
  busy(true);
  startGoal();
}

void Session::SetChipClock(uint32_t khz) {
  if (ExtensionRunning() || PendingCount() > 0) return;
  ext_ = ExtensionRun{};
  ext_.goal = ExtGoal::Clock;
  ext_.clockKhz = khz;
  startGoal();
}

void Session::startGoal() {
  if (board_ == BoardKind::Unknown) {
    ext_.stage = ExtStage::Probing;
    const protocol::Frame probe = ext::probeFrame();
    sendExtension({probe.begin(), probe.end()});
    waitForBoard(kProbeWaitMs);
    return;
  }
  const Kind kind = goalKind();
  if (ext_.goal == ExtGoal::Probe) {
    endExtension(reportOf(kind));
    return;
  }
  const bool canWrite = board_ == BoardKind::Extended && boardInfo_->can(ext::Capability::Write);
  if (ext_.goal == ExtGoal::Changes && !ext_.org16 && !canWrite) {
    // Today's frames, as a board without the extension has always had them (words of a
    // sixteen-bit part have no such frames: refused below).
    ext_.stage = ExtStage::None;
    startChangesFrames();
    return;
  }
  uint8_t needed = 0;
  switch (ext_.goal) {
    case ExtGoal::Read: needed = uint8_t(ext::Capability::Read); break;
    case ExtGoal::Write:
    case ExtGoal::Changes: needed = uint8_t(ext::Capability::Write); break;
    case ExtGoal::Detect: needed = uint8_t(ext::Capability::Detect); break;
    case ExtGoal::Clock: needed = uint8_t(ext::Capability::Clock); break;
    case ExtGoal::Probe: break;
  }
  if (ext_.org16) needed = needed | ext::Capability::Org16;
  if (ext_.sequential) needed = needed | ext::Capability::Sequential;
  if (board_ != BoardKind::Extended || !boardInfo_->can(needed)) {
    ExtensionReport report =
        reportOf(kind, Outcome::Unsupported, board_ != BoardKind::Extended ? Fault::ThreeByteBoard : Fault::Capabilities);
    if (ext_.goal == ExtGoal::Read) {
      // Nothing was read: the picture is what it was.
      ImageConfirmed = ext_.confirmedBefore;
      window_.reportPicture(PictureChange::Redrawn);
    } else if (ext_.goal == ExtGoal::Changes) {
      // Nothing was written: the picture still stands for the chip if it did.
      ImageConfirmed = ext_.confirmedBefore;
    }
    endExtension(report);
    return;
  }
  switch (ext_.goal) {
    case ExtGoal::Read:
      startStreamedRead({EepromType, ext_.org16, 0, ext::unitCount(EepromType, ext_.org16), ext_.sequential});
      return;
    case ExtGoal::Write:
    case ExtGoal::Changes:
      for (const ext::Range& r : ext_.ranges) ext_.unitsTotal += r.count;
      if (ext_.org16) {
        // The board clocks EWEN and EWDS at the part's own width.
        startWriteRange();
      } else {
        sendEnableFrame(Instruction::Ewen);
      }
      return;
    case ExtGoal::Detect:
      ext_.stage = ExtStage::Detecting;
      sendExtension(ext::detectRequest());
      waitForBoard(kReplyStallMs);
      return;
    case ExtGoal::Clock: {
      const std::optional<std::vector<uint8_t>> request = ext::clockRequest(ext_.clockKhz);
      if (!request) {
        endExtension(reportOf(kind, Outcome::Unsupported, Fault::Capabilities));
        return;
      }
      ext_.stage = ExtStage::Clocking;
      sendExtension(*request);
      waitForBoard(kReplyStallMs);
      return;
    }
    case ExtGoal::Probe: return;
  }
}

void Session::sendExtension(const std::vector<uint8_t>& bytes) {
  port_.Write(bytes.data(), static_cast<int>(bytes.size()));
}

void Session::waitForBoard(int ms) {
  ext_.waitMs = ms;
  ext_.arrivalsAtWakeRequest = ext_.arrivals;
  replyLimitArmed_ = false;
  window_.scheduleWakeUp(ms);
}

void Session::sendEnableFrame(Instruction instruction) {
  ext_.stage = instruction == Instruction::Ewen   ? ExtStage::Enabling
               : instruction == Instruction::Eral ? ExtStage::Erasing
                                                  : ExtStage::Disabling;
  ext_.in.clear();
  BuildCommandFrame(instruction);
  WriteCommandFrame();
  waitForBoard(kReplyStallMs);
}

// --- Bytes and silence ------------------------------------------------------------------

void Session::extensionArrival(int count) {
  ++ext_.arrivals;
  uint8_t buffer[512];
  int want = std::max(count, 1);
  try {
    while (want > 0 && ExtensionRunning()) {
      const int got = port_.Read(buffer, std::min<int>(want, sizeof buffer));
      if (got < 1) break;
      want -= got;
      extensionBytes(buffer, static_cast<size_t>(got));
    }
  } catch (const std::exception& e) {
    ExtensionReport report = reportOf(goalKind(), Outcome::Failed, Fault::PortFailed);
    report.detail = e.what();
    failExtension(report);
  }
}

void Session::WakeUp() {
  if (!ExtensionRunning()) {
    replyLimitPassed();
    resumeJob();
    return;
  }
  struct Resume {
    Session* s;
    ~Resume() { s->resumeJob(); }
  } resume{this};
  if (ext_.arrivals != ext_.arrivalsAtWakeRequest) {
    // The line moved since: the limit counts again from now.
    waitForBoard(ext_.waitMs);
    return;
  }
  try {
    switch (ext_.stage) {
      case ExtStage::Probing:
        // Nothing within the wait: a three-byte board that ignored the bytes, or none.
        probeAnswered(false);
        return;
      case ExtStage::Draining:
        ext_.stage = ExtStage::None;
        startGoal();
        return;
      case ExtStage::Quieting:
        // A part in words had its EWDS clocked by the board, whatever the outcome; an
        // eight-bit frame would be another instruction to it.
        if (ext_.org16)
          afterWrite();
        else
          sendEnableFrame(Instruction::Ewds);
        return;
      case ExtStage::Disabling:
        if (ext_.failure) {
          // The write had failed already; that is what the user hears of.
          endExtension(*ext_.failure);
          return;
        }
        [[fallthrough]];
      default: {
        ExtensionReport report = reportOf(goalKind(), Outcome::Failed, Fault::Silent);
        report.waitedMs = ext_.waitMs;
        failExtension(report);
        return;
      }
    }
  } catch (const std::exception& e) {
    ExtensionReport report = reportOf(goalKind(), Outcome::Failed, Fault::PortFailed);
    report.detail = e.what();
    failExtension(report);
  }
}

void Session::extensionBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count && ExtensionRunning(); ++i) {
    const uint8_t byte = bytes[i];
    switch (ext_.stage) {
      case ExtStage::Probing: {
        ext_.in.push_back(byte);
        if (ext_.in.size() == 1 && byte == ext::kReplyBadFrame && i + 1 == count) {
          // The one answer a three-byte board gives to three bytes that are no
          // instruction: it is known at once, and nothing more is coming.
          ext_.in.clear();
          board_ = BoardKind::ThreeByte;
          boardInfo_.reset();
          ext_.stage = ExtStage::None;
          window_.scheduleWakeUp(-1);
          startGoal();
          return;
        }
        if (ext_.in.front() != ext::kReplyInfo) {
          probeAnswered(false);
          break;
        }
        if (ext_.in.size() == ext::kInfoBytes) probeAnswered(true);
        break;
      }
      case ExtStage::Draining:
      case ExtStage::Quieting: break;  // dropped; the wake-up waits for quiet
      case ExtStage::Reading:
        readItems(ext_.parser.feed({bytes + i, count - i}));
        return;
      case ExtStage::Detecting:
        ext_.in.push_back(byte);
        if (ext_.in.front() == ext::kReplyError && ext_.in.size() == 2) {
          failExtension(Fault::Refused, ext_.in[1]);
        } else if (ext_.in.front() != ext::kReplyError && ext_.in.size() == 5) {
          const std::optional<ext::Detection> d = ext::parseDetection(ext_.in);
          if (!d) {
            failExtension(Fault::Garbled, ext_.in.front());
          } else {
            busy(false);
            ExtensionReport report = reportOf(Kind::Detected);
            report.detection = *d;
            endExtension(report);
          }
        }
        break;
      case ExtStage::Clocking:
        ext_.in.push_back(byte);
        if (ext_.in.front() == ext::kReplyError && ext_.in.size() == 2) {
          endExtension(reportOf(Kind::Clocked, Outcome::Failed, Fault::Refused, ext_.in[1]));
        } else if (ext_.in.front() != ext::kReplyError && ext_.in.size() == ext::kClockBytes) {
          // The answer names the clock now in effect: it must be the one asked for.
          const std::optional<uint32_t> khz = ext::parseClockAnswer(ext_.in);
          if (khz == std::optional<uint32_t>(ext_.clockKhz))
            endExtension(reportOf(Kind::Clocked));
          else
            endExtension(reportOf(Kind::Clocked, Outcome::Failed, Fault::Garbled, ext_.in.front()));
        }
        break;
      case ExtStage::Enabling:
      case ExtStage::Erasing:
      case ExtStage::Disabling: {
        const ExtStage stage = ext_.stage;
        const uint8_t expected = stage == ExtStage::Enabling  ? protocol::kAckEwen
                                 : stage == ExtStage::Erasing ? protocol::kAckEral
                                                              : protocol::kAckEwds;
        if (byte != expected) {
          ImageConfirmed = false;
          ExtensionReport report = reportOf(Kind::Written, Outcome::Failed, Fault::FrameRefused, byte);
          report.detail = stage == ExtStage::Enabling ? "EWEN" : stage == ExtStage::Erasing ? "ERAL" : "EWDS";
          if (ext_.failure) report = *ext_.failure;
          if (stage == ExtStage::Erasing) {
            // Writing is enabled: EWDS still follows.
            ext_.failure = report;
            sendEnableFrame(Instruction::Ewds);
            return;
          }
          endExtension(report);
          break;
        }
        if (stage == ExtStage::Enabling && ext_.eraseFirst) {
          sendEnableFrame(Instruction::Eral);
        } else if (stage != ExtStage::Disabling) {
          startWriteRange();
        } else {
          afterWrite();
        }
        break;
      }
      case ExtStage::Writing: {
        ext_.in.push_back(byte);
        if (ext_.in.front() == ext::kReplyError && ext_.in.size() == 2) {
          ext_.failure = reportOf(Kind::Written, Outcome::Failed, Fault::Refused, ext_.in[1]);
          ext_.in.clear();
          ext_.stage = ExtStage::Quieting;
          waitForBoard(quietAfterRefusalMs(ext_.blocksAnswered));
        } else if (ext_.in.front() != ext::kReplyError && ext_.in.size() == 4) {
          const std::optional<ext::WriteAnswer> answer = ext::parseWriteAnswer(ext_.in);
          ext_.in.clear();
          if (!answer) {
            ext_.failure = reportOf(Kind::Written, Outcome::Failed, Fault::Garbled, ext_.in.empty() ? 0 : ext_.in[0]);
            ext_.stage = ExtStage::Quieting;
            waitForBoard(quietAfterRefusalMs(ext_.blocksAnswered));
          } else {
            writeAnswered(*answer);
          }
        }
        break;
      }
      case ExtStage::None: return;
    }
  }
}

void Session::probeAnswered(bool extended) {
  std::optional<ext::BoardInfo> info;
  if (extended) info = ext::parseInfoRecord(ext_.in);
  ext_.in.clear();
  if (info) {
    board_ = BoardKind::Extended;
    boardInfo_ = info;
    ext_.stage = ExtStage::None;
    startGoal();
    return;
  }
  // A three-byte board: whatever else it sends is dropped until the line is quiet.
  board_ = BoardKind::ThreeByte;
  boardInfo_.reset();
  ext_.stage = ExtStage::Draining;
  waitForBoard(kQuietMs);
}

// --- The streamed read ----------------------------------------------------------------

void Session::startStreamedRead(const ext::Range& range) {
  if (!ext_.rereading) {
    ext_.range = range;
    ext_.data.assign(range.byteCount(), 0xFF);
    ext_.have.assign(range.count, false);
  }
  ext_.parser = ext::ReadStreamParser{};
  ext_.expected = range.first;
  ext_.stage = ExtStage::Reading;
  const std::optional<std::vector<uint8_t>> request = ext::readRequest(range);
  sendExtension(*request);
  waitForBoard(kReplyStallMs);
}

void Session::readItems(const std::vector<ext::ReadStreamParser::Item>& items) {
  using Item = ext::ReadStreamParser::Item;
  const ext::Range& whole = ext_.range;
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(whole.org16));
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::Block: {
        const ext::ReadStreamParser::Block& b = item.block;
        const uint32_t units = static_cast<uint32_t>(b.data.size()) / unit;
        if (!b.crcOk) {
          // The line may have spoilt the header itself: the block is taken for the one the
          // read was at, and that range is read again.
          const uint32_t at = ext_.expected;
          const uint32_t end = ext_.rereading ? at + units : whole.end();
          const uint32_t count = std::min(units, end > at ? end - at : 0u);
          if (ext_.rereading || count == 0) {
            ExtensionReport report = reportOf(Kind::Read, Outcome::Failed, Fault::BlockTwice);
            report.failedAddress = at;
            failExtension(report);
            return;
          }
          ext_.again.push_back({whole.type, whole.org16, at, count, whole.sequential});
          ext_.expected = at + count;
          break;
        }
        if (b.data.size() % unit != 0 || b.address < whole.first || b.address + units > whole.end()) {
          ExtensionReport report = reportOf(Kind::Read, Outcome::Failed, Fault::OutOfRange);
          report.failedAddress = b.address;
          failExtension(report);
          return;
        }
        ext_.expected = b.address + units;
        std::copy(b.data.begin(), b.data.end(), ext_.data.begin() + (b.address - whole.first) * unit);
        for (uint32_t u = 0; u < units; ++u) ext_.have[b.address - whole.first + u] = true;
        const auto in = static_cast<int64_t>(std::count(ext_.have.begin(), ext_.have.end(), true));
        progress({.stage = VerifyPending ? Stage::Verifying : ext_.progressStage, .done = in, .total = whole.count});
        break;
      }
      case Item::Kind::End:
        if (item.status != ext::kReadDriven) ext_.undriven = true;
        if (!ext_.again.empty()) {
          // Each block that did not check, once more, on its own.
          const ext::Range next = ext_.again.front();
          ext_.again.erase(ext_.again.begin());
          ++ext_.rereadBlocks;
          ext_.rereading = true;
          startStreamedRead(next);
          return;
        }
        readComplete();
        return;
      case Item::Kind::Error: failExtension(Fault::Refused, item.status); return;
      case Item::Kind::Garbage: failExtension(Fault::Garbled, item.status); return;
    }
  }
  waitForBoard(kReplyStallMs);
}

void Session::readComplete() {
  const auto missing = std::find(ext_.have.begin(), ext_.have.end(), false);
  if (missing != ext_.have.end()) {
    ExtensionReport report = reportOf(Kind::Read, Outcome::Failed, Fault::Incomplete);
    report.failedAddress = ext_.range.first + static_cast<uint32_t>(missing - ext_.have.begin());
    failExtension(report);
    return;
  }
  for (size_t a = 0; a < ext_.data.size(); ++a) EepromImage[a] = ext_.data[a];
  ExtensionReport report = reportOf(Kind::Read);
  report.board = boardInfo_;
  report.undriven = ext_.undriven;
  report.rereadBlocks = ext_.rereadBlocks;
  ImageConfirmed = true;
  const bool verifying = VerifyPending;
  ext_.stage = ExtStage::None;
  window_.scheduleWakeUp(-1);
  busy(false);
  window_.reportPicture(PictureChange::Redrawn);
  endProgressDisplay();
  if (verifying) verify();
  extensionEnded(report);
}

// --- The streamed write ---------------------------------------------------------------

void Session::startWriteRange() {
  if (ext_.rangeIndex >= ext_.ranges.size()) {
    if (ext_.org16) {
      afterWrite();
    } else {
      sendEnableFrame(Instruction::Ewds);
    }
    return;
  }
  const ext::Range& r = ext_.ranges[ext_.rangeIndex];
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(r.org16));
  ext_.blocks = ext::writeBlocks(std::span(ext_.wanted).subspan(r.first * unit, r.byteCount()),
                                 boardInfo_->blockBytes, r.org16);
  ext_.blocksSent = ext_.blocksAnswered = 0;
  ext_.stage = ExtStage::Writing;
  ext_.in.clear();
  sendExtension(*ext::writeRequest(r));
  sendWriteBlocks();
  waitForBoard(kWriteStallMs);
}

int Session::quietAfterRefusalMs(size_t firstUnanswered) const {
  // The blocks sent behind the refusal may still be crossing the line; the board drops
  // them, and listens again once the line has been quiet for its frame gap.
  if (!boardInfo_ || boardInfo_->baud == 0) return kQuietMs;
  size_t bytes = 0;
  for (size_t i = firstUnanswered; i < ext_.blocksSent && i < ext_.blocks.size(); ++i) bytes += ext_.blocks[i].size();
  const int64_t lineMs = (int64_t(bytes) * 10 * 1000 + boardInfo_->baud - 1) / boardInfo_->baud;
  return static_cast<int>(lineMs) + ext::kFrameGapMs + kQuietMarginMs;
}

void Session::sendWriteBlocks() {
  // Two blocks in flight: the board programs one while the next comes in. A job asked to
  // stop sends no further block: the board answers what it has, then gives up waiting.
  if (job_ && job_->cancelRequested()) return;
  while (ext_.blocksSent < ext_.blocks.size() && ext_.blocksSent < ext_.blocksAnswered + 2) {
    sendExtension(ext_.blocks[ext_.blocksSent]);
    ++ext_.blocksSent;
  }
}

void Session::writeAnswered(const ext::WriteAnswer& answer) {
  const ext::Range& r = ext_.ranges[ext_.rangeIndex];
  if (answer.status != ext::kWriteOk) {
    const bool stopped = answer.status == ext::kWriteIdle && job_ && job_->cancelRequested();
    ExtensionReport report = reportOf(Kind::Written, Outcome::Failed, stopped ? Fault::Cancelled : Fault::WriteStopped,
                                      answer.status);
    report.failedAddress = answer.address;
    ext_.failure = report;
    // The board drops what still comes until the line has been quiet.
    ext_.stage = ExtStage::Quieting;
    waitForBoard(quietAfterRefusalMs(ext_.blocksAnswered + 1));
    return;
  }
  ++ext_.blocksAnswered;
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(r.org16));
  ext_.unitsDone += static_cast<uint32_t>(ext_.blocks[ext_.blocksAnswered - 1].size() - 3) / unit;
  progress({.stage = Stage::Writing, .done = ext_.unitsDone, .total = std::max<int64_t>(1, ext_.unitsTotal)});
  if (ext_.blocksAnswered < ext_.blocks.size()) {
    sendWriteBlocks();
    waitForBoard(kWriteStallMs);
    return;
  }
  ++ext_.rangeIndex;
  if (job_ && job_->cancelRequested() && ext_.rangeIndex < ext_.ranges.size()) {
    // Between two runs: no request is open, EWDS follows at once.
    ExtensionReport report = reportOf(Kind::Written, Outcome::Failed, Fault::Cancelled);
    report.failedAddress = ext_.ranges[ext_.rangeIndex].first;
    ext_.failure = report;
    ext_.rangeIndex = ext_.ranges.size();
  }
  startWriteRange();
}

void Session::afterWrite() {
  if (ext_.failure) {
    ImageConfirmed = false;
    endExtension(*ext_.failure);
    return;
  }
  if (ext_.readBack) {
    // The read-back is a fast read compared with what was wanted.
    changesWanted_ = ext_.wanted;
    verifyChanges_ = true;
    VerifyPending = true;
    const bool org16 = ext_.org16;
    ext_.stage = ExtStage::None;
    ExtensionReport written = reportOf(Kind::Written);
    written.board = boardInfo_;
    extensionEnded(written);
    ext_ = ExtensionRun{};
    ext_.goal = ExtGoal::Read;
    ext_.org16 = org16;
    progress({.stage = Stage::Verifying, .done = 0, .total = 1});
    startGoal();
    return;
  }
  endExtension(reportOf(Kind::Written));
}

// --- Ending a run -----------------------------------------------------------------------

void Session::endExtension(ExtensionReport report) {
  // The probe and the clock change nothing the window shows.
  const bool busyRun = ext_.goal != ExtGoal::Probe && ext_.goal != ExtGoal::Clock;
  ext_.stage = ExtStage::None;
  window_.scheduleWakeUp(-1);
  if (busyRun) {
    if (report.kind == Kind::Read && report.outcome != Outcome::Done) VerifyPending = false, verifyChanges_ = false;
    busy(false);
    if (ext_.goal != ExtGoal::Detect) endProgressDisplay();
  }
  if (!report.board) report.board = boardInfo_;
  extensionEnded(report);
}

void Session::failExtension(ExtensionReport report) {
  // The picture stands for the chip only after a read that checked in full.
  ImageConfirmed = false;
  if (ext_.failure) report = *ext_.failure;
  endExtension(report);
}

void Session::failExtension(Fault fault, uint8_t code) {
  failExtension(reportOf(goalKind(), Outcome::Failed, fault, code));
}

}  // namespace korvane::sequencing
