#include "sim/options.h"

#include <cstdio>
#include <string_view>

#include "boardshell/parse_number.h"
#include "protocol/eeprom_types.h"

namespace korvane::sim {

using boardshell::parseNumber;

namespace {

std::string parseStuck(std::string_view v, Options& o) {
  while (!v.empty()) {
    const size_t comma = v.find(',');
    const std::string_view item = v.substr(0, comma);
    uint32_t address = 0;
    if (!parseNumber(item, address, 16)) return "--stuck: '" + std::string(item) + "' is not a hex address";
    o.stuck.push_back(address);
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  if (o.stuck.empty()) return "--stuck needs at least one address";
  return {};
}

std::string parseCount(std::string_view name, std::string_view v, int64_t max, int64_t& out) {
  if (!parseNumber(v, out) || out < 0 || out > max)
    return std::string(name) + " must be a whole number 0.." + std::to_string(max);
  return {};
}

}  // namespace

std::string parseOptions(int argc, char** argv, Options& o) {
  constexpr boardshell::CommandLineRules kRules{
      .helpEndsParsing = false, .versionOption = true, .initCheckedWhenParsed = true, .absentForFrames = false};
  auto count = [&o](std::string_view name, int64_t max, int64_t Options::*field) {
    return boardshell::OwnOption{name, true, [&o, name, max, field](std::string_view v) {
                                   return parseCount(name, v, max, o.*field);
                                 }};
  };
  std::vector<boardshell::OwnOption> own{
      count("--delay-ms", 3600000, &Options::delayMs),
      count("--baud", 100000000, &Options::baud),
      count("--write-time-ms", 3600000, &Options::writeTimeMs),
      count("--gap-ms", 3600000, &Options::gapMs),
      {"--stuck", true, [&o](std::string_view v) { return parseStuck(v, o); }},
      {"--fault", true, [&o](std::string_view v) { return o.faults.add(v); }},
      {"--refuse-ignored-writes", false, [&o](std::string_view) { o.refuseIgnoredWrites = true; return std::string(); }},
      {"--three-byte-only", false, [&o](std::string_view) { o.threeByteOnly = true; return std::string(); }},
      {"--extension-version", true,
       [&o](std::string_view v) {
         if (v != "1" && v != "2") return std::string("--extension-version must be 1 or 2");
         o.extensionVersion = v == "1" ? 1 : 2;
         return std::string();
       }},
      {"--org", true,
       [&o](std::string_view v) {
         if (v != "8" && v != "16") return std::string("--org must be 8 or 16");
         o.org16 = v == "16";
         return std::string();
       }},
  };
  for (boardshell::OwnOption& option : boardshell::flakyOptions(o.flaky)) own.push_back(std::move(option));
  if (std::string error = boardshell::parseCommandLine(argc, argv, kRules, own, o); !error.empty()) return error;

  for (uint32_t a : o.stuck)
    if (std::string error = boardshell::addressWithinChip("--stuck", a, o.type); !error.empty()) return error;
  return boardshell::checkFlakyBits(o.flaky, o.type);
}

std::string helpText() {
  return R"(Usage: korvane-sim [OPTION]...
A simulated Microwire EEPROM programmer board on a pseudo-terminal.

The board opens a pseudo-terminal, prints "PTY <slave path>" as its first line on
standard output and serves until SIGTERM or SIGINT. Open the slave path as a serial
port (any speed; the line is raw, 8 bits). The board keeps the slave open itself, so a
client may open, close and reopen the port at will.

Every three bytes received make one instruction frame; the board answers each frame
with one byte: the data byte for READ, the acknowledgement code for the others
(EWEN 01, ERASE 02, ERAL 03, WRITE 04, WRAL 05, EWDS 06), also when the chip's write
enable latch is off and the chip did not change (unless --refuse-ignored-writes). A
frame that is no instruction, or that was built for another chip type than the
fitted one, is answered with EE (no acknowledgement code) and changes nothing.

The board also speaks the extension of docs/board.md (version 2), unless
--three-byte-only: the probe 00 01 4B, streamed reads 00 01 52 and writes 00 01 57
in blocks of 64 bytes, chip detection 00 01 44, and the chip clock 00 01 43 (0 for
full speed, 250, 50 or 10 kHz, answered AA KK KK; it holds until changed). A streamed read with the
sequential flag clocks one READ for the whole range, otherwise one per address. A
streamed write programs each byte (word) with its own WRITE and answers each block
A8 SS AA AA: 00, EA where the chip ignored a WRITE (latch off, write-protected,
absent, a --stuck cell), EB (fault busy), EC for a block whose CRC or length does not
check, ED after 500 ms without data; after any but 00 it drops bytes until the line
has been quiet for --gap-ms. A request is dropped like a frame when a gap of more
than --gap-ms falls between two of its header and parameter bytes.

Options:
  --type 9346|9356|9366|9376|9386
                      chip fitted to the board (default 9346)
  --init ff|00|random[:SEED]|file:PATH
                      contents at power-up (default ff). random without a seed draws
                      one and prints it on standard error; a file must hold exactly the
                      chip's size in bytes, byte i for address i
  --delay-ms N        wait N ms before each reply (default 0)
  --baud N            pace the line as N baud would: each reply waits for the 40 bit
                      times that its frame's 3 bytes and the reply byte take on the
                      line (10 bit times per byte); 0 = no pacing (default). The
                      extension's bytes take ten bit times each as well, both ways:
                      a request's bytes before the board acts, then each block of
                      the reply. The probe's answer gives N (9600 without pacing)
  --write-time-ms N   chip write cycle time added before the reply of WRITE, ERASE,
                      ERAL and WRAL (default 0); in a streamed write, added for each
                      byte (word) the chip programs before the block's answer
  --three-byte-only   a board without the extension: the probe and every header
                      frame 00 01 C are frames of no instruction, answered EE
  --extension-version 1|2
                      the extension's version the probe announces (2); 1 is the
                      extension without the chip clock: 00 01 43 is answered EE as
                      three bytes that are no instruction
  --org 8|16          the chip's organisation (default 8). With 16 (ORG open) the
                      extension reads and writes words, high byte first; a three-byte
                      READ gives bits 14..7 of word address>>1 (one byte of it), and
                      WRITE, ERASE, ERAL and WRAL are refused with EA
  --gap-ms N          a partial frame followed by more than N ms of silence is dropped
                      (default )" + std::to_string(BOARD_FRAME_GAP_MS) + R"(, as the board's firmware)
  --log PATH          one JSON object per frame and line, flushed per line:
                        {"n":1,"frame":"000300","op":"READ","type":9346,"addr":0,
                         "data":null,"reply":"FF"}
                      n counts log lines from 1; op is READ, WRITE, ERASE, EWEN,
                      EWDS, ERAL, WRAL or INVALID; type is the chip type the frame was
                      built for (null if none); addr and data are numbers or null;
                      reply is the byte sent back in hex, null when none was sent.
                      With --org 16, EWEN, EWDS, ERASE and ERAL frames also get
                      "violation":true (and a line on standard error): built for
                      bytes, they clock one address bit too many for the part.
                      An extension request is one line, op PROBE, STREAM-READ,
                      STREAM-WRITE, DETECT or CLOCK (INVALID for an unknown request),
                      with params, type, org, addr, count, sequential, a clock's khz
                      and a summary of the reply (src/boardshell/request_record.h); a
                      streamed write's line is written when the write ends, with
                      "latch", the chip's write enable latch as the board has done
                      with it (after its own EWDS for a part in words)
  --dump PATH         the chip's contents as raw bytes (chip size), written at start,
                      rewritten (temporary file, then rename) after every change of
                      memory, and at exit. The log line and the dump of a frame are
                      written before its reply is sent
  --chip present|absent|write-protected
                      what the socket holds (default present): absent answers READ
                      with FF and programs nothing; write-protected reads but programs
                      nothing, whatever EWEN says
  --refuse-ignored-writes
                      answer WRITE, ERASE, ERAL and WRAL that the chip ignores
                      (write-disabled, write-protected or absent) with EA instead of
                      their acknowledgement, as the board's firmware does when the
                      chip shows no BUSY; --write-time-ms is not spent on them
  --stuck ADDR[,ADDR...]
                      failing cells (hex addresses, e.g. 05,7F) that never change when
                      written or erased; a streamed write answers EA at such a cell
                      (at its word with --org 16)
  --flaky ADDR:BIT:PERCENT[:KHZ]
                      a flaky contact: each time the chip is read at ADDR (hex), bit
                      BIT (0..7) of the byte goes out inverted with a chance of
                      PERCENT (1..100) in a hundred, in READ frames and streamed
                      reads alike; the contents (--dump) stay as they are. With KHZ,
                      only while the chip's clock is above KHZ kHz: at full speed the
                      board clocks it at 1000 kHz, so a KHZ below 1000 applies and
                      1000 or more never does; after a clock request (00 01 43) the
                      clock it set (250, 50 or 10 kHz) counts, for frames and
                      streamed reads alike. With --org 16, ADDR names a byte as in the
                      dump: 2w is word w's high byte (BIT is word bit 8+BIT), 2w+1
                      its low byte; a three-byte READ only shows word bits 14..7.
                      Repeatable, one bit each
  --flaky-seed N      seed of the flaky bits' draws (decimal, default 1): the same
                      seed gives the same reads in the same order
  --fault N:KIND[:ARG]
                      on the Nth complete frame or extension request (from 1, the
                      log's n), misbehave; repeatable, and several kinds may hit the
                      same frame:
                        wrong[:BYTE]   reply BYTE (hex) instead of the right byte;
                                       default: READ the true byte XOR FF, others EE
                                       (11 where EE was right); the chip still
                                       carries the instruction out
                        silent         send no reply (the chip still acts)
                        extra[:COUNT]  send COUNT (default 2) bytes 55 right after
                                       the reply, in the same write
                        stray[:MS]     send one lone byte 5A MS ms (default 20) after
                                       the reply
                        hangup-before  the chip acts, then the board disappears
                                       instead of replying, as a pulled cable: it
                                       closes both sides of the pseudo-terminal and
                                       exits
                        hangup-after   reply, then disappear the same way
                      and for extension requests (wrong changes the first byte of the
                      reply, silent, extra, stray and the hang-ups hit the whole
                      reply, a streamed write's answers together):
                        corrupt[:BYTE] a streamed read: data byte BYTE (default 0)
                                       of the range goes out XOR FF, its block's
                                       CRC that of the true data
                        hangup-mid[:COUNT]
                                       send COUNT bytes (default 8) of the reply,
                                       then disappear
                        busy[:K]       the chip never reports ready: a WRITE,
                                       ERASE, ERAL or WRAL frame is answered EB after
                                       50 ms (still carried out); in a streamed
                                       write, unit K (default 0) from the first
                                       address is programmed and answered EB
  -h, --help          show this text and exit
      --version       show the version and exit

Exit status: 0 when stopped by SIGTERM/SIGINT or after a hang-up fault, 1 when the
pseudo-terminal or a file cannot be set up, 2 for a bad command line.
)";
}

}  // namespace korvane::sim
