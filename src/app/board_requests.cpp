#include "app/board_requests.h"

#include <QAction>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/user_dialogs.h"
#include "app/words.h"
#include "app/window_action.h"
#include "sequencing/messages.h"
#include "protocol/eeprom_types.h"
#include "sequencing/session.h"

namespace korvane::app {

namespace {

using sequencing::JobOutcome;
namespace ext = protocol::ext;

constexpr char kFastReadCaption[] = QT_TRANSLATE_NOOP("korvane", "Lecture rapide");
constexpr char kDetectCaption[] = QT_TRANSLATE_NOOP("korvane", "Détection de la puce");
constexpr char kVerifiedReadCaption[] = QT_TRANSLATE_NOOP("korvane", "Lecture vérifiée");
constexpr char kSlowClockCaption[] = QT_TRANSLATE_NOOP("korvane", "Horloge lente");

// The slow clock of "Horloge lente": well below what long wires and test clips spoil.
constexpr uint32_t kSlowClockKhz = 50;

// How many whole reads "Lecture vérifiée" votes on.
constexpr int kVerifiedReads = 3;

QString chipName(int type) {
  const std::string_view name = protocol::chipName(type);
  return QString::fromLatin1(name.data(), static_cast<int>(name.size()));
}

QString candidatesText(const std::vector<ext::Candidate>& candidates) {
  if (candidates.empty()) return {};
  QString names = chipName(candidates.front().type);
  for (size_t i = 1; i < candidates.size(); ++i) names = Words::tr("%1 ou %2").arg(names, chipName(candidates[i].type));
  return candidates.front().org16 ? Words::tr("%1 organisée en mots de 16 bits").arg(names) : names;
}

// The detection's result in words; selected is the type chosen in the window.
QString detectionText(const ext::Detection& d, int selected) {
  const QString bits = Words::tr("%1 bits d'adresse").arg(d.addressBits);
  QString text;
  switch (d.verdict()) {
    case ext::Verdict::One:
      text = Words::tr("Puce détectée : %1 (%2).").arg(candidatesText(d.candidates), bits);
      break;
    case ext::Verdict::Two:
      text = Words::tr("Puce détectée : %1 (%2).\nLes deux moitiés d'un %3 se lisent à l'identique : "
                            "c'est un %4, ou un %3 qui contient deux fois les mêmes octets.")
                 .arg(candidatesText(d.candidates), bits, chipName(d.candidates.back().type),
                      chipName(d.candidates.front().type));
      break;
    case ext::Verdict::None:
      // An empty socket, in the words every path uses.
      return sentence(sequencing::text::describeDetection(d)) + QStringLiteral(".");
    case ext::Verdict::Odd:
      return Words::tr("Puce inconnue : DO est passé à 0 après %1, ce qui ne correspond à aucun type.")
          .arg(bits);
  }
  if (d.candidates.front().org16)
    text += QLatin1Char('\n') + Words::tr("ORG n'est pas relié à la masse : ORG doit être relié à la masse pour les "
                           "instructions de la fenêtre. « Lecture rapide » lit la puce en mots de 16 bits.");
  bool selectedFound = false;
  for (const ext::Candidate& c : d.candidates) selectedFound = selectedFound || c.type == selected;
  if (!selectedFound)
    text += QLatin1Char('\n') + Words::tr("Le type choisi reste %1 : fermez le port pour en choisir un autre.").arg(chipName(selected));
  return text;
}

}  // namespace

BoardRequests::BoardRequests(QWidget* window, sequencing::Session& session, std::function<void()> refreshOffers)
    : QObject(window), window_(window), session_(session), refreshOffers_(std::move(refreshOffers)) {
  fastRead_ = windowAction(this, window, translated(kFastReadCaption), "ActionFastRead", QKeySequence(),
                           [this] { FastRead(); });
  verifiedRead_ = windowAction(this, window, translated(kVerifiedReadCaption), "ActionVerifiedRead",
                               QKeySequence(), [this] { VerifiedRead(); });
  detect_ = windowAction(this, window, Words::tr("Détecter la puce"), "ActionDetect", QKeySequence(),
                         [this] { DetectChip(); });
  org16_ = new QAction(Words::tr("Puce organisée en mots de 16 bits (ORG à VCC)"), this);
  org16_->setObjectName(QStringLiteral("ActionOrg16"));
  org16_->setCheckable(true);
  const QString slowClockText = Words::tr("Horloge lente (fils longs, pince)");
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
      Words::tr("La carte ne règle pas l'horloge de la puce : il y faut l'extension de version 2.");
  const QString offeredTip = Words::tr("Offert quand le port est ouvert et que rien n'est en cours.");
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
    const QString failed = Words::tr("Horloge lente impossible");
    dialogs().messageBox(window_, translated(kSlowClockCaption),
                         failed + QStringLiteral(" :\n") + sentence(sequencing::text::describe(outcome)));
    return;
  }
  const bool detecting = outcome.tag == kDetectTag;
  const bool verified = outcome.tag == kVerifiedReadTag;
  const QString caption =
      translated(detecting ? kDetectCaption : verified ? kVerifiedReadCaption : kFastReadCaption);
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
                             ? Words::tr("Les %1 lectures concordent.").arg(outcome.reads)
                             : sentence(sequencing::text::describe(outcome));
    dialogs().messageBox(window_, caption, text);
    return;
  }
  if (outcome.status == sequencing::JobStatus::Done) return;
  const bool unsupported = outcome.failure == JobFailure::Unsupported;
  const QString failed = detecting ? (unsupported ? Words::tr("Détection impossible")
                                                  : Words::tr("La détection a échoué"))
                         : verified ? (unsupported ? Words::tr("Lecture vérifiée impossible")
                                                   : Words::tr("La lecture vérifiée a échoué"))
                                    : (unsupported ? Words::tr("Lecture rapide impossible")
                                                   : Words::tr("La lecture rapide a échoué"));
  dialogs().messageBox(window_, caption, Words::tr("%1 :\n%2").arg(failed, sentence(sequencing::text::describe(outcome))));
}

}  // namespace korvane::app
