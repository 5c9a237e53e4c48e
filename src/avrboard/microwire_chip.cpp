/*
 * Edges on CS, SK and DI drive a state machine. Each edge handler ignores repeated levels, checks
 * the time since earlier edges against the limits, then records its own time for later checks.
 * Rising SK edges, while CS is high, carry an instruction through the phases: start bit, shifting,
 * then read-out for a READ or waiting for the others. Programming and the write-enable latch take
 * effect when CS falls. DO changes are scheduled through the board's wiring, and a generation
 * counter voids those that a later change overtakes.
 */
#include "avrboard/microwire_chip.h"

#include <algorithm>
#include <array>

#include "boardshell/language.h"

namespace korvane::avrboard {

namespace {

using boardshell::say;

// A timing the part needs that the firmware did not keep: how long it was, and how long
// it must be, in nanoseconds.
std::string timing(std::string_view french, std::string_view english, uint64_t was, uint64_t needs) {
  return say(french, english, {std::to_string(was), std::to_string(needs)});
}

// In eight-bit organisation the 9356 and the 9376 take one address bit more than
// their size needs; that top bit is a don't-care but is clocked all the same.
constexpr std::array<ChipPart, 5> kParts{{
    {9346, 7, 128},
    {9356, 9, 256},
    {9366, 9, 512},
    {9376, 11, 1024},
    {9386, 11, 2048},
}};
// In sixteen-bit organisation (ORG open) one address bit fewer, 16 data bits each.
constexpr std::array<ChipPart, 5> kParts16{{
    {9346, 6, 128, 16},
    {9356, 8, 256, 16},
    {9366, 8, 512, 16},
    {9376, 10, 1024, 16},
    {9386, 10, 2048, 16},
}};

// The two bits after the start bit. Code 0 needs two more, the top two address bits, which the
// Selector values name.
enum Opcode : uint32_t { kSpecial = 0, kWrite = 1, kRead = 2, kErase = 3 };
enum Selector : uint32_t { kEwds = 0, kWral = 1, kEral = 2, kEwen = 3 };

}  // namespace

// The type is an index, not a part name: a value outside 0 to 4, negative ones included, makes
// at() throw std::out_of_range. The reference is to static storage, so it stays valid.
const ChipPart& chipPart(int type, bool org16) {
  return (org16 ? kParts16 : kParts).at(static_cast<size_t>(type));
}

// The address counts units, not bytes. In words, storing 0x1234 at address 3 puts 0x12 in byte 6
// and 0x34 in byte 7. Higher bits of the value are cut off.
void MicrowireChip::store(uint32_t address, uint32_t value) {
  if (part_.wordBits == 8) {
    memory_[address] = static_cast<uint8_t>(value);
    return;
  }
  memory_[2 * address] = static_cast<uint8_t>(value >> 8);
  memory_[2 * address + 1] = static_cast<uint8_t>(value);
}

// A period of 500 ns gives 1,000,000 / 500 = 2000 kHz, rounded down in general. The result is 0
// until two rising edges have come since CS rose.
uint32_t MicrowireChip::clockKhz() const {
  return shortestSkPeriodNs_ == 0 ? 0 : static_cast<uint32_t>(1'000'000 / shortestSkPeriodNs_);
}

uint32_t MicrowireChip::shiftOut(uint32_t address) {
  // Byte by byte as the dump keeps them, high byte first, as korvane-sim draws for a word.
  const uint32_t khz = clockKhz();
  if (part_.wordBits == 8) return flaky_.shiftOut(address, memory_[address], khz);
  // The high byte has its own statement because C++ leaves the evaluation order of the operands of
  // | open, and the flaky bits must be drawn high byte first.
  const uint32_t high = flaky_.shiftOut(2 * address, memory_[2 * address], khz);
  return high << 8 | flaky_.shiftOut(2 * address + 1, memory_[2 * address + 1], khz);
}

// Short contents are padded with 0xFF, the erased state, and long ones are cut to the part's size.
// The wiring must outlive the chip, and the chip must outlive the actions it schedules, since they
// capture this.
MicrowireChip::MicrowireChip(const ChipPart& part, std::vector<uint8_t> contents,
                             ChipWiring& wiring, ChipTiming timing)
    : part_(part), memory_(std::move(contents)), wiring_(wiring), timing_(timing) {
  memory_.resize(static_cast<size_t>(part_.size), 0xFF);
  wiring_.setDo(true);
}

bool MicrowireChip::busy() const { return wiring_.nowNs() < busyUntilNs_; }

// The memory and the protected range stay as they were. Setting the fitting already in place does
// nothing, so it does not clear the write-enable latch.
void MicrowireChip::setFitting(ChipFitting fitting) {
  if (fitting == fitting_) return;
  fitting_ = fitting;
  writeEnabled_ = false;
  busyUntilNs_ = 0;
  statusArmed_ = false;
  releaseDo();
}

void MicrowireChip::report(const std::string& what) {
  // An empty socket takes no bits, so none can be wrong: detection, for one, clocks
  // address bits until it gives up.
  if (fitting_ == ChipFitting::Absent) return;
  wiring_.violation(say("%1 : %2", "%1: %2", {std::to_string(part_.name), what}));
}

// Works on a partly shifted instruction too, since it counts back from the bits taken so far. With
// 0011 shifted in, the first pair is 0 and the second is 3: EWEN.
std::string MicrowireChip::describeInstruction() const {
  if (shiftedCount_ < 2) return say("instruction", "instruction");
  const uint32_t opcode = (shifted_ >> (shiftedCount_ - 2)) & 3;
  switch (opcode) {
    case kRead: return "READ";
    case kWrite: return "WRITE";
    case kErase: return "ERASE";
    default: break;
  }
  if (shiftedCount_ < 4) return say("instruction de code 00", "opcode-00 instruction");
  switch ((shifted_ >> (shiftedCount_ - 4)) & 3) {
    case kEwen: return "EWEN";
    case kEwds: return "EWDS";
    case kEral: return "ERAL";
    default: return "WRAL";
  }
}

// Each call voids the changes still pending. If SK rises again before outputDelay has passed, the
// earlier data bit therefore does not reach DO.
void MicrowireChip::driveDoAt(uint64_t atNs, bool level) {
  const uint64_t generation = ++doGeneration_;
  if (fitting_ == ChipFitting::Absent) return;  // no one drives DO: the pull-up holds 1
  wiring_.at(atNs, [this, generation, level] {
    if (generation != doGeneration_ || doLevel_ == level) return;
    doLevel_ = level;
    wiring_.setDo(level);
  });
}

// Acts at once, without an output delay, and voids pending changes so that none can pull DO low
// afterwards.
void MicrowireChip::releaseDo() {
  ++doGeneration_;
  if (!doLevel_) {
    doLevel_ = true;
    wiring_.setDo(true);
  }
}

void MicrowireChip::csChanged(bool level) {
  if (level == cs_) return;
  cs_ = level;
  const uint64_t now = wiring_.nowNs();
  if (level) {
    // Before the first fall of CS there is no low time to measure, as csFallNs_ still holds its
    // initial 0.
    if (everDeselected_ && now - csFallNs_ < timing_.csLow)
      report(timing("CS bas pendant seulement %1 ns entre deux instructions (il en faut %2)",
                    "CS low for only %1 ns between instructions (needs %2)", now - csFallNs_, timing_.csLow));
    csRiseNs_ = now;
    shortestSkPeriodNs_ = 0;
    phase_ = Phase::AwaitingStart;
    shifted_ = 0;
    shiftedCount_ = 0;
    expectedCount_ = 0;
    if (statusArmed_) showStatus();
  } else {
    // Applies only if SK fell during this selection; an older edge says nothing about this
    // instruction's hold time.
    if (skFallNs_ > csRiseNs_ && now - skFallNs_ < timing_.csHold)
      report(timing("CS est retombé %1 ns après SK (il en faut %2)", "CS fell %1 ns after SK (needs %2)",
                    now - skFallNs_, timing_.csHold));
    csFallNs_ = now;
    everDeselected_ = true;
    // Must run before phase_ changes, because the phase decides whether the bits taken form an
    // instruction to carry out.
    executeOnDeselect();
    phase_ = Phase::Deselected;
    releaseDo();
  }
}

void MicrowireChip::showStatus() {
  // READY/BUSY: DO low while the programming cycle runs, high once it is done. It
  // becomes valid only statusDelay after CS rises; until then the pull-up shows 1.
  const uint64_t valid = wiring_.nowNs() + timing_.statusDelay;
  const bool ready = valid >= busyUntilNs_;
  driveDoAt(valid, ready);
  if (!ready) {
    // Read after driveDoAt() has raised the counter, so the change to low and this return to high
    // share one generation, and any later change voids both.
    const uint64_t generation = doGeneration_;
    wiring_.at(busyUntilNs_, [this, generation] {
      if (generation != doGeneration_ || doLevel_) return;
      doLevel_ = true;
      wiring_.setDo(true);
    });
  }
}

void MicrowireChip::skChanged(bool level) {
  if (level == sk_) return;
  sk_ = level;
  const uint64_t now = wiring_.nowNs();
  if (level) {
    if (cs_) {
      if (now - skFallNs_ < timing_.skLow)
        report(timing("SK bas pendant seulement %1 ns (il en faut %2)", "SK low for only %1 ns (needs %2)",
                      now - skFallNs_, timing_.skLow));
      // The previous rise must belong to this selection, so the pause between two instructions
      // does not count as a period.
      if (skRiseNs_ > csRiseNs_ && now - skRiseNs_ < timing_.skPeriod)
        report(timing("SK est remonté après seulement %1 ns (il en faut %2)",
                      "SK rose again after only %1 ns (needs %2)", now - skRiseNs_, timing_.skPeriod));
      if (now - csRiseNs_ < timing_.csSetup)
        report(timing("SK est monté %1 ns après CS (il en faut %2)", "SK rose %1 ns after CS (needs %2)",
                      now - csRiseNs_, timing_.csSetup));
      // DI matters only in the phases that sample it; during a READ's data it may change freely.
      if ((phase_ == Phase::AwaitingStart || phase_ == Phase::Shifting) &&
          now - diChangeNs_ < timing_.diSetup)
        report(timing("DI établi seulement %1 ns avant la montée de SK (il en faut %2)",
                      "DI set up only %1 ns before SK rose (needs %2)", now - diChangeNs_, timing_.diSetup));
    }
    // The shortest period must be up to date before onSkRising(), which may start a byte whose
    // flaky bits depend on it. Unlike skTimes_, it starts afresh with each selection.
    if (cs_ && skRiseNs_ > csRiseNs_ && (shortestSkPeriodNs_ == 0 || now - skRiseNs_ < shortestSkPeriodNs_))
      shortestSkPeriodNs_ = now - skRiseNs_;
    if (cs_ && skRiseNs_ > csRiseNs_) skTimes_.periods.push_back(now - skRiseNs_);
    if (cs_ && skFallNs_ > csRiseNs_ && (skTimes_.shortestLow == 0 || now - skFallNs_ < skTimes_.shortestLow))
      skTimes_.shortestLow = now - skFallNs_;
    skRiseNs_ = now;
    if (cs_) onSkRising();
  } else {
    if (cs_ && now - skRiseNs_ < timing_.skHigh)
      report(timing("SK haut pendant seulement %1 ns (il en faut %2)", "SK high for only %1 ns (needs %2)",
                    now - skRiseNs_, timing_.skHigh));
    if (cs_ && skRiseNs_ > csRiseNs_ && (skTimes_.shortestHigh == 0 || now - skRiseNs_ < skTimes_.shortestHigh))
      skTimes_.shortestHigh = now - skRiseNs_;
    skFallNs_ = now;
  }
}

void MicrowireChip::diChanged(bool level) {
  if (level == di_) return;
  di_ = level;
  const uint64_t now = wiring_.nowNs();
  // Complete is included because the last bit's hold time is still running once that bit has ended
  // the instruction.
  if (cs_ && (phase_ == Phase::Shifting || phase_ == Phase::Complete) && skRiseNs_ >= csRiseNs_ &&
      now - skRiseNs_ < timing_.diHold)
    report(timing("DI a changé %1 ns après la montée de SK (il en faut %2)",
                  "DI changed %1 ns after SK rose (needs %2)", now - skRiseNs_, timing_.diHold));
  diChangeNs_ = now;
}

void MicrowireChip::onSkRising() {
  const uint64_t now = wiring_.nowNs();
  switch (phase_) {
    case Phase::Deselected:
    case Phase::Discarded:
      return;
    case Phase::AwaitingStart:
      if (!di_) {
        // The part would skip such leading zeros; the board never sends them, so one
        // means the firmware has lost count of its bits.
        report(say("coup d'horloge avec DI bas avant le bit de départ", "clock with DI low before the start bit"));
        return;
      }
      // The start bit ends the READY/BUSY display, and DO goes back to the pull-up.
      statusArmed_ = false;
      releaseDo();
      if (busy()) {
        report(say("bit de départ alors que la puce programme encore",
                   "start bit while the chip is still programming"));
        phase_ = Phase::Discarded;
        return;
      }
      phase_ = Phase::Shifting;
      return;
    case Phase::Shifting:
      // The longest instruction, a 9376 or 9386 WRITE in words, has 2 + 10 + 16 = 28 bits after
      // the start bit, so 32 bits hold it.
      shifted_ = (shifted_ << 1) | (di_ ? 1 : 0);
      ++shiftedCount_;
      // On an eight-bit 9346 a WRITE has 2 + 7 + 8 = 17 bits, a READ or ERASE 9. An opcode of 00
      // leaves the length open until the selector is in.
      if (shiftedCount_ == 2 && shifted_ != kSpecial)
        expectedCount_ = 2 + part_.addressBits + (shifted_ == kWrite ? part_.wordBits : 0);
      if (shiftedCount_ == 4 && (shifted_ >> 2) == kSpecial)
        expectedCount_ = 2 + part_.addressBits + ((shifted_ & 3) == kWral ? part_.wordBits : 0);
      if (expectedCount_ != 0 && shiftedCount_ == expectedCount_) finishInstruction();
      return;
    case Phase::ReadingOut: {
      // Clocked on past the last data bit, the part goes on with the next address's
      // data, without another dummy bit: a sequential read.
      const int bit = readClocks_ % part_.wordBits;
      // readClocks_ stays at wordBits here, so further clocks come back to this branch, and
      // readOverrun_ limits the report to one per READ.
      if (readClocks_ == part_.wordBits && !sequential_) {
        if (!readOverrun_)
          report(say("READ : coups d'horloge au-delà de ses %1 bits de données, sur une puce qui ne lit pas "
                     "en séquence",
                     "READ clocked past its %1 data bits on a part that does not read sequentially",
                     {std::to_string(part_.wordBits)}));
        readOverrun_ = true;
        releaseDo();
        return;
      }
      // The address wraps from the last unit to 0.
      if (bit == 0 && readClocks_ > 0) readAddress_ = (readAddress_ + 1) % static_cast<uint32_t>(units());
      // The word is fetched once, at its first bit, so its flaky bits are settled for all its
      // clocks.
      if (bit == 0) readWord_ = shiftOut(readAddress_);
      ++readClocks_;
      driveDoAt(now + timing_.outputDelay, (readWord_ >> (part_.wordBits - 1 - bit)) & 1);
      return;
    }
    case Phase::Complete:
      report(say("%1 : coups d'horloge au-delà de ses %2 bits", "%1 clocked past its %2 bits",
                 {describeInstruction(), std::to_string(expectedCount_ + 1)}));
      // One clock too many cancels the instruction: CS falling then carries nothing out. The
      // reported count adds 1 for the start bit.
      phase_ = Phase::Discarded;
      return;
  }
}

void MicrowireChip::finishInstruction() {
  const uint32_t opcode = shifted_ >> (expectedCount_ - 2);
  if (opcode == kRead) {
    const uint32_t field = shifted_ & ((1u << part_.addressBits) - 1);
    // Sizes are powers of two, so the mask drops the don't-care bit: on an eight-bit 9356, field
    // 0x105 reads address 0x05.
    readAddress_ = field & static_cast<uint32_t>(units() - 1);
    readClocks_ = 0;
    readOverrun_ = false;
    phase_ = Phase::ReadingOut;
    // The dummy 0 that precedes the data, driven from this last address bit on.
    driveDoAt(wiring_.nowNs() + timing_.outputDelay, false);
    return;
  }
  phase_ = Phase::Complete;
}

void MicrowireChip::executeOnDeselect() {
  switch (phase_) {
    case Phase::Shifting:
      report(expectedCount_ ? say("%1 : CS est retombé au bout de %2 bits sur %3",
                                  "%1 cut short: CS fell after %2 of %3 bits",
                                  {describeInstruction(), std::to_string(shiftedCount_ + 1),
                                   std::to_string(expectedCount_ + 1)})
                            : say("%1 : CS est retombé au bout de %2 bits, avant la fin",
                                  "%1 cut short: CS fell after %2 bits",
                                  {describeInstruction(), std::to_string(shiftedCount_ + 1)}));
      return;
    case Phase::ReadingOut:
      // On an eight-bit part 16 data clocks are two whole bytes, while 12, or none at all, are
      // reported.
      if (!readOverrun_ && (readClocks_ % part_.wordBits != 0 || readClocks_ == 0))
        report(say("READ terminé après %1 coups d'horloge de données, pas un nombre entier de mots de %2 bits",
                   "READ ended after %1 data clocks, not a whole number of %2-bit words",
                   {std::to_string(readClocks_), std::to_string(part_.wordBits)}));
      return;
    case Phase::Complete:
      break;
    default:
      return;
  }

  // The length alone tells whether data follows. For an eight-bit 9346, the bits 01 0000101
  // 10101010 give data 0xAA, opcode 1 (WRITE) and address 5.
  const bool hasData = expectedCount_ == 2 + part_.addressBits + part_.wordBits;
  const uint32_t data = hasData ? (shifted_ & ((1u << part_.wordBits) - 1)) : 0;
  const uint32_t head = hasData ? shifted_ >> part_.wordBits : shifted_;
  const uint32_t opcode = head >> part_.addressBits;
  const uint32_t field = head & ((1u << part_.addressBits) - 1);
  const uint32_t address = field & static_cast<uint32_t>(units() - 1);

  // The part takes the instruction but starts no programming cycle.
  const bool programs = fitting_ == ChipFitting::Present;
  if (opcode == kSpecial) {
    // The selector is the top of the address field: with 7 address bits, 1100000 shifted right by
    // 5 gives 3, EWEN.
    switch (field >> (part_.addressBits - 2)) {
      case kEwen: writeEnabled_ = true; return;
      case kEwds:
        writeEnabled_ = false;
        if (onDisable_) onDisable_();
        return;
      case kEral:
        if (!writeEnabled_ || !programs) return;
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        startProgramming(timing_.eraseAllCycle);
        return;
      default:
        if (!writeEnabled_ || !programs) return;
        for (uint32_t a = 0; a < static_cast<uint32_t>(units()); ++a) store(a, data);
        startProgramming(timing_.writeAllCycle);
        return;
    }
  }
  if (!writeEnabled_ || !programs) return;  // the part ignores programming while write-disabled
  // The default range, -1 to -2, is empty and matches no address. Returning here leaves the status
  // unarmed, so no BUSY shows.
  if (static_cast<int>(address) >= protectFirst_ && static_cast<int>(address) <= protectLast_) return;
  store(address, opcode == kWrite ? data : 0xFFFF);
  startProgramming(timing_.writeCycle);
}

// The memory already holds its new contents when the cycle starts; only the busy time is
// simulated. Both fields are set before contentsChanged(), so a callback that asks busy() sees the
// cycle running.
void MicrowireChip::startProgramming(uint64_t durationNs) {
  busyUntilNs_ = wiring_.nowNs() + durationNs;
  statusArmed_ = true;
  wiring_.contentsChanged();
}

}  // namespace korvane::avrboard
