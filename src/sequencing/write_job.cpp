// Writing the chip with an image: the core picks what to write and how. With the board's
// streamed read at hand, the chip is read first and only what differs is written, or ERAL
// and then only what is not FF when that takes fewer cycles; otherwise every address, by
// streamed blocks or by WRITE frames. The read-back, when asked for, covers the whole chip.
#include <algorithm>

#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

using protocol::ext::Capability;

class WriteJob : public Job {
 public:
  using Job::Job;

 protected:
  Task run() override {
    {
      const bool went = co_await prepare(true);
      if (!went) co_return false;
    }
    const bool streamWrite = canStream(Capability::Write);
    // Only a board that streams both ways has the whole chip read first to spare cycles.
    const bool spareCycles = request_.plan == WritePlan::Auto && streamWrite && canStream(Capability::Read);
    const bool readFirst =
        !request_.pictureIsChip && (request_.plan == WritePlan::ChangesOnly || spareCycles || !request_.backupFolder.empty());
    if ((outcome_.part.org16 || request_.streamedOnly) && !streamWrite) {
      fail(JobFailure::Unsupported);
      outcome_.extension = unsupported(ExtensionReport::Kind::Written);
      co_return false;
    }
    if (readFirst) {
      // The read a backup or a changes-only plan stands on is read twice; the one that only
      // spares cycles is checked by the read-back.
      const bool trusted = request_.plan == WritePlan::ChangesOnly || !request_.backupFolder.empty();
      bool read = false;
      if (trusted)
        read = co_await readChipBeforeChange();
      else
        read = co_await readChip(JobStage::Reading);
      if (!read) co_return false;
    }
    if (!keepBackup() || stopRequested()) co_return false;
    const bool changes = request_.plan == WritePlan::ChangesOnly || spareCycles;
    bool written = false;
    if (changes)
      written = co_await writeChanges(streamWrite);
    else
      written = co_await writeWhole(streamWrite);
    if (!written) {
      co_await disableAfter();
      co_return false;
    }
    if (!request_.verify) co_return true;
    {
      const bool went = co_await readChip(JobStage::Verifying);
      if (!went) co_return false;
    }
    const bool same = compare(request_.image);
    co_return same;
  }

 private:
  // Every address: streamed blocks, or EWEN, one WRITE per address, EWDS.
  Task writeWhole(bool streamed) {
    const uint8_t* bytes = request_.image.data();
    if (streamed) {
      outcome_.route = WriteRoute::WholeStreamed;
      const StepEnd end = co_await step(JobStage::Writing, [&] {
        session().StartStreamedProgramming(bytes, false, outcome_.part.org16);
      });
      co_return ended(end, outcome_.part.units());
    }
    outcome_.route = WriteRoute::WholeFrames;
    {
      const bool went = co_await instruction(Pending::Ewen);
      if (!went) co_return false;
    }
    if (stopRequested()) co_return false;
    const StepEnd end = co_await step(JobStage::Writing, [&] { session().ProgramImage(bytes, false); });
    if (!ended(end, outcome_.part.units())) co_return false;
    const bool disabled = co_await instruction(Pending::Ewds);
    co_return disabled;
  }

  // Only what differs from the picture (the chip as just read), or ERAL and what is not
  // FF when that is fewer cycles and the board streams.
  Task writeChanges(bool streamed) {
    const int unit = outcome_.part.unitBytes();
    const std::vector<Difference> differences = session().Differences(request_.image.data());
    int changed = 0;
    for (size_t i = 0; i < differences.size(); ++i)
      if (i == 0 || differences[i].address / unit != differences[i - 1].address / unit) ++changed;
    int notBlank = 0;
    for (size_t a = 0; a < request_.image.size(); a += unit)
      if (!std::all_of(request_.image.begin() + a, request_.image.begin() + a + unit, [](uint8_t b) { return b == 0xFF; }))
        ++notBlank;
    if (request_.plan == WritePlan::Auto && streamed && !outcome_.part.org16 && notBlank + 1 < changed) {
      outcome_.route = WriteRoute::EraseThenStreamed;
      const StepEnd end = co_await step(JobStage::Writing, [&] { session().EraseThenProgram(request_.image.data()); });
      co_return ended(end, notBlank);
    }
    outcome_.route = streamed ? WriteRoute::ChangesStreamed : WriteRoute::ChangesFrames;
    if (changed == 0) co_return true;  // neither EWEN nor EWDS
    const StepEnd end = co_await step(JobStage::Writing, [&] {
      session().ProgramChanges(request_.image.data(), false, outcome_.part.org16);
    });
    co_return ended(end, changed);
  }

  // The write step is over: all units written, or where it stopped.
  bool ended(const StepEnd& end, int units) {
    if (end.ok) {
      outcome_.unitsWritten = units;
      writingEnabled_ = false;  // EWDS is in the step (or the board's, for words)
      return true;
    }
    failFrom(end);
    // Whether EWDS is still to be sent: a run of WRITE frames never sends it; a changes
    // run does unless it stopped before (or at) EWDS; a streamed write does once writing
    // is enabled, but not after an EWEN the board answered with another byte.
    switch (outcome_.route) {
      case WriteRoute::WholeFrames: writingEnabled_ = true; break;
      case WriteRoute::ChangesFrames:
        writingEnabled_ = !end.cancelled && !(end.notice && end.notice->operation == Pending::Ewds);
        break;
      default:
        writingEnabled_ = end.extension && end.extension->fault == ExtensionReport::Fault::FrameRefused &&
                          end.extension->detail == "EWEN";
        break;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Job> makeWriteJob(Session& session, JobRequest request) {
  return std::make_unique<WriteJob>(session, std::move(request));
}

std::unique_ptr<Job> makeJob(Session& session, JobRequest request) {
  std::unique_ptr<Job> makeReadJob(Session&, JobRequest);
  std::unique_ptr<Job> makeInstructionJob(Session&, JobRequest);
  std::unique_ptr<Job> makeDetectJob(Session&, JobRequest);
  std::unique_ptr<Job> makeClockJob(Session&, JobRequest);
  switch (request.kind) {
    case JobKind::Read:
    case JobKind::Verify:
    case JobKind::Blank: return makeReadJob(session, std::move(request));
    case JobKind::Write: return makeWriteJob(session, std::move(request));
    case JobKind::Detect: return makeDetectJob(session, std::move(request));
    case JobKind::Clock: return makeClockJob(session, std::move(request));
    default: return makeInstructionJob(session, std::move(request));
  }
}

}  // namespace korvane::sequencing
