#include "cli/board_job.h"

#include <QFile>
#include <algorithm>
#include <ctime>

#include "imagefile/backup.h"

#include <cerrno>

#include "board_link.h"
#include "protocol/board_extension.h"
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

BoardJob::BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image, FileLoader loadFile)
    : request_(request), device_(device), image_(std::move(image)), loadFile_(std::move(loadFile)),
      session_(*this, *this) {
  session_.SelectEepromType(request.type);
  session_.AllowExtension(!request.compat);
  // The probe first (once for the port), then the detection, then the command: its steps
  // depend on what the board can do and on the type.
  if (!request.compat) steps_.push_back(Step::Probe);
  if (request.autoType || request.command == Command::Detect) steps_.push_back(Step::Detect);
  steps_.push_back(Step::Plan);

  replyTimer_.setSingleShot(true);
  connect(&replyTimer_, &QTimer::timeout, this, &BoardJob::onTimeout);
  wakeTimer_.setSingleShot(true);
  // The session's waits are the line's own rules (the quiet before the next request
  // after a refused write): never early.
  wakeTimer_.setTimerType(Qt::PreciseTimer);
  connect(&wakeTimer_, &QTimer::timeout, this, &BoardJob::onWakeUp);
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
    case Step::ReadAll: {
      const auto before = steps_.begin() + static_cast<std::ptrdiff_t>(index_);
      const bool afterWriting = std::find(steps_.begin(), before, Step::Program) != before ||
                                std::find(steps_.begin(), before, Step::WriteChanges) != before;
      return afterWriting ? QStringLiteral("vérification") : QStringLiteral("lecture");
    }
    case Step::Program:
    case Step::WriteChanges: return QStringLiteral("écriture");
    case Step::Probe: return QStringLiteral("carte");
    case Step::Detect: return QStringLiteral("détection");
    default: return QStringLiteral("instruction");
  }
}

std::vector<BoardJob::Step> BoardJob::commandSteps() const {
  std::vector<Step> steps;
  switch (request_.command) {
    case Command::Read:
    case Command::Dump:
    case Command::Sum: steps = {Step::ReadAll}; break;
    case Command::Verify: steps = {Step::ReadAll, Step::CompareImage}; break;
    case Command::Blank: steps = {Step::ReadAll, Step::CompareBlank}; break;
    case Command::Write:
      // A streamed write has its EWEN and EWDS from the session.
      if (request_.changedOnly)
        steps = {Step::ReadAll, Step::WriteChanges};
      else if (fastWrite_)
        steps = {Step::Program};
      else
        steps = {Step::Ewen, Step::Program, Step::Ewds};
      if (request_.verify) steps.insert(steps.end(), {Step::ReadAll, Step::CompareImage});
      break;
    case Command::Erase: steps = {Step::Ewen, Step::Eral, Step::Ewds}; break;
    case Command::Fill: steps = {Step::Ewen, Step::Wral, Step::Ewds}; break;
    case Command::Peek: steps = {Step::Read}; break;
    case Command::Poke: steps = {Step::Ewen, Step::Write, Step::Ewds, Step::Read, Step::CompareByte}; break;
    case Command::Detect: break;
  }
  // A backup is a whole-memory read kept in a file before the first frame that changes
  // the chip (the read write --changed-only starts with serves).
  if (!request_.backupFolder.isEmpty() && !steps.empty()) {
    if (steps.front() == Step::ReadAll)
      steps.insert(steps.begin() + 1, Step::Backup);
    else
      steps.insert(steps.begin(), {Step::ReadAll, Step::Backup});
  }
  return steps;
}

int BoardJob::weightOf(Step step) const {
  switch (step) {
    case Step::ReadAll:
    case Step::Program: return protocol::chipSize(request_.type);
    case Step::Ewen:
    case Step::Ewds:
    case Step::Eral:
    case Step::Wral:
    case Step::Write:
    case Step::Read: return 1;
    default: return 0;  // WriteChanges: added once the changes are counted
  }
}

bool BoardJob::plan() {
  if (request_.command == Command::Detect) return true;  // whatever -t says
  const bool extended = session_.Board() == sequencing::Session::BoardKind::Extended;
  const auto can = [&](uint8_t capability) {
    if (request_.org16) capability |= BOARD_EXT_CAN_ORG16;
    return extended && session_.BoardInformation()->can(capability);
  };
  // Every whole-chip read, --backup's before erase, fill or poke included.
  fastRead_ = can(BOARD_EXT_CAN_READ);
  fastWrite_ = request_.command == Command::Write && can(BOARD_EXT_CAN_WRITE);
  if (request_.org16) {
    // -t auto found a x16 part for a command of three-byte frames.
    if (!request_.streamable()) {
      fail(kExitUsage,
           QStringLiteral("puce x16 : les trames de trois octets de cette commande ne la servent pas "
                          "(read, write, verify, blank, dump et sum seulement)"),
           false);
      return false;
    }
    if (!fastRead_ || (request_.command == Command::Write && !fastWrite_)) {
      fail(kExitBoard,
           extended ? QStringLiteral("puce x16 : la carte ne sait pas la lire ou l'écrire (capacités %1)")
                          .arg(hex2(session_.BoardInformation()->capabilities))
                    : QStringLiteral("puce x16 : la carte ne parle que les trames de trois octets, qui ne "
                                     "la lisent ni ne l'écrivent"),
           false);
      return false;
    }
  }
  if ((request_.command == Command::Peek || request_.command == Command::Poke) &&
      request_.address > session_.MaxAddress) {
    fail(kExitUsage, QStringLiteral("adresse incorrecte : %1 (000 à %2 pour une %3)")
                         .arg(QStringLiteral("%1").arg(request_.address, 3, 16, QLatin1Char('0')).toUpper(),
                              QStringLiteral("%1").arg(session_.MaxAddress, 3, 16, QLatin1Char('0')).toUpper(),
                              request_.typeName()),
         false);
    return false;
  }
  const bool needsFile = request_.command == Command::Write || request_.command == Command::Verify;
  if (needsFile && image_.empty() && loadFile_) {
    QString error;
    std::optional<std::vector<uint8_t>> loaded = loadFile_(request_, &error);
    if (!loaded) {
      fail(kExitUsage, error, false);
      return false;
    }
    image_ = std::move(*loaded);
  }
  const std::vector<Step> steps = commandSteps();
  steps_.insert(steps_.end(), steps.begin(), steps.end());
  for (Step s : steps) framesTotal_ += weightOf(s);
  return true;
}

void BoardJob::beginStream(int weight) {
  streaming_ = true;
  streamBase_ = framesDone_;
  streamWeight_ = weight;
  // The session waits for the board itself; no frame of ours is awaited meanwhile.
  awaitingReply_ = false;
  replyTimer_.stop();
}

void BoardJob::runStep() {
  while (!done_) {
    if (index_ >= steps_.size()) {
      finish();
      return;
    }
    const Step step = steps_[index_];
    const bool org16 = request_.org16;
    try {
      switch (step) {
        case Step::Probe:
          beginStream(0);
          session_.ProbeBoard();
          if (!settleExtension()) return;
          break;
        case Step::Detect:
          if (request_.compat) {
            fail(kExitBoard,
                 QStringLiteral("--compat : la détection passe par l'extension de la carte, rien n'est envoyé"),
                 false);
            return;
          }
          beginStream(0);
          session_.StartDetection();
          if (!settleExtension()) return;
          break;
        case Step::Plan:
          if (!plan()) return;
          break;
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
        case Step::ReadAll:
          if (!fastRead_) {
            session_.StartReadAll();
            return;
          }
          // One READ per address on the board's side: not every part reads on by itself.
          beginStream(weightOf(step));
          session_.StartFastRead(org16, false);
          if (!settleExtension()) return;
          break;
        case Step::Program:
          if (!fastWrite_) {
            session_.ProgramImage(image_.data(), false);
            return;
          }
          beginStream(weightOf(step));
          session_.StartStreamedProgramming(image_.data(), org16, false);
          if (!settleExtension()) return;
          break;
        case Step::CompareImage: compare(session_.Differences(image_.data())); break;
        case Step::CompareBlank: {
          const std::vector<uint8_t> blank(static_cast<size_t>(protocol::chipSize(request_.type)), 0xFF);
          compare(session_.Differences(blank.data()));
          break;
        }
        case Step::Backup: {
          const std::vector<uint8_t> chip = chipBytes();
          const std::string name = std::string(protocol::chipName(request_.type)) + (org16 ? "x16" : "");
          const imagefile::Backup kept = imagefile::keepBackup(QFile::encodeName(request_.backupFolder).toStdString(),
                                                               name, chip.data(), chip.size(), std::time(nullptr));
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
          // The session picks the frames or the streamed writes (an x16 part only ever
          // goes through the extension).
          changes_ = session_.ProgramChanges(image_.data(), false, org16);
          if (changes_ > 0) {
            if (session_.ExtensionRunning() || extensionEnd_) {
              framesTotal_ += changes_ * protocol::ext::unitBytes(org16);
              beginStream(changes_ * protocol::ext::unitBytes(org16));
              if (!settleExtension()) return;
              break;
            }
            writingEnabled_ = true;
            framesTotal_ += changes_ + 2;  // with EWEN and EWDS
            return;
          }
          // Nothing to write: neither EWEN nor EWDS, the read-back still compares.
          report_ << (org16 ? QStringLiteral("0 mot(s) écrit(s)") : QStringLiteral("0 octet(s) écrit(s)"));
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

bool BoardJob::settleExtension() {
  if (done_ || !extensionEnd_) return false;
  const sequencing::ExtensionReport report = std::move(*extensionEnd_);
  extensionEnd_.reset();
  streaming_ = false;
  using Outcome = sequencing::ExtensionReport::Outcome;
  const Step step = steps_[index_];
  const QString message = QString::fromStdString(report.message);
  if (report.outcome == Outcome::Failed) {
    fail(kExitBoard, message, false);
    return false;
  }
  if (step == Step::Probe) return true;  // the board is known now, either way
  if (step == Step::Detect) return detected(report);
  if (report.outcome != Outcome::Done) {
    fail(kExitBoard, message, false);
    return false;
  }
  framesDone_ = streamBase_ + streamWeight_;
  if (report.undriven && !undrivenTold_) {
    undrivenTold_ = true;
    report_ << QStringLiteral("attention : rien n'a piloté DO pendant la lecture (support vide ?), "
                              "ces octets se lisent FF");
  }
  if (report.rereadBlocks > 0)
    report_ << QStringLiteral("%1 bloc(s) relu(s) après une erreur de CRC sur la ligne").arg(report.rereadBlocks);
  if (step == Step::WriteChanges)
    report_ << (request_.org16 ? QStringLiteral("%1 mot(s) écrit(s)") : QStringLiteral("%1 octet(s) écrit(s)"))
                   .arg(changes_);
  return true;
}

bool BoardJob::detected(const sequencing::ExtensionReport& report) {
  using Outcome = sequencing::ExtensionReport::Outcome;
  if (report.outcome != Outcome::Done || !report.detection) {
    fail(kExitBoard,
         session_.Board() == sequencing::Session::BoardKind::ThreeByte
             ? QStringLiteral("la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce")
             : QStringLiteral("la carte ne sait pas détecter la puce : %1").arg(QString::fromStdString(report.message)),
         false);
    return false;
  }
  const protocol::ext::Detection& d = *report.detection;
  const auto name = [](const protocol::ext::Candidate& c) { return chipTypeName(c.type, c.org16); };
  switch (d.status) {
    case BOARD_EXT_DETECT_ONE: break;
    case BOARD_EXT_DETECT_TWO: {
      const QString smaller = name(d.candidates.at(0)), larger = name(d.candidates.at(1));
      const QString why = QStringLiteral("la moitié haute d'une %1 se lit exactement comme la moitié basse : "
                                         "c'est une %2, dont les adresses reviennent au début au-delà de sa "
                                         "taille, ou une %1 qui garde deux fois les mêmes octets")
                              .arg(larger, smaller);
      if (request_.command != Command::Detect) {
        fail(kExitUsage, QStringLiteral("-t auto : %1 ou %2 ? %3 ; indiquer le type avec -t").arg(smaller, larger, why),
             false);
        return false;
      }
      detected_ = {smaller, larger};
      report_ << QStringLiteral("deux types possibles : %1").arg(why);
      return true;
    }
    case BOARD_EXT_DETECT_NONE:
      fail(kExitBoard, QStringLiteral("aucune puce détectée : rien n'a piloté DO en %1 bits d'adresse").arg(d.addressBits),
           false);
      return false;
    default:
      fail(kExitBoard,
           QStringLiteral("la puce répond après %1 bits d'adresse, ce qui n'est aucun type connu").arg(d.addressBits),
           false);
      return false;
  }
  const protocol::ext::Candidate& found = d.candidates.at(0);
  const QString typeName = name(found);
  if (found.org16)
    report_ << QStringLiteral("puce x16 : ORG est ouvert ou au niveau haut ; pour l'utiliser en x8 (%1), "
                              "ORG doit être relié à la masse")
                   .arg(chipTypeName(found.type, false));
  if (request_.command == Command::Detect) {
    detected_ = {typeName};
    return true;
  }
  request_.type = found.type;
  request_.org16 = found.org16;
  request_.autoType = false;
  session_.SelectEepromType(found.type);
  report_ << QStringLiteral("type détecté : %1").arg(typeName);
  return true;
}

void BoardJob::reportExtension(const sequencing::ExtensionReport& report) {
  // Dealt with once the session has returned (settleExtension).
  extensionEnd_ = report;
}

void BoardJob::reportProgress(const sequencing::Progress& progress) {
  // The three-byte sequences are counted frame by frame; a streamed request by what the
  // session says of it.
  if (!streaming_ || streamWeight_ <= 0 || !progress.position || progress.shown == false) return;
  framesDone_ = std::max(framesDone_, streamBase_ + *progress.position * streamWeight_ / 100);
}

void BoardJob::scheduleWakeUp(int ms) {
  if (ms < 0)
    wakeTimer_.stop();
  else
    wakeTimer_.start(ms);
}

void BoardJob::onWakeUp() {
  if (done_) return;
  session_.WakeUp();
  afterExtensionEvent();
}

void BoardJob::afterExtensionEvent() {
  if (settleExtension()) {
    ++index_;
    runStep();
  }
}

void BoardJob::compare(const std::vector<sequencing::Difference>& differences) {
  if (differences.empty()) return;
  report_ << mismatchLines(differences);
  exitStatus_ = std::max(exitStatus_, int(kExitMismatch));
}

int BoardJob::Write(const uint8_t* buffer, int count) {
  const int written = port_.Write(buffer, count);
  // The extension's requests (and the EWEN and EWDS around a streamed write) are timed
  // by the session.
  if (streaming_ || session_.ExtensionRunning()) return written;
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
  if (streaming_) {
    session_.ComPort1RxChar(count);
    afterExtensionEvent();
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
  wakeTimer_.stop();
  streaming_ = false;
  session_.PortClosed();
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
