// Programming only what changed: EWEN, one WRITE per address whose byte differs from the
// memory picture, EWDS, each frame sent from the acknowledgement of the one before, then
// a read-back of the whole chip compared with the bytes wanted.
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

using protocol::Instruction;

int Session::ProgramChanges(const uint8_t* wanted, bool readBack) {
  changesAddresses_.clear();
  for (const Difference& d : Differences(wanted)) changesAddresses_.push_back(d.address);
  if (changesAddresses_.empty()) return 0;
  changesWanted_.assign(wanted, wanted + MaxAddress + 1);
  changesIndex_ = 0;
  changesReadBack_ = readBack;
  // The chip is about to differ from the picture until the read-back has seen it.
  ImageConfirmed = false;
  changesPhase_ = ChangesPhase::Enabling;
  MarkPending(Pending::Ewen);
  window_.reportBusy(true);
  window_.reportProgress({.position = 0, .caption = text::kProgressWriting, .shown = true});
  BuildCommandFrame(Instruction::Ewen);
  WriteCommandFrame();
  return static_cast<int>(changesAddresses_.size());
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
