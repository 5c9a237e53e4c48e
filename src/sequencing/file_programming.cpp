// Programming from a file: one WRITE per address, each sent from the acknowledgement
// of the previous one, then a read-back of the whole chip compared with the file.
#include <stdexcept>

#include "imagefile/image_file.h"
#include "protocol/frames.h"
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::StartProgramming(const std::string& path) {
  try {
    const imagefile::LoadResult file = imagefile::loadProgrammingFile(path, MaxAddress + 1);
    switch (file.status) {
      case imagefile::LoadStatus::WrongCoverage: notify({.kind = Notice::Kind::WrongFileSize}); return;
      case imagefile::LoadStatus::Malformed:
        // A text format says what is wrong and where; a raw file has nothing to add.
        notify({.kind = Notice::Kind::FileUnusable, .reason = file.reason});
        return;
      case imagefile::LoadStatus::Unusable: throw std::runtime_error(file.reason);
      case imagefile::LoadStatus::Loaded: break;
    }
    ProgramImage(file.bytes.data());
  } catch (...) {
    // Steps already done stay done: a failed first frame leaves programming pending
    // and the session busy until the port is closed.
    notify({.kind = Notice::Kind::FileUnusable});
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
  busy(true);
  SequencePosition = 0;
  sequenceStage_ = Stage::Writing;
  progress({.stage = Stage::Writing, .done = 0, .total = MaxAddress});
  SendWriteFrame(0, EepromImage[0]);
}

void Session::writeStep(const ReplyBranch& branch, uint8_t byte) {
  if (byte != branch.expected) {
    // The address at SequencePosition was refused; those below it are written.
    notify({.kind = Notice::Kind::Refused, .operation = branch.operation, .reply = byte});
    FileWritePending = 0;
    busy(false);
    stepEnded({.ok = false, .stoppedAt = static_cast<uint32_t>(SequencePosition)});
    return;
  }
  if (SequencePosition < MaxAddress) {
    if (stopHere(static_cast<uint32_t>(SequencePosition + 1))) return;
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
  busy(false);
  endProgressDisplay();
  stepEnded({});
}

void Session::startReadBack() {
  FileWritePending = 0;
  VerifyPending = true;
  MarkPending(Pending::ReadAll);
  // Still busy, and the picture shown is the file's until the read-back ends. The new
  // caption comes before the bar goes back to 0.
  SequencePosition = 0;
  sequenceStage_ = Stage::Verifying;
  progress({.stage = Stage::Verifying, .done = 0, .total = MaxAddress});
  SendReadFrame(0);
}

}  // namespace korvane::sequencing
