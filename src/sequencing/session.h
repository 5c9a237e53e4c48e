// One programmer session: the chip type and addressing, the memory pictures, the last
// frame sent, the pending operations and the sequences, for one board on one port.
//
// The session is the programmer core that every front end drives. It sends frames
// through a SerialLink, takes reply bytes in its arrival event, and tells a front end
// what happened only through the reports of SessionEvents, as data. A process may hold
// several sessions, one per board; nothing here is shared between them. Beside the
// single instructions and the two sequences it runs at most one whole-chip job (job.h).
//
// Sequences never have more than one frame outstanding: each reply is stored or
// checked and the next frame is sent from inside the same arrival event.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/board_extension.h"
#include "protocol/frames.h"
#include "protocol/serial_link.h"
#include "sequencing/job.h"
#include "sequencing/pending.h"
#include "sequencing/session_events.h"

namespace korvane::sequencing {

inline constexpr int kImageCells = 2048;
inline constexpr int kAddressBitCells = 11;

// What a session knows, with the values a session starts with.
struct SessionState {
  // --- Chip type and addressing -------------------------------------------------
  // Index of the chip type (0 = 9346 ... 4 = 9386). Changed only together with
  // AddressBitCount and MaxAddress, so the three always agree.
  int32_t EepromType = 0;
  int32_t AddressBitCount = 7;
  int32_t MaxAddress = 127;
  // The current address, least significant bit first. Cells above AddressBitCount - 1
  // keep what an earlier, wider decomposition left there; no frame reads them.
  std::array<int32_t, kAddressBitCells> AddressBits{};

  // --- Memory pictures ------------------------------------------------------------
  // What the session believes the chip holds, cell i for address i (0..255 each).
  std::array<int32_t, kImageCells> EepromImage{};
  // The image loaded last for programming, compared with the read-back.
  std::array<int32_t, kImageCells> FileImage{};

  // --- The last instruction frame built -------------------------------------------
  std::array<uint8_t, 3> CommandFrame{};

  // --- Pending operations: at most one of the nine is 1 ----------------------------
  int32_t ReadPending = 0;
  int32_t WritePending = 0;
  int32_t ReadAllPending = 0;
  int32_t EwenPending = 0;
  int32_t EwdsPending = 0;
  int32_t EralPending = 0;
  int32_t ErasePending = 0;
  int32_t WralPending = 0;
  int32_t FileWritePending = 0;
  // The running whole-memory read is the read-back after programming from a file.
  bool VerifyPending = false;
  // The address whose frame is outstanding in a whole-memory read or programming run.
  int32_t SequencePosition = 0;

  // EepromImage is what the chip holds: a whole-memory read (or read-back) completed
  // since the port was opened, for the selected type, and no instruction since was
  // refused or left unanswered. Only then may the picture be saved or compared.
  bool ImageConfirmed = false;
};

class Job;
struct StepEnd;

class Session : public SessionState {
 public:
  Session(protocol::SerialLink& port, SessionEvents& window);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- Type, addresses and frames ---------------------------------------------------
  // Sets the chip type and the address width and highest address that go with it; a
  // SequencePosition beyond the new highest address goes back to 0.
  void SelectEepromType(int type);
  // Rewrites AddressBits[0 .. AddressBitCount-1] from an address within 0..MaxAddress.
  void DecomposeAddress(int32_t address);
  // Builds the frame of an instruction for the selected type into CommandFrame, taking
  // the address from AddressBits.
  void BuildCommandFrame(protocol::Instruction instruction, uint8_t data = 0);
  // Writes the three bytes of CommandFrame to the port in one write, byte 0 first.
  void WriteCommandFrame();
  // Decompose, build and write a READ, or a WRITE of value at address.
  void SendReadFrame(int32_t address);
  void SendWriteFrame(int32_t address, int32_t value);

  // --- Pending operations -----------------------------------------------------------
  int32_t& PendingFlag(Pending operation);
  int32_t PendingFlag(Pending operation) const;
  // Sets the operation's flag to 1 and the eight others to 0.
  void MarkPending(Pending operation);
  // All nine flags to 0 (VerifyPending is left alone).
  void ClearAllPending();
  // How many flags are 1; never more than one.
  int PendingCount() const;

  // --- The port was opened or closed ------------------------------------------------
  // Opening forgets any verification and pending operation left from before; closing
  // abandons whatever was pending.
  void PortOpened();
  void PortClosed();

  // --- Single instructions ------------------------------------------------------------
  // Each takes values already checked against the chip (addresses within 0..MaxAddress,
  // bytes 0..255) and does nothing while its own operation is pending. In order: mark
  // the operation pending, change the memory picture (reported redrawn) where the
  // instruction changes memory, write the frame, report busy until the reply. A failed
  // write throws, with the steps before it done.
  void Read(int32_t address);
  void Write(int32_t address, int32_t data);
  void Erase(int32_t address);
  void Ewen();
  void Ewds();
  void Eral();
  void Wral(int32_t data);

  // --- Sequences ----------------------------------------------------------------------
  // A plain whole-memory read into EepromImage; nothing while one is pending.
  // stage: what the progress display calls it (a job's read-back is Verifying).
  void StartReadAll(Stage stage = Stage::Reading);
  // Loads a file for the chip and starts programming the chip with it: raw when it has
  // the chip's size, whatever its name, otherwise Intel HEX or S-record by its extension
  // (see imagefile::loadProgrammingFile); a file that does not cover exactly the chip's
  // addresses is refused like a raw file of the wrong size.
  void StartProgramming(const std::string& path);
  // Programs the chip with bytes[0..MaxAddress]: one WRITE per address in increasing
  // order. With readBack, the last acknowledgement starts a whole-memory read that is
  // compared with the image; without it, programming ends there.
  void ProgramImage(const uint8_t* bytes, bool readBack = true);
  // Programs only the addresses whose byte in wanted[0..MaxAddress] differs from the
  // memory picture: EWEN, one WRITE per such address in increasing order, EWDS. With
  // readBack, the acknowledgement of EWDS starts a whole-memory read that is compared
  // with wanted. A refused acknowledgement ends the run with that instruction's box.
  // Returns how many addresses the run will write; with none it sends nothing at all.
  // The memory picture changes only through the read-back.
  //
  // When the extension is allowed, the board is probed first if it is not known, and a
  // board with the extension gets a streamed write of each run of consecutive changed
  // addresses instead of the WRITE frames (EWEN and EWDS around them alike), and a fast
  // read as the read-back; the run ends with reportExtension. With org16 (a part in
  // sixteen-bit organisation, words high byte first in wanted) the addresses are words,
  // and only the extension can write them.
  int ProgramChanges(const uint8_t* wanted, bool readBack = true, bool org16 = false);

  // The memory picture as bytes, addresses 0..MaxAddress.
  std::vector<uint8_t> ChipBytes() const;
  // bytes[0..MaxAddress] become the picture, not taken for the chip's (reads that did not
  // agree), and are drawn.
  void TakeUnconfirmedPicture(const std::vector<uint8_t>& bytes);

  // The addresses 0..MaxAddress where the memory picture differs from the image
  // loaded for programming, in increasing order.
  std::vector<Difference> FileDifferences() const;
  // The same against expected[0..MaxAddress].
  std::vector<Difference> Differences(const uint8_t* expected) const;

  // --- The board's extension (docs/board.md, "The extension") ---------------------------
  // Beside the three-byte frames, which stay exactly as they are: the probe, the fast
  // (streamed) read and write, chip detection. Each waits for the board within a time
  // limit through SessionEvents::scheduleWakeUp and ends with reportExtension. None
  // starts while another request of the session is outstanding.
  enum class BoardKind {
    Unknown,    // not probed since the port was opened
    ThreeByte,  // answered the probe with anything but the record, or not at all
    Extended,
  };
  BoardKind Board() const { return board_; }
  const std::optional<protocol::ext::BoardInfo>& BoardInformation() const { return boardInfo_; }
  // Whether ProgramChanges may probe and use the streamed write (on by default); off, the
  // session never sends anything but the three-byte frames.
  void AllowExtension(bool allowed) { extensionAllowed_ = allowed; }
  bool ExtensionAllowed() const { return extensionAllowed_; }
  // A request to the extension is under way (the probe included).
  bool ExtensionRunning() const { return ext_.stage != ExtStage::None; }

  // Probes the board once per opened port: 00 01 4B, then up to 200 ms for the record.
  // Anything else makes it a three-byte board, and the line is drained (until it has
  // been quiet for a while) before the report. When the board is known already, reports
  // at once and sends nothing.
  void ProbeBoard();
  // Reads the whole chip of the selected type (x16: in words, each high byte first) into
  // the memory picture exactly as StartReadAll does, through one streamed read: probes
  // first when the board is not known. A block whose CRC fails is read once more; a
  // second failure, a refusal or silence ends the read with the picture cleared and not
  // confirmed. With sequential, the board reads on without a new instruction per
  // address (the part must support it).
  void StartFastRead(bool org16 = false, bool sequential = false, Stage stage = Stage::Reading);
  // Programs the whole chip with bytes[0..MaxAddress] through streamed writes (x16: in
  // words, each high byte first), EWEN before and EWDS after as three-byte frames for an
  // eight-bit part (the board clocks them itself for a sixteen-bit one). With readBack,
  // a fast read follows and is compared with bytes, as the read-back after programming.
  // Needs a board known to have the extension.
  void StartStreamedProgramming(const uint8_t* bytes, bool readBack = true, bool org16 = false);
  // ERAL, then a streamed write of the bytes other than FF of bytes[0..MaxAddress], between
  // EWEN and EWDS; an eight-bit part on a board known to have the extension.
  void EraseThenProgram(const uint8_t* bytes);
  // Asks the board which chip sits in the socket. Reads only; probes first when the
  // board is not known.
  void StartDetection();
  // Sets the clock of every chip access from now on (00 01 43): khz as on the line, 0
  // for the board's full speed, or 250, 50, 10. Touches neither the chip nor the picture;
  // probes first when the board is not known, and needs a board that announced the
  // setting (otherwise reported Unsupported, nothing sent).
  void SetChipClock(uint32_t khz);
  // The time limit asked for through scheduleWakeUp has passed.
  void WakeUp();

  // The arrival event: count bytes are waiting at the port.
  void ComPort1RxChar(int count);

  // --- Whole-chip jobs (job.h) ----------------------------------------------------------
  // Starts a job; false, with nothing sent, while anything else is under way. The job
  // reports busy once at its start and idle once at its end, then reportJobEnded.
  bool StartJob(JobRequest request);
  bool JobRunning() const { return job_ != nullptr; }
  // Asks the running job to stop at the next frame or block boundary: the reply that is
  // due is awaited, EWDS follows if writing was enabled, and it ends Cancelled.
  void CancelJob();
  // The line has gone (hung up, or the port failed): the running job ends LineLost.
  void LineLost(const std::string& why);
  // A time limit on each three-byte reply (none by default: a reply is awaited for as
  // long as it takes). Past it, the running job ends NoReply.
  void SetReplyTimeLimit(std::optional<int> ms) { replyLimitMs_ = ms; }

 private:
  friend class Job;
  // --- The extension's run ---------------------------------------------------------------
  enum class ExtStage {
    None,
    Probing,     // the probe is out, its answer awaited
    Draining,    // a three-byte board answered: dropping bytes until the line is quiet
    Enabling,    // EWEN is out before a streamed write (eight-bit parts)
    Erasing,     // ERAL is out after EWEN, before a streamed write of what is not FF
    Reading,     // a streamed read's blocks and end record
    Writing,     // a streamed write: blocks out, answers awaited
    Quieting,    // the board ended a write: waiting for the line to go quiet
    Disabling,   // EWDS is out after a streamed write
    Detecting,   // the detection record awaited
    Clocking,    // the clock's answer awaited
  };
  // What the run was asked for; the probe may come first.
  enum class ExtGoal { Probe, Read, Write, Changes, Detect, Clock };
  struct ExtensionRun {
    ExtStage stage = ExtStage::None;
    ExtGoal goal = ExtGoal::Probe;
    bool org16 = false;
    bool sequential = false;
    bool readBack = false;
    bool eraseFirst = false;  // ERAL between EWEN and the write
    uint32_t clockKhz = 0;    // Clock: as on the line
    Stage progressStage = Stage::Reading;  // Read: what the progress display calls it
    bool confirmedBefore = false;  // Read, Changes: ImageConfirmed when it was asked for
    std::vector<uint8_t> in;  // the record being gathered (probe, detection, answers)
    uint64_t arrivals = 0;    // arrival events so far; WakeUp sees whether the line moved
    uint64_t arrivalsAtWakeRequest = 0;
    int waitMs = 0;
    // Read: the range, the bytes by offset and which units are in; blocks to read again.
    protocol::ext::Range range;
    protocol::ext::ReadStreamParser parser;
    std::vector<uint8_t> data;
    std::vector<bool> have;
    std::vector<protocol::ext::Range> again;
    bool rereading = false;
    uint32_t expected = 0;  // where the next block should start: a spoilt header is not believed
    int rereadBlocks = 0;
    bool undriven = false;
    // Write: the bytes wanted for the whole chip, the ranges to write, the blocks of the
    // current range (LL <data> KK KK each) and how many have gone out and been answered.
    std::vector<uint8_t> wanted;
    std::vector<protocol::ext::Range> ranges;
    size_t rangeIndex = 0;
    std::vector<std::vector<uint8_t>> blocks;
    size_t blocksSent = 0;
    size_t blocksAnswered = 0;
    uint32_t unitsDone = 0;
    uint32_t unitsTotal = 0;
    std::optional<ExtensionReport> failure;  // reported once EWDS has been answered
  };

  void extensionArrival(int count);
  void extensionBytes(const uint8_t* bytes, size_t count);
  void startGoal();
  void sendExtension(const std::vector<uint8_t>& bytes);
  void waitForBoard(int ms);
  void probeAnswered(bool extended);
  void startStreamedRead(const protocol::ext::Range& range);
  void readItems(const std::vector<protocol::ext::ReadStreamParser::Item>& items);
  void readComplete();
  void startWriteRange();
  void sendWriteBlocks();
  void writeAnswered(const protocol::ext::WriteAnswer& answer);
  void afterWrite();
  // How long the line must stay quiet after a refused write before EWDS: the blocks from
  // firstUnanswered on that were sent, at the board's speed, plus its frame gap.
  int quietAfterRefusalMs(size_t firstUnanswered) const;
  void sendEnableFrame(protocol::Instruction instruction);
  void endExtension(ExtensionReport report);
  void failExtension(ExtensionReport report);
  void failExtension(ExtensionReport::Fault fault, uint8_t code = 0);
  ExtensionReport::Kind goalKind() const;
  void startChangesFrames();
  // A streamed write of ranges of bytes (the whole chip's, by address), EWEN before and
  // EWDS after for an eight-bit part, ERAL after EWEN with eraseFirst.
  void startStreamedWrite(const uint8_t* bytes, std::vector<protocol::ext::Range> ranges, bool org16,
                          bool eraseFirst, bool readBack);

  // One row of the dispatcher's table: a pending operation and what its reply does.
  struct ReplyBranch {
    Pending operation;
    std::optional<uint8_t> expected;  // the acknowledgement code; none: every byte is data
    // Its acknowledgement confirms the memory picture again, if it was confirmed before.
    bool changesMemory;
    void (Session::*step)(const ReplyBranch&, uint8_t reply);
  };

  // Where a run of ProgramChanges stands: which of its frames is outstanding.
  enum class ChangesPhase { None, Enabling, Writing, Disabling };

  void dispatch(int count);
  void receptionFailed(const std::string& why);
  void dispatchReply(uint8_t reply);
  // The branches' steps, each given its row of the table and the reply byte.
  void acknowledge(const ReplyBranch& branch, uint8_t reply);
  void readResult(const ReplyBranch& branch, uint8_t reply);
  void readStep(const ReplyBranch& branch, uint8_t reply);
  void writeStep(const ReplyBranch& branch, uint8_t reply);
  void changesStep(const ReplyBranch& branch, uint8_t reply);
  void endChangesRun();
  void startReadBack();
  void verify();
  void reportSequencePosition();
  void endProgressDisplay();
  // Where the running sequence's progress stands.
  Stage sequenceStage_ = Stage::Reading;
  void sendInstruction(Pending operation, protocol::Instruction instruction, uint8_t data = 0);
  void changeMemoryPicture();

  // --- Reports, and the running job's steps ---------------------------------------------
  // A box for the front end, or, while a job runs, what its step ended with.
  void notify(const Notice& notice);
  void busy(bool busy);
  void progress(const Progress& progress);
  void extensionEnded(const ExtensionReport& report);
  // A step the running job started has ended: the job goes on once the event that
  // ended it has been dealt with (resumeJob), so that nothing of the step is left to do.
  void stepEnded(StepEnd end);
  void resumeJob();
  // The job asks for a stop at this boundary: ends its step there when it does.
  bool stopHere(uint32_t firstNotDone);
  void armReplyLimit();
  void replyLimitPassed();
  void finishJob();

  protocol::SerialLink& port_;
  SessionEvents& window_;
  std::unique_ptr<Job> job_;
  std::unique_ptr<StepEnd> stepEnd_;
  std::optional<Notice> stepNotice_;
  std::optional<int> replyLimitMs_;
  bool replyLimitArmed_ = false;
  std::chrono::steady_clock::time_point lastFrameAt_;
  bool readBackAfterProgramming_ = true;
  // Whether the picture was confirmed before the memory-changing instruction now
  // pending; its acknowledgement confirms it again.
  bool confirmedBeforeChange_ = false;
  // ProgramChanges: the bytes the chip is to hold, the addresses still to write and the
  // one whose WRITE is outstanding; stopping: the run was cancelled and EWDS is out.
  ChangesPhase changesPhase_ = ChangesPhase::None;
  std::vector<uint8_t> changesWanted_;
  std::vector<int32_t> changesAddresses_;
  size_t changesIndex_ = 0;
  bool changesReadBack_ = true;
  bool changesStopping_ = false;
  // The running read-back is compared with changesWanted_ rather than FileImage.
  bool verifyChanges_ = false;

  BoardKind board_ = BoardKind::Unknown;
  std::optional<protocol::ext::BoardInfo> boardInfo_;
  bool extensionAllowed_ = true;
  ExtensionRun ext_;
};

}  // namespace korvane::sequencing
