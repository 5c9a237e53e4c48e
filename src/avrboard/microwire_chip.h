// A pin-level model of a 93x6 Microwire EEPROM in eight-bit organisation (ORG tied
// low) or sixteen-bit organisation (ORG open), as the programmer board's firmware sees
// it on its CS, SK, DI and DO lines.
//
// Besides behaving like the part (start bit, opcode, the real address widths, the
// write-enable latch, the dummy 0 bit before READ data, sequential reads when clocked
// on past the last data bit, a self-timed programming cycle signalled on DO), the
// model checks the bus: every instruction must have exactly the number of bits the
// part takes, a READ must end on a whole byte (or word), and the clock, data and
// select lines must keep the part's setup, hold and pulse-width times. Each breach is
// reported as a violation; the model then carries on as the part would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "boardshell/chip_fitting.h"
#include "boardshell/flaky_bits.h"

namespace korvane::avrboard {

// What the chip needs from the board around it. Times are in nanoseconds.
class ChipWiring {
 public:
  virtual ~ChipWiring() = default;
  virtual uint64_t nowNs() const = 0;
  // Level of the DO line as the board reads it. While the chip does not drive DO,
  // the board's pull-up resistor holds it at 1.
  virtual void setDo(bool level) = 0;
  // Runs action once the clock reaches atNs.
  virtual void at(uint64_t atNs, std::function<void()> action) = 0;
  // A programming instruction changed the memory.
  virtual void contentsChanged() = 0;
  virtual void violation(const std::string& what) = 0;
};

struct ChipPart {
  int name;         // 9346, 9356, 9366, 9376 or 9386
  int addressBits;  // address bits the part takes in its organisation
  int size;         // bytes
  int wordBits = 8; // data bits per address: 8, or 16 in sixteen-bit organisation
};

// The part of the type with this index (0..4 for 9346 .. 9386, as the frames number
// them), in eight-bit or sixteen-bit organisation. A sixteen-bit part takes one
// address bit fewer; its words are kept high byte first in contents().
const ChipPart& chipPart(int type, bool org16 = false);

// The worst datasheet figures of the family at 4.5-5.5 V (the board's 5 V), so that a
// firmware that keeps them works with any maker's part. All in nanoseconds.
struct ChipTiming {
  uint64_t skHigh = 250;      // minimum SK high time
  uint64_t skLow = 250;       // minimum SK low time
  uint64_t skPeriod = 500;    // minimum time between two rising edges of SK (2 MHz)
  uint64_t csSetup = 250;     // CS high before the first rising edge of SK
  uint64_t csHold = 250;      // last falling edge of SK before CS falls
  uint64_t diSetup = 100;     // DI steady before a rising edge of SK
  uint64_t diHold = 100;      // DI steady after a rising edge of SK
  uint64_t csLow = 250;       // CS low between two instructions
  uint64_t outputDelay = 500;  // SK rising to DO valid (READ data)
  uint64_t statusDelay = 500;  // CS rising to READY/BUSY valid on DO
  uint64_t writeCycle = 10000000;    // WRITE and ERASE
  uint64_t eraseAllCycle = 15000000; // ERAL
  uint64_t writeAllCycle = 30000000; // WRAL
};

// What sits in the socket. On the pins: Absent drives DO never and programs nothing,
// so the pull-up reads 1; WriteProtected reads, but ignores programming and never shows
// BUSY (a part with PE low, or whose supply is too low to program).
using boardshell::ChipFitting;

class MicrowireChip {
 public:
  MicrowireChip(const ChipPart& part, std::vector<uint8_t> contents, ChipWiring& wiring,
                ChipTiming timing = {});

  // Level changes of the board's outputs. Repeated levels are ignored.
  void csChanged(bool level);
  void skChanged(bool level);
  void diChanged(bool level);

  const std::vector<uint8_t>& contents() const { return memory_; }
  const ChipPart& part() const { return part_; }
  bool writeEnabled() const { return writeEnabled_; }
  bool busy() const;
  ChipFitting fitting() const { return fitting_; }
  // Puts another chip in the socket (Present: a part just powered up, write-disabled).
  void setFitting(ChipFitting fitting);
  // Addresses (bytes, or words in sixteen-bit organisation) from first to last whose
  // WRITE and ERASE the part ignores: no programming cycle, never BUSY, as a part with
  // a protected range does. ERAL and WRAL still program the whole part.
  void protect(int first, int last) {
    protectFirst_ = first;
    protectLast_ = last;
  }
  // A part that does not read sequentially: clocked on past the last data bit, it
  // drives nothing more (the pull-up reads 1), and the model reports the clocks.
  void setSequentialReads(bool on) { sequential_ = on; }
  // Bits that now and then go out inverted on DO as a READ shifts their byte out. The
  // chip's clock they compare their KHZ with is the fastest SK of the instruction so
  // far: the shortest time from one rising edge to the next since CS rose.
  boardshell::FlakyContacts& flakyContacts() { return flaky_; }

  // SK as the chip saw it while selected, since the last takeSkTimes(): the shortest
  // high and low times, and every time from one rising edge to the next within one
  // instruction (CS high throughout), in nanoseconds.
  struct SkTimes {
    uint64_t shortestHigh = 0;  // 0: no whole high time
    uint64_t shortestLow = 0;
    std::vector<uint64_t> periods;
  };
  SkTimes takeSkTimes() { return std::exchange(skTimes_, {}); }
  // Called as an EWDS instruction takes effect (CS falls after its bits).
  void onDisable(std::function<void()> action) { onDisable_ = std::move(action); }

 private:
  enum class Phase {
    Deselected,
    AwaitingStart,  // selected, no start bit yet (READY/BUSY may be on DO)
    Shifting,       // taking in opcode, address and data bits
    ReadingOut,     // READ: the chip drives DO
    Complete,       // every bit taken; runs when CS falls
    Discarded,      // broken instruction: ignored until CS falls
  };

  void onSkRising();
  void finishInstruction();
  void executeOnDeselect();
  void startProgramming(uint64_t durationNs);
  int units() const { return part_.size / (part_.wordBits / 8); }
  // The word at address as this read shifts it out, flaky bits and all.
  uint32_t shiftOut(uint32_t address);
  uint32_t clockKhz() const;
  void store(uint32_t address, uint32_t value);
  void showStatus();
  void driveDoAt(uint64_t atNs, bool level);
  void releaseDo();
  std::string describeInstruction() const;
  void report(const std::string& what);

  const ChipPart part_;
  std::vector<uint8_t> memory_;
  ChipWiring& wiring_;
  const ChipTiming timing_;
  ChipFitting fitting_ = ChipFitting::Present;

  bool cs_ = false, sk_ = false, di_ = false;
  uint64_t csRiseNs_ = 0, csFallNs_ = 0, skRiseNs_ = 0, skFallNs_ = 0, diChangeNs_ = 0;
  bool everDeselected_ = false;

  Phase phase_ = Phase::Deselected;
  uint32_t shifted_ = 0;   // bits after the start bit, most significant first
  int shiftedCount_ = 0;
  int expectedCount_ = 0;  // 0 until the opcode (and selector) tell the length
  int readClocks_ = 0;      // data clocks since the READ's address
  uint32_t readAddress_ = 0;  // the address whose bits DO shifts out now
  uint32_t readWord_ = 0;     // its bits as they go out
  uint64_t shortestSkPeriodNs_ = 0;  // since CS rose; 0 before two rising edges
  boardshell::FlakyContacts flaky_;
  int protectFirst_ = -1, protectLast_ = -2;
  bool sequential_ = true;
  bool readOverrun_ = false;  // clocked past the data of a part that does not read on

  SkTimes skTimes_;
  std::function<void()> onDisable_;
  bool writeEnabled_ = false;  // the part powers up write-disabled
  uint64_t busyUntilNs_ = 0;
  bool statusArmed_ = false;   // a programming cycle started since the last start bit
  uint64_t doGeneration_ = 0;  // scheduled DO changes from before this are void
  bool doLevel_ = true;
};

}  // namespace korvane::avrboard
