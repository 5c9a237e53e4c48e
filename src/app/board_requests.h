// What the window asks of the board's extension, beside the instructions: "Lecture
// rapide" reads the whole chip in one streamed request, "Détecter la puce" asks which
// chip sits in the socket. "Lecture vérifiée" reads the whole chip three times and votes
// address by address: streamed on a board with the extension, by frames otherwise. The session probes the board first, once per opened port;
// a board that speaks only the three-byte frames, or one that fails, is told in a box.
// "Horloge lente (fils longs, pince)" sets the chip's clock to 50 kHz on the board, which
// holds it for every access after it, the three-byte frames of the window's buttons
// included; unchecked, back to full speed. The window never asks anything of the
// extension by itself.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QTimer;
class QWidget;

namespace korvane::sequencing {
class Session;
struct JobOutcome;
}  // namespace korvane::sequencing

namespace korvane::app {

struct GridStanding;

class BoardRequests : public QObject {
  Q_OBJECT

 public:
  // Boxes are shown over window, which owns the object; refreshOffers brings every
  // action of the grid up to date with where the picture and the board stand.
  BoardRequests(QWidget* window, sequencing::Session& session, std::function<void()> refreshOffers);

  QAction* fastReadAction() const { return fastRead_; }
  QAction* verifiedReadAction() const { return verifiedRead_; }
  QAction* detectAction() const { return detect_; }
  // Checked: the chip in the socket is organised in 16-bit words (ORG at VCC), which the
  // fast read and the programming of the changes go by.
  QAction* org16Action() const { return org16_; }
  // Checked: the board clocks the chip at 50 kHz (long wires, a test clip), set as it is
  // checked and again at the start of each of the window's jobs; offered while the board
  // is free and not known to lack the setting.
  QAction* slowClockAction() const { return slowClock_; }
  // The clock a job of the window asks for: 50 kHz while checked, otherwise none (the
  // board left as it is).
  std::optional<uint32_t> jobClock() const;
  // The port was closed: the board forgets its clock at its next reset, the entry too.
  void portClosed();

  // The fast read, the verified read and the detection are offered while the board is
  // free.
  void offer(const GridStanding& standing);

  // The whole chip of the selected type read into the memory picture, as a whole-memory
  // read does (in 16-bit words, high byte first, with org16Action checked); the chip in
  // the socket told in a box.
  void FastRead();
  // The same, read three times: the picture holds each address's strict majority, and is
  // confirmed only when every read agreed; the box tells whether they did.
  void VerifiedRead();
  void DetectChip();
  // The entry checked or unchecked: the clock set on the board at once (probed first
  // when not known). Refused by the board, the entry goes back unchecked.
  void SetSlowClock(bool slow);
  // The jobs these ask for carry these tags.
  static constexpr int kFastReadTag = 1;
  static constexpr int kDetectTag = 2;
  static constexpr int kVerifiedReadTag = 4;
  static constexpr int kClockTag = 8;
  // How the reads or the detection ended: failures and refusals told in a box; a
  // detection's result and a verified read's agreement too.
  void jobEnded(const sequencing::JobOutcome& outcome);
  // One single-shot timer: the session's wake-up, ms from now; negative stops it.
  void scheduleWakeUp(int ms);

 signals:
  // A fast read in 16-bit words has filled the picture: the grid is to show it in words,
  // high byte first, as the chip holds them.
  void wordsRead();

 private:
  // A whole-chip read into the picture as offered asks it, voted on over reads.
  void readChip(QAction* offered, int tag, int reads);

  QWidget* window_;
  sequencing::Session& session_;
  std::function<void()> refreshOffers_;
  QAction* fastRead_;
  QAction* verifiedRead_;
  QAction* detect_;
  QAction* org16_;
  QAction* slowClock_;
  // The session's time limit for the board's answer (see scheduleWakeUp).
  QTimer* wakeUp_;
};

}  // namespace korvane::app
