// Programming from a file: one WRITE per address, each sent from the acknowledgement
// of the previous one, then a read-back of the whole chip compared with the file.
#include <stdexcept>

#include "imagefile/image_file.h"
#include "protocol/frames.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::ChooseFileAndProgram() {
  if (FileWritePending != 0) return;
  const std::optional<std::string> path = window_.chooseImageFile();
  if (!path) return;
  StartProgramming(*path);
}

void Session::StartProgramming(const std::string& path) {
  try {
    const imagefile::LoadResult file = imagefile::loadProgrammingFile(path, MaxAddress + 1);
    switch (file.status) {
      case imagefile::LoadStatus::WrongCoverage:
        window_.messageBox(text::kCaptionWrongFileSize, text::kWrongFileSize);
        return;
      case imagefile::LoadStatus::Unusable:
      case imagefile::LoadStatus::Malformed:
        throw std::runtime_error(file.reason);
      case imagefile::LoadStatus::Loaded: break;
    }
    ProgramImage(file.bytes.data());
  } catch (...) {
    // Steps already done stay done: a failed first frame leaves programming pending
    // with the group disabled until the port is closed.
    window_.messageBox(text::kCaptionFileOperationFailed, text::kFileOperationFailed);
  }
}

void Session::ProgramImage(const uint8_t* bytes, bool readBack) {
  for (int32_t i = 0; i <= MaxAddress; ++i) {
    EepromImage[i] = bytes[i];
    FileImage[i] = bytes[i];
  }
  readBackAfterProgramming_ = readBack;
  ImageConfirmed = false;
  window_.refreshGrid();
  MarkPending(Pending::FileWrite);
  window_.setInstructionGroupEnabled(false);
  SequencePosition = 0;
  window_.setProgressPosition(0);
  window_.setProgressCaption(text::kProgressWriting);
  window_.setProgressVisible(true);
  SendWriteFrame(0, EepromImage[0]);
}

void Session::writeStep(uint8_t byte) {
  if (byte != protocol::kAckWrite) {
    // The address at SequencePosition was refused; those below it are written.
    window_.messageBox(text::kCaptionProgrammingRefused, text::kExecutionError);
    FileWritePending = 0;
    window_.setInstructionGroupEnabled(true);
    return;
  }
  if (SequencePosition < MaxAddress) {
    ++SequencePosition;
    setProgressFromPosition();
    SendWriteFrame(SequencePosition, EepromImage[SequencePosition]);
    return;
  }
  if (readBackAfterProgramming_) {
    startReadBack();
    return;
  }
  FileWritePending = 0;
  window_.setInstructionGroupEnabled(true);
  endProgressDisplay();
}

void Session::startReadBack() {
  FileWritePending = 0;
  VerifyPending = true;
  MarkPending(Pending::ReadAll);
  // The instruction group stays disabled, and the grid keeps showing the file's bytes
  // until the read-back ends.
  SequencePosition = 0;
  window_.setProgressCaption(text::kProgressVerifying);
  window_.setProgressPosition(0);
  SendReadFrame(0);
}

}  // namespace korvane::sequencing
