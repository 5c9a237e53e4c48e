/*
 * Runs one programming job at a time on one port and turns its outcome into report lines and an
 * exit status. The constructor passes arriving bytes, a lost line and timer wake-ups on to the
 * session, which answers through the three event overrides. start() opens the port and runs the
 * command's own job; openForJobs(), runJob() and close() keep one port open over several. In both
 * uses a job ends in finish(), which sets done_ and queues the finished signal. done_ also gates
 * the port's events, so runJob() clears it before the session starts.
 */
#include "cli/board_job.h"

#include <QCoreApplication>
#include <QFile>

#include "link/network_port.h"
#include "sequencing/messages.h"

namespace korvane::cli {

namespace {

using sequencing::JobFailure;
using sequencing::JobKind;
using sequencing::JobStatus;

// How long the port may serve replies back to back before the event loop gets a turn,
// and the shortest reply time limit that lets it.
constexpr int kReplyWaitMs = 50;
constexpr int kReplyWaitLimitMs = 200;

QString words(const std::string& text) { return QString::fromStdString(text); }

// Translates a literal picked at run time. The literal must be marked with QT_TRANSLATE_NOOP where
// it is written, since the extraction tool cannot see it behind a variable.
QString said(const char* source) { return QCoreApplication::translate("korvane-cli", source); }

// Read, dump and sum need the same bytes from the board, so they share one kind. With no default
// in the switch, a compiler can warn when a new command is missing here.
JobKind jobKindOf(Command command) {
  switch (command) {
    case Command::Read:
    case Command::Dump:
    case Command::Sum: return JobKind::Read;
    case Command::Write: return JobKind::Write;
    case Command::Verify: return JobKind::Verify;
    case Command::Blank: return JobKind::Blank;
    case Command::Erase: return JobKind::Erase;
    case Command::Fill: return JobKind::Fill;
    case Command::Peek: return JobKind::Peek;
    case Command::Poke: return JobKind::Poke;
    case Command::Detect: return JobKind::Detect;
    case Command::Production: return JobKind::Write;
  }
  return JobKind::Read;
}

// The exit status a failure gives: usage (nothing changed), or the port or the board.
int statusOf(JobFailure failure) {
  switch (failure) {
    case JobFailure::None: return kExitSuccess;
    case JobFailure::Mismatch: return kExitMismatch;
    case JobFailure::Ambiguous:
    case JobFailure::OutOfRange:
    case JobFailure::FramesOnlyPart:
    case JobFailure::BackupFailed:
    case JobFailure::ImageUnusable: return kExitUsage;
    // Takes in LineLost, NoChip, UnknownChip and Unsupported among others; a newly added failure
    // gives this status until it gets a case of its own.
    default: return kExitBoard;
  }
}

}  // namespace

// The session is built on port_, so port_ must stay declared before it in the class. Nothing is
// opened here: the settings wait for openPort().
BoardJob::BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image, FileLoader loadFile)
    : request_(request), device_(device), image_(std::move(image)), loadFile_(std::move(loadFile)),
      session_(port_, *this) {
  session_.SelectEepromType(request.type);
  // The session's waits are the line's own rules (the quiet before the next request
  // after a refused write): never early.
  wakeTimer_.setSingleShot(true);
  // A coarse timer, Qt's default, may fire about 5% early, so 5 ms too soon on a wait of 100 ms.
  wakeTimer_.setTimerType(Qt::PreciseTimer);
  connect(&wakeTimer_, &QTimer::timeout, this, [this] { session_.WakeUp(); });
  connect(&port_, &link::ComPort::lineFailed, this, [this] {
    // Bytes taken in before the hang-up are still announced, and served first.
    if (!done_ && port_.inputCount() == 0) session_.LineLost({});
  });
  port_.setOnRxChar([this](link::ComPort&, int count) {
    if (!done_) {
      session_.ComPort1RxChar(count);
      return;
    }
    // Taken out and dropped, so that it is not read as part of the next job's reply.
    uint8_t sink[64];
    port_.Read(sink, std::min<int>(count, sizeof sink));  // a stray byte after the end
  });
  // One board: its replies are taken in as they land, the event loop (progress line, time
  // limit) getting a turn at least every kReplyWaitMs. Several boards share the event
  // loop, so that none waits on another's line.
  if (!request.gang() && request.timeoutMs >= kReplyWaitLimitMs) port_.setReplyWait(kReplyWaitMs);
  link::PortSettings settings = link::PortSettings::defaults();
  settings.port = device;
  settings.baudRate = request.baud;
  port_.setSettings(settings);
}

BoardJob::~BoardJob() = default;

// The loadImage callback captures this, so the BoardJob must outlive the request it returns.
sequencing::JobRequest BoardJob::jobRequest() const {
  sequencing::JobRequest job;
  job.kind = jobKindOf(request_.command);
  if (!request_.autoType) job.part = request_.part();
  else job.part.reset();
  job.image = image_;
  if (loadFile_) {
    job.loadImage = [this](const protocol::Part& part, std::string* error) {
      // The loader gets a copy with the detected type and organisation in place of the provisional
      // ones; request_ stays as the user gave it.
      Request detected = request_;
      detected.type = part.type;
      detected.org16 = part.org16;
      QString why;
      std::optional<std::vector<uint8_t>> bytes = loadFile_(detected, &why);
      if (!bytes) *error = why.toStdString();
      return bytes;
    };
  }
  // Three-byte boards and --compat keep the frames of a whole write; --changed-only
  // writes what differs, and a board that streams has it chosen for it.
  job.plan = request_.changedOnly ? sequencing::WritePlan::ChangesOnly : sequencing::WritePlan::Auto;
  job.verify = request_.verify;
  job.framesOnly = request_.compat;
  job.address = request_.address;
  job.value = request_.byte;
  // Encoded as the system's file names are, which need not be UTF-8.
  job.backupFolder = QFile::encodeName(request_.backupFolder).toStdString();
  job.reads = request_.readRepeated;
  job.clockKhz = request_.clockKhz;
  return job;
}

void BoardJob::start() {
  if (openPort()) session_.StartJob(jobRequest());
}

// keepOpen_ is set before the opening so that finish() leaves the port open between jobs;
// openPort() takes it back on failure.
bool BoardJob::openForJobs() {
  keepOpen_ = true;
  return openPort();
}

bool BoardJob::openPort() {
  clock_.start();
  try {
    port_.setConnected(true);
  } catch (const link::EComPort& e) {
    fail(kExitBoard, words(link::openFailureWords(device_.toStdString(), e)));
    keepOpen_ = false;
    finish();
    return false;
  }
  // A network server that leaves the line as it is: said, and the job goes on.
  if (const QString notice = port_.lineNotice(); !notice.isEmpty()) report_ << notice;
  session_.PortOpened();
  session_.SetReplyTimeLimit(request_.timeoutMs);
  return true;
}

// The last job's outcome, lines and status are wiped, with any notice openPort() left, so the
// caller must have read them. done_ has to be false before StartJob: while it is set, replies are
// thrown away and finish() returns at once.
void BoardJob::runJob(const sequencing::JobRequest& job) {
  outcome_.reset();
  report_.clear();
  exitStatus_ = kExitSuccess;
  progress_ = {};
  done_ = false;
  clock_.start();
  // A refused start is ended here, so that finished() still follows the call.
  if (!session_.StartJob(job)) {
    fail(kExitBoard, QCoreApplication::translate("korvane-cli", "la carte est encore occupée"));
    finish();
  }
}

// done_ is set first, so that bytes or a lost line seen while closing do not reach the session. No
// finished() comes from here.
void BoardJob::close() {
  keepOpen_ = false;
  done_ = true;
  wakeTimer_.stop();
  closePort();
}

// The session is told before the line goes. An exception from closing is dropped, as it has no
// bearing on a result already settled.
void BoardJob::closePort() {
  session_.PortClosed();
  // Closing from inside the port's own arrival event is allowed.
  try {
    port_.setConnected(false);
  } catch (const std::exception&) {
  }
}

void BoardJob::cancel() { session_.CancelJob(); }

void BoardJob::reportJobProgress(const sequencing::JobProgress& progress) { progress_ = progress; }

// Notes on the chip, the backup and the counts come before the failure, because summary() quotes
// the last line when a job fails.
void BoardJob::reportJobEnded(const sequencing::JobOutcome& outcome) {
  outcome_ = outcome;
  const bool words16 = outcome.part.org16;
  // True when detection settled on one type. A later failure, such as a mismatch, does not take
  // that away.
  const bool found = outcome.detection && outcome.failure != JobFailure::Ambiguous &&
                     outcome.failure != JobFailure::NoChip && outcome.failure != JobFailure::UnknownChip;
  if (found && outcome.detection->candidates.front().org16)
    report_ << QCoreApplication::translate("korvane-cli",
                                           "puce x16 : ORG est ouvert ou au niveau haut ; pour l'utiliser en x8 (%1), "
                                           "ORG doit être relié à la masse")
                   .arg(words(protocol::Part{outcome.part.type, false}.name()));
  if (found && request_.autoType)
    report_ << QCoreApplication::translate("korvane-cli", "type détecté : %1").arg(words(outcome.part.name()));
  if (outcome.detection && request_.command == Command::Detect &&
      outcome.detection->verdict() == protocol::ext::Verdict::Two)
    report_ << QCoreApplication::translate("korvane-cli", "deux types possibles : %1")
                   .arg(words(sequencing::text::describeDetection(*outcome.detection)));
  if (!outcome.backupPath.empty())
    report_ << said(outcome.backupWritten ? QT_TRANSLATE_NOOP("korvane-cli", "copie de la puce gardée dans %1")
                                          : QT_TRANSLATE_NOOP("korvane-cli", "copie de la puce déjà gardée dans %1"))
                   .arg(words(outcome.backupPath));
  if (outcome.undriven)
    report_ << QCoreApplication::translate("korvane-cli", "attention : %1 ; ces octets se lisent FF")
                   .arg(words(sequencing::text::translated(sequencing::text::kNoChip)));
  if (outcome.rereadBlocks > 0)
    report_ << QCoreApplication::translate("korvane-cli", "%1 bloc(s) relu(s) après une erreur de CRC sur la ligne")
                   .arg(outcome.rereadBlocks);
  const bool wrote = outcome.route != sequencing::WriteRoute::None && outcome.status == JobStatus::Done;
  // The count is given after a failed comparison too, since the writing came before it.
  if (request_.changedOnly && (wrote || outcome.failure == JobFailure::Mismatch))
    report_ << said(words16 ? QT_TRANSLATE_NOOP("korvane-cli", "%1 mot(s) écrit(s)")
                            : QT_TRANSLATE_NOOP("korvane-cli", "%1 octet(s) écrit(s)"))
                   .arg(outcome.unitsWritten);
  // Tested ahead of the job's status. The exit status is raised without fail(), as summary() has
  // its own words for it.
  if (outcome.failure == JobFailure::Unstable) {
    // The summary says how many reads and addresses.
    for (const std::string& line : sequencing::text::unstableLines(outcome)) report_ << words(line);
    exitStatus_ = std::max(exitStatus_, int(kExitMismatch));
  } else if (outcome.status == JobStatus::Cancelled) {
    fail(kExitInterrupted, words(sequencing::text::describe(outcome)));
  } else if (outcome.failure == JobFailure::Mismatch) {
    for (const std::string& line : sequencing::text::mismatchLines(outcome.differences, request_.command == Command::Blank))
      report_ << words(line);
    exitStatus_ = std::max(exitStatus_, int(kExitMismatch));
  } else if (outcome.status == JobStatus::Failed) {
    QString why = words(sequencing::text::describe(outcome));
    if (request_.compat && outcome.failure == JobFailure::Unsupported)
      why = QCoreApplication::translate("korvane-cli",
                                        "--compat : la détection passe par l'extension de la carte, rien n'est envoyé");
    if (outcome.failure == JobFailure::Ambiguous) {
      const QStringList both = detectedTypes();
      why = QCoreApplication::translate("korvane-cli", "-t auto : %1 ou %2 ? %3 ; indiquer le type avec -t")
                .arg(both.value(0), both.value(1), why);
    }
    // A board behind a network port server: the connection is what went, named.
    if (outcome.failure == JobFailure::LineLost && link::isNetworkPort(device_))
      why = link::connectionLostWords(device_);
    fail(statusOf(outcome.failure), why);
  }
  finish();
}

// A new start replaces the pending one. A negative delay cancels it, and 0 fires at the event
// loop's next turn.
void BoardJob::scheduleWakeUp(int ms) {
  if (ms < 0)
    wakeTimer_.stop();
  else
    wakeTimer_.start(ms);
}

// done_ comes first because progress_ still holds the last stage after the end.
QString BoardJob::phase() const {
  if (done_) return QCoreApplication::translate("korvane-cli", "fin");
  switch (progress_.stage) {
    case sequencing::JobStage::Probing: return QCoreApplication::translate("korvane-cli", "carte");
    case sequencing::JobStage::Detecting: return QCoreApplication::translate("korvane-cli", "détection");
    case sequencing::JobStage::Reading: return QCoreApplication::translate("korvane-cli", "lecture");
    case sequencing::JobStage::Writing: return QCoreApplication::translate("korvane-cli", "écriture");
    case sequencing::JobStage::Verifying: return QCoreApplication::translate("korvane-cli", "vérification");
    case sequencing::JobStage::Instruction: return QCoreApplication::translate("korvane-cli", "instruction");
  }
  return {};
}

QStringList BoardJob::detectedTypes() const {
  QStringList names;
  if (outcome_ && outcome_->detection)
    for (const protocol::Part& part : outcome_->detection->candidates) names << words(part.name());
  return names;
}

// The higher status stays: a board error (3) after a mismatch (1) gives 3, and a later mismatch
// would not lower it.
void BoardJob::fail(int status, const QString& message) {
  report_ << message;
  exitStatus_ = std::max(exitStatus_, status);
}

// The first call wins, so a job gives one signal. As it is queued, a receiver can start the next
// job after the session's callback has returned.
void BoardJob::finish() {
  if (done_) return;
  done_ = true;
  wakeTimer_.stop();
  if (!keepOpen_) closePort();
  // The result is announced from the event loop.
  QMetaObject::invokeMethod(this, &BoardJob::finished, Qt::QueuedConnection);
}

// The mismatch status has two sources, unstable reads and differing bytes, told apart by the
// stored failure. A blank check gets its own sentence, as it compares with no file.
QString BoardJob::summary() const {
  switch (exitStatus_) {
    case kExitSuccess: return QCoreApplication::translate("korvane-cli", "réussi");
    case kExitMismatch:
      if (outcome_ && outcome_->failure == sequencing::JobFailure::Unstable)
        return words(sequencing::text::describe(*outcome_));
      return request_.command == Command::Blank ? QCoreApplication::translate("korvane-cli", "la puce n'est pas vierge")
                                                : words(sequencing::text::translated(sequencing::text::kVerifyFailed));
    default:
      return QCoreApplication::translate("korvane-cli", "échec : %1")
          .arg(report_.isEmpty() ? QString() : report_.last());
  }
}

}  // namespace korvane::cli
