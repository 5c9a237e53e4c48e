// One board's part of a korvane-cli run: its port, its programmer session and the
// instructions the command sends to it, one frame in flight, each reply awaited within
// the time limit. Several jobs run side by side in one event loop (gang mode).
//
// Unless --compat, the board is probed first; one with the extension reads and writes
// the whole chip through its streamed requests, which the session times itself (through
// scheduleWakeUp); everything else goes by three-byte frames as on any board.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli_request.h"
#include "link/com_port.h"
#include "sequencing/session.h"

namespace korvane::cli {

class BoardJob : public QObject, private sequencing::WindowSurface, private protocol::SerialLink {
  Q_OBJECT

 public:
  // The file's bytes for write and verify, for the request's type (the chip's size), or
  // none with the reason.
  using FileLoader = std::function<std::optional<std::vector<uint8_t>>(const Request&, QString* error)>;

  // image: the file's bytes for write and verify (the chip's size), else empty. With -t
  // auto the file is loaded through loadFile once the type has been detected.
  BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image, FileLoader loadFile = {});
  ~BoardJob() override;

  // Opens the port and sends the first frame; finished() follows, from the event loop.
  void start();

  const QString& device() const { return device_; }
  bool done() const { return done_; }
  int exitStatus() const { return exitStatus_; }
  // What to tell the user, in order: failures and mismatch lines (standard error).
  const QStringList& report() const { return report_; }
  // One line that sums the result up.
  QString summary() const;
  // The chip's bytes after a whole-memory read; the byte of a single READ.
  std::vector<uint8_t> chipBytes() const;
  std::optional<uint8_t> readByte() const { return readByte_; }
  // detect: the type found, or the two it may be, as -t names them.
  const QStringList& detectedTypes() const { return detected_; }
  // The request as it ran: with -t auto, the type detected.
  const Request& request() const { return request_; }

  // Progress: frames answered (bytes, for a streamed request) so far out of all the run
  // will move, and the phase.
  int framesDone() const { return framesDone_; }
  int framesTotal() const { return framesTotal_; }
  QString phase() const;
  qint64 elapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }
  // The board's port, to watch its opening and closing.
  const link::ComPort& port() const { return port_; }

 signals:
  void finished();

 private:
  enum class Step {
    Ewen, Ewds, Eral, Wral, Write, Read,  // one frame each
    ReadAll, Program, CompareImage, CompareBlank, CompareByte, Backup,
    // EWEN, one WRITE per address where the chip read differs from the file, in
    // increasing order, EWDS; nothing at all when none differs.
    WriteChanges,
    Probe,   // whether the board has the extension, asked once
    Detect,  // which chip sits in the socket (-t auto, detect)
    Plan,    // the command's own steps, once the board and the type are known
  };

  // The steps of the command itself, streamed as fastRead_ and fastWrite_ say.
  std::vector<Step> commandSteps() const;
  // How many bytes (or frames) a step moves, for the progress line.
  int weightOf(Step step) const;
  // Plan: the board and the type are known; false when the run cannot go on.
  bool plan();
  // A request to the extension starts; weight is what it adds to framesDone once ended.
  void beginStream(int weight);
  // After the session was given an extension request, bytes or a wake-up: whether the
  // request has ended and the run goes on with the next step (a failure ends the run).
  bool settleExtension();
  // The detection's answer: the type for -t auto, or what detect prints.
  bool detected(const sequencing::ExtensionReport& report);
  void afterExtensionEvent();
  void onWakeUp();

  void runStep();
  void onArrival(int count);
  void onTimeout();
  void onLineFailed();
  void compare(const std::vector<sequencing::Difference>& differences);
  // Stops the run with a failure; with cleanUp, still sends EWDS when the command
  // enabled writing and the line works.
  void fail(int status, const QString& message, bool cleanUp);
  void finish();

  // What the session reports: its boxes (failures), the READ result, the progress of a
  // streamed request and how each request to the extension ended.
  void reportReadResult(const std::string& text) override;
  void reportMessage(const std::string& caption, const std::string& text) override;
  void reportProgress(const sequencing::Progress& progress) override;
  void reportExtension(const sequencing::ExtensionReport& report) override;
  void scheduleWakeUp(int ms) override;

  // The line as the session sees it: each frame written starts the reply's time limit.
  int Write(const uint8_t* buffer, int count) override;
  int Read(uint8_t* buffer, int count) override;

  Request request_;
  QString device_;
  std::vector<uint8_t> image_;
  FileLoader loadFile_;
  link::ComPort port_;
  sequencing::Session session_;
  QTimer replyTimer_;
  QTimer wakeTimer_;  // the session's own time limit for the extension's requests
  QElapsedTimer clock_;
  std::vector<Step> steps_;
  // write --changed-only: how many addresses the run writes.
  int changes_ = 0;
  size_t index_ = 0;
  int framesSent_ = 0;
  qint64 lastFrameMs_ = 0;  // when the last frame went out, on clock_
  bool awaitingReply_ = false;
  int framesDone_ = 0;
  int framesTotal_ = 0;
  std::optional<QString> boardError_;
  std::optional<uint8_t> readByte_;
  QStringList report_;
  int exitStatus_ = kExitSuccess;
  bool writingEnabled_ = false;  // EWEN has been sent and EWDS not yet
  bool done_ = false;
  // The extension: whether the command's whole-chip reads and writes go through it, the
  // request under way and how it ended, as the session reported it.
  bool fastRead_ = false;
  bool fastWrite_ = false;
  bool streaming_ = false;
  int streamBase_ = 0;
  int streamWeight_ = 0;
  std::optional<sequencing::ExtensionReport> extensionEnd_;
  bool undrivenTold_ = false;
  QStringList detected_;
};

// The lines for a mismatch: at most 16 "0x%03X: fichier XX, puce YY", then the count.
QStringList mismatchLines(const std::vector<sequencing::Difference>& differences);

}  // namespace korvane::cli
