// The session's reports, and the whole-chip job it may run: the job's steps end in the
// session's own events, and the job goes on once each event is over.
#include "sequencing/session.h"

#include "sequencing/job_steps.h"

namespace korvane::sequencing {

Session::Session(protocol::SerialLink& port, SessionEvents& window) : port_(port), window_(window) {}

Session::~Session() = default;

// --- The port, and the memory picture ------------------------------------------------

void Session::PortOpened() {
  VerifyPending = false;
  changesPhase_ = ChangesPhase::None;
  verifyChanges_ = false;
  ImageConfirmed = false;
  ClearAllPending();
  // Another port may have another board behind it.
  board_ = BoardKind::Unknown;
  boardInfo_.reset();
  ext_ = ExtensionRun{};
  job_.reset();
  stepEnd_.reset();
  stepNotice_.reset();
}

void Session::PortClosed() {
  ClearAllPending();
  changesPhase_ = ChangesPhase::None;
  if (ExtensionRunning() || replyLimitArmed_) window_.scheduleWakeUp(-1);
  replyLimitArmed_ = false;
  ext_ = ExtensionRun{};
  // A job ends with its port, unreported: whoever closed the port knows why.
  job_.reset();
  stepEnd_.reset();
  stepNotice_.reset();
}

void Session::TakeUnconfirmedPicture(const std::vector<uint8_t>& bytes) {
  for (size_t a = 0; a < bytes.size() && a < EepromImage.size(); ++a) EepromImage[a] = bytes[a];
  ImageConfirmed = false;
  window_.reportPicture(PictureChange::Redrawn);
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


void Session::notify(const Notice& notice) {
  if (job_) {
    // The step's end carries it; a job says everything in its outcome.
    stepNotice_ = notice;
    return;
  }
  window_.reportNotice(notice);
}

void Session::busy(bool isBusy) {
  // A job is busy from its start to its end, whatever its steps.
  if (!job_) window_.reportBusy(isBusy);
}

void Session::progress(const Progress& p) {
  window_.reportProgress(p);
  if (job_ && !p.ended) window_.reportJobProgress({job_->tag(), job_->stage(), p.done, p.total});
}

void Session::extensionEnded(const ExtensionReport& report) {
  if (!job_) {
    window_.reportExtension(report);
    return;
  }
  stepEnded({.ok = report.outcome == ExtensionReport::Outcome::Done, .extension = report});
}

void Session::stepEnded(StepEnd end) {
  if (!job_) return;
  if (stepNotice_) {
    end.ok = false;
    end.notice = std::move(stepNotice_);
    stepNotice_.reset();
  }
  stepEnd_ = std::make_unique<StepEnd>(std::move(end));
}

void Session::resumeJob() {
  while (job_ && stepEnd_ && job_->awaiting()) {
    StepEnd end = std::move(*stepEnd_);
    stepEnd_.reset();
    job_->stepEnded(std::move(end));
  }
  if (job_ && job_->finished()) finishJob();
}

void Session::finishJob() {
  const std::unique_ptr<Job> job = std::move(job_);
  stepEnd_.reset();
  stepNotice_.reset();
  JobOutcome outcome = job->takeOutcome();
  window_.reportBusy(false);
  window_.reportJobEnded(outcome);
}

bool Session::stopHere(uint32_t firstNotDone) {
  if (!job_ || !job_->cancelRequested()) return false;
  ClearAllPending();
  ImageConfirmed = false;
  endProgressDisplay();
  stepEnded({.ok = false, .cancelled = true, .stoppedAt = firstNotDone});
  return true;
}

bool Session::StartJob(JobRequest request) {
  if (job_ || ExtensionRunning() || PendingCount() > 0) return false;
  // Another type drops the picture's standing; the same one keeps it.
  if (request.kind != JobKind::Detect && request.part && request.part->type != EepromType)
    SelectEepromType(request.part->type);
  stepEnd_.reset();
  stepNotice_.reset();
  job_ = makeJob(*this, std::move(request));
  window_.reportBusy(true);
  job_->begin();
  resumeJob();
  return true;
}

void Session::CancelJob() {
  if (job_) job_->cancel();
}

void Session::LineLost(const std::string& why) {
  if (!job_) return;
  if (ExtensionRunning()) {
    window_.scheduleWakeUp(-1);
    ext_ = ExtensionRun{};
  }
  ClearAllPending();
  changesPhase_ = ChangesPhase::None;
  stepNotice_.reset();
  stepEnded({.ok = false, .lineLost = true, .lineError = why});
  resumeJob();
}

void Session::armReplyLimit() {
  // Restarting a timer for every frame would cost more than the exchange itself on a
  // fast line: the frame is dated, and the wake-up, once asked for, checks that date.
  lastFrameAt_ = std::chrono::steady_clock::now();
  if (replyLimitArmed_) return;
  replyLimitArmed_ = true;
  window_.scheduleWakeUp(*replyLimitMs_);
}

void Session::replyLimitPassed() {
  replyLimitArmed_ = false;
  if (!replyLimitMs_ || PendingCount() == 0) return;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastFrameAt_).count();
  if (waited < *replyLimitMs_) {
    replyLimitArmed_ = true;
    window_.scheduleWakeUp(static_cast<int>(*replyLimitMs_ - waited));
    return;
  }
  // The reply never came: what was outstanding is abandoned.
  ClearAllPending();
  changesPhase_ = ChangesPhase::None;
  busy(false);
  endProgressDisplay();
  stepEnded({.ok = false, .timedOut = true, .waitedMs = *replyLimitMs_});
}

}  // namespace korvane::sequencing
