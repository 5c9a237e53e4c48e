// Programming from a file: one WRITE per address, each sent from the acknowledgement
// of the previous one, then a read-back of the whole chip compared with the file.
#include <stdexcept>

#include "imagefile/image_file.h"
#include "protocol/frames.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::StartProgramming(const std::string& path) {
  try {
    const imagefile::LoadResult file = imagefile::loadProgrammingFile(path, MaxAddress + 1);
    switch (file.status) {
      case imagefile::LoadStatus::WrongCoverage:
        window_.reportMessage(text::kCaptionWrongFileSize, text::kWrongFileSize);
        return;
      case imagefile::LoadStatus::Unusable:
      case imagefile::LoadStatus::Malformed:
        throw std::runtime_error(file.reason);
      case imagefile::LoadStatus::Loaded: break;
    }
    ProgramImage(file.bytes.data());
  } catch (...) {
    // Steps already done stay done: a failed first frame leaves programming pending
    // and the session busy until the port is closed.
    window_.reportMessage(text::kCaptionFileOperationFailed, text::kFileOperationFailed);
  }
}

void Session::ProgramImage(const uint8_t* bytes, bool readBack) {
  for (int32_t i = 0; i <= MaxAddress; ++i) {
    EepromImage[i] = bytes[i];
    FileImage[i] = bytes[i];
  }
  readBackAfterProgramming_ = readBack;
  ImageConfirmed = false;
  window_.reportPicture(PictureChange::Redrawn);
  MarkPending(Pending::FileWrite);
  window_.reportBusy(true);
  SequencePosition = 0;
  window_.reportProgress({.position = 0, .caption = text::kProgressWriting, .shown = true});
  SendWriteFrame(0, EepromImage[0]);
}

void Session::writeStep(const ReplyBranch& branch, uint8_t byte) {
  if (byte != branch.expected) {
    // The address at SequencePosition was refused; those below it are written.
    window_.reportMessage(branch.caption, text::kExecutionError);
    FileWritePending = 0;
    window_.reportBusy(false);
    return;
  }
  if (SequencePosition < MaxAddress) {
    ++SequencePosition;
    reportSequencePosition();
    SendWriteFrame(SequencePosition, EepromImage[SequencePosition]);
    return;
  }
  if (readBackAfterProgramming_) {
    startReadBack();
    return;
  }
  FileWritePending = 0;
  window_.reportBusy(false);
  endProgressDisplay();
}

void Session::startReadBack() {
  FileWritePending = 0;
  VerifyPending = true;
  MarkPending(Pending::ReadAll);
  // Still busy, and the picture shown is the file's until the read-back ends. The new
  // caption comes before the bar goes back to 0.
  SequencePosition = 0;
  window_.reportProgress({.caption = text::kProgressVerifying});
  window_.reportProgress({.position = 0});
  SendReadFrame(0);
}

}  // namespace korvane::sequencing
