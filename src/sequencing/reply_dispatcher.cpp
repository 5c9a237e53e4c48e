// The arrival event: one reply byte per event, attributed by the pending flags.
#include <vector>

#include "protocol/frames.h"
#include "sequencing/job_steps.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

void Session::ComPort1RxChar(int count) {
  if (ExtensionRunning()) {
    // Every byte belongs to the extension's request under way.
    extensionArrival(count);
    resumeJob();
    return;
  }
  try {
    dispatch(count);
  } catch (const std::exception& e) {
    receptionFailed(e.what());
  } catch (...) {
    receptionFailed({});
  }
  resumeJob();
}

void Session::receptionFailed(const std::string& why) {
  if (job_) {
    // A job's step cannot go on without the line: it ends there.
    ClearAllPending();
    stepNotice_.reset();
    stepEnded({.ok = false, .lineLost = true, .lineError = why});
    return;
  }
  // Whatever failed (reading the port, sending a sequence's next frame), the rest
  // of the event is skipped and nothing is rolled back.
  notify({.kind = Notice::Kind::ReceptionFailed});
}

void Session::dispatch(int count) {
  if (count < 1) count = 1;
  // Only the first byte is the reply; bytes that came with it are consumed unread. One
  // byte is what nearly every event brings: no allocation for a few.
  uint8_t few[16];
  std::vector<uint8_t> many;
  uint8_t* buffer = few;
  if (count > int(sizeof few)) {
    many.resize(static_cast<size_t>(count));
    buffer = many.data();
  }
  const int got = port_.Read(buffer, count);
  if (got < 1) return;  // nothing was there after all: no reply to attribute
  replyLimitArmed_ = replyLimitArmed_ && PendingCount() > 0;
  dispatchReply(buffer[0]);
}

void Session::dispatchReply(uint8_t reply) {
  using namespace protocol;
  // Tested in this order, each flag as the branches before it in this same event left
  // it; a branch that runs does not stop the later ones.
  static constexpr ReplyBranch kBranches[] = {
      {Pending::Ewen, kAckEwen, false, &Session::acknowledge},
      {Pending::Ewds, kAckEwds, false, &Session::acknowledge},
      {Pending::Eral, kAckEral, true, &Session::acknowledge},
      {Pending::Write, kAckWrite, true, &Session::acknowledge},
      {Pending::Wral, kAckWral, true, &Session::acknowledge},
      {Pending::Erase, kAckErase, true, &Session::acknowledge},
      {Pending::Read, std::nullopt, false, &Session::readResult},
      {Pending::ReadAll, std::nullopt, false, &Session::readStep},
      // After the read-all row, so the acknowledgement that switches programming to its
      // read-back is never stored as the byte of address 0.
      {Pending::FileWrite, kAckWrite, false, &Session::writeStep},
  };
  if (changesPhase_ != ChangesPhase::None) {
    // A run of ProgramChanges takes the reply of its own outstanding frame, and only
    // that: the next frame it sends marks another operation, which must not take the
    // same byte further down the table.
    for (const ReplyBranch& branch : kBranches) {
      if (PendingFlag(branch.operation) == 0) continue;
      changesStep(branch, reply);
      return;
    }
    changesPhase_ = ChangesPhase::None;  // nothing outstanding: the run was abandoned
  }
  bool handled = false;
  for (const ReplyBranch& branch : kBranches) {
    if (PendingFlag(branch.operation) == 0) continue;
    (this->*branch.step)(branch, reply);
    handled = true;
  }
  // A stray byte while a job runs (nothing outstanding) belongs to no step of it.
  if (!handled && !job_) notify({.kind = Notice::Kind::Unexpected, .reply = reply});
}

void Session::acknowledge(const ReplyBranch& branch, uint8_t reply) {
  if (branch.changesMemory && reply == branch.expected) ImageConfirmed = confirmedBeforeChange_;
  if (reply != branch.expected) {
    // A refused command, whichever: the picture is no longer taken for the chip's.
    ImageConfirmed = false;
    notify({.kind = Notice::Kind::Refused, .operation = branch.operation, .reply = reply});
  }
  PendingFlag(branch.operation) = 0;
  busy(false);
  stepEnded({.reply = reply});
}

void Session::readResult(const ReplyBranch& branch, uint8_t reply) {
  PendingFlag(branch.operation) = 0;
  window_.reportReadResult(reply);
  busy(false);
  stepEnded({.reply = reply});
}

}  // namespace korvane::sequencing
