// Whole-memory read: one READ per address, each sent from the reply to the previous
// one; the grid is drawn once at the end. The same steps read back a programmed chip,
// which is then compared with the file.
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::StartReadAll(Stage stage) {
  if (ReadAllPending != 0) return;
  // The picture stops standing for the chip before anything shown changes: the window
  // withdraws saving and comparing as it turns busy.
  ImageConfirmed = false;
  busy(true);
  MarkPending(Pending::ReadAll);
  window_.reportPicture(PictureChange::Cleared);
  SequencePosition = 0;
  sequenceStage_ = stage;
  progress({.stage = stage, .done = 0, .total = MaxAddress});
  SendReadFrame(0);
}

void Session::reportSequencePosition() {
  progress({.stage = sequenceStage_, .done = SequencePosition, .total = MaxAddress});
}

void Session::readStep(const ReplyBranch&, uint8_t byte) {
  EepromImage[SequencePosition] = byte;
  if (SequencePosition < MaxAddress) {
    if (stopHere(static_cast<uint32_t>(SequencePosition + 1))) return;
    ++SequencePosition;
    reportSequencePosition();
    SendReadFrame(SequencePosition);
    return;
  }
  ReadAllPending = 0;
  ImageConfirmed = true;
  busy(false);
  window_.reportPicture(PictureChange::Redrawn);
  endProgressDisplay();
  if (VerifyPending) verify();
  stepEnded({});
}

void Session::endProgressDisplay() { progress({.ended = true}); }

void Session::verify() {
  const std::vector<Difference> differences = verifyChanges_ ? Differences(changesWanted_.data()) : FileDifferences();
  verifyChanges_ = false;
  if (!differences.empty()) window_.reportDifferences(differences);
  notify({.kind = differences.empty() ? Notice::Kind::VerifySucceeded : Notice::Kind::VerifyFailed});
  VerifyPending = false;
}

}  // namespace korvane::sequencing
