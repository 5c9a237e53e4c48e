// The progress of a run on standard error while it is a terminal: phase, percentage,
// bytes per second and time left, redrawn in place a few times a second.
#pragma once

#include <memory>
#include <vector>

namespace korvane::cli {

class BoardJob;

class ProgressLine {
 public:
  static constexpr int kIntervalMs = 200;

  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }

  // Sums all boards up: the phase of the one furthest behind, their frames together.
  void show(const std::vector<std::unique_ptr<BoardJob>>& jobs);
  // Erases the line, if one was drawn.
  void clear();

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace korvane::cli
