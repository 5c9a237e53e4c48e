#include "app/board_requests.h"

#include <QAction>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "sequencing/messages.h"
#include "protocol/eeprom_types.h"
#include "sequencing/session.h"

namespace korvane::app {

namespace {

using sequencing::JobOutcome;
namespace ext = protocol::ext;

constexpr char kFastReadCaption[] = "Lecture rapide";
constexpr char kDetectCaption[] = "Détection de la puce";
constexpr char kVerifiedReadCaption[] = "Lecture vérifiée";
constexpr char kSlowClockCaption[] = "Horloge lente";

// The slow clock of "Horloge lente": well below what long wires and test clips spoil.
constexpr uint32_t kSlowClockKhz = 50;

// How many whole reads "Lecture vérifiée" votes on.
constexpr int kVerifiedReads = 3;

QString chipName(int type) {
  const std::string_view name = protocol::chipName(type);
  return QString::fromLatin1(name.data(), static_cast<int>(name.size()));
}

QString candidatesText(const std::vector<ext::Candidate>& candidates) {
  QStringList names;
  for (const ext::Candidate& c : candidates) names << chipName(c.type);
  QString text = names.join(QStringLiteral(" ou "));
  if (!candidates.empty() && candidates.front().org16) text += QStringLiteral(" organisée en mots de 16 bits");
  return text;
}

// The detection's result in words; selected is the type chosen in the window.
QString detectionText(const ext::Detection& d, int selected) {
  const QString bits = QStringLiteral("%1 bits d'adresse").arg(d.addressBits);
  QString text;
  switch (d.verdict()) {
    case ext::Verdict::One:
      text = QStringLiteral("Puce détectée : %1 (%2).").arg(candidatesText(d.candidates), bits);
      break;
    case ext::Verdict::Two:
      text = QStringLiteral("Puce détectée : %1 (%2).\nLes deux moitiés d'un %3 se lisent à l'identique : "
                            "c'est un %4, ou un %3 qui contient deux fois les mêmes octets.")
                 .arg(candidatesText(d.candidates), bits, chipName(d.candidates.back().type),
                      chipName(d.candidates.front().type));
      break;
    case ext::Verdict::None:
      // An empty socket, in the words every path uses.
      return sentence(sequencing::text::describeDetection(d)) + QStringLiteral(".");
    case ext::Verdict::Odd:
      return QStringLiteral("Puce inconnue : DO est passé à 0 après %1, ce qui ne correspond à aucun type.")
          .arg(bits);
  }
  if (d.candidates.front().org16)
    text += QStringLiteral("\nORG n'est pas relié à la masse : ORG doit être relié à la masse pour les "
                           "instructions de la fenêtre. « Lecture rapide » lit la puce en mots de 16 bits.");
  bool selectedFound = false;
  for (const ext::Candidate& c : d.candidates) selectedFound = selectedFound || c.type == selected;
  if (!selectedFound)
    text += QStringLiteral("\nLe type choisi reste %1 : fermez le port pour en choisir un autre.").arg(chipName(selected));
  return text;
}

}  // namespace

BoardRequests::BoardRequests(QWidget* window, sequencing::Session& session, std::function<void()> refreshOffers)
    : QObject(window), window_(window), session_(session), refreshOffers_(std::move(refreshOffers)) {
  fastRead_ = windowAction(this, window, QStringLiteral("Lecture rapide"), "ActionFastRead", QKeySequence(),
                           [this] { FastRead(); });
  verifiedRead_ = windowAction(this, window, QString::fromUtf8(kVerifiedReadCaption), "ActionVerifiedRead",
                               QKeySequence(), [this] { VerifiedRead(); });
  detect_ = windowAction(this, window, QStringLiteral("Détecter la puce"), "ActionDetect", QKeySequence(),
                         [this] { DetectChip(); });
  org16_ = new QAction(QStringLiteral("Puce organisée en mots de 16 bits (ORG à VCC)"), this);
  org16_->setObjectName(QStringLiteral("ActionOrg16"));
  org16_->setCheckable(true);
  const QString slowClockText = QStringLiteral("Horloge lente (fils longs, pince)");
  slowClock_ = new QAction(slowClockText, this);
  slowClock_->setObjectName(QStringLiteral("ActionSlowClock"));
  slowClock_->setCheckable(true);
  connect(slowClock_, &QAction::triggered, this,
          [this](bool slow) { runGuarded(window_, [this, slow] { SetSlowClock(slow); }); });

  wakeUp_ = new QTimer(this);
  wakeUp_->setSingleShot(true);
  connect(wakeUp_, &QTimer::timeout, this, [this] { runGuarded(window_, [this] { session_.WakeUp(); }); });
}

void BoardRequests::offer(const GridStanding& standing) {
  fastRead_->setEnabled(standing.boardFree);
  verifiedRead_->setEnabled(standing.boardFree);
  detect_->setEnabled(standing.boardFree);
  // Known only once the board has been probed; until then the entry is offered, and the
  // board's answer tells.
  const bool known = session_.Board() != sequencing::Session::BoardKind::Unknown;
  const bool lacking = known && !(session_.BoardInformation() && session_.BoardInformation()->can(ext::Capability::Clock));
  slowClock_->setEnabled(standing.boardFree && !lacking);
  const QString lackingTip =
      QStringLiteral("La carte ne règle pas l'horloge de la puce : il y faut l'extension de version 2.");
  const QString offeredTip = QStringLiteral("Offert quand le port est ouvert et que rien n'est en cours.");
  const QString& tip = lacking ? lackingTip : offeredTip;
  slowClock_->setToolTip(tip);
  slowClock_->setStatusTip(tip);
}

std::optional<uint32_t> BoardRequests::jobClock() const {
  if (slowClock_->isChecked()) return kSlowClockKhz;
  return std::nullopt;
}

void BoardRequests::portClosed() { slowClock_->setChecked(false); }

void BoardRequests::SetSlowClock(bool slow) {
  refreshOffers_();
  if (!slowClock_->isEnabled()) {
    slowClock_->setChecked(!slow);
    return;
  }
  sequencing::JobRequest job;
  job.kind = sequencing::JobKind::Clock;
  job.tag = kClockTag;
  job.clockKhz = slow ? kSlowClockKhz : sequencing::kFullSpeedKhz;
  session_.StartJob(std::move(job));
  refreshOffers_();
}

void BoardRequests::scheduleWakeUp(int ms) {
  if (ms < 0)
    wakeUp_->stop();
  else
    wakeUp_->start(ms);
}

void BoardRequests::FastRead() { readChip(fastRead_, kFastReadTag, 1); }

void BoardRequests::VerifiedRead() { readChip(verifiedRead_, kVerifiedReadTag, kVerifiedReads); }

void BoardRequests::readChip(QAction* offered, int tag, int reads) {
  refreshOffers_();
  if (!offered->isEnabled()) return;
  sequencing::JobRequest job;
  job.kind = sequencing::JobKind::Read;
  job.tag = tag;
  job.part = protocol::Part{session_.EepromType, org16_->isChecked()};
  // The fast read is the streamed request; reads voted on take the frames on a board
  // without it.
  job.streamedOnly = reads == 1;
  job.reads = reads;
  job.clockKhz = jobClock();
  session_.StartJob(std::move(job));
  // The session turned busy before its request was under way.
  refreshOffers_();
}

void BoardRequests::DetectChip() {
  refreshOffers_();
  if (!detect_->isEnabled()) return;
  sequencing::JobRequest job;
  job.kind = sequencing::JobKind::Detect;
  job.tag = kDetectTag;
  job.clockKhz = jobClock();
  session_.StartJob(std::move(job));
  refreshOffers_();
}

void BoardRequests::jobEnded(const JobOutcome& outcome) {
  using sequencing::JobFailure;
  if (outcome.tag == kClockTag) {
    refreshOffers_();
    if (outcome.status == sequencing::JobStatus::Done) return;
    // The board was left as it was: the entry says so.
    slowClock_->setChecked(false);
    const QString failed = QStringLiteral("Horloge lente impossible");
    dialogs().messageBox(window_, QString::fromUtf8(kSlowClockCaption),
                         failed + QStringLiteral(" :\n") + sentence(sequencing::text::describe(outcome)));
    return;
  }
  const bool detecting = outcome.tag == kDetectTag;
  const bool verified = outcome.tag == kVerifiedReadTag;
  const QString caption =
      QString::fromUtf8(detecting ? kDetectCaption : verified ? kVerifiedReadCaption : kFastReadCaption);
  if (detecting && outcome.detection) {
    const ext::Detection& d = *outcome.detection;
    // The organisation found is the one the fast read goes by; the type chooser is left
    // alone while the port is open.
    if (!d.candidates.empty()) org16_->setChecked(d.candidates.front().org16);
    dialogs().messageBox(window_, caption, detectionText(d, session_.EepromType));
    return;
  }
  // Words, as the chip holds them; the majority of reads that disagreed too.
  const bool read = outcome.status == sequencing::JobStatus::Done || outcome.failure == JobFailure::Unstable;
  if (!detecting && read && outcome.part.org16) emit wordsRead();
  if (verified && read) {
    const QString text = outcome.status == sequencing::JobStatus::Done
                             ? QStringLiteral("Les %1 lectures concordent.").arg(outcome.reads)
                             : sentence(sequencing::text::describe(outcome));
    dialogs().messageBox(window_, caption, text);
    return;
  }
  if (outcome.status == sequencing::JobStatus::Done) return;
  const bool unsupported = outcome.failure == JobFailure::Unsupported;
  const QString failed = detecting ? (unsupported ? QStringLiteral("Détection impossible")
                                                  : QStringLiteral("La détection a échoué"))
                         : verified ? (unsupported ? QStringLiteral("Lecture vérifiée impossible")
                                                   : QStringLiteral("La lecture vérifiée a échoué"))
                                    : (unsupported ? QStringLiteral("Lecture rapide impossible")
                                                   : QStringLiteral("La lecture rapide a échoué"));
  dialogs().messageBox(window_, caption, failed + QStringLiteral(" :\n") + sentence(sequencing::text::describe(outcome)));
}

}  // namespace korvane::app
