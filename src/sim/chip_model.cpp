/*
 * Answers for the EEPROM chip on the simulated board, out of one byte array. execute carries out
 * decoded three-byte frames, while read, writeUnit and detect serve the extension; both sides
 * share the write enable latch, the fitting, the organisation and the READ counter. Programming
 * goes through program, which spares stuck cells and raises the flag that takeChanged collects.
 * Data read out passes through shiftOut, so flaky bits show in replies but not in the array. The
 * latch starts off, so EWEN or setWriteEnabled must come before any write takes effect.
 */
#include "sim/chip_model.h"

#include <algorithm>
#include <stdexcept>

#include "board_link.h"
#include "protocol/eeprom_types.h"

namespace korvane::sim {

static_assert(kNotProgrammedReply == BOARD_REPLY_NOT_PROGRAMMED, "the firmware's reply to an ignored write");

using protocol::Instruction;

ChipModel::ChipModel(int type, std::vector<uint8_t> contents)
    : type_(type), memory_(std::move(contents)) {
  // The type is tested first so that chipSize is only asked about an index in range. The size test
  // looks at memory_ because contents has already been moved from.
  if (type < 0 || type >= protocol::kEepromTypeCount ||
      memory_.size() != static_cast<size_t>(protocol::chipSize(type)))
    throw std::invalid_argument("chip contents do not match the chip size");
}

void ChipModel::addStuckCell(uint32_t address) {
  if (address < memory_.size()) stuck_.insert(address);
}

// Returns true only if the cell took a new value, so rewriting the same byte leaves changed_
// alone. The latch and the fitting are not looked at here: execute and writeUnit test them before
// calling.
bool ChipModel::program(uint32_t address, uint8_t value) {
  if (address >= memory_.size() || stuck_.count(address) || memory_[address] == value) return false;
  memory_[address] = value;
  changed_ = true;
  return true;
}

ChipModel::Result ChipModel::execute(const protocol::DecodedFrame& frame) {
  Result r;
  const uint32_t address = frame.address.value_or(0);
  const uint8_t data = frame.data.value_or(0);
  const bool programs = writeEnabled_ && fitting_ == ChipFitting::Present;
  const bool programming = frame.instruction == Instruction::Write || frame.instruction == Instruction::Erase ||
                           frame.instruction == Instruction::Eral || frame.instruction == Instruction::Wral;
  // EWEN and EWDS are left out of this branch and work the latch below in either organisation.
  if (org16_ && (programming || frame.instruction == Instruction::Read)) {
    // The frame's bits meet a part organised as words: see setOrg16.
    if (frame.instruction == Instruction::Read) {
      ++readInstructions_;
      const uint32_t w = address >> 1;
      // The cast drops bit 15 and the shift drops bits 6..0: word 0xABCD >> 7 is 0x157, answered
      // as 0x57. Testing 2w+1 keeps both bytes of the word inside the array, which word() indexes
      // unchecked.
      r.reply = fitting_ != ChipFitting::Absent && 2 * w + 1 < memory_.size() ? uint8_t(word(w) >> 7) : 0xFF;
    } else {
      // Refused whatever refuseIgnoredWrites_ says, unlike in eight-bit organisation.
      r.reply = kNotProgrammedReply;
    }
    return r;
  }
  switch (frame.instruction) {
    case Instruction::Read:
      ++readInstructions_;
      r.reply = address < memory_.size() && fitting_ != ChipFitting::Absent ? shiftOut(address) : 0xFF;
      break;
    case Instruction::Ewen:
      writeEnabled_ = true;
      r.reply = protocol::kAckEwen;
      break;
    case Instruction::Ewds:
      writeEnabled_ = false;
      r.reply = protocol::kAckEwds;
      break;
    case Instruction::Write:
      if (programs) r.memoryChanged = program(address, data);
      r.reply = protocol::kAckWrite;
      break;
    case Instruction::Erase:
      if (programs) r.memoryChanged = program(address, 0xFF);
      r.reply = protocol::kAckErase;
      break;
    case Instruction::Eral:
    case Instruction::Wral: {
      const uint8_t value = frame.instruction == Instruction::Eral ? 0xFF : data;
      // The |= calls program for every address; a short-circuiting || would stop programming after
      // the first cell that changed. Stuck cells are passed over while the rest take the value.
      if (programs)
        for (uint32_t a = 0; a < memory_.size(); ++a) r.memoryChanged |= program(a, value);
      r.reply = frame.instruction == Instruction::Eral ? protocol::kAckEral : protocol::kAckWral;
      break;
    }
  }
  // Comes after the switch because it replaces the acknowledgement set there.
  if (programming && !programs && refuseIgnoredWrites_) r.reply = kNotProgrammedReply;
  return r;
}

bool ChipModel::sameAddressBits(int type, bool org16) const {
  return protocol::ext::partAddressBits(type, org16) == protocol::ext::partAddressBits(type_, org16_);
}

ChipModel::ReadOut ChipModel::read(const protocol::ext::Range& range) {
  ReadOut out;
  // Counted before the fitting is looked at, since the board clocks its READs even into an empty
  // socket.
  readInstructions_ += range.sequential ? 1 : range.count;
  const bool sameBits = sameAddressBits(range.type, range.org16);
  if (fitting_ == ChipFitting::Absent || (!sameBits && range.type != type_)) {
    // Nothing drives DO where the board looks for the dummy 0 and the data: no part,
    // or one that takes another number of address bits. The pull-up reads as ones.
    out.data.assign(range.byteCount(), 0xFF);
    out.driven = false;
    return out;
  }
  const uint32_t units = protocol::ext::unitCount(type_, org16_);
  for (uint32_t a = range.first; a < range.end(); ++a) {
    if (sameBits) {
      // A smaller part of the same address width ignores the top bit (9356 for 9366).
      const uint32_t at = a % units;
      if (org16_) {
        out.data.push_back(shiftOut(2 * at));
        out.data.push_back(shiftOut(2 * at + 1));
      } else {
        out.data.push_back(shiftOut(at));
      }
    } else if (org16_) {
      // Bytes asked of a word part: the first bit of word a>>1 is taken for the dummy 0.
      const uint16_t w = word(a >> 1);
      out.data.push_back(uint8_t(w >> 7));
      // Word 0x8080 gives byte 0x01, and its leading 1 is seen in place of the dummy 0.
      if (w & 0x8000) out.driven = false;
    } else {
      // Words asked of a byte part: one address bit short, the part's dummy 0 comes
      // where the board expects the word's first bit.
      const uint32_t b = (2 * a) % memory_.size();
      // The word is the part's bit stream one place late: bytes 80 FF give 0x80 << 7 | 0xFF >> 1 =
      // 0x407F instead of 0x80FF.
      const uint16_t w = uint16_t(shiftOut(b) << 7 | shiftOut((b + 1) % uint32_t(memory_.size())) >> 1);
      out.data.push_back(uint8_t(w >> 8));
      out.data.push_back(uint8_t(w));
      out.driven = false;
    }
  }
  return out;
}

ChipModel::Programmed ChipModel::writeUnit(uint32_t address, int type, bool org16, uint16_t value) {
  if (!writeEnabled_ || fitting_ != ChipFitting::Present || !sameAddressBits(type, org16)) return Programmed::Ignored;
  const uint32_t at = address % protocol::ext::unitCount(type_, org16_);
  if (org16) {
    // Both halves are tested before either is programmed, so a word with one failing cell keeps
    // both its old bytes.
    if (stuck_.count(2 * at) || stuck_.count(2 * at + 1)) return Programmed::Ignored;
    program(2 * at, uint8_t(value >> 8));
    program(2 * at + 1, uint8_t(value));
  } else {
    if (stuck_.count(at)) return Programmed::Ignored;
    program(at, uint8_t(value));
  }
  // Done also covers a value that was already there: the part goes through its write cycle though
  // no cell changes.
  return Programmed::Done;
}

protocol::ext::Detection ChipModel::detect() {
  using protocol::ext::Detection;
  Detection d;
  // An empty socket returns before the READ counter moves.
  if (fitting_ == ChipFitting::Absent) {
    d.status = BOARD_EXT_DETECT_NONE;
    d.addressBits = BOARD_EXT_DETECT_MAX_BITS;
    return d;
  }
  ++readInstructions_;
  d.addressBits = protocol::ext::partAddressBits(type_, org16_);
  const std::vector<protocol::ext::Candidate> candidates = protocol::ext::candidatesFor(d.addressBits);
  if (candidates.size() == 1) {
    d.status = BOARD_EXT_DETECT_ONE;
    d.candidates = candidates;
    return d;
  }
  // Both halves of the larger type: a smaller part ignores the top address bit and
  // reads its one half twice.
  const int larger = candidates[1].type;
  readInstructions_ += 2;
  const size_t half = memory_.size() / 2;
  // Stored bytes are compared directly, so flaky bits do not sway the result. A larger part whose
  // halves are equal, such as a blank one full of FF, cannot be told from the smaller and stays at
  // two candidates.
  const bool halvesDiffer =
      type_ == larger && !std::equal(memory_.begin(), memory_.begin() + std::ptrdiff_t(half), memory_.begin() + std::ptrdiff_t(half));
  d.status = halvesDiffer ? BOARD_EXT_DETECT_ONE : BOARD_EXT_DETECT_TWO;
  d.candidates = halvesDiffer ? std::vector<protocol::ext::Candidate>{candidates[1]} : candidates;
  return d;
}

}  // namespace korvane::sim
