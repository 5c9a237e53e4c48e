// What a session changes in the front end that shows it: the single instructions, the
// reply dispatcher and the two sequences reach the window (or the command line, or a
// test) only through this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::sequencing {

// An address where the chip's byte is not the one expected.
struct Difference {
  int32_t address;
  uint8_t expected;
  uint8_t found;
  bool operator==(const Difference&) const = default;
};

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  // The instruction group: while disabled, no instruction can be issued.
  virtual void setInstructionGroupEnabled(bool enabled) = 0;
  // READ, EWEN and EWDS become usable once a whole-memory read has been started.
  virtual void enableReadButtons() = 0;
  // WRITE, ERASE, WRAL, ERAL and programming: offered after EWEN, withdrawn after EWDS.
  virtual void setWriteButtonsEnabled(bool enabled) = 0;
  // The result field of the single READ (two hexadecimal digits).
  virtual void showReadResult(const std::string& text) = 0;

  // The progress group and its bar (0..100).
  virtual void setProgressPosition(int position) = 0;
  virtual void setProgressCaption(const std::string& caption) = 0;
  virtual void setProgressVisible(bool visible) = 0;

  // Memory grid: redraw every cell from the memory picture, or blank it.
  virtual void refreshGrid() = 0;
  virtual void clearGrid() = 0;
  // After a failed verification: the addresses whose byte differs from the file. The
  // marks last until the grid is next drawn or cleared, or the port closed.
  virtual void markDifferences(const std::vector<Difference>& differences) = 0;

  // A modal box with one OK button and no icon; returns once it has been closed.
  virtual void messageBox(const std::string& caption, const std::string& text) = 0;
  // The file chooser for programming; nothing when cancelled.
  virtual std::optional<std::string> chooseImageFile() = 0;
};

}  // namespace korvane::sequencing
