// Programming only what changed: EWEN, one WRITE per address whose byte differs from the
// memory picture, EWDS, each frame sent from the acknowledgement of the one before, then
// a read-back of the whole chip compared with the bytes wanted.
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

using protocol::Instruction;

int Session::ProgramChanges(const uint8_t* wanted, bool readBack, bool org16) {
  changesAddresses_.clear();
  const int unit = org16 ? 2 : 1;
  for (const Difference& d : Differences(wanted))
    if (changesAddresses_.empty() || changesAddresses_.back() != d.address / unit)
      changesAddresses_.push_back(d.address / unit);
  if (changesAddresses_.empty()) return 0;
  changesWanted_.assign(wanted, wanted + MaxAddress + 1);
  changesIndex_ = 0;
  changesReadBack_ = readBack;
  // The chip is about to differ from the picture until the read-back has seen it.
  const bool confirmedBefore = ImageConfirmed;
  ImageConfirmed = false;
  if (org16 || (extensionAllowed_ && board_ != BoardKind::ThreeByte)) {
    window_.reportBusy(true);
    window_.reportProgress({.position = 0, .caption = text::kProgressWriting, .shown = true});
    ext_ = ExtensionRun{};
    ext_.goal = ExtGoal::Changes;
    ext_.org16 = org16;
    ext_.readBack = readBack;
    ext_.wanted = changesWanted_;
    ext_.confirmedBefore = confirmedBefore;
    // One streamed write for each run of consecutive addresses.
    for (const int32_t a : changesAddresses_) {
      const auto address = static_cast<uint32_t>(a);
      if (!ext_.ranges.empty() && ext_.ranges.back().end() == address)
        ++ext_.ranges.back().count;
      else
        ext_.ranges.push_back({EepromType, org16, address, 1, false});
    }
    startGoal();
    return static_cast<int>(changesAddresses_.size());
  }
  changesPhase_ = ChangesPhase::Enabling;
  MarkPending(Pending::Ewen);
  window_.reportBusy(true);
  window_.reportProgress({.position = 0, .caption = text::kProgressWriting, .shown = true});
  BuildCommandFrame(Instruction::Ewen);
  WriteCommandFrame();
  return static_cast<int>(changesAddresses_.size());
}

// The same frames once the probe has found a three-byte board (busy already reported).
void Session::startChangesFrames() {
  changesPhase_ = ChangesPhase::Enabling;
  MarkPending(Pending::Ewen);
  BuildCommandFrame(Instruction::Ewen);
  WriteCommandFrame();
}

void Session::changesStep(const ReplyBranch& branch, uint8_t reply) {
  PendingFlag(branch.operation) = 0;
  if (reply != branch.expected) {
    // Addresses before this one may be written: the picture no longer stands for the chip.
    ImageConfirmed = false;
    window_.reportMessage(branch.caption, text::kExecutionError);
    endChangesRun();
    return;
  }
  switch (changesPhase_) {
    case ChangesPhase::Enabling:
    case ChangesPhase::Writing:
      if (changesPhase_ == ChangesPhase::Writing) ++changesIndex_;
      if (changesIndex_ < changesAddresses_.size()) {
        changesPhase_ = ChangesPhase::Writing;
        const int32_t address = changesAddresses_[changesIndex_];
        window_.reportProgress(
            {.position = static_cast<int>(int64_t(changesIndex_) * 100 / int64_t(changesAddresses_.size()))});
        MarkPending(Pending::Write);
        SendWriteFrame(address, changesWanted_[static_cast<size_t>(address)]);
        return;
      }
      changesPhase_ = ChangesPhase::Disabling;
      window_.reportProgress({.position = 100});
      MarkPending(Pending::Ewds);
      BuildCommandFrame(Instruction::Ewds);
      WriteCommandFrame();
      return;
    case ChangesPhase::Disabling:
      changesPhase_ = ChangesPhase::None;
      if (changesReadBack_) {
        verifyChanges_ = true;
        startReadBack();
        return;
      }
      endChangesRun();
      return;
    case ChangesPhase::None: return;
  }
}

void Session::endChangesRun() {
  changesPhase_ = ChangesPhase::None;
  ClearAllPending();
  window_.reportBusy(false);
  endProgressDisplay();
}

}  // namespace korvane::sequencing
