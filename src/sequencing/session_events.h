// What a session reports to the front end that shows it: the single instructions, the
// reply dispatcher, the two sequences and the whole-chip jobs reach the window (or the
// command line, or a test) only through this, as data. Every report does nothing unless
// a front end overrides it, so a front end overrides only what it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/board_extension.h"
#include "sequencing/pending.h"

namespace korvane::sequencing {

struct JobOutcome;
struct JobProgress;

// An address where the chip's byte is not the one expected.
struct Difference {
  int32_t address;
  uint8_t expected;
  uint8_t found;
  bool operator==(const Difference&) const = default;
};

// Where a sequence stands: its stage, and how far it has gone (done of total). ended:
// the sequence is over and the display goes back to rest.
enum class Stage { Reading, Writing, Verifying };
struct Progress {
  Stage stage = Stage::Reading;
  int64_t done = 0;
  int64_t total = 1;
  bool ended = false;
};

// How the memory picture is to be shown after a change.
enum class PictureChange {
  Redrawn,  // every address drawn again from the picture
  Cleared,  // nothing shown until the picture is next drawn
};

// What the dispatcher and the two sequences have to tell the user, each shown as one box
// (see boxOf in messages.h for its caption and text).
struct Notice {
  enum class Kind {
    Refused,          // operation was answered with another byte than its acknowledgement
    Unexpected,       // a reply came with nothing pending
    ReceptionFailed,  // reading the reply, or sending the sequence's next frame, failed
    VerifySucceeded,
    VerifyFailed,
    WrongFileSize,    // the programming file does not cover exactly the chip
    FileUnusable,     // it could not be read, or is malformed (reason says why and where)
  };
  Kind kind = Kind::Unexpected;
  Pending operation = Pending::Read;  // Refused
  uint8_t reply = 0;                  // Refused, Unexpected: the byte that came
  std::string reason = {};            // FileUnusable: the reader's words, when it has some
  bool operator==(const Notice&) const = default;
};

// How a request to the board's extension ended (the probe, a fast read, a streamed
// write, a detection, the chip clock set).
struct ExtensionReport {
  enum class Kind { Probed, Read, Written, Detected, Clocked };
  enum class Outcome {
    Done,
    Unsupported,  // the board speaks only the three-byte frames, or cannot do this
    Failed,       // the board refused, did not answer, or its answer did not check
  };
  // Why a request failed, as data; the words are the catalogue's (messages.h).
  enum class Fault {
    None,
    ThreeByteBoard,   // Unsupported: the board speaks only the three-byte frames
    Capabilities,     // Unsupported: the board lacks a capability the request needs
    Silent,           // no answer within the time limit
    Refused,          // AF code: the board refused the request
    Garbled,          // an answer that does not check, or does not belong
    BlockTwice,       // a read block failed its CRC twice
    Incomplete,       // the read's end came before every address had arrived
    OutOfRange,       // a read block outside the range asked for
    WriteStopped,     // a write block's answer with a failing status (status, address)
    FrameRefused,     // EWEN, ERAL or EWDS answered with another byte (reply)
    PortFailed,       // the port could not be read or written
    Cancelled,        // stopped at a block boundary on request
  };
  Kind kind = Kind::Probed;
  Outcome outcome = Outcome::Done;
  Fault fault = Fault::None;
  uint8_t code = 0;     // Refused: AF's code; WriteStopped: the status; FrameRefused, Garbled: the byte
  std::string detail;   // PortFailed: the system's words; FrameRefused: the instruction
  int waitedMs = 0;     // Silent
  std::optional<protocol::ext::BoardInfo> board;  // the probe's answer, once known
  std::optional<protocol::ext::Detection> detection;  // Detected and Done
  // Read: nothing drove DO before at least one address (no chip answered: the data are
  // FF), and how many blocks had to be read a second time.
  bool undriven = false;
  int rereadBlocks = 0;
  // The address (byte or word) where a read or write stopped, when known.
  std::optional<uint32_t> failedAddress;
};

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  virtual void reportProgress(const Progress&) {}
  virtual void reportPicture(PictureChange) {}
  // Busy from the moment an instruction or sequence starts until its reply has been
  // dealt with; no instruction may be started meanwhile.
  virtual void reportBusy(bool /*busy*/) {}
  // A box to show; returns once it has been closed. Never raised for a job's steps: a
  // job says everything in its outcome.
  virtual void reportNotice(const Notice&) {}
  // After a failed verification: the addresses whose byte differs from the file, in
  // increasing order, never none.
  virtual void reportDifferences(const std::vector<Difference>&) {}
  // The single READ's result: none when the READ is sent, the byte when its reply comes.
  virtual void reportReadResult(std::optional<uint8_t> /*byte*/) {}
  // A request to the board's extension has ended; the picture, busy state and progress
  // were reported before, as for the three-byte sequences.
  virtual void reportExtension(const ExtensionReport&) {}
  // A whole-chip job: where it stands, and how it ended (once, last).
  virtual void reportJobProgress(const JobProgress&) {}
  virtual void reportJobEnded(const JobOutcome&) {}
  // The session waits for the board within a time limit: the front end calls
  // Session::WakeUp() once, ms milliseconds from now. A later request replaces an
  // earlier one; a negative ms cancels it. A front end that never calls back waits for
  // the board forever, as it does for a three-byte reply.
  virtual void scheduleWakeUp(int /*ms*/) {}
};

}  // namespace korvane::sequencing
