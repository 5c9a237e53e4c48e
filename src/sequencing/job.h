// Whole-chip jobs: what a front end asks of the programmer core in one call, and what
// comes back. The core picks the route (the board's streamed requests, or the three-byte
// frames when the board has nothing else or the front end allows nothing else), decides
// what to write, keeps the backup, verifies, and leaves the chip write-disabled after a
// failure or a stop whenever the line still answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagefile/backup.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "sequencing/session_events.h"

namespace korvane::sequencing {

enum class JobKind {
  Read,    // the whole chip into the memory picture
  Verify,  // read, then compare with the image
  Blank,   // read, then compare with FF everywhere
  Write,   // the image into the chip, then (verify) read back and compare
  Erase,   // EWEN, ERAL, EWDS
  Fill,    // EWEN, WRAL value, EWDS
  Peek,    // one READ at address
  Poke,    // EWEN, WRITE value at address, EWDS, a READ that checks it
  Detect,  // which chip sits in the socket
  Clock,   // the chip's clock alone (clockKhz): the probe, then the clock request
};

// How a write goes about it. Auto: with the board's streamed read at hand, the chip is
// read first and only what differs is written (or ERAL then what is not FF, when that
// takes fewer cycles); otherwise every address. Whole: every address, always.
// ChangesOnly: only the addresses whose byte differs from the chip as read (or, with
// pictureIsChip, from the confirmed memory picture).
enum class WritePlan { Auto, Whole, ChangesOnly };

// What a job was asked to do; the front end fills it and hands it to Session::StartJob.
struct JobRequest {
  JobKind kind = JobKind::Read;
  int tag = 0;  // the front end's own mark, returned with every report of the job
  // The part in the socket; none: the board detects it first (its extension is needed).
  std::optional<protocol::Part> part = protocol::Part{};
  // Write, Verify: the bytes wanted, the part's size (words high byte first for x16).
  std::vector<uint8_t> image;
  // With no part given, the image is had through this once the part is known (nothing,
  // with error set, when the file does not fit it).
  std::function<std::optional<std::vector<uint8_t>>(const protocol::Part&, std::string* error)> loadImage;
  WritePlan plan = WritePlan::Auto;
  bool verify = true;
  // ChangesOnly: the confirmed memory picture stands for the chip; no read first.
  bool pictureIsChip = false;
  // The three-byte frames alone: no probe, no streamed request.
  bool framesOnly = false;
  // The board's streamed requests alone: a board without them gets nothing but the probe.
  bool streamedOnly = false;
  int32_t address = 0;  // Peek, Poke
  uint8_t value = 0;    // Fill, Poke
  // Where the chip is kept before the first frame that changes it; empty: nowhere.
  std::string backupFolder;
  // Read, Verify, Blank: how many whole reads are voted on, address by address (1: one
  // read believed as it is; 2 to 100: a strict majority of them).
  int reads = 1;
  // The chip's clock for every access of the job, in kHz: kFullSpeedKhz or one of the
  // board's slow clocks (250, 50, 10). Set after the probe, before anything reaches the
  // chip, on a board that announces the setting; a slow clock asked of a board without
  // it fails the job first (ClockUnsupported), full speed sends nothing to such a board.
  // None: the board is left as it is.
  std::optional<uint32_t> clockKhz;
};

// The board's full speed, as a job asks for it (the line's 0); some 360-470 kHz on our
// firmware.
inline constexpr uint32_t kFullSpeedKhz = 1000;
// Whether a job may ask for this clock.
bool clockOffered(uint32_t khz);

// Where a job stands: its stage and how much of it is done.
enum class JobStage { Probing, Detecting, Reading, Writing, Verifying, Instruction };
struct JobProgress {
  int tag = 0;
  JobStage stage = JobStage::Reading;
  int64_t done = 0;
  int64_t total = 0;
};

enum class JobStatus { Done, Failed, Cancelled };

// Why a job failed, as data; messages.h has the words.
enum class JobFailure {
  None,
  Mismatch,      // the chip does not hold what was compared (differences)
  Refused,       // the board answered a frame with another byte (operation, reply)
  NoReply,       // nothing within the reply time limit
  LineLost,      // the port failed or hung up (detail: the system's words)
  ExtensionFault,  // a streamed request failed (extension: the report)
  Unsupported,   // the board cannot do what the job needs (extension: the report)
  NoChip,        // nothing drives DO: an empty socket
  UnknownChip,   // the detection counted address bits of no known type
  Ambiguous,     // no part given, and the detection found two possible types
  OutOfRange,    // address beyond the part
  FramesOnlyPart,  // a part in words has no three-byte frames
  BackupFailed,  // the chip could not be kept before a change: nothing was changed
  ImageUnusable,   // the image could not be had for the detected part (detail)
  Unstable,        // repeated reads of the chip disagree (unstable)
  ClockUnsupported,  // a slow clock asked of a board that cannot set it (clockKhz, extension)
};

// An address whose repeated reads disagree: each value seen with how often, most seen
// first, and the bits that were seen both ways.
struct Instability {
  int32_t address = 0;
  std::vector<std::pair<uint8_t, int>> seen;
  uint8_t flipped = 0;
  bool operator==(const Instability&) const = default;
};

// How a write went about it, once it had begun.
enum class WriteRoute { None, WholeFrames, WholeStreamed, ChangesFrames, ChangesStreamed, EraseThenStreamed };

struct JobOutcome {
  JobKind kind = JobKind::Read;
  int tag = 0;
  JobStatus status = JobStatus::Done;
  JobFailure failure = JobFailure::None;
  protocol::Part part;    // the part the job ran for (detected, when none was given)
  bool streamed = false;  // the board's streamed requests served the reads and writes
  // Refused: the instruction and the byte that came instead of its acknowledgement.
  std::optional<Pending> operation;
  std::optional<uint8_t> reply;
  // Where it failed or stopped: the address (byte, or word for x16) not done.
  std::optional<uint32_t> address;
  std::vector<Difference> differences;  // Mismatch
  int reads = 0;                         // whole reads voted on, when more than one
  std::vector<Instability> unstable;     // Unstable, in increasing address order
  WriteRoute route = WriteRoute::None;
  int unitsWritten = 0;  // bytes, or words for x16
  // Writing may still be enabled on the chip: EWEN went out, and the line gave out (no
  // reply, a lost line) before EWDS could be sent and answered. False when the job ended
  // with the chip write-disabled, or never enabled writing.
  bool writingLeftEnabled = false;
  std::optional<protocol::ext::Detection> detection;  // Detect, and a part detected
  std::optional<uint8_t> byte;  // Peek; Poke: what the check read
  std::optional<ExtensionReport> extension;  // ExtensionFault, Unsupported, ClockUnsupported (none: frames only)
  uint32_t clockKhz = 0;  // ClockUnsupported: the clock asked for
  std::string detail;  // LineLost, ImageUnusable: the words of the part that failed
  int waitedMs = 0;    // NoReply: the reply time limit
  // The read found addresses nothing drove (an empty socket reads FF); blocks read again.
  bool undriven = false;
  int rereadBlocks = 0;
  // The backup kept before the change: its path, and whether this job wrote it.
  std::string backupPath;
  bool backupWritten = false;
};

class Session;

// The rule before anything changes the chip: the memory picture (the chip as last read)
// kept in folder, once per content and part. Both front ends and every job keep it here.
imagefile::Backup keepChipBackup(const Session& session, const protocol::Part& part, const std::string& folder);

}  // namespace korvane::sequencing
