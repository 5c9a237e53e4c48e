// One programmer session: the chip type and addressing, the memory pictures, the last
// frame sent, the pending operations and the sequences, for one board on one port.
//
// The session is the programmer core that every front end drives. It sends frames
// through a SerialLink, takes reply bytes in its arrival event, and tells a front end
// what happened only through the reports of WindowSurface. A process may hold several
// sessions, one per board; nothing here is shared between them.
//
// Sequences never have more than one frame outstanding: each reply is stored or
// checked and the next frame is sent from inside the same arrival event.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "protocol/serial_link.h"
#include "sequencing/pending.h"
#include "sequencing/window_surface.h"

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

class Session : public SessionState {
 public:
  Session(protocol::SerialLink& port, WindowSurface& window) : port_(port), window_(window) {}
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
  void StartReadAll();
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
  // Returns how many WRITEs the run will send; with none it sends nothing at all.
  // The memory picture changes only through the read-back.
  int ProgramChanges(const uint8_t* wanted, bool readBack = true);

  // The memory picture as bytes, addresses 0..MaxAddress.
  std::vector<uint8_t> ChipBytes() const;

  // The addresses 0..MaxAddress where the memory picture differs from the image
  // loaded for programming, in increasing order.
  std::vector<Difference> FileDifferences() const;
  // The same against expected[0..MaxAddress].
  std::vector<Difference> Differences(const uint8_t* expected) const;

  // The arrival event: count bytes are waiting at the port.
  void ComPort1RxChar(int count);

 private:
  // In place of an acknowledgement code: every byte is data.
  static constexpr int kAnyByte = -1;

  // One row of the dispatcher's table: a pending operation and what its reply does.
  struct ReplyBranch {
    Pending operation;
    int expected;         // the acknowledgement code, or kAnyByte
    const char* caption;  // the box for any other byte
    // Its acknowledgement confirms the memory picture again, if it was confirmed before.
    bool changesMemory;
    void (Session::*step)(const ReplyBranch&, uint8_t reply);
  };

  // Where a run of ProgramChanges stands: which of its frames is outstanding.
  enum class ChangesPhase { None, Enabling, Writing, Disabling };

  void dispatch(int count);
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
  void sendInstruction(Pending operation, protocol::Instruction instruction, uint8_t data = 0);
  void changeMemoryPicture();

  protocol::SerialLink& port_;
  WindowSurface& window_;
  bool readBackAfterProgramming_ = true;
  // Whether the picture was confirmed before the memory-changing instruction now
  // pending; its acknowledgement confirms it again.
  bool confirmedBeforeChange_ = false;
  // ProgramChanges: the bytes the chip is to hold, the addresses still to write and the
  // one whose WRITE is outstanding.
  ChangesPhase changesPhase_ = ChangesPhase::None;
  std::vector<uint8_t> changesWanted_;
  std::vector<int32_t> changesAddresses_;
  size_t changesIndex_ = 0;
  bool changesReadBack_ = true;
  // The running read-back is compared with changesWanted_ rather than FileImage.
  bool verifyChanges_ = false;
};

}  // namespace korvane::sequencing
