// Whole-memory read: one READ per address, each sent from the reply to the previous
// one; the grid is drawn once at the end. The same steps read back a programmed chip,
// which is then compared with the file.
#include "program_state.h"
#include "protocol/commands.h"
#include "sequencing/messages.h"
#include "sequencing/pending.h"
#include "sequencing/sequencer.h"

namespace korvane::sequencing {

void Sequencer::Button3Click() {
  if (state.ReadAllPending != 0) return;
  window_.setInstructionGroupEnabled(false);
  MarkPending(Pending::ReadAll);
  window_.clearGrid();
  state.SequencePosition = 0;
  window_.setProgressPosition(0);
  window_.setProgressCaption(text::kProgressReading);
  window_.setProgressVisible(true);
  protocol::SendReadFrame(port_, 0);
  // Inside the disabled group: usable once the read has ended.
  window_.enableReadButtons();
}

void Sequencer::setProgressFromPosition() {
  // Integer quotient, the same as truncating the floating-point one.
  window_.setProgressPosition(static_cast<int>(int64_t(state.SequencePosition) * 100 / state.MaxAddress));
}

void Sequencer::readStep(uint8_t byte) {
  state.EepromImage[state.SequencePosition] = byte;
  if (state.SequencePosition < state.MaxAddress) {
    ++state.SequencePosition;
    setProgressFromPosition();
    protocol::SendReadFrame(port_, state.SequencePosition);
    return;
  }
  state.ReadAllPending = 0;
  window_.setInstructionGroupEnabled(true);
  window_.refreshGrid();
  window_.setProgressPosition(0);
  window_.setProgressCaption(text::kProgress);
  window_.setProgressVisible(false);
  if (state.VerifyPending) verify();
}

void Sequencer::verify() {
  bool same = true;
  for (int32_t a = 0; a <= state.MaxAddress; ++a) same = same && state.EepromImage[a] == state.FileImage[a];
  if (same)
    window_.messageBox(text::kCaptionVerifySucceeded, text::kVerifySucceeded);
  else
    window_.messageBox(text::kCaptionVerifyFailed, text::kVerifyFailed);
  state.VerifyPending = false;
}

}  // namespace korvane::sequencing
