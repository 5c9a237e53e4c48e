// The frame decoder both boards use (protocol/frames.h) on any three bytes, and their
// frame assembler (boardshell/frame_assembler.h) fed arbitrary chunks at non-decreasing
// times.
//
// Input: bytes 0..2 are one frame for decodeFrame. The rest drives a FrameAssembler:
// one byte chooses the gap (0..255 x 100 us), four the first time; then steps of
// [advance byte, length byte, length bytes], where the advance byte picks how far the
// clock moves (none, a little, about the gap, or a lot) and a length of 255 calls
// expire() alone instead of feed().
//
// The decoder is checked against the frames the program itself builds: at start-up
// every frame buildFrame can produce, for every type, instruction, address and data
// byte, is entered in a table of all 2^24 values, together with the variants of EWEN,
// EWDS, ERAL and WRAL that differ only in the address bits those instructions ignore.
// A frame must decode as valid exactly when it is in the table, and a valid frame must
// come back as the same three bytes (ignored bits cleared) from buildFrame. A refused
// frame must give the reason its start bit gives.
#include <bit>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "boardshell/frame_assembler.h"
#include "fuzz_check.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/protocol_helpers.h"

using namespace korvane;
using protocol::Instruction;

namespace {

uint32_t toNumber(const protocol::Frame& f) { return uint32_t{f[0]} << 16 | uint32_t{f[1]} << 8 | f[2]; }

protocol::Frame build(Instruction instruction, int n, uint32_t address, uint8_t data) {
  return protocol::buildFrameAt(instruction, n, static_cast<int32_t>(address), data);
}

bool hasAddress(Instruction i) { return i == Instruction::Read || i == Instruction::Write || i == Instruction::Erase; }
bool hasData(Instruction i) { return i == Instruction::Write || i == Instruction::Wral; }

// The address bits the chip ignores in a frame: all but the top two of the address
// field of EWEN, EWDS, ERAL and WRAL (below the data byte for WRAL).
uint32_t ignoredBits(Instruction i, int n) {
  if (hasAddress(i)) return 0;
  const uint32_t low = (1u << (n - 2)) - 1u;
  return i == Instruction::Wral ? low << 8 : low;
}

const std::bitset<(1u << 24)>& buildableFrames() {
  static const auto table = [] {
    auto t = std::make_unique<std::bitset<(1u << 24)>>();
    for (const auto& type : protocol::kEepromTypes) {
      const int n = type.addressBitCount;
      for (Instruction i : protocol::kAllInstructions) {
        const uint32_t addresses = hasAddress(i) ? (1u << n) : 1u;
        const uint32_t datas = hasData(i) ? 256u : 1u;
        for (uint32_t a = 0; a < addresses; ++a)
          for (uint32_t d = 0; d < datas; ++d) {
            const uint32_t f = toNumber(build(i, n, a, static_cast<uint8_t>(d)));
            FUZZ_CHECK((f & ignoredBits(i, n)) == 0, "buildFrame set ignored bits: %06X", f);
            // Every assignment of the ignored bits: iterate over the subsets of the mask.
            const uint32_t mask = ignoredBits(i, n);
            uint32_t sub = 0;
            do {
              t->set(f | sub);
              sub = (sub - mask) & mask;
            } while (sub != 0);
          }
      }
    }
    return t;
  }();
  return *table;
}

void checkDecoded(const protocol::Frame& bytes) {
  const uint32_t f = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
  const protocol::DecodedFrame d = protocol::decodeFrame(bytes);
  const bool buildable = buildableFrames().test(f);
  FUZZ_CHECK(d.valid() == buildable, "frame %06X: decoded valid=%d, but buildable=%d", f, d.valid(), buildable);
  if (!d.valid()) {
    // The shortest instruction is a 9346's without data: the start bit and 9 bits more.
    const protocol::FrameRefusal expected = f == 0                     ? protocol::FrameRefusal::AllZero
                                            : std::bit_width(f) < 10 ? protocol::FrameRefusal::StartBitTooLow
                                                                     : protocol::FrameRefusal::AddressWidth;
    FUZZ_CHECK(d.refusal == expected, "frame %06X refused as '%s', expected '%s'", f,
               testing::refusalName(d.refusal).data(), testing::refusalName(expected).data());
    FUZZ_CHECK(d.type < 0 && !d.address && !d.data, "frame %06X refused, but with a type, address or data", f);
    return;
  }
  FUZZ_CHECK(d.type >= 0 && d.type < protocol::kEepromTypeCount, "frame %06X: type %d", f, d.type);
  const int n = d.addressBitCount;
  FUZZ_CHECK(n == protocol::kEepromTypes[d.type].addressBitCount, "frame %06X: type %d with %d address bits", f,
             d.type, n);
  FUZZ_CHECK(d.address.has_value() == hasAddress(d.instruction), "frame %06X: address presence", f);
  FUZZ_CHECK(d.data.has_value() == hasData(d.instruction), "frame %06X: data presence", f);
  const uint32_t address = d.address.value_or(0);
  FUZZ_CHECK(address < (1u << n), "frame %06X: address %u beyond %d bits", f, address, n);
  const uint32_t rebuilt = toNumber(build(d.instruction, n, address, d.data.value_or(0)));
  const uint32_t expected = f & ~ignoredBits(d.instruction, n);
  FUZZ_CHECK(rebuilt == expected, "frame %06X decoded as %s type %d address %u data %u, rebuilt as %06X", f,
             protocol::instructionName(d.instruction).data(), d.type, address, unsigned(d.data.value_or(0)), rebuilt);
}

void fuzzAssembler(fuzz::InputReader& in) {
  const int64_t gap = int64_t{in.byte()} * 100;
  int64_t now = static_cast<int64_t>(static_cast<int32_t>(in.number(4)));
  boardshell::FrameAssembler assembler(gap);

  // The bytes fed and not yet handed out or dropped, in order: the frames must be
  // exactly these, three at a time.
  std::deque<uint8_t> held;
  uint64_t fed = 0, framed = 0, dropped = 0;
  int64_t lastFeed = 0;
  bool anyFed = false;

  while (!in.empty()) {
    const uint8_t advance = in.byte();
    switch (advance >> 6) {
      case 0: break;
      case 1: now += advance & 0x3F; break;
      case 2: now += gap - 32 + (advance & 0x3F); break;  // just below, at or above the gap
      default: now += int64_t{advance & 0x3F} << 20; break;
    }
    if (now < lastFeed) now = lastFeed;  // the clock never goes back
    const uint8_t length = in.byte();
    const size_t partialBefore = assembler.partialSize();
    const uint64_t discardedBefore = assembler.discarded();
    // Whether the line has been quiet for longer than the gap with a partial frame held.
    const bool stale = anyFed && partialBefore > 0 && now - lastFeed > gap;

    std::vector<protocol::Frame> frames;
    size_t got = 0;
    const uint8_t* chunk = nullptr;
    if (length == 255) {
      const bool droppedNow = assembler.expire(now);
      FUZZ_CHECK(droppedNow == stale, "expire at %lld (last byte %lld, gap %lld, partial %zu) returned %d",
                 (long long)now, (long long)lastFeed, (long long)gap, partialBefore, droppedNow);
    } else {
      chunk = in.take(length, got);
      frames = assembler.feed(chunk, got, now);
    }
    // feed() of nothing changes nothing; otherwise a stale partial frame goes first.
    const bool expectDrop = stale && (length == 255 || got > 0);
    const uint64_t discardedNow = assembler.discarded() - discardedBefore;
    FUZZ_CHECK(discardedNow == (expectDrop ? 1u : 0u), "discarded went up by %llu, expected %d",
               (unsigned long long)discardedNow, expectDrop);
    if (expectDrop) {
      held.clear();
      dropped += partialBefore;
    }
    if (got > 0) {
      held.insert(held.end(), chunk, chunk + got);
      fed += got;
      lastFeed = now;
      anyFed = true;
    }
    for (const auto& frame : frames) {
      FUZZ_CHECK(held.size() >= 3, "a frame out of fewer than three held bytes");
      for (int k = 0; k < 3; ++k) {
        FUZZ_CHECK(frame[k] == held.front(), "frame byte %d is %02X, expected %02X", k, frame[k], held.front());
        held.pop_front();
      }
      ++framed;
      checkDecoded(frame);
    }
    FUZZ_CHECK(assembler.partialSize() < 3, "partial frame of %zu bytes", assembler.partialSize());
    FUZZ_CHECK(assembler.partialSize() == held.size(), "partial frame of %zu bytes, %zu held", assembler.partialSize(),
               held.size());
    FUZZ_CHECK(3 * framed + assembler.partialSize() + dropped == fed,
               "bytes lost: %llu framed, %zu partial, %llu dropped, %llu fed", (unsigned long long)framed,
               assembler.partialSize(), (unsigned long long)dropped, (unsigned long long)fed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  buildableFrames();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  checkDecoded({data[0], data[1], data[2]});
  fuzz::InputReader in(data + 3, size - 3);
  fuzzAssembler(in);
  return 0;
}
