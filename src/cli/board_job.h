// One board's part of a korvane-cli run: its port, its programmer session and the
// instructions the command sends to it, one frame in flight, each reply awaited within
// the time limit. Several jobs run side by side in one event loop (gang mode).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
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
  // image: the file's bytes for write and verify (the chip's size), else empty.
  BoardJob(const Request& request, const QString& device, std::vector<uint8_t> image);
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

  // Progress: frames answered so far out of all the run will send, and the phase.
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
  };

  void runStep();
  void onArrival(int count);
  void onTimeout();
  void onLineFailed();
  void compare(const std::vector<sequencing::Difference>& differences);
  // Stops the run with a failure; with cleanUp, still sends EWDS when the command
  // enabled writing and the line works.
  void fail(int status, const QString& message, bool cleanUp);
  void finish();

  // What the session reports: only its boxes (failures) and the READ result matter here.
  void reportReadResult(const std::string& text) override;
  void reportMessage(const std::string& caption, const std::string& text) override;

  // The line as the session sees it: each frame written starts the reply's time limit.
  int Write(const uint8_t* buffer, int count) override;
  int Read(uint8_t* buffer, int count) override;

  Request request_;
  QString device_;
  std::vector<uint8_t> image_;
  link::ComPort port_;
  sequencing::Session session_;
  QTimer replyTimer_;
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
};

// The lines for a mismatch: at most 16 "0x%03X: fichier XX, puce YY", then the count.
QStringList mismatchLines(const std::vector<sequencing::Difference>& differences);

}  // namespace korvane::cli
