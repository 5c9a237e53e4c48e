// Short runs of three-byte frames: erasing or filling the whole chip, one address read or
// written. Each that writes is EWEN, its instruction, EWDS; a failure or a stop after EWEN
// still sends EWDS while the line answers.
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

// Runs as one coroutine: each co_await starts a step and goes on once the session has reported its
// end. The helpers put the reason for a failure or a stop into outcome_ before they return false,
// so run() only has to leave.
class InstructionJob : public Job {
 public:
  using Job::Job;

 protected:
  Task run() override {
    {
      const bool went = co_await prepare(false);
      if (!went) co_return false;
    }
    if (outcome_.part.org16) {
      // Words have no three-byte frames.
      fail(JobFailure::FramesOnlyPart);
      co_return false;
    }
    const bool oneAddress = request_.kind == JobKind::Peek || request_.kind == JobKind::Poke;
    // Tested while still signed, so a negative address is refused too. MaxAddress itself is
    // allowed: when it is 127, address 127 passes and 128 fails.
    if (oneAddress && (request_.address < 0 || request_.address > session().MaxAddress)) {
      outcome_.address = static_cast<uint32_t>(request_.address);
      fail(JobFailure::OutOfRange);
      co_return false;
    }
    if (request_.kind == JobKind::Peek) {
      const bool read = co_await instruction(Pending::Read, request_.address);
      co_return read;
    }
    if (!request_.backupFolder.empty()) {
      {
        const bool went = co_await readChipBeforeChange();
        if (!went) co_return false;
      }
      if (!keepBackup()) co_return false;
    }
    if (stopRequested()) co_return false;
    const bool changed = co_await changeChip();
    // A refused EWDS also arrives here, with writing still marked as enabled, so disableAfter()
    // sends it once more.
    if (!changed) {
      co_await disableAfter();
      co_return false;
    }
    if (request_.kind == JobKind::Poke) {
      {
        const bool went = co_await instruction(Pending::Read, request_.address);
        if (!went) co_return false;
      }
      // The mismatch is told through outcome_; run() still returns true.
      if (outcome_.byte != request_.value)
        outcome_.differences = {{request_.address, request_.value, outcome_.byte.value_or(0)}}, fail(JobFailure::Mismatch);
    }
    co_return true;
  }

 private:
  // EWEN, the instruction, EWDS.
  Task changeChip() {
    {
      const bool went = co_await instruction(Pending::Ewen);
      if (!went) co_return false;
    }
    // Returning false after EWEN is what makes run() send EWDS.
    if (stopRequested()) co_return false;
    bool done = false;
    switch (request_.kind) {
      case JobKind::Erase: done = co_await instruction(Pending::Eral); break;
      case JobKind::Fill: done = co_await instruction(Pending::Wral, 0, request_.value); break;
      default: done = co_await instruction(Pending::Write, request_.address, request_.value); break;
    }
    if (!done) co_return false;
    // Counted before EWDS, so the count stands even when EWDS then fails. Erase and Fill count the
    // whole part.
    outcome_.unitsWritten = request_.kind == JobKind::Poke ? 1 : static_cast<int>(outcome_.part.units());
    const bool disabled = co_await instruction(Pending::Ewds);
    co_return disabled;
  }
};

}  // namespace

std::unique_ptr<Job> makeInstructionJob(Session& session, JobRequest request) {
  return std::make_unique<InstructionJob>(session, std::move(request));
}

}  // namespace korvane::sequencing
