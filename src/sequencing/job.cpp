// What every whole-chip job shares: awaiting the session's steps, the probe and the
// part, the whole read, single instructions, EWDS after a failure, the backup, the
// comparison, and the outcome of a step that did not end well.
#include <algorithm>
#include <ctime>

#include "protocol/words.h"
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

using protocol::ext::Capability;
using Outcome = ExtensionReport::Outcome;
using Fault = ExtensionReport::Fault;

// Full speed is asked for as 1000 only: kClockFull, its value on the line, is turned down even if
// kClocks lists it. So 1000 and 250 are accepted, 0 is not.
bool clockOffered(uint32_t khz) {
  return khz == kFullSpeedKhz || (khz != protocol::ext::kClockFull &&
                                  std::find(protocol::ext::kClocks.begin(), protocol::ext::kClocks.end(), khz) !=
                                      protocol::ext::kClocks.end());
}

imagefile::Backup keepChipBackup(const Session& session, const protocol::Part& part, const std::string& folder) {
  const std::vector<uint8_t> chip = session.ChipBytes();
  return imagefile::keepBackup(folder, part.fileName(), chip.data(), chip.size(), std::time(nullptr));
}

// outcome_.part keeps its default when no part is given; request_.part stays empty, and that is
// what makes prepare() detect.
Job::Job(Session& session, JobRequest request) : request_(std::move(request)), session_(session) {
  outcome_.kind = request_.kind;
  outcome_.tag = request_.tag;
  if (request_.part) outcome_.part = *request_.part;
}

Job::~Job() = default;

// run() is virtual, so it is called from here and not from the constructor, where the derived job
// does not exist yet.
void Job::begin() {
  task_.emplace(run());
  task_->start();
}

// To be called once, since the outcome is moved out. An exception counts only while the status is
// still Done: a failure or a stop recorded earlier is kept.
JobOutcome Job::takeOutcome() {
  if (task_ && task_->error() && outcome_.status == JobStatus::Done) {
    // A job that threw has failed where it stood; the port is the only thing that throws.
    try {
      std::rethrow_exception(task_->error());
    } catch (const std::exception& e) {
      fail(JobFailure::LineLost, e.what());
    } catch (...) {
      fail(JobFailure::LineLost);
    }
  }
  return std::move(outcome_);
}

// False lets the coroutine go on at once, true leaves it suspended until stepEnded().
bool Job::Step::await_suspend(std::coroutine_handle<> h) { return job->startStep(h, start); }

// Starts a step and tells whether to wait for it. The step can end in three ways: start() throws,
// start() finds it already over, or stepEnded() is called later. In each case the result is in
// end_ before the coroutine goes on.
bool Job::startStep(std::coroutine_handle<> h, const std::function<void()>& start) {
  end_.reset();
  waiting_ = h;
  try {
    start();
  } catch (const std::exception& e) {
    // The frame could not be written: the line is gone. Nothing is outstanding.
    session_.ClearAllPending();
    // An end left here would be taken for the result of the next step.
    session_.stepEnd_.reset();
    waiting_ = {};
    end_ = StepEnd{.ok = false, .lineLost = true, .lineError = e.what()};
    return false;
  }
  if (session_.stepEnd_) {
    // Over already (a probe of a board known, a write with nothing to write).
    end_ = std::move(*session_.stepEnd_);
    session_.stepEnd_.reset();
    waiting_ = {};
    return false;
  }
  return true;
}

void Job::stepEnded(StepEnd end) {
  end_ = std::move(end);
  // waiting_ is emptied before the resume, because the resumed coroutine may start its next step
  // inside this very call and store a new handle; clearing it afterwards would lose that one.
  const std::coroutine_handle<> h = std::exchange(waiting_, {});
  if (h) h.resume();
}

// All the needed bits are asked for together: reading a x16 part takes Read and Org16, and a board
// with Read alone does not stream it.
bool Job::canStream(Capability capability) const {
  if (request_.framesOnly || session_.Board() != Session::BoardKind::Extended) return false;
  uint8_t needed = uint8_t(capability);
  if (outcome_.part.org16) needed = needed | Capability::Org16;
  return session_.BoardInformation()->can(needed);
}

// Built here without asking the board, in the form of a board's report, so that failFrom() treats
// both alike.
ExtensionReport Job::unsupported(ExtensionReport::Kind kind) const {
  ExtensionReport r;
  r.kind = kind;
  r.outcome = Outcome::Unsupported;
  r.fault = session_.Board() == Session::BoardKind::Extended ? Fault::Capabilities : Fault::ThreeByteBoard;
  r.board = session_.BoardInformation();
  return r;
}

// Not a plain query: when a stop was asked for it also marks the outcome Cancelled, so a caller
// that gets true must end its work.
bool Job::stopRequested() {
  if (!cancelRequested_) return false;
  outcome_.status = JobStatus::Cancelled;
  return true;
}

// A later call replaces the status and the failure, but an empty detail leaves the earlier words
// in place.
void Job::fail(JobFailure failure, std::string detail) {
  outcome_.status = JobStatus::Failed;
  outcome_.failure = failure;
  if (!detail.empty()) outcome_.detail = std::move(detail);
}

// The order of the tests decides which cause wins when a step's end carries several. The address
// comes first so that a stopped step reports it too.
void Job::failFrom(const StepEnd& end) {
  if (end.stoppedAt) outcome_.address = end.stoppedAt;
  if (end.cancelled) {
    outcome_.status = JobStatus::Cancelled;
    return;
  }
  if (end.timedOut) {
    outcome_.waitedMs = end.waitedMs;
    return fail(JobFailure::NoReply);
  }
  if (end.lineLost) return fail(JobFailure::LineLost, end.lineError);
  if (end.notice) {
    switch (end.notice->kind) {
      case Notice::Kind::Refused:
        outcome_.operation = end.notice->operation;
        outcome_.reply = end.notice->reply;
        return fail(JobFailure::Refused);
      case Notice::Kind::ReceptionFailed: return fail(JobFailure::LineLost, end.lineError);
      default: outcome_.reply = end.notice->reply; return fail(JobFailure::Refused);
    }
  }
  if (end.extension) {
    const ExtensionReport& r = *end.extension;
    outcome_.extension = r;
    if (r.failedAddress) outcome_.address = r.failedAddress;
    // Tested before the fault: in such a report the fault only says why (a three-byte board,
    // missing capabilities), and the switch would turn it into ExtensionFault.
    if (r.outcome == Outcome::Unsupported) return fail(JobFailure::Unsupported);
    switch (r.fault) {
      case Fault::Cancelled: outcome_.status = JobStatus::Cancelled; return;
      case Fault::Silent: return fail(JobFailure::NoReply);
      case Fault::PortFailed: return fail(JobFailure::LineLost, r.detail);
      default: return fail(JobFailure::ExtensionFault);
    }
  }
  // A step that failed without giving any cause is taken for a lost line.
  fail(JobFailure::LineLost);
}

// To be awaited before any other step of a job. The order is probe, clock, detection, image: the
// clock and the detection depend on what the probe found, and the image can only be loaded once
// the part is known. On false, outcome_ already holds the reason.
Task Job::prepare(bool needsImage) {
  // The session's own runs (the changes) go the job's route too.
  session_.AllowExtension(!request_.framesOnly);
  if (!request_.framesOnly) {
    const StepEnd probed = co_await step(JobStage::Probing, [this] { session_.ProbeBoard(); });
    if (!probed.ok) {
      failFrom(probed);
      co_return false;
    }
  }
  // Before the detection too: it clocks the chip.
  const bool clocked = co_await setClock();
  if (!clocked) co_return false;
  if (!request_.part) {
    if (request_.framesOnly || session_.Board() != Session::BoardKind::Extended) {
      // Only the extension can tell the part.
      outcome_.extension = unsupported(ExtensionReport::Kind::Detected);
      fail(JobFailure::Unsupported);
      co_return false;
    }
    const StepEnd found = co_await step(JobStage::Detecting, [this] { session_.StartDetection(); });
    if (!found.ok) {
      failFrom(found);
      co_return false;
    }
    const protocol::ext::Detection& d = *found.extension->detection;
    outcome_.detection = d;
    switch (d.verdict()) {
      case protocol::ext::Verdict::One: break;
      case protocol::ext::Verdict::Two: fail(JobFailure::Ambiguous); co_return false;
      case protocol::ext::Verdict::None: fail(JobFailure::NoChip); co_return false;
      case protocol::ext::Verdict::Odd: fail(JobFailure::UnknownChip); co_return false;
    }
    outcome_.part = d.candidates.front();
    // The question may have been only which: then the front end's type stays.
    if (request_.kind == JobKind::Detect) co_return true;
    // Selecting a type moves MaxAddress and clears ImageConfirmed, so a type already in use is
    // left alone and a confirmed picture survives.
    if (outcome_.part.type != session_.EepromType) session_.SelectEepromType(outcome_.part.type);
    if (needsImage && request_.loadImage) {
      std::string error;
      std::optional<std::vector<uint8_t>> image = request_.loadImage(outcome_.part, &error);
      if (!image) {
        fail(JobFailure::ImageUnusable, error);
        co_return false;
      }
      request_.image = std::move(*image);
    }
  }
  if (outcome_.part.org16 && request_.framesOnly) {
    fail(JobFailure::FramesOnlyPart);
    co_return false;
  }
  // A part of 128 bytes given an image of 256 stops here, before any step indexes the image.
  if (needsImage && request_.image.size() != static_cast<size_t>(outcome_.part.bytes())) {
    // Every step reads the image by the part's addresses.
    fail(JobFailure::ImageUnusable,
         words::arg(words::translate("core", "l'image n'a pas la taille de la puce (%1 octets pour %2)"),
                    {std::to_string(request_.image.size()), std::to_string(outcome_.part.bytes())}));
    co_return false;
  }
  co_return true;
}

// True means the job may go on, also when there was nothing to send: no clock asked for, or full
// speed on a board without the setting.
Task Job::setClock() {
  if (!request_.clockKhz) co_return true;
  const uint32_t khz = *request_.clockKhz;
  const bool settable = !request_.framesOnly && session_.Board() == Session::BoardKind::Extended &&
                        session_.BoardInformation()->can(Capability::Clock);
  if (!settable) {
    // A board that cannot set its clock runs at full speed, always.
    if (khz == kFullSpeedKhz) co_return true;
    outcome_.clockKhz = khz;
    if (!request_.framesOnly) outcome_.extension = unsupported(ExtensionReport::Kind::Clocked);
    fail(JobFailure::ClockUnsupported);
    co_return false;
  }
  // The request's 1000 becomes kClockFull; a slow clock such as 250 goes out as it is.
  const uint32_t onTheLine = khz == kFullSpeedKhz ? protocol::ext::kClockFull : khz;
  const StepEnd set = co_await step(JobStage::Probing, [this, onTheLine] { session_.SetChipClock(onTheLine); });
  if (!set.ok) {
    failFrom(set);
    co_return false;
  }
  co_return true;
}

// Reads the whole chip once into the session's picture, by the streamed request where the board
// has it, otherwise by three-byte frames.
Task Job::readChip(JobStage stage) {
  if (stopRequested()) co_return false;
  StepEnd end;
  const Stage shown = stage == JobStage::Verifying ? Stage::Verifying : Stage::Reading;
  if (canStream(Capability::Read)) {
    outcome_.streamed = true;
    // One READ per address on the board's side: not every part reads on by itself.
    end = co_await step(stage, [this, shown] { session_.StartFastRead(outcome_.part.org16, false, shown); });
    if (end.extension) {
      // Gathered over all the reads of the job: one undriven read is enough to set the flag, and
      // reads with 1 and 3 repeated blocks give 4.
      outcome_.undriven = outcome_.undriven || end.extension->undriven;
      outcome_.rereadBlocks += end.extension->rereadBlocks;
    }
  } else if (outcome_.part.org16 || request_.streamedOnly) {
    // Words have no three-byte frames; and the front end asked for the streamed read.
    end = StepEnd{.ok = false, .extension = unsupported(ExtensionReport::Kind::Read)};
  } else {
    end = co_await step(stage, [this, shown] { session_.StartReadAll(shown); });
  }
  if (!end.ok) {
    failFrom(end);
    co_return false;
  }
  // A stop that came during the last part of a good read still ends the job here.
  co_return !stopRequested();
}

// Needs at least one read. True only when all reads agree at every address; a majority settles the
// picture shown, yet the job still fails as Unstable.
Task Job::readChipVoted(JobStage stage, int reads) {
  std::vector<std::vector<uint8_t>> seen;
  for (int n = 0; n < reads; ++n) {
    const bool read = co_await readChip(stage);
    if (!read) co_return false;
    // Copied, because the next read replaces the session's picture.
    seen.push_back(session_.ChipBytes());
  }
  outcome_.reads = reads;
  std::vector<uint8_t> voted = seen.front();
  for (size_t a = 0; a < voted.size(); ++a) {
    std::vector<std::pair<uint8_t, int>> counts;
    uint8_t ones = 0, zeros = 0;
    for (const std::vector<uint8_t>& one : seen) {
      const uint8_t v = one[a];
      // ones gathers the bits seen as 1, zeros those seen as 0; a bit in both has flipped. Reads
      // of A5, A5, A4 give ones A5 and zeros 5B, so flipped is 01, and A5 stands with 2 * 2 > 3.
      ones |= v;
      zeros |= uint8_t(~v);
      const auto at = std::find_if(counts.begin(), counts.end(), [v](const auto& c) { return c.first == v; });
      if (at == counts.end())
        counts.push_back({v, 1});
      else
        ++at->second;
    }
    if (counts.size() == 1) continue;
    // Stable, so values seen equally often stay in the order they were first read.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    // A value seen in more than half the reads stands; with none, the first read's does.
    if (counts.front().second * 2 > reads) voted[a] = counts.front().first;
    outcome_.unstable.push_back({static_cast<int32_t>(a), counts, uint8_t(ones & zeros)});
  }
  if (outcome_.unstable.empty()) co_return true;
  session_.TakeUnconfirmedPicture(voted);
  fail(JobFailure::Unstable);
  co_return false;
}

// With two reads no differing value can have a majority, so a single disagreement fails the job
// before anything is changed.
Task Job::readChipBeforeChange() {
  bool read = false;
  if (canStream(Capability::Read))
    read = co_await readChipVoted(JobStage::Reading, 2);
  else
    read = co_await readChip(JobStage::Reading);
  co_return read;
}

// Sends one instruction and waits for its acknowledgement. It keeps writingEnabled_ up to date,
// which disableAfter() relies on, so EWEN should go through here.
Task Job::instruction(Pending operation, int32_t address, uint8_t value) {
  // From the moment EWEN is out the chip may take it, whatever the board answers.
  if (operation == Pending::Ewen) writingEnabled_ = true;
  const StepEnd end = co_await step(JobStage::Instruction, [this, operation, address, value] {
    switch (operation) {
      case Pending::Ewen: session_.Ewen(); break;
      case Pending::Ewds: session_.Ewds(); break;
      case Pending::Eral: session_.Eral(); break;
      case Pending::Wral: session_.Wral(value); break;
      case Pending::Write: session_.Write(address, value); break;
      case Pending::Erase: session_.Erase(address); break;
      case Pending::Read: session_.Read(address); break;
      // Neither starts anything, so no caller may pass them: the step would wait for an end that
      // never comes.
      case Pending::ReadAll:
      case Pending::FileWrite: break;
    }
  });
  if (!end.ok) {
    failFrom(end);
    // An instruction at one address failed there.
    if (operation == Pending::Write || operation == Pending::Erase || operation == Pending::Read)
      outcome_.address = static_cast<uint32_t>(address);
    co_return false;
  }
  if (operation == Pending::Read) outcome_.byte = end.reply;
  if (operation == Pending::Ewen) writingEnabled_ = true;
  // Cleared only once EWDS is acknowledged; a refused one leaves the chip counted as enabled.
  if (operation == Pending::Ewds) writingEnabled_ = false;
  co_return true;
}

// Goes round instruction(), whose failFrom() would overwrite the first failure. After a stop the
// failure is None, so EWDS is sent; after NoReply or LineLost nothing is sent and the flag is only
// reported.
Task Job::disableAfter() {
  const bool lineAnswers = outcome_.failure != JobFailure::NoReply && outcome_.failure != JobFailure::LineLost;
  if (!writingEnabled_ || !lineAnswers) {
    outcome_.writingLeftEnabled = writingEnabled_;
    co_return true;
  }
  // What went wrong stays the outcome's: EWDS only adds whether it was taken.
  const StepEnd end = co_await step(JobStage::Instruction, [this] { session_.Ewds(); });
  writingEnabled_ = !end.ok;
  outcome_.writingLeftEnabled = writingEnabled_;
  co_return true;
}

// Saves the session's picture, so the chip must have been read just before. Without a folder it
// returns true and keeps nothing; on false the caller must not change the chip.
bool Job::keepBackup() {
  if (request_.backupFolder.empty()) return true;
  const imagefile::Backup kept = keepChipBackup(session_, outcome_.part, request_.backupFolder);
  if (!kept.saved) {
    fail(JobFailure::BackupFailed, kept.error);
    return false;
  }
  outcome_.backupPath = kept.path;
  outcome_.backupWritten = kept.written;
  return true;
}

// Compares with the session's picture, so a read comes first. Only a pointer is handed on:
// expected must cover the whole part.
bool Job::compare(const std::vector<uint8_t>& expected) {
  outcome_.differences = session_.Differences(expected.data());
  if (outcome_.differences.empty()) return true;
  fail(JobFailure::Mismatch);
  return false;
}

}  // namespace korvane::sequencing
