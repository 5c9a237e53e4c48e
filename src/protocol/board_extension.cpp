/*
 * Builds and parses the records of the board's extended protocol, for the side that asks and the
 * side that answers. A request is a three-byte header, followed by parameters except in a probe;
 * the answers open with a reply byte that names their kind. Numbers of several bytes travel high
 * byte first, and a CRC closes the info record and the data blocks. Builders and parsers share the
 * same range and clock checks, so both ends refuse the same requests. Only ReadStreamParser
 * carries state from one call to the next.
 */
#include "protocol/board_extension.h"

#include <algorithm>

#include "board_link.h"
#include "protocol/eeprom_types.h"

namespace korvane::protocol::ext {

// The C++ constants repeat the BOARD_ values, and these assertions stop the build when one side
// changes alone.
static_assert(uint8_t(Capability::Read) == BOARD_EXT_CAN_READ && uint8_t(Capability::Write) == BOARD_EXT_CAN_WRITE &&
              uint8_t(Capability::Detect) == BOARD_EXT_CAN_DETECT && uint8_t(Capability::Org16) == BOARD_EXT_CAN_ORG16 &&
              uint8_t(Capability::Sequential) == BOARD_EXT_CAN_SEQUENTIAL &&
              uint8_t(Capability::Clock) == BOARD_EXT_CAN_CLOCK);
// The version is pinned as a literal, so raising kVersion means revisiting this line. The clocks
// are compared by position, so their order in kClocks matters as well.
static_assert(kVersion == 2 && kReplyClock == BOARD_EXT_REPLY_CLOCK && kClockBytes == BOARD_EXT_CLOCK_BYTES &&
              kClocks[0] == BOARD_EXT_CLOCK_FULL && kClocks[1] == BOARD_EXT_CLOCK_250 &&
              kClocks[2] == BOARD_EXT_CLOCK_50 && kClocks[3] == BOARD_EXT_CLOCK_10);
static_assert(uint8_t(Verdict::One) == BOARD_EXT_DETECT_ONE && uint8_t(Verdict::Two) == BOARD_EXT_DETECT_TWO &&
              uint8_t(Verdict::None) == BOARD_EXT_DETECT_NONE && uint8_t(Verdict::Odd) == BOARD_EXT_DETECT_ODD);

static_assert(kReplyBadFrame == BOARD_REPLY_BAD_FRAME && kReplyNotProgrammed == BOARD_REPLY_NOT_PROGRAMMED &&
              kReplyChipBusy == BOARD_REPLY_CHIP_BUSY && kReadyTimeoutMs == BOARD_READY_TIMEOUT_MS && kFrameGapMs == BOARD_FRAME_GAP_MS &&
              kProbeWaitMs == BOARD_EXT_PROBE_WAIT_MS && kBlockBytes == BOARD_EXT_BLOCK_BYTES &&
              kInfoBytes == BOARD_EXT_INFO_BYTES && kReplyInfo == BOARD_EXT_REPLY_INFO &&
              kReplyError == BOARD_EXT_REPLY_ERROR && kWriteOk == BOARD_EXT_WRITE_OK && kWriteCrc == BOARD_EXT_WRITE_CRC &&
              kWriteIdle == BOARD_EXT_WRITE_IDLE && kReadDriven == BOARD_EXT_READ_DRIVEN);

// A status that promises a type but comes without candidates is turned into Odd, so a caller who
// gets One or Two finds at least one candidate. Statuses beyond the last known one become Odd
// before the cast.
Verdict Detection::verdict() const {
  const bool typed = status == BOARD_EXT_DETECT_ONE || status == BOARD_EXT_DETECT_TWO;
  if (typed && candidates.empty()) return Verdict::Odd;
  if (status > BOARD_EXT_DETECT_ODD) return Verdict::Odd;
  return Verdict(status);
}

namespace {

// Keeps the low 16 bits and drops the rest, which infoRecord relies on to store the lower half of
// the baud rate.
void store16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

uint32_t get16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// The last two bytes of a record: the CRC of its bytes from `from` up to them. Records
// are laid out at their whole size and filled in place (a vector grown from a short
// one by inserts makes GCC 12's bounds analysis see writes past the short one).
void sealCrc(std::vector<uint8_t>& record, size_t from) {
  // The record must already include room for the CRC, and its body must be filled in before the
  // call. For the 12-byte info record with from at 1, the CRC covers bytes 1 to 9 and goes into 10
  // and 11.
  const size_t crcAt = record.size() - 2;
  store16(&record[crcAt], crc16(std::span<const uint8_t>(record).subspan(from, crcAt - from)));
}

uint8_t typeCode(const Candidate& c) { return static_cast<uint8_t>(c.type | (c.org16 ? BOARD_EXT_ORG16 : 0)); }

}  // namespace

// Bitwise CRC with polynomial 0x1021, highest bit first and no final inversion. The crc argument
// is the starting value, so passing in an earlier result continues it over further bytes.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (uint16_t{b} << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

int partAddressBits(int type, bool org16) { return Part{type, org16}.partAddressBits(); }

uint32_t unitCount(int type, bool org16) { return Part{type, org16}.units(); }

Request requestOf(uint8_t command) {
  switch (command) {
    case BOARD_EXT_PROBE: return Request::Probe;
    case BOARD_EXT_READ: return Request::Read;
    case BOARD_EXT_WRITE: return Request::Write;
    case BOARD_EXT_DETECT: return Request::Detect;
    case BOARD_EXT_CLOCK: return Request::Clock;
    default: return Request::Unknown;
  }
}

bool isHeader(const Frame& frame) {
  // The first two bytes are not enough: a frame with an unknown command is not a header.
  return frame[0] == BOARD_EXT_HEADER0 && frame[1] == BOARD_EXT_HEADER1 && requestOf(frame[2]) != Request::Unknown;
}

Frame headerFrame(uint8_t command) { return Frame{BOARD_EXT_HEADER0, BOARD_EXT_HEADER1, command}; }

Frame probeFrame() { return headerFrame(BOARD_EXT_PROBE); }

bool rangeFits(const Range& r) {
  // The order matters: the type is checked before its unit count is used, and first is known to be
  // below the count before the unsigned subtraction, which would otherwise wrap. With 128 units
  // and first at 120, a count of 8 fits and 9 does not.
  return knownType(r.type) && r.count >= 1 && r.first < unitCount(r.type, r.org16) &&
         r.count <= unitCount(r.type, r.org16) - r.first;
}

namespace {

std::optional<std::vector<uint8_t>> rangeRequest(uint8_t command, const Range& r, uint8_t flags) {
  if (!rangeFits(r)) return std::nullopt;
  const Frame header = headerFrame(command);
  std::vector<uint8_t> out(header.begin(), header.end());
  out.push_back(typeCode({r.type, r.org16}));
  put16(out, r.first);
  put16(out, r.count);
  out.push_back(flags);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> readRequest(const Range& range) {
  return rangeRequest(BOARD_EXT_READ, range, range.sequential ? BOARD_EXT_SEQUENTIAL : 0);
}

std::optional<std::vector<uint8_t>> writeRequest(Range range) {
  // The range is a copy, so the caller's flag is untouched. A write goes out with no flags because
  // parseRangeParams refuses any on a write.
  range.sequential = false;
  return rangeRequest(BOARD_EXT_WRITE, range, 0);
}

std::vector<uint8_t> detectRequest() {
  const Frame header = headerFrame(BOARD_EXT_DETECT);
  std::vector<uint8_t> out(header.size() + BOARD_EXT_PARAM_BYTES, 0);  // its parameters all zero
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

namespace {

bool knownClock(uint32_t khz) { return std::find(kClocks.begin(), kClocks.end(), khz) != kClocks.end(); }

}  // namespace

std::optional<std::vector<uint8_t>> clockRequest(uint32_t khz) {
  if (!knownClock(khz)) return std::nullopt;
  const Frame header = headerFrame(BOARD_EXT_CLOCK);
  std::vector<uint8_t> out(header.size() + BOARD_EXT_PARAM_BYTES, 0);
  std::copy(header.begin(), header.end(), out.begin());
  // The clock takes the first two parameter bytes; the others stay zero, as parseClockParams
  // demands.
  store16(&out[header.size()], khz);
  return out;
}

std::optional<uint32_t> parseClockParams(const Params& p) {
  const uint32_t khz = get16(&p[0]);
  if (!knownClock(khz) || std::any_of(p.begin() + 2, p.end(), [](uint8_t b) { return b != 0; })) return std::nullopt;
  return khz;
}

std::vector<uint8_t> clockRecord(uint32_t khz) {
  std::vector<uint8_t> out(BOARD_EXT_CLOCK_BYTES);
  out[0] = BOARD_EXT_REPLY_CLOCK;
  store16(&out[1], khz);
  return out;
}

std::optional<uint32_t> parseClockAnswer(std::span<const uint8_t> b) {
  // The size is tested first, so the indexing here and below stays inside the span.
  if (b.size() != BOARD_EXT_CLOCK_BYTES || b[0] != BOARD_EXT_REPLY_CLOCK) return std::nullopt;
  const uint32_t khz = get16(&b[1]);
  if (!knownClock(khz)) return std::nullopt;
  return khz;
}

std::optional<Range> parseRangeParams(Request request, const Params& p) {
  if (request != Request::Read && request != Request::Write) return std::nullopt;
  const uint8_t knownFlags = request == Request::Read ? BOARD_EXT_SEQUENTIAL : 0;
  // An unknown flag refuses the whole request instead of being ignored, so the sender cannot
  // believe that an option was honoured. A sequential flag on a write is refused here too.
  if ((p[5] & ~knownFlags) != 0) return std::nullopt;
  Range r;
  // Only the organisation bit is removed; other stray bits remain in the type, where the check in
  // rangeFits sees them.
  r.type = p[0] & ~BOARD_EXT_ORG16;
  r.org16 = (p[0] & BOARD_EXT_ORG16) != 0;
  r.first = get16(&p[1]);
  r.count = get16(&p[3]);
  r.sequential = (p[5] & BOARD_EXT_SEQUENTIAL) != 0;
  if (!rangeFits(r)) return std::nullopt;
  return r;
}

std::vector<uint8_t> infoRecord(const BoardInfo& info) {
  std::vector<uint8_t> out(BOARD_EXT_INFO_BYTES);
  out[0] = BOARD_EXT_REPLY_INFO;
  out[1] = BOARD_EXT_SIGNATURE0;
  out[2] = BOARD_EXT_SIGNATURE1;
  out[3] = static_cast<uint8_t>(info.version);
  // The 32-bit baud rate goes out as two halves, high half first: 115200 is 0001C200 in
  // hexadecimal, sent as 00 01 C2 00.
  store16(&out[4], info.baud >> 16);
  store16(&out[6], info.baud);
  out[8] = info.capabilities;
  out[9] = static_cast<uint8_t>(info.blockBytes);
  sealCrc(out, 1);
  return out;
}

std::optional<BoardInfo> parseInfoRecord(std::span<const uint8_t> b) {
  if (b.size() != BOARD_EXT_INFO_BYTES || b[0] != BOARD_EXT_REPLY_INFO || b[1] != BOARD_EXT_SIGNATURE0 ||
      b[2] != BOARD_EXT_SIGNATURE1)
    return std::nullopt;
  // The reply byte is left out of the CRC, matching the start of 1 given to sealCrc in infoRecord.
  // The fields are read only after this check passes.
  if (crc16(b.subspan(1, 9)) != get16(&b[10])) return std::nullopt;
  BoardInfo info;
  info.version = b[3];
  info.baud = uint32_t{b[4]} << 24 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 8 | b[7];
  info.capabilities = b[8];
  info.blockBytes = b[9];
  // Another version may mean other records: the host keeps to the three-byte frames.
  // Blocks must hold at least a word.
  if (info.version < kOldestVersion || info.version > kVersion || info.blockBytes < 2 || info.baud == 0) return std::nullopt;
  return info;
}

std::vector<uint8_t> readBlock(uint32_t address, std::span<const uint8_t> data) {
  // A6 AA AA LL, the data, KK KK.
  std::vector<uint8_t> out(4 + data.size() + 2);
  out[0] = BOARD_EXT_REPLY_BLOCK;
  store16(&out[1], address);
  // The length has a single byte, so data must hold at most 255 bytes for the record to be
  // readable.
  out[3] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), out.begin() + 4);
  // The CRC starts after the reply byte, because ReadStreamParser consumes that byte before it
  // collects the part it checks.
  sealCrc(out, 1);
  return out;
}

std::vector<uint8_t> readEnd(uint8_t status) { return {BOARD_EXT_REPLY_END, status}; }

std::vector<uint8_t> errorAnswer() { return {BOARD_EXT_REPLY_ERROR, BOARD_EXT_ERROR_REQUEST}; }

// Bytes may arrive split anywhere: state_ and held_ carry an unfinished record over to the next
// call. An end, an error or an unexpected first byte leads to Done, which feed does not leave;
// each byte after that is reported as Garbage.
std::vector<ReadStreamParser::Item> ReadStreamParser::feed(std::span<const uint8_t> bytes) {
  std::vector<Item> items;
  for (uint8_t b : bytes) {
    switch (state_) {
      case State::Done: items.push_back({Item::Kind::Garbage, {}, b}); continue;
      case State::Start:
        held_.clear();
        if (b == BOARD_EXT_REPLY_BLOCK) {
          state_ = State::Block;
        } else if (b == BOARD_EXT_REPLY_END) {
          state_ = State::End;
        } else if (b == BOARD_EXT_REPLY_ERROR) {
          state_ = State::Error;
        } else {
          state_ = State::Done;
          items.push_back({Item::Kind::Garbage, {}, b});
        }
        continue;
      case State::End:
        state_ = State::Done;
        items.push_back({Item::Kind::End, {}, b});
        continue;
      case State::Error:
        state_ = State::Done;
        items.push_back({Item::Kind::Error, {}, b});
        continue;
      case State::Block: {
        held_.push_back(b);
        // AA AA LL, then LL data bytes and the CRC.
        if (held_.size() < 3 || held_.size() < 3u + held_[2] + 2u) continue;
        Item item{Item::Kind::Block, {}, 0};
        const size_t length = held_[2];
        item.block.address = get16(held_.data());
        item.block.data.assign(held_.begin() + 3, held_.begin() + 3 + static_cast<std::ptrdiff_t>(length));
        // A damaged or empty block is still delivered, with crcOk false, so the caller must look
        // at the flag before using the data. Parsing then resumes at the next record, relying on
        // the received length.
        item.block.crcOk =
            length > 0 && crc16(std::span<const uint8_t>(held_).first(3 + length)) == get16(&held_[3 + length]);
        items.push_back(std::move(item));
        held_.clear();
        state_ = State::Start;
        continue;
      }
    }
  }
  return items;
}

std::vector<uint8_t> writeBlock(std::span<const uint8_t> data) {
  // LL, the data, KK KK.
  std::vector<uint8_t> out(1 + data.size() + 2);
  out[0] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), out.begin() + 1);
  // There is no reply byte here, so the CRC starts at 0 and covers the length byte as well.
  sealCrc(out, 0);
  return out;
}

std::vector<std::vector<uint8_t>> writeBlocks(std::span<const uint8_t> data, int blockBytes, bool org16) {
  std::vector<std::vector<uint8_t>> blocks;
  // The length byte of a block can count to 255 at most, and a step of zero would never end the
  // loop.
  size_t step = static_cast<size_t>(std::clamp(blockBytes, 1, 255));
  // Rounds down to an even step so that no word is split between two blocks: 255 becomes 254, and
  // 1 is raised to 2.
  if (org16) step = std::max<size_t>(2, step & ~size_t{1});
  // The last block takes what is left, and empty data gives no blocks.
  for (size_t at = 0; at < data.size(); at += step) blocks.push_back(writeBlock(data.subspan(at, std::min(step, data.size() - at))));
  return blocks;
}

bool writeBlockChecks(std::span<const uint8_t> block) {
  // At least three bytes are needed before the CRC can be located. The length byte must also agree
  // with the real size, and an empty block is refused.
  if (block.size() < 3 || block[0] == 0 || block.size() != block[0] + 3u) return false;
  return crc16(block.first(block.size() - 2)) == get16(&block[block.size() - 2]);
}

std::vector<uint8_t> writeAnswerRecord(const WriteAnswer& a) {
  std::vector<uint8_t> out{BOARD_EXT_REPLY_WRITTEN, a.status};
  put16(out, a.address);
  return out;
}

std::optional<WriteAnswer> parseWriteAnswer(std::span<const uint8_t> b) {
  if (b.size() != 4 || b[0] != BOARD_EXT_REPLY_WRITTEN) return std::nullopt;
  // Failure statuses are valid answers too and keep their address; only a status outside this list
  // makes the record unreadable.
  switch (b[1]) {
    case BOARD_EXT_WRITE_OK:
    case BOARD_REPLY_NOT_PROGRAMMED:
    case BOARD_REPLY_CHIP_BUSY:
    case BOARD_EXT_WRITE_CRC:
    case BOARD_EXT_WRITE_IDLE: return WriteAnswer{b[1], get16(&b[2])};
    default: return std::nullopt;
  }
}

// Parts without org16 are tried first, and the org16 ones only when none of those has this many
// address bits, so the two organisations are never mixed in one answer. Types come in ascending
// order, which parseDetection depends on when it compares a pair.
std::vector<Candidate> candidatesFor(int addressBits) {
  for (bool org16 : {false, true}) {
    std::vector<Candidate> found;
    for (int t = 0; t < kEepromTypeCount; ++t)
      if (partAddressBits(t, org16) == addressBits) found.push_back({t, org16});
    if (!found.empty()) return found;
  }
  return {};
}

std::vector<uint8_t> detectionRecord(const Detection& d) {
  // 0xFF marks an unused candidate slot. There are two slots, so further candidates are not sent.
  std::vector<uint8_t> out{BOARD_EXT_REPLY_DETECTED, d.status, static_cast<uint8_t>(d.addressBits), 0xFF, 0xFF};
  for (size_t i = 0; i < d.candidates.size() && i < 2; ++i) out[3 + i] = typeCode(d.candidates[i]);
  return out;
}

std::optional<Detection> parseDetection(std::span<const uint8_t> b) {
  if (b.size() != 5 || b[0] != BOARD_EXT_REPLY_DETECTED) return std::nullopt;
  Detection d{b[1], b[2], {}};
  // The candidates are worked out again from the address bits, so a record whose types contradict
  // its own bit count is refused.
  const std::vector<Candidate> possible = candidatesFor(d.addressBits);
  auto candidate = [](uint8_t code) {
    return Candidate{code & ~BOARD_EXT_ORG16, (code & BOARD_EXT_ORG16) != 0};
  };
  switch (d.status) {
    case BOARD_EXT_DETECT_ONE: {
      // A single candidate must leave the second slot unused.
      if (b[4] != 0xFF) return std::nullopt;
      const Candidate c = candidate(b[3]);
      if (std::find(possible.begin(), possible.end(), c) == possible.end()) return std::nullopt;
      d.candidates = {c};
      return d;
    }
    case BOARD_EXT_DETECT_TWO:
      d.candidates = {candidate(b[3]), candidate(b[4])};
      // The comparison includes order: the same two candidates swapped are refused.
      if (possible.size() != 2 || d.candidates != possible) return std::nullopt;
      return d;
    case BOARD_EXT_DETECT_NONE:
    case BOARD_EXT_DETECT_ODD:
      // With no type to report, both slots must be unused, and the candidate list stays empty.
      if (b[3] != 0xFF || b[4] != 0xFF) return std::nullopt;
      return d;
    default: return std::nullopt;
  }
}

}  // namespace korvane::protocol::ext
