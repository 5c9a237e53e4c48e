// A session without a board or a window: a line whose replies the test chooses, and a
// surface that records what the session reports.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/serial_link.h"
#include "sequencing/job.h"
#include "sequencing/messages.h"
#include "sequencing/session_events.h"

namespace korvane::testing {

// A port whose replies the test chooses; it records every frame written.
class ScriptedLink : public protocol::SerialLink {
 public:
  std::vector<QByteArray> frames;  // one per write, in order
  QByteArray input;                // what has arrived, handed out by Read
  bool failWrites = false;         // every write fails
  bool failReads = false;          // every read fails
  bool failNextWrite = false;      // the next write fails (a time-out), once
  bool failNextRead = false;       // the next read fails, once
  // The line has gone: writes fail; reads hand out what had arrived, then fail.
  bool hungUp = false;

  int Write(const uint8_t* buffer, int count) override {
    if (failWrites || hungUp) throw std::runtime_error("WriteFile function failed (win error code: 5)");
    if (failNextWrite) {
      failNextWrite = false;
      throw std::runtime_error("WriteFile function failed (win error code: 110)");
    }
    frames.emplace_back(reinterpret_cast<const char*>(buffer), count);
    return count;
  }
  int Read(uint8_t* buffer, int count) override {
    if (failReads) throw std::runtime_error("ReadFile function failed (win error code: 5)");
    if (failNextRead) {
      failNextRead = false;
      throw std::runtime_error("ReadFile function failed (win error code: 5)");
    }
    if (hungUp && input.isEmpty()) throw std::runtime_error("ReadFile function failed (win error code: 5)");
    const int n = std::min<int>(count, input.size());
    memcpy(buffer, input.constData(), n);
    input.remove(0, n);
    return n;
  }

  // Every byte written, as the port would have sent them.
  QByteArray written() const {
    QByteArray all;
    for (const QByteArray& f : frames) all += f;
    return all;
  }
};

// Records what a session reports: the latest of each kind, and every report in order.
class RecordingWindow : public sequencing::SessionEvents {
 public:
  // One line per report, in order: "busy", "idle", "redrawn", "cleared", "read XX",
  // "differences N", "box caption|text", and "progress" with what each change of the
  // progress display gives of " position", " 'caption'" and " shown" or " hidden". Off,
  // nothing is added.
  bool keepLog = true;
  QStringList log;

  bool busy = false;
  std::string readResult;
  int progress = -1;
  std::vector<int> progressHistory;
  std::string caption;
  bool progressVisible = false;
  int refreshes = 0;
  int clears = 0;
  QStringList boxes;  // "caption|text"
  std::vector<sequencing::Difference> marked;
  // The extension's reports and the jobs' outcomes, in order; the last wake-up asked
  // for (-1 when cancelled). None of them adds to the log.
  std::vector<sequencing::ExtensionReport> reports;
  std::vector<sequencing::JobOutcome> outcomes;
  int wakeUpMs = -1;

  void reportExtension(const sequencing::ExtensionReport& report) override { reports.push_back(report); }
  void reportJobEnded(const sequencing::JobOutcome& outcome) override { outcomes.push_back(outcome); }
  void scheduleWakeUp(int ms) override { wakeUpMs = ms; }

  void reportBusy(bool b) override {
    busy = b;
    note(b ? "busy" : "idle");
  }
  void reportDifferences(const std::vector<sequencing::Difference>& d) override {
    marked = d;
    note("differences " + std::to_string(d.size()));
  }
  // Shown as the window shows it: empty when the READ is sent, two digits when it comes.
  void reportReadResult(std::optional<uint8_t> byte) override {
    readResult = byte ? sequencing::text::hexByte(*byte) : std::string();
    note("read " + readResult);
  }
  // Each change the display applies, in its order, as its own line.
  void reportProgress(const sequencing::Progress& p) override {
    for (const sequencing::text::DisplayChange& change : display_.apply(p)) recordDisplay(change);
  }
  // The progress display as a sequence under way at stage has left it, for a test that
  // raises the session's flags itself instead of starting the sequence. Nothing is
  // recorded: the start happened before the test looks.
  void displayUnderWay(sequencing::Stage stage) { display_.apply({.stage = stage}); }
  void reportPicture(sequencing::PictureChange change) override {
    if (change == sequencing::PictureChange::Redrawn) {
      ++refreshes;
      note("redrawn");
    } else {
      ++clears;
      note("cleared");
    }
  }
  void reportNotice(const sequencing::Notice& notice) override {
    const sequencing::text::Box box = sequencing::text::boxOf(notice);
    boxes << QString::fromStdString(box.caption + "|" + box.text);
    note("box " + box.caption + "|" + box.text);
  }

 private:
  sequencing::text::ProgressDisplay display_;

  void recordDisplay(const sequencing::text::DisplayChange& p) {
    std::string line = "progress";
    if (p.position) {
      progress = *p.position;
      progressHistory.push_back(*p.position);
      line += " " + std::to_string(*p.position);
    }
    if (p.caption) {
      caption = *p.caption;
      line += " '" + *p.caption + "'";
    }
    if (p.shown) {
      progressVisible = *p.shown;
      line += *p.shown ? " shown" : " hidden";
    }
    note(line);
  }
  void note(const std::string& line) {
    if (keepLog) log << QString::fromStdString(line);
  }
};

}  // namespace korvane::testing
