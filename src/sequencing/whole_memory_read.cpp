// Whole-memory read: one READ per address, each sent from the reply to the previous
// one; the grid is drawn once at the end. The same steps read back a programmed chip,
// which is then compared with the file.
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::StartReadAll() {
  if (ReadAllPending != 0) return;
  // The picture stops standing for the chip before anything shown changes: the window
  // withdraws saving and comparing as it turns busy.
  ImageConfirmed = false;
  window_.reportBusy(true);
  MarkPending(Pending::ReadAll);
  window_.reportPicture(PictureChange::Cleared);
  SequencePosition = 0;
  window_.reportProgress({.position = 0, .caption = text::kProgressReading, .shown = true});
  SendReadFrame(0);
}

void Session::reportSequencePosition() {
  // Integer quotient, the same as truncating the floating-point one.
  window_.reportProgress({.position = static_cast<int>(int64_t(SequencePosition) * 100 / MaxAddress)});
}

void Session::readStep(const ReplyBranch&, uint8_t byte) {
  EepromImage[SequencePosition] = byte;
  if (SequencePosition < MaxAddress) {
    ++SequencePosition;
    reportSequencePosition();
    SendReadFrame(SequencePosition);
    return;
  }
  ReadAllPending = 0;
  ImageConfirmed = true;
  window_.reportBusy(false);
  window_.reportPicture(PictureChange::Redrawn);
  endProgressDisplay();
  if (VerifyPending) verify();
}

void Session::endProgressDisplay() {
  window_.reportProgress({.position = 0, .caption = text::kProgress, .shown = false});
}

std::vector<uint8_t> Session::ChipBytes() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(MaxAddress + 1));
  for (size_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<uint8_t>(EepromImage[a]);
  return bytes;
}

std::vector<Difference> Session::Differences(const uint8_t* expected) const {
  std::vector<Difference> found;
  for (int32_t a = 0; a <= MaxAddress; ++a)
    if (EepromImage[a] != expected[a]) found.push_back({a, expected[a], static_cast<uint8_t>(EepromImage[a])});
  return found;
}

std::vector<Difference> Session::FileDifferences() const {
  uint8_t file[kImageCells];
  for (int32_t a = 0; a <= MaxAddress; ++a) file[a] = static_cast<uint8_t>(FileImage[a]);
  return Differences(file);
}

void Session::verify() {
  const std::vector<Difference> differences = verifyChanges_ ? Differences(changesWanted_.data()) : FileDifferences();
  verifyChanges_ = false;
  if (!differences.empty()) window_.reportDifferences(differences);
  if (differences.empty())
    window_.reportMessage(text::kCaptionVerifySucceeded, text::kVerifySucceeded);
  else
    window_.reportMessage(text::kCaptionVerifyFailed, text::kVerifyFailed);
  VerifyPending = false;
}

}  // namespace korvane::sequencing
