// Programming only what changed: EWEN, one WRITE per address whose byte differs from the
// memory picture, EWDS, each frame sent from the acknowledgement of the one before, then
// a read-back of the whole chip compared with the bytes wanted.
#include "sequencing/job_steps.h"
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
  changesStopping_ = false;
  if (org16 || (extensionAllowed_ && board_ != BoardKind::ThreeByte)) {
    busy(true);
    progress({.stage = Stage::Writing, .done = 0, .total = 1});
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
  busy(true);
  progress({.stage = Stage::Writing, .done = 0, .total = 1});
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
  const auto stoppedAt = [this] {
    return static_cast<uint32_t>(changesIndex_ < changesAddresses_.size() ? changesAddresses_[changesIndex_]
                                                                          : MaxAddress + 1);
  };
  if (reply != branch.expected) {
    // Addresses before this one may be written: the picture no longer stands for the chip.
    ImageConfirmed = false;
    notify({.kind = Notice::Kind::Refused, .operation = branch.operation, .reply = reply});
    const uint32_t at = stoppedAt();
    endChangesRun();
    stepEnded({.ok = false, .stoppedAt = at});
    return;
  }
  switch (changesPhase_) {
    case ChangesPhase::Enabling:
    case ChangesPhase::Writing:
      if (changesPhase_ == ChangesPhase::Writing) ++changesIndex_;
      if (changesIndex_ < changesAddresses_.size() && !(job_ && job_->cancelRequested())) {
        changesPhase_ = ChangesPhase::Writing;
        const int32_t address = changesAddresses_[changesIndex_];
        progress({.stage = Stage::Writing,
                  .done = static_cast<int64_t>(changesIndex_),
                  .total = static_cast<int64_t>(changesAddresses_.size())});
        MarkPending(Pending::Write);
        SendWriteFrame(address, changesWanted_[static_cast<size_t>(address)]);
        return;
      }
      // Done, or asked to stop: EWDS either way.
      changesStopping_ = changesIndex_ < changesAddresses_.size();
      changesPhase_ = ChangesPhase::Disabling;
      progress({.stage = Stage::Writing,
                .done = static_cast<int64_t>(changesIndex_),
                .total = static_cast<int64_t>(std::max<size_t>(1, changesAddresses_.size()))});
      MarkPending(Pending::Ewds);
      BuildCommandFrame(Instruction::Ewds);
      WriteCommandFrame();
      return;
    case ChangesPhase::Disabling:
      changesPhase_ = ChangesPhase::None;
      if (changesStopping_) {
        const uint32_t at = stoppedAt();
        endChangesRun();
        stepEnded({.ok = false, .cancelled = true, .stoppedAt = at});
        return;
      }
      if (changesReadBack_) {
        verifyChanges_ = true;
        startReadBack();
        return;
      }
      endChangesRun();
      stepEnded({});
      return;
    case ChangesPhase::None: return;
  }
}

void Session::endChangesRun() {
  changesPhase_ = ChangesPhase::None;
  changesStopping_ = false;
  ClearAllPending();
  busy(false);
  endProgressDisplay();
}

}  // namespace korvane::sequencing
