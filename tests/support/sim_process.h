// Starts korvane-sim (or another board executable that speaks the same way) on a
// pseudo-terminal for a test, and reads back what the board saw: its frame log and
// the chip's contents.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace korvane::testing {

// One line of the board's frame log.
struct LoggedFrame {
  int n = 0;                    // 1-based frame number
  QByteArray frame;             // the three bytes received
  QString op;                   // "READ", "WRITE", ... or "INVALID"
  int type = 0;                 // chip type the frame was built for (9346 ...), 0 if none
  int addr = -1;                // -1 when the instruction has no address
  int data = -1;                // -1 when the instruction has no data byte
  std::optional<int> reply;     // reply byte, none when the board did not answer
  QJsonObject json;             // the whole line, for the members of extension requests
};

class SimProcess {
 public:
  // Path of korvane-sim next to the test executables (build/bin).
  static QString defaultExecutable();

  // Starts the board with these extra options; --log and --dump are added to files in
  // a private temporary folder unless recording is off. Waits for its "PTY <path>" line.
  // Returns false (and leaves errorText()) if it did not start.
  bool start(const QStringList& options = {}, const QString& executable = defaultExecutable());
  // Whether the next start keeps the frame log and the chip dump (on by default). Without
  // them the board does no file I/O per frame, which timings want; frames() and chip()
  // are then empty.
  void setRecording(bool on) { recording_ = on; }
  bool recording() const { return recording_; }
  // Whether the board's standard error goes straight to ours (off by default: it is kept
  // for errorText()).
  void setForwardedErrors(bool on) { forwardedErrors_ = on; }
  // Stops the board (SIGTERM, then kill) and waits for it.
  void stop();
  ~SimProcess();

  QString ptyPath() const { return pty_; }
  QString errorText() const { return error_; }
  bool running() const;

  // Every frame logged so far.
  std::vector<LoggedFrame> frames() const;
  // The chip's current contents (the --dump file).
  QByteArray chip() const;
  // Waits until at least count frames are logged, up to timeoutMs, turning the caller's
  // event loop meanwhile when there is one.
  bool waitForFrames(int count, int timeoutMs = 10000) const;

  QString logPath() const;
  QString dumpPath() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString pty_;
  QString error_;
  bool recording_ = true;
  bool forwardedErrors_ = false;
};

}  // namespace korvane::testing
