// One board's part of a korvane-cli run: its port, its programmer session, and the one
// whole-chip job the command asks of it. The core decides everything about the job (the
// route, what to write, the verification, the backup, EWDS after a failure or a stop);
// this opens the port, asks for the job and turns its outcome into lines and a status.
// Several run side by side in one event loop (gang mode).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "cli/cli_request.h"
#include "link/com_port.h"
#include "sequencing/session.h"

namespace korvane::cli {

class BoardJob : public QObject, private sequencing::SessionEvents {
  Q_OBJECT

 public:
  // The file's bytes for write and verify, for a part (the chip's size), or none with the
  // reason.
  using FileLoader = std::function<std::optional<std::vector<uint8_t>>(const Request&, QString* error)>;

  // image: the file's bytes for write and verify (the chip's size), else empty. With -t
  // auto the file is loaded through loadFile once the type has been detected.
  BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image, FileLoader loadFile = {});
  ~BoardJob() override;

  // Opens the port and asks for the job; finished() follows, from the event loop.
  void start();
  // A run of jobs on one port (production): opens it and keeps it open from job to job
  // until close(). False, with the failure reported and finished() to follow, when it
  // cannot be opened.
  bool openForJobs();
  // Asks for a job on the open port; finished() follows, with this job's outcome,
  // report and status in place of the last one's.
  void runJob(const sequencing::JobRequest& job);
  void close();
  // The job the command line asks for.
  sequencing::JobRequest jobRequest() const;
  // Stops the job at the next frame or block boundary, the chip left write-disabled.
  void cancel();

  const QString& device() const { return device_; }
  bool done() const { return done_; }
  int exitStatus() const { return exitStatus_; }
  // What to tell the user, in order: notes, failures and mismatch lines (standard error).
  const QStringList& report() const { return report_; }
  // One line that sums the result up.
  QString summary() const;
  // The chip's bytes after a whole-memory read; the byte of a single READ.
  std::vector<uint8_t> chipBytes() const { return session_.ChipBytes(); }
  std::optional<uint8_t> readByte() const { return outcome_ ? outcome_->byte : std::nullopt; }
  // detect: the type found, or the two it may be, as -t names them.
  QStringList detectedTypes() const;
  const std::optional<sequencing::JobOutcome>& outcome() const { return outcome_; }

  // Progress of the stage under way: how much of it is done, out of how much.
  int framesDone() const { return static_cast<int>(progress_.done); }
  int framesTotal() const { return static_cast<int>(progress_.total); }
  QString phase() const;
  qint64 elapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }
  const link::ComPort& port() const { return port_; }

 signals:
  void finished();

 private:
  void reportJobProgress(const sequencing::JobProgress& progress) override;
  void reportJobEnded(const sequencing::JobOutcome& outcome) override;
  void scheduleWakeUp(int ms) override;
  bool openPort();
  void closePort();
  void fail(int status, const QString& message);
  void finish();

  Request request_;
  QString device_;
  std::vector<uint8_t> image_;
  FileLoader loadFile_;
  link::ComPort port_;
  sequencing::Session session_;
  QTimer wakeTimer_;  // the session's own time limits
  QElapsedTimer clock_;
  sequencing::JobProgress progress_;
  std::optional<sequencing::JobOutcome> outcome_;
  QStringList report_;
  int exitStatus_ = kExitSuccess;
  bool done_ = false;
  bool keepOpen_ = false;
};

}  // namespace korvane::cli
