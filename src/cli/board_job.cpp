#include "cli/board_job.h"

#include <QFile>
#include <ctime>

#include "imagefile/backup.h"

#include <cerrno>

#include "protocol/eeprom_types.h"

namespace korvane::cli {

namespace {

// How long the port may serve replies back to back before the event loop gets a turn,
// and the shortest time limit for a reply that lets it wait for them.
constexpr int kReplyWaitMs = 50;
constexpr int kReplyWaitLimitMs = 200;

QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

// What the user is told when the port cannot be opened.
QString openFailure(const link::EComPort& e) {
  switch (e.systemCode()) {
    case EBUSY: return QStringLiteral("port déjà utilisé par un autre programme (%1)").arg(QString::fromUtf8(e.what()));
    case ENOENT: return QStringLiteral("port introuvable (%1)").arg(QString::fromUtf8(e.what()));
    case EACCES:
      return QStringLiteral("accès refusé au port (%1) : ajoutez votre compte au groupe dialout "
                            "(sudo usermod -aG dialout $USER) puis ouvrez une nouvelle session")
          .arg(QString::fromUtf8(e.what()));
    default: return QStringLiteral("impossible d'ouvrir le port (%1)").arg(QString::fromUtf8(e.what()));
  }
}

}  // namespace

QStringList mismatchLines(const std::vector<sequencing::Difference>& differences) {
  QStringList lines;
  for (size_t i = 0; i < differences.size() && i < 16; ++i) {
    const sequencing::Difference& d = differences[i];
    lines << QStringLiteral("0x%1: fichier %2, puce %3")
                 .arg(QStringLiteral("%1").arg(d.address, 3, 16, QLatin1Char('0')).toUpper(), hex2(d.expected),
                      hex2(d.found));
  }
  lines << QStringLiteral("%1 octet(s) différent(s) en tout").arg(differences.size());
  return lines;
}

BoardJob::BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image)
    : request_(request), device_(device), image_(std::move(image)), session_(*this, *this) {
  session_.SelectEepromType(request.type);
  const int size = protocol::chipSize(request.type);
  switch (request.command) {
    case Command::Read:
    case Command::Dump:
    case Command::Sum: steps_ = {Step::ReadAll}; break;
    case Command::Verify: steps_ = {Step::ReadAll, Step::CompareImage}; break;
    case Command::Blank: steps_ = {Step::ReadAll, Step::CompareBlank}; break;
    case Command::Write:
      steps_ = request.changedOnly
                   ? std::vector<Step>{Step::ReadAll, Step::WriteChanges}
                   : std::vector<Step>{Step::Ewen, Step::Program, Step::Ewds};
      if (request.verify) steps_.insert(steps_.end(), {Step::ReadAll, Step::CompareImage});
      break;
    case Command::Erase: steps_ = {Step::Ewen, Step::Eral, Step::Ewds}; break;
    case Command::Fill: steps_ = {Step::Ewen, Step::Wral, Step::Ewds}; break;
    case Command::Peek: steps_ = {Step::Read}; break;
    case Command::Poke: steps_ = {Step::Ewen, Step::Write, Step::Ewds, Step::Read, Step::CompareByte}; break;
  }
  // A backup is a whole-memory read kept in a file before the first frame that changes
  // the chip (the read write --changed-only starts with serves).
  if (!request.backupFolder.isEmpty()) {
    if (steps_.front() == Step::ReadAll)
      steps_.insert(steps_.begin() + 1, Step::Backup);
    else
      steps_.insert(steps_.begin(), {Step::ReadAll, Step::Backup});
  }
  for (Step s : steps_) framesTotal_ += (s == Step::ReadAll || s == Step::Program) ? size : (s < Step::ReadAll ? 1 : 0);

  replyTimer_.setSingleShot(true);
  connect(&replyTimer_, &QTimer::timeout, this, &BoardJob::onTimeout);
  connect(&port_, &link::ComPort::lineFailed, this, &BoardJob::onLineFailed);
  port_.setOnRxChar([this](link::ComPort&, int count) { onArrival(count); });
  // One board: its replies are taken in as they land, the event loop (progress line, time
  // limit) getting a turn at least every kReplyWaitMs. The port waits up to 100 ms for
  // a reply before handing over to the event loop, so a shorter time limit is left to the
  // event loop's timer alone (with room for the few microseconds between the timer's start
  // and the wait's). Several boards share the event loop, so that none waits on
  // another's line.
  if (!request.gang() && request.timeoutMs >= kReplyWaitLimitMs) port_.setReplyWait(kReplyWaitMs);

  link::PortSettings settings = link::PortSettings::defaults();
  settings.port = device;
  settings.baudRate = request.baud;
  port_.setSettings(settings);
}

BoardJob::~BoardJob() = default;

void BoardJob::start() {
  clock_.start();
  try {
    port_.setConnected(true);
  } catch (const link::EComPort& e) {
    fail(kExitBoard, openFailure(e), false);
    return;
  }
  session_.PortOpened();
  runStep();
}

QString BoardJob::phase() const {
  if (done_ || index_ >= steps_.size()) return QStringLiteral("fin");
  switch (steps_[index_]) {
    case Step::ReadAll: return index_ > 0 ? QStringLiteral("vérification") : QStringLiteral("lecture");
    case Step::Program:
    case Step::WriteChanges: return QStringLiteral("écriture");
    default: return QStringLiteral("instruction");
  }
}

void BoardJob::runStep() {
  while (!done_) {
    if (index_ >= steps_.size()) {
      finish();
      return;
    }
    const Step step = steps_[index_];
    try {
      switch (step) {
        case Step::Ewen:
          session_.Ewen();
          writingEnabled_ = true;
          return;
        case Step::Ewds:
          writingEnabled_ = false;
          session_.Ewds();
          return;
        case Step::Eral: session_.Eral(); return;
        case Step::Wral: session_.Wral(request_.byte); return;
        case Step::Write: session_.Write(request_.address, request_.byte); return;
        case Step::Read: session_.Read(request_.address); return;
        case Step::ReadAll: session_.StartReadAll(); return;
        case Step::Program: session_.ProgramImage(image_.data(), false); return;
        case Step::CompareImage: compare(session_.Differences(image_.data())); break;
        case Step::CompareBlank: {
          const std::vector<uint8_t> blank(static_cast<size_t>(protocol::chipSize(request_.type)), 0xFF);
          compare(session_.Differences(blank.data()));
          break;
        }
        case Step::Backup: {
          const std::vector<uint8_t> chip = chipBytes();
          const imagefile::Backup kept =
              imagefile::keepBackup(QFile::encodeName(request_.backupFolder).toStdString(),
                                    std::string(protocol::chipName(request_.type)), chip.data(), chip.size(), std::time(nullptr));
          if (!kept.saved) {
            fail(kExitUsage, QStringLiteral("sauvegarde impossible, rien n'est changé : %1")
                                 .arg(QString::fromStdString(kept.error)), false);
            return;
          }
          report_ << (kept.written ? QStringLiteral("copie de la puce gardée dans %1")
                                   : QStringLiteral("copie de la puce déjà gardée dans %1"))
                         .arg(QString::fromStdString(kept.path));
          break;
        }
        case Step::WriteChanges:
          writingEnabled_ = true;
          changes_ = session_.ProgramChanges(image_.data(), false);
          if (changes_ > 0) {
            framesTotal_ += changes_ + 2;  // with EWEN and EWDS
            return;
          }
          // Nothing to write: neither EWEN nor EWDS, the read-back still compares.
          writingEnabled_ = false;
          report_ << QStringLiteral("0 octet(s) écrit(s)");
          break;
        case Step::CompareByte:
          if (readByte_ != request_.byte) compare({{request_.address, request_.byte, readByte_.value_or(0)}});
          break;
      }
    } catch (const std::exception& e) {
      // The frame could not be written: the line is gone.
      fail(kExitBoard, QString::fromUtf8(e.what()), false);
      return;
    }
    ++index_;
  }
}

void BoardJob::compare(const std::vector<sequencing::Difference>& differences) {
  if (differences.empty()) return;
  report_ << mismatchLines(differences);
  exitStatus_ = std::max(exitStatus_, int(kExitMismatch));
}

int BoardJob::Write(const uint8_t* buffer, int count) {
  const int written = port_.Write(buffer, count);
  ++framesSent_;
  // Restarting a timer for every frame would cost more than the exchange itself on a
  // fast line: the frame is dated, and the timer, once running, checks that date.
  lastFrameMs_ = clock_.elapsed();
  awaitingReply_ = true;
  if (!replyTimer_.isActive()) replyTimer_.start(request_.timeoutMs);
  return written;
}

int BoardJob::Read(uint8_t* buffer, int count) { return port_.Read(buffer, count); }

void BoardJob::onArrival(int count) {
  if (done_) {
    uint8_t sink[64];
    port_.Read(sink, std::min<int>(count, sizeof sink));  // a stray byte after the end
    return;
  }
  const int sentBefore = framesSent_;
  const bool wasPending = session_.PendingCount() > 0;
  session_.ComPort1RxChar(count);
  if (wasPending) framesDone_ = std::min(framesDone_ + 1, framesTotal_);
  if (boardError_) {
    const QString error = *boardError_;
    boardError_.reset();
    fail(kExitBoard, error, true);
    return;
  }
  if (session_.PendingCount() > 0) {
    // A sequence goes on: its next frame has gone out from inside the event, and
    // restarted the time limit.
    if (framesSent_ == sentBefore) lastFrameMs_ = clock_.elapsed();
    return;
  }
  awaitingReply_ = false;
  if (steps_[index_] == Step::WriteChanges) {
    writingEnabled_ = false;
    report_ << QStringLiteral("%1 octet(s) écrit(s)").arg(changes_);
  }
  ++index_;
  runStep();
}

void BoardJob::reportReadResult(const std::string& text) {
  if (text.size() == 2) readByte_ = static_cast<uint8_t>(std::stoi(text, nullptr, 16));
}

void BoardJob::reportMessage(const std::string& caption, const std::string& text) {
  // Every box a session raises on its own is a failure (wrong acknowledgement, refused
  // write, unexpected byte, failed reception); verification is done here.
  boardError_ = QString::fromUtf8(caption.data(), static_cast<int>(caption.size())) + QStringLiteral(" : ") +
                QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

void BoardJob::onTimeout() {
  if (done_ || !awaitingReply_) return;
  const qint64 waited = clock_.elapsed() - lastFrameMs_;
  if (waited < request_.timeoutMs) {
    replyTimer_.start(static_cast<int>(request_.timeoutMs - waited));
    return;
  }
  fail(kExitBoard, QStringLiteral("pas de réponse de la carte en %1 ms").arg(request_.timeoutMs), false);
}

void BoardJob::onLineFailed() {
  // Bytes taken in before the hang-up are still announced; the run goes on with them and
  // fails at its next frame. With none waiting it ends here.
  if (done_ || port_.inputCount() > 0) return;
  fail(kExitBoard, QStringLiteral("la carte a raccroché la ligne"), false);
}

void BoardJob::fail(int status, const QString& message, bool cleanUp) {
  report_ << message;
  exitStatus_ = std::max(exitStatus_, status);
  if (cleanUp && writingEnabled_) {
    // The board answered, so the line works: leave the chip write-disabled, and end.
    steps_.resize(index_ + 1);
    steps_.push_back(Step::Ewds);
    index_ = steps_.size() - 1;
    session_.ClearAllPending();
    runStep();
    return;
  }
  finish();
}

void BoardJob::finish() {
  if (done_) return;
  done_ = true;
  replyTimer_.stop();
  // Closing from inside the port's own arrival event is allowed; the result is
  // announced from the event loop.
  try {
    port_.setConnected(false);
  } catch (const std::exception&) {
  }
  QMetaObject::invokeMethod(this, &BoardJob::finished, Qt::QueuedConnection);
}

std::vector<uint8_t> BoardJob::chipBytes() const { return session_.ChipBytes(); }

QString BoardJob::summary() const {
  switch (exitStatus_) {
    case kExitSuccess: return QStringLiteral("réussi");
    case kExitMismatch:
      return request_.command == Command::Blank ? QStringLiteral("la puce n'est pas vierge")
                                                : QStringLiteral("Le test de vérification a échoué !");
    default: return QStringLiteral("échec : ") + (report_.isEmpty() ? QString() : report_.last());
  }
}

}  // namespace korvane::cli
