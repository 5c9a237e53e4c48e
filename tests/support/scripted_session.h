// A session without a board or a window: a line whose replies the test chooses, and a
// surface that records what the session shows.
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
#include "sequencing/window_surface.h"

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

// Records what the sequences change in the window.
class RecordingWindow : public sequencing::WindowSurface {
 public:
  bool groupEnabled = true;
  bool readButtonsEnabled = false;
  std::optional<bool> writeButtonsEnabled;
  std::string readResult;
  int progress = -1;
  std::vector<int> progressHistory;
  std::string caption;
  bool progressVisible = false;
  int refreshes = 0;
  int clears = 0;
  QStringList boxes;  // "caption|text"
  std::optional<std::string> chosenFile;

  void setInstructionGroupEnabled(bool e) override { groupEnabled = e; }
  void enableReadButtons() override { readButtonsEnabled = true; }
  void setWriteButtonsEnabled(bool e) override { writeButtonsEnabled = e; }
  std::vector<sequencing::Difference> marked;
  void markDifferences(const std::vector<sequencing::Difference>& d) override { marked = d; }
  void showReadResult(const std::string& t) override { readResult = t; }
  void setProgressPosition(int p) override {
    progress = p;
    progressHistory.push_back(p);
  }
  void setProgressCaption(const std::string& c) override { caption = c; }
  void setProgressVisible(bool v) override { progressVisible = v; }
  void refreshGrid() override { ++refreshes; }
  void clearGrid() override { ++clears; }
  void messageBox(const std::string& c, const std::string& t) override {
    boxes << QString::fromStdString(c + "|" + t);
  }
  std::optional<std::string> chooseImageFile() override { return chosenFile; }
};

}  // namespace korvane::testing
