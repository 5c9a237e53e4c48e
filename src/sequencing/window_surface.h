// What a session reports to the front end that shows it: the single instructions, the
// reply dispatcher and the two sequences reach the window (or the command line, or a
// test) only through this. Every report does nothing unless a front end overrides it,
// so a front end without widgets overrides only what it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/board_extension.h"

namespace korvane::sequencing {

// An address where the chip's byte is not the one expected.
struct Difference {
  int32_t address;
  uint8_t expected;
  uint8_t found;
  bool operator==(const Difference&) const = default;
};

// One change of the progress display; what is left empty stays as it is. A front end
// applies the position first, then the caption, then shows or hides the display.
struct Progress {
  std::optional<int> position = {};         // 0..100
  std::optional<std::string> caption = {};  // the display's title
  std::optional<bool> shown = {};
};

// How the memory picture is to be shown after a change.
enum class PictureChange {
  Redrawn,  // every address drawn again from the picture
  Cleared,  // nothing shown until the picture is next drawn
};

// How a request to the board's extension ended (the probe, a fast read, a streamed
// write, a detection).
struct ExtensionReport {
  enum class Kind { Probed, Read, Written, Detected };
  enum class Outcome {
    Done,
    Unsupported,  // the board speaks only the three-byte frames, or cannot do this
    Failed,       // the board refused, did not answer, or its answer did not check
  };
  Kind kind = Kind::Probed;
  Outcome outcome = Outcome::Done;
  std::string message;  // why, in words for the user, when not Done
  std::optional<protocol::ext::BoardInfo> board;  // the probe's answer, once known
  std::optional<protocol::ext::Detection> detection;  // Detected and Done
  // Read: nothing drove DO before at least one address (no chip answered: the data are
  // FF), and how many blocks had to be read a second time.
  bool undriven = false;
  int rereadBlocks = 0;
  // Written and Failed: the address (byte or word) the board could not write, when it
  // said which.
  std::optional<uint32_t> failedAddress;
};

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  virtual void reportProgress(const Progress&) {}
  virtual void reportPicture(PictureChange) {}
  // Busy from the moment an instruction or sequence starts until its reply has been
  // dealt with; no instruction may be started meanwhile.
  virtual void reportBusy(bool /*busy*/) {}
  // A modal box with one OK button and no icon; returns once it has been closed.
  virtual void reportMessage(const std::string& /*caption*/, const std::string& /*text*/) {}
  // After a failed verification: the addresses whose byte differs from the file, in
  // increasing order, never none.
  virtual void reportDifferences(const std::vector<Difference>&) {}
  // The single READ's result: emptied when the READ is sent, two upper-case
  // hexadecimal digits when its reply comes.
  virtual void reportReadResult(const std::string& /*text*/) {}
  // A request to the board's extension has ended; the picture, busy state and progress
  // were reported before, as for the three-byte sequences.
  virtual void reportExtension(const ExtensionReport&) {}
  // The extension's requests wait for the board within a time limit: the front end
  // calls Session::WakeUp() once, ms milliseconds from now. A later request replaces an
  // earlier one; a negative ms cancels it. A front end that never calls back waits for
  // the board forever, as it does for a three-byte reply.
  virtual void scheduleWakeUp(int /*ms*/) {}
};

}  // namespace korvane::sequencing
