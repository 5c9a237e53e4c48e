#include "conformance/extension_contract.h"

#include <algorithm>

#include "board_link.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "support/extension_host.h"
#include "support/frame_for.h"

namespace korvane::conformance {

namespace {

using protocol::Instruction;
using testing::extensionRequest;
using testing::frameBytes;
using testing::rangeParams;

QString partName(int type, bool org16) {
  return QString::fromLatin1(protocol::chipName(type).data(), 4) + (org16 ? QStringLiteral(" x16") : QString());
}

// Streamed reads of one part at its first and its last address, in the middle and over
// the whole part, sequential and not; writes at both ends (more than a block, so the
// second block comes while the first is programmed, and a lost or misplaced address
// bit shows at one end or the other) and, for a part organised as bytes, over the whole
// part, each read back.
Case readsAndWrites(int type, bool org16, std::vector<Step> more = {}) {
  const int units = int(protocol::ext::unitCount(type, org16));
  const int ends = std::min(70, units / 2);
  const int tail = std::min(65, units - 1);  // more than a block, to the last address
  std::vector<Step> steps{
      Read{0, 1, false},
      Read{units - 1, 1, true},
      Read{units / 4, units / 2, false},
      Read{0, ends, false},
      Read{units - ends, ends, false},
      Read{0, ends, true},
      Read{units - ends, ends, true},
      Read{0, units, true},
      Read{0, units, false},
      Read{units - tail, tail, true},
  };
  // A sixteen-bit part takes no three-byte frame: the board enables it itself.
  if (!org16) steps.push_back(Ewen{});
  for (const Step& s : {Step{Write{0, ends}}, Step{Write{units - ends, ends}}, Step{Read{0, units, false}}})
    steps.push_back(s);
  if (!org16) {
    steps.push_back(Write{0, units});
    steps.push_back(Read{0, units, true});
  }
  for (const Step& s : more) steps.push_back(s);
  if (!org16) steps.push_back(Ewds{});
  return {QStringLiteral("streamed reads and writes of the %1").arg(partName(type, org16)),
          {.type = type, .org16 = org16, .seed = 31 + type},
          steps};
}

// A write of 120 bytes from 40 to a 9366 (blocks 40..103 and 104..159) that fails, then
// EWDS and a READ: the board takes frames again once the host has waited.
Case failedWrite(const char* name, Setup setup, bool ewen, Write write) {
  setup.type = 2;
  std::vector<Step> steps;
  if (ewen) steps.push_back(Ewen{});
  write.first = 40;
  write.count = 120;
  steps.push_back(write);
  steps.push_back(Ewds{});
  steps.push_back(ReadFrame{0x42});
  return {QString::fromLatin1(name), setup, steps};
}

// The same write of 120 words from 40 to a 9366 in words (blocks of 32 words) that
// fails: the board clocks its own EWDS, the host sends no frame, and the next request
// is read back at once. Every board's line of the write tells the latch off.
Case failedWordWrite(const char* name, Setup setup, Write write) {
  setup.type = 2;
  setup.org16 = true;
  write.first = 40;
  write.count = 120;
  return {QStringLiteral("a part in words: %1").arg(QLatin1String(name)), setup, {write, Read{0, 256, false}}};
}

Case detection(const char* name, Setup setup, const char* record, const char* logged = nullptr) {
  return {
      QStringLiteral("detection: %1").arg(QLatin1String(name)), setup, {Detect{QByteArray::fromHex(record), logged}}};
}

// Refusals one after the other on a 9346 that is write-enabled, each followed by a
// READ answered in step: nothing of the refused request reached the chip or stayed
// behind on the line.
Case refusals(const char* name, const std::vector<Refused>& refused) {
  std::vector<Step> steps{Ewen{}};
  for (const Refused& r : refused) {
    steps.push_back(r);
    steps.push_back(ReadFrame{0x42});
  }
  return {QString::fromLatin1(name), {.seed = 47}, steps};
}

const QByteArray kRefused = QByteArray::fromHex("AFEE");

Refused refusedRead(int mm, int first, int count, int flags, const char* logged) {
  return {extensionRequest(BOARD_EXT_READ, rangeParams(mm, first, count, flags)), kRefused, logged};
}

// The host sends the write's first block before it has the answer to the parameters:
// the block is dropped with them, never taken for three-byte frames.
Refused refusedWrite(int mm, int first, int count, int flags, const char* logged, bool blockOnItsWay = false) {
  QByteArray sent = extensionRequest(BOARD_EXT_WRITE, rangeParams(mm, first, count, flags));
  if (blockOnItsWay) sent += testing::dataBlock(QByteArray::fromHex("5A5B"));
  return {sent, kRefused, logged};
}

std::vector<Case> buildContract() {
  std::vector<Case> cases;

  // --- The probe, at every speed of the line --------------------------------------------
  for (int baud : {9600, 115200, 500000, 1000000}) {
    cases.push_back(
        {QStringLiteral("probe at %1 baud").arg(baud),
         {.seed = 5, .baud = baud},
         {
             Probe{},
             // A header no request has is three bytes that are no instruction.
             Refused{extensionRequest('X'), QByteArray::fromHex("EE"),
                     R"({"frame":"000158","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})"},
             ReadFrame{0x33},
         }});
  }
  cases.push_back({QStringLiteral("probe, its log line spelt out"),
                   {},
                   {Probe{R"({"n":1,"frame":"00014B","op":"PROBE","reply":"A5","version":2,"baud":1000000,
                              "capabilities":"3F","block":64})"}}});

  // --- The chip clock (version 2) --------------------------------------------------------
  // A contact that gives way above 100 kHz: at full speed and at 250 kHz its bit reads
  // inverted, at 50 and 10 kHz true, in READ frames and streamed reads alike. The clock
  // holds across other requests and refused clocks until another clock request.
  cases.push_back(
      {QStringLiteral("the chip clock, a flaky bit above 100 kHz"),
       {.seed = 9, .flakyAddress = 0x42, .flakyBit = 3},
       {
           ReadFrame{0x42},
           Read{0x40, 8, false},
           Clock{50, R"({"frame":"000143","op":"CLOCK","params":"003200000000","khz":50,"reply":"AA","clock":50})"},
           ReadFrame{0x42},
           Read{0x40, 8, false},
           Probe{},
           Read{0, 128, true},
           // Refused: the clock stays at 50 kHz.
           Refused{extensionRequest(BOARD_EXT_CLOCK, QByteArray::fromHex("03E800000000")), kRefused,
                   R"({"frame":"000143","op":"CLOCK","params":"03E800000000","khz":null,"reply":"AF","error":"EE"})"},
           ReadFrame{0x42},
           Refused{extensionRequest(BOARD_EXT_CLOCK, QByteArray::fromHex("006400000000")), kRefused,
                   R"({"frame":"000143","op":"CLOCK","params":"006400000000","khz":null,"reply":"AF","error":"EE"})"},
           Refused{extensionRequest(BOARD_EXT_CLOCK, QByteArray::fromHex("000A00000001")), kRefused,
                   R"({"frame":"000143","op":"CLOCK","params":"000A00000001","khz":null,"reply":"AF","error":"EE"})"},
           Read{0x40, 8, false},
           Clock{250},
           ReadFrame{0x42},
           Read{0x40, 8, true},
           Clock{10},
           Read{0, 128, false},
           ReadFrame{0x42},
           Clock{0},
           ReadFrame{0x42},
           Read{0x40, 8, false},
       }});
  // Writes at slow clocks, the board's own EWEN and EWDS of a part in words among them
  // (korvane-avr-board checks the bus of every one).
  cases.push_back({QStringLiteral("writes at slow clocks"),
                   {.type = 1, .seed = 19},
                   {Clock{10}, Ewen{}, Write{0, 70}, Read{0, 256, false}, Clock{250}, Write{180, 76},
                    Read{0, 256, true}, Ewds{}}});
  cases.push_back({QStringLiteral("writes at slow clocks, a part in words"),
                   {.type = 1, .org16 = true, .seed = 19},
                   {Clock{50}, Write{0, 40}, Read{0, 128, false}, Clock{10}, Write{100, 28}, Read{0, 128, true},
                    Detect{QByteArray::fromHex("A901088182")}}});
  // A board of version 1 announces no clock, and its header is three bytes that are no
  // instruction: EE at once, and the next bytes are frames.
  cases.push_back({QStringLiteral("a board of version 1: no chip clock"),
                   {.seed = 5, .extensionVersion = 1},
                   {Probe{}, Frame{extensionRequest(BOARD_EXT_CLOCK), "INVALID", BOARD_REPLY_BAD_FRAME},
                    ReadFrame{0x33}, Probe{}}});

  // --- Streamed reads and writes ------------------------------------------------------
  cases.push_back(readsAndWrites(0, false, {Write{127, 1}, Read{127, 1, false}}));
  cases.push_back(readsAndWrites(1, false));
  cases.push_back(readsAndWrites(2, false));
  cases.push_back(readsAndWrites(3, false, {Write{1023 - 99, 100}, Read{1023 - 99, 100, true}}));
  cases.push_back(readsAndWrites(4, false));
  cases.push_back(readsAndWrites(0, true));
  cases.push_back(readsAndWrites(4, true, {Write{1000, 24}, Read{1000, 24, true}}));
  cases.push_back({QStringLiteral("9366 x16 written whole"),
                   {.type = 2, .org16 = true, .seed = 21},
                   {Write{0, 256}, Read{0, 256, true}}});

  cases.push_back({QStringLiteral("sequential read over two blocks, logged"),
                   {.type = 2, .seed = 73},
                   {Read{300, 100, true,
                         R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"02012C006401","type":9366,"org":8,
                             "addr":300,"count":100,"sequential":true,"reply":"A6","blocks":2,"bytes":100,
                             "bad_blocks":0,"status":"00"})"}}});
  cases.push_back({QStringLiteral("sixteen-bit read one address at a time, logged"),
                   {.type = 4, .org16 = true, .seed = 73},
                   {Read{1000, 24, false,
                         R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"8403E8001800","type":9386,"org":16,
                             "addr":1000,"count":24,"sequential":false,"reply":"A6","blocks":1,"bytes":48,
                             "bad_blocks":0,"status":"00"})"}}});
  cases.push_back({QStringLiteral("sixteen-bit write, every block at once, logged"),
                   {.type = 4, .org16 = true, .seed = 73},
                   {Write{.first = 256,
                          .count = 40,
                          .tamper = Tamper::Hurried,
                          .logged = R"({"n":1,"frame":"000157","op":"STREAM-WRITE","params":"840100002800",
                                        "type":9386,"org":16,"addr":256,"count":40,"reply":"A8","blocks":2,
                                        "status":"00","at":296})"},
                    Read{256, 40, true}}});

  // --- An empty socket ------------------------------------------------------------------
  cases.push_back({QStringLiteral("reads of an empty socket"),
                   {.type = 1, .socket = Socket::Absent},
                   {Read{0, 256, true}, Read{0, 256, false}, ReadFrame{0x10}, Ewds{}}});
  cases.push_back({QStringLiteral("read of an empty socket, logged"),
                   {.socket = Socket::Absent},
                   {Read{0, 16, false,
                         R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"000000001000","type":9346,"org":8,
                             "addr":0,"count":16,"sequential":false,"reply":"A6","blocks":1,"bytes":16,
                             "bad_blocks":0,"status":"01"})"}}});

  // --- Writes that fail, each answered with its address ----------------------------------
  cases.push_back(failedWrite("a refused cell in the first block",
                              {.seed = 41, .refusedFirst = 100, .refusedLast = 100}, true,
                              {.answers = {{BOARD_REPLY_NOT_PROGRAMMED, 100}}, .written = 60}));
  cases.push_back(failedWrite("refused cells in the second block",
                              {.seed = 41, .refusedFirst = 150, .refusedLast = 159}, true,
                              {.answers = {{0, 104}, {BOARD_REPLY_NOT_PROGRAMMED, 150}}, .written = 110}));
  cases.push_back(failedWrite("write-disabled: no EWEN", {.seed = 41}, false,
                              {.answers = {{BOARD_REPLY_NOT_PROGRAMMED, 40}}, .written = 0}));
  cases.push_back(failedWrite("a write-protected chip", {.seed = 41, .socket = Socket::WriteProtected}, true,
                              {.answers = {{BOARD_REPLY_NOT_PROGRAMMED, 40}}, .written = 0}));
  cases.push_back(failedWrite(
      "the second block spoilt", {.seed = 41}, true,
      {.answers = {{0, 104}, {BOARD_EXT_WRITE_CRC, 104}}, .written = 64, .tamper = Tamper::SpoilCheck, .block = 1}));
  cases.push_back(failedWrite("the first block spoilt", {.seed = 41}, true,
                              {.answers = {{BOARD_EXT_WRITE_CRC, 40}}, .written = 0, .tamper = Tamper::SpoilCheck}));
  cases.push_back(failedWordWrite("a refused word in the second block",
                                  {.seed = 43, .refusedFirst = 100, .refusedLast = 100},
                                  {.answers = {{0, 72}, {BOARD_REPLY_NOT_PROGRAMMED, 100}}, .written = 60}));
  cases.push_back(failedWordWrite(
      "the second block spoilt", {.seed = 43},
      {.answers = {{0, 72}, {BOARD_EXT_WRITE_CRC, 72}}, .written = 32, .tamper = Tamper::SpoilCheck, .block = 1}));
  cases.push_back(failedWordWrite("an empty socket", {.seed = 43, .socket = Socket::Absent},
                                  {.answers = {{BOARD_REPLY_NOT_PROGRAMMED, 40}}, .written = 0}));
  // The length byte and 20 data bytes, then nothing: the 21st byte is waited for.
  cases.push_back(
      failedWrite("the host stops in the middle of the first block", {.seed = 41}, true,
                  {.answers = {{BOARD_EXT_WRITE_IDLE, 60}}, .written = 0, .tamper = Tamper::Cut, .cutAfter = 21}));
  cases.push_back(failedWrite("the host stops in the middle of the second block", {.seed = 41}, true,
                              {.answers = {{0, 104}, {BOARD_EXT_WRITE_IDLE, 114}},
                               .written = 64,
                               .tamper = Tamper::Cut,
                               .block = 1,
                               .cutAfter = 11}));
  cases.push_back(failedWrite("a first block longer than 64 bytes", {.seed = 41}, true,
                              {.answers = {{BOARD_EXT_WRITE_CRC, 40}}, .written = 0, .tamper = Tamper::Oversize}));
  cases.push_back(failedWrite(
      "a second block longer than 64 bytes", {.seed = 41}, true,
      {.answers = {{0, 104}, {BOARD_EXT_WRITE_CRC, 104}}, .written = 64, .tamper = Tamper::Oversize, .block = 1}));
  // A host that does not wait for the answers: both blocks and a READ frame at once. The
  // first cell is refused; everything after it is dropped until the line is quiet, the
  // READ too, which has neither a reply nor a log line.
  cases.push_back(failedWrite("a READ frame behind a failed write is dropped with it",
                              {.seed = 83, .refusedFirst = 40, .refusedLast = 40}, true,
                              {.answers = {{BOARD_REPLY_NOT_PROGRAMMED, 40}},
                               .written = 0,
                               .tamper = Tamper::Hurried,
                               .behind = frameBytes(Instruction::Read, 2, 0x42)}));
  cases.push_back(failedWrite(
      "every block at once, a refused cell in the second, logged",
      {.seed = 73, .refusedFirst = 150, .refusedLast = 150}, true,
      {.answers = {{0, 104}, {BOARD_REPLY_NOT_PROGRAMMED, 150}},
       .written = 110,
       .tamper = Tamper::Hurried,
       .logged = R"({"n":2,"frame":"000157","op":"STREAM-WRITE","params":"020028007800","type":9366,"org":8,"addr":40,
                     "count":120,"reply":"A8","blocks":2,"status":"EA","at":150})"}));
  // A host's own block size: 64 bytes from 40 to a 9346 in two blocks of 32.
  cases.push_back({QStringLiteral("a refused cell in the second of two 32-byte blocks"),
                   {.seed = 19, .refusedFirst = 0x65, .refusedLast = 0x65},
                   {Ewen{},
                    Write{.first = 0x40,
                          .count = 64,
                          .answers = {{0, 0x60}, {BOARD_REPLY_NOT_PROGRAMMED, 0x65}},
                          .written = 0x25,
                          .blockBytes = 32},
                    Ewds{}, ReadFrame{0x7F}}});

  // --- Parameters the board refuses -------------------------------------------------------
  cases.push_back(refusals(
      "refused reads",
      {
          refusedRead(5, 0, 1, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"050000000100","type":null,"org":8,"addr":0,
                          "count":1,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0, 0, 0, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"000000000000","type":9346,"org":8,"addr":0,
                          "count":0,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0, 100, 29, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"000064001D00","type":9346,"org":8,"addr":100,
                          "count":29,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0, 0x7F, 2, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"00007F000200","type":9346,"org":8,"addr":127,
                          "count":2,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0, 0, 1, 2,
                      R"({"frame":"000152","op":"STREAM-READ","params":"000000000102","type":9346,"org":8,"addr":0,
                          "count":1,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0, 0, 1, 0x80,
                      R"({"frame":"000152","op":"STREAM-READ","params":"000000000180","type":9346,"org":8,"addr":0,
                          "count":1,"sequential":false,"reply":"AF","error":"EE"})"),
      }));
  cases.push_back(refusals(
      "refused writes",
      {
          refusedWrite(0, 0, 1, 1,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"000000000101","type":9346,"org":8,"addr":0,
                           "count":1,"reply":"AF","error":"EE"})"),
          refusedWrite(4, 2047, 2, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"0407FF000200","type":9386,"org":8,
                           "addr":2047,"count":2,"reply":"AF","error":"EE"})"),
          refusedWrite(4, 2047, 2, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"0407FF000200","type":9386,"org":8,
                           "addr":2047,"count":2,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(0, 0x7F, 2, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"00007F000200","type":9346,"org":8,
                           "addr":127,"count":2,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(0, 0, 0, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"000000000000","type":9346,"org":8,"addr":0,
                           "count":0,"reply":"AF","error":"EE"})"),
          refusedWrite(7, 0, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"070000000100","type":null,"org":8,"addr":0,
                           "count":1,"reply":"AF","error":"EE"})"),
      }));
  // The first address already beyond the part, not only the last: in bytes for a part
  // organised as bytes, in words for one organised as words (where a byte's address
  // may still be inside the part); and a range whose end wraps round sixteen bits.
  cases.push_back(refusals(
      "reads that start beyond the part",
      {
          refusedRead(0, 128, 1, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"000080000100","type":9346,"org":8,"addr":128,
                          "count":1,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(4, 2048, 1, BOARD_EXT_SEQUENTIAL,
                      R"({"frame":"000152","op":"STREAM-READ","params":"040800000101","type":9386,"org":8,
                          "addr":2048,"count":1,"sequential":true,"reply":"AF","error":"EE"})"),
          refusedRead(0, 0xFFFF, 2, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"00FFFF000200","type":9346,"org":8,
                          "addr":65535,"count":2,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0x80, 64, 1, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"800040000100","type":9346,"org":16,"addr":64,
                          "count":1,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0x80, 127, 1, BOARD_EXT_SEQUENTIAL,
                      R"({"frame":"000152","op":"STREAM-READ","params":"80007F000101","type":9346,"org":16,
                          "addr":127,"count":1,"sequential":true,"reply":"AF","error":"EE"})"),
          refusedRead(0x84, 1024, 1, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"840400000100","type":9386,"org":16,
                          "addr":1024,"count":1,"sequential":false,"reply":"AF","error":"EE"})"),
          refusedRead(0x84, 0xFFFF, 2, 0,
                      R"({"frame":"000152","op":"STREAM-READ","params":"84FFFF000200","type":9386,"org":16,
                          "addr":65535,"count":2,"sequential":false,"reply":"AF","error":"EE"})"),
      }));
  cases.push_back(refusals(
      "writes that start beyond the part",
      {
          refusedWrite(0, 128, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"000080000100","type":9346,"org":8,"addr":128,
                           "count":1,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(4, 2048, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"040800000100","type":9386,"org":8,
                           "addr":2048,"count":1,"reply":"AF","error":"EE"})"),
          refusedWrite(0, 0xFFFF, 2, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"00FFFF000200","type":9346,"org":8,
                           "addr":65535,"count":2,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(0x80, 64, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"800040000100","type":9346,"org":16,
                           "addr":64,"count":1,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(0x80, 127, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"80007F000100","type":9346,"org":16,
                           "addr":127,"count":1,"reply":"AF","error":"EE"})"),
          refusedWrite(0x84, 1024, 1, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"840400000100","type":9386,"org":16,
                           "addr":1024,"count":1,"reply":"AF","error":"EE"})",
                       true),
          refusedWrite(0x84, 0xFFFF, 2, 0,
                       R"({"frame":"000157","op":"STREAM-WRITE","params":"84FFFF000200","type":9386,"org":16,
                           "addr":65535,"count":2,"reply":"AF","error":"EE"})"),
      }));
  cases.push_back(
      refusals("refused detection, and a header of no request",
               {
                   {extensionRequest(BOARD_EXT_DETECT, QByteArray::fromHex("000000000001")), kRefused,
                    R"({"frame":"000144","op":"DETECT","params":"000000000001","reply":"AF","error":"EE"})"},
                   {extensionRequest(BOARD_EXT_DETECT, QByteArray::fromHex("800000000000")), kRefused,
                    R"({"frame":"000144","op":"DETECT","params":"800000000000","reply":"AF","error":"EE"})"},
                   // Any other 00 01 C is no request: three bytes that are no instruction, as ever.
                   {extensionRequest('X'), QByteArray::fromHex("EE"),
                    R"({"frame":"000158","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})"},
               }));

  // --- Chip detection -------------------------------------------------------------------
  // Random contents: the halves of the larger type of a pair differ.
  cases.push_back(detection("9346", {.type = 0}, "A9000700FF"));
  // A 9356 ignores its top address bit: both halves of a 9366 read alike.
  cases.push_back(detection("9356", {.type = 1}, "A901090102",
                            R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9",
                                "status":"01","bits":9,"candidates":[{"type":9356,"org":8},{"type":9366,"org":8}]})"));
  cases.push_back(detection("9366", {.type = 2}, "A9000902FF"));
  cases.push_back(detection("9376", {.type = 3}, "A9010B0304"));
  cases.push_back(detection("9386", {.type = 4}, "A9000B04FF"));
  cases.push_back(
      detection("9386 holding the same bytes twice", {.type = 4, .contents = Contents::HalvesAlike}, "A9010B0304"));
  cases.push_back(detection("9386 erased, its halves alike", {.type = 4, .contents = Contents::Erased}, "A9010B0304"));
  cases.push_back(detection("9386, halves alike but for the last byte",
                            {.type = 4, .contents = Contents::HalvesAlikeButTheLastByte}, "A9000B04FF"));
  cases.push_back(detection("9346 x16", {.type = 0, .org16 = true}, "A9000680FF"));
  cases.push_back(detection("9356 x16", {.type = 1, .org16 = true}, "A901088182"));
  cases.push_back(detection("9366 x16", {.type = 2, .org16 = true}, "A9000882FF"));
  cases.push_back(detection("9366 x16, halves alike but for the last word",
                            {.type = 2, .org16 = true, .contents = Contents::HalvesAlikeButTheLastByte}, "A9000882FF"));
  cases.push_back(detection("9376 x16", {.type = 3, .org16 = true}, "A9010A8384"));
  cases.push_back(detection("9386 x16", {.type = 4, .org16 = true}, "A9000A84FF",
                            R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9",
                                "status":"00","bits":10,"candidates":[{"type":9386,"org":16}]})"));
  cases.push_back(detection("an empty socket", {.socket = Socket::Absent}, "A9020CFFFF",
                            R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9",
                                "status":"02","bits":12,"candidates":[]})"));

  // --- Three-byte frames to a sixteen-bit part -------------------------------------------
  // The frames assume bytes; the part has one address bit fewer and shifts words. A
  // READ gives bits of the word at address >> 1 (its top bit taken for the dummy 0, the
  // next eight as the byte); the programming frames do not fit the part, which
  // programs nothing: EA. Its words, through the extension, are as they were. EWEN,
  // EWDS, ERASE and ERAL, having no data, clock one address bit beyond what the
  // part takes, so the part may take them for an instruction: a bus violation on both
  // boards. WRITE and WRAL end before the part has its data, and READ harms nothing.
  for (int type : {0, 4}) {
    const int size = protocol::chipSize(type);
    std::vector<Step> steps;
    for (int address : {0, 1, 2, 0x2B, 0x42, 0x7F, size - 2, size - 1}) steps.push_back(ReadFrame{address});
    steps.push_back(Frame{frameBytes(Instruction::Ewen, type), "EWEN", protocol::kAckEwen, true});
    steps.push_back(Frame{frameBytes(Instruction::Write, type, 4, 0x5A), "WRITE", BOARD_REPLY_NOT_PROGRAMMED});
    steps.push_back(Frame{frameBytes(Instruction::Erase, type, 0x10), "ERASE", BOARD_REPLY_NOT_PROGRAMMED, true});
    steps.push_back(Frame{frameBytes(Instruction::Eral, type), "ERAL", BOARD_REPLY_NOT_PROGRAMMED, true});
    steps.push_back(Frame{frameBytes(Instruction::Wral, type, 0, 0x00), "WRAL", BOARD_REPLY_NOT_PROGRAMMED});
    steps.push_back(Frame{frameBytes(Instruction::Ewds, type), "EWDS", protocol::kAckEwds, true});
    steps.push_back(Read{0, size / 2, true});
    cases.push_back({QStringLiteral("three-byte frames to a %1").arg(partName(type, true)),
                     {.type = type, .org16 = true, .seed = 61, .misclocked = true},
                     steps});
  }
  return cases;
}

}  // namespace

const std::vector<Case>& extensionContract() {
  static const std::vector<Case> cases = buildContract();
  return cases;
}

}  // namespace korvane::conformance
