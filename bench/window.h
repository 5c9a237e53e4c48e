// The real main window on Qt's offscreen platform, driven through its buttons, as the
// window's measures (the reads, the programming, the paced runs, the changes, the grid)
// use it.
#pragma once

#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "bench.h"
#include "support/app_rig.h"
#include "support/recording_dialogs.h"

namespace korvane::bench {

class Program : public testing::WindowRig {
 public:
  Program();

  bool connect(const QString& pty, int type);

  // A whole-memory read through its button; milliseconds until the grid is drawn, or
  // nothing if it did not end.
  std::optional<double> timedRead(int timeoutMs);

  // EWEN after a read: the write buttons are usable from then on (untimed).
  bool enableWriting();

  // Read first, then EWEN (untimed).
  bool readyToProgram(int timeoutMs);

  // Programming from a file through its button, until the verdict and the drawn grid.
  std::optional<double> timedProgramming(const QString& path, int timeoutMs);

  // The memory picture and the grid both hold these bytes.
  bool shows(const std::vector<uint8_t>& bytes) const;
};

// The box that ends a programming run well.
const testing::Shown& verifySucceeded();

// The boxes the window showed, for a note.
QString boxesShown(const testing::RecordingDialogs& dialogs);

// The window programs this image from a file through its button (writing enabled
// already); milliseconds until the verdict and the drawn grid, checked.
std::optional<double> programFile(Bench& bench, Program& program, QTemporaryDir& dir,
                                  const std::vector<uint8_t>& image, int n, int timeoutMs);

}  // namespace korvane::bench
