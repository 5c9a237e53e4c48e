// The extension's contract (conformance/extension_contract.h) held against every board
// built here: korvane-sim, and the firmware on korvane-avr-board where simavr is there.
// Each case starts the board as the case sets it up, runs its steps through the board's
// pseudo-terminal with a host written apart from the protocol's codec
// (support/extension_host.h), keeps its own picture of what the chip must hold and
// compares it with the board's dump after every step, ends with the probe as a marker,
// and then reads the board's log: one line per frame or request, in order, each telling
// what went over the line.
//
// korvane-avr-board adds "violations" and "led" to its lines. The bus of its chip model
// is checked at the 5 V figures and the board runs with --strict, so every line must
// count no violation and the board must still run at the end (but for frames sent to a
// part of another width on purpose); its LED must show what the last READ, streamed
// read or detection found: lit when nothing drove DO.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "board_link.h"
#include "conformance/extension_contract.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "support/extension_host.h"
#include "support/frame_for.h"
#include "support/random_bytes.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

using namespace korvane::conformance;
using korvane::protocol::Instruction;
using korvane::testing::frameBytes;
using korvane::testing::RawLine;
using korvane::testing::SimProcess;
namespace host = korvane::testing;
namespace codec = korvane::protocol::ext;

namespace {

// How long the host listens for a byte that must not come, after a refusal or a write
// that failed: longer than the 100 ms a host waits before it sends again, and than the
// board's quiet rule, so that the host's next byte is a frame.
constexpr int kQuietMs = 150;

enum class Board { Sim, Avr };

struct BoardUnderTest {
  const char* name;
  Board board;
};

const BoardUnderTest kBoards[] = {
    {"korvane-sim", Board::Sim},
#ifdef KORVANE_WITH_AVR_BOARD
    {"korvane-avr-board", Board::Avr},
#endif
};

QString chipName(int type) { return QString::fromLatin1(korvane::protocol::chipName(type).data(), 4); }

QString hexByte(int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

std::optional<speed_t> lineSpeed(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 115200: return B115200;
    case 500000: return B500000;
    case 1000000: return B1000000;
    default: return std::nullopt;
  }
}

QString executable(Board board) {
  const QString sim = SimProcess::defaultExecutable();
  return board == Board::Sim ? sim : QFileInfo(sim).absolutePath() + QStringLiteral("/korvane-avr-board");
}

// The board's command line for a setup: the same chip said each board's way.
QStringList boardOptions(Board board, const Setup& s, const QString& init) {
  QStringList o{"--type", chipName(s.type), "--init", init};
  if (s.org16)
    o << "--org"
      << "16";
  if (s.socket == Socket::Absent)
    o << "--chip"
      << "absent";
  if (s.socket == Socket::WriteProtected)
    o << "--chip"
      << "write-protected";
  if (s.extensionVersion != 2) o << "--extension-version" << QString::number(s.extensionVersion);
  if (s.flakyAddress >= 0)
    o << "--flaky" << QStringLiteral("%1:%2:100:%3").arg(s.flakyAddress, 0, 16).arg(s.flakyBit).arg(s.flakyKhz);
  if (board == Board::Sim) {
    // The firmware's gap, so that the host's wait covers the board's quiet line.
    o << "--baud" << QString::number(s.baud) << "--gap-ms" << QString::number(BOARD_FRAME_GAP_MS);
    if (s.refusedFirst >= 0) {
      QStringList cells;
      // Its cells are bytes: both of each word of a part in words.
      for (int a = s.refusedFirst; a <= s.refusedLast; ++a) {
        if (!s.org16) cells << QString::number(a, 16);
        if (s.org16) cells << QString::number(2 * a, 16) << QString::number(2 * a + 1, 16);
      }
      o << "--stuck" << cells.join(',');
    }
  } else {
    o << "--firmware" << QString::number(s.baud);
    if (!s.misclocked) o << "--strict";
    if (s.refusedFirst >= 0) o << "--protect" << QStringLiteral("%1-%2").arg(s.refusedFirst).arg(s.refusedLast);
  }
  return o;
}

QString describe(const Step& step) {
  struct Describe {
    QString operator()(const Frame& f) const { return f.op + " frame " + hex(f.bytes); }
    QString operator()(const ReadFrame& r) const { return QStringLiteral("READ frame of %1").arg(r.address); }
    QString operator()(const Ewen&) const { return QStringLiteral("EWEN"); }
    QString operator()(const Ewds&) const { return QStringLiteral("EWDS"); }
    QString operator()(const Probe&) const { return QStringLiteral("probe"); }
    QString operator()(const Read& r) const {
      return QStringLiteral("streamed read of %1 from %2%3")
          .arg(r.count)
          .arg(r.first)
          .arg(r.sequential ? ", sequential" : "");
    }
    QString operator()(const Write& w) const {
      return QStringLiteral("streamed write of %1 from %2").arg(w.count).arg(w.first);
    }
    QString operator()(const Detect&) const { return QStringLiteral("detection"); }
    QString operator()(const Clock& c) const { return QStringLiteral("clock %1 kHz").arg(c.khz); }
    QString operator()(const Refused& r) const { return QStringLiteral("refused %1").arg(hex(r.sent)); }
  };
  return std::visit(Describe{}, step);
}

// One case on one board.
class CaseRun {
 public:
  CaseRun(Board board, const Case& c) : board_(board), setup_(c.setup), case_(c) {}

  void run() {
    QString init;
    startingContents(init);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(sim_.start(boardOptions(board_, setup_, init), executable(board_)), qPrintable(sim_.errorText()));
    const std::optional<speed_t> speed = lineSpeed(setup_.baud);
    QVERIFY2(speed, "a speed the line cannot be set to");
    QVERIFY(line_.open(sim_.ptyPath(), *speed));
    chip_ = sim_.chip();
    QCOMPARE(chip_.size(), korvane::protocol::chipSize(setup_.type));
    if (!halves_.isEmpty()) QCOMPARE(chip_.toHex(), halves_.toHex());

    int number = 0;
    for (const Step& step : case_.steps) {
      where_ = QStringLiteral("step %1, %2").arg(++number).arg(describe(step));
      std::visit([this](const auto& s) { take(s); }, step);
      if (!QTest::currentTestFailed()) afterStep();
      if (failedHere()) return;
    }
    // The marker: the board answers the probe in step, so it left nothing behind.
    where_ = QStringLiteral("the probe at the end");
    take(Probe{});
    if (failedHere()) return;
    QVERIFY2(!line_.readByte(20).has_value(), "bytes after the marker's answer");
    checkLog();
    failedHere();
  }

 private:
  // What the log must say of one frame or request.
  struct Line {
    QString op;
    QByteArray frame;           // of a three-byte frame
    std::optional<int> reply;   // of a three-byte frame
    QJsonObject json;           // the whole line of a request, without the board's own members
    std::optional<bool> unlit;  // korvane-avr-board's LED: whether nothing drove DO (none: not checked)
    bool busViolation = false;  // of a three-byte frame: logged as a bus violation
    std::optional<bool> latch = std::nullopt;  // of a streamed write: the latch it left (none: not known)
  };

  // Says where the case failed, if it did.
  bool failedHere() const {
    if (QTest::currentTestFailed()) qWarning("at %s", qPrintable(where_));
    return QTest::currentTestFailed();
  }

  int unitBytes() const { return setup_.org16 ? 2 : 1; }
  int mm() const { return setup_.type | (setup_.org16 ? BOARD_EXT_ORG16 : 0); }
  int typeNumber() const { return chipName(setup_.type).toInt(); }
  bool absent() const { return setup_.socket == Socket::Absent; }

  // The bytes from byte offset `at` as a read of them gives them: the flaky bit inverted
  // while the clock is above its threshold (full speed always is).
  QByteArray asRead(int at, QByteArray bytes) const {
    const bool flips = clockKhz_ == 0 || clockKhz_ > setup_.flakyKhz;
    const int i = setup_.flakyAddress - at;
    if (setup_.flakyAddress >= 0 && flips && i >= 0 && i < bytes.size()) bytes[i] = char(bytes[i] ^ (1 << setup_.flakyBit));
    return bytes;
  }

  void startingContents(QString& init) {
    switch (setup_.contents) {
      case Contents::Random: init = QStringLiteral("random:%1").arg(setup_.seed); return;
      case Contents::Erased: init = QStringLiteral("ff"); return;
      case Contents::HalvesAlike:
      case Contents::HalvesAlikeButTheLastByte: break;
    }
    const int size = korvane::protocol::chipSize(setup_.type);
    const QByteArray half = korvane::testing::randomBytes(size / 2, quint32(setup_.seed));
    halves_ = half + half;
    if (setup_.contents == Contents::HalvesAlikeButTheLastByte) halves_[size - 1] = char(halves_[size - 1] ^ 0x80);
    QVERIFY(dir_.isValid());
    QFile file(dir_.filePath(QStringLiteral("chip.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(halves_) == size);
    init = QStringLiteral("file:") + file.fileName();
  }

  void afterStep() {
    QVERIFY2(!line_.byteWaiting(), "a byte too many");
    const QByteArray chip = sim_.chip();
    QCOMPARE(chip.size(), chip_.size());
    const auto differs = std::mismatch(chip.begin(), chip.end(), chip_.begin());
    if (differs.first != chip.end())
      QFAIL(qPrintable(QStringLiteral("the chip holds %1 at %2 where it must hold %3")
                           .arg(hexByte(uint8_t(*differs.first)))
                           .arg(differs.first - chip.begin())
                           .arg(hexByte(uint8_t(*differs.second)))));
  }

  void expectQuiet() { QVERIFY2(!line_.readByte(kQuietMs).has_value(), "a byte too many"); }

  void exchange(const QByteArray& frame, const QString& op, int reply, std::optional<bool> unlit,
                bool busViolation = false) {
    QCOMPARE(line_.exchange(frame), std::optional<uint8_t>(uint8_t(reply)));
    lines_.push_back({op, frame, reply, {}, unlit, busViolation});
  }

  // The line of a request as the table spells it out, its "n" added when left out.
  QJsonObject spelt(const char* logged) {
    QJsonObject o = QJsonDocument::fromJson(QByteArray(logged)).object();
    if (o.isEmpty()) QTest::qFail("a log line of the table that is no JSON object", __FILE__, __LINE__);
    if (!o.contains(QLatin1String("n"))) o.insert(QLatin1String("n"), int(lines_.size()) + 1);
    return o;
  }

  // The members every range request's line has.
  QJsonObject rangeLine(const char* frame, const char* op, const QByteArray& params, int first, int count) const {
    return {{"frame", frame},
            {"op", op},
            {"params", hex(params)},
            {"type", typeNumber()},
            {"org", setup_.org16 ? 16 : 8},
            {"addr", first},
            {"count", count}};
  }

  void take(const Frame& f) { exchange(f.bytes, f.op, f.reply, unlit_, f.busViolation); }

  void take(const ReadFrame& r) {
    int reply = 0xFF;
    if (!absent() && !setup_.org16) {
      reply = uint8_t(asRead(r.address, chip_.mid(r.address, 1))[0]);
    } else if (!absent()) {
      const int w = r.address >> 1;
      reply = ((uint8_t(chip_[2 * w]) << 8 | uint8_t(chip_[2 * w + 1])) >> 7) & 0xFF;
    }
    // The top bit of a word falls where the board looks for the dummy 0.
    unlit_ = setup_.misclocked ? std::nullopt : std::optional<bool>(absent());
    exchange(frameBytes(Instruction::Read, setup_.type, r.address), QStringLiteral("READ"), reply, unlit_);
  }

  void take(const Ewen&) {
    // Built for bytes, it is no EWEN to a part in words.
    latch_ = setup_.org16 ? std::nullopt : std::optional<bool>(true);
    exchange(frameBytes(Instruction::Ewen, setup_.type), QStringLiteral("EWEN"), korvane::protocol::kAckEwen, unlit_);
  }

  void take(const Ewds&) {
    latch_ = setup_.org16 ? std::nullopt : std::optional<bool>(false);
    exchange(frameBytes(Instruction::Ewds, setup_.type), QStringLiteral("EWDS"), korvane::protocol::kAckEwds, unlit_);
  }

  void take(const Probe& p) {
    QByteArray want;
    want += char(BOARD_EXT_REPLY_INFO);
    want += char(BOARD_EXT_SIGNATURE0);
    want += char(BOARD_EXT_SIGNATURE1);
    want += char(setup_.extensionVersion);
    want += host::be16(setup_.baud >> 16) + host::be16(setup_.baud & 0xFFFF);
    // Streamed read and write, detection, sixteen-bit parts, sequential reads; the chip
    // clock from version 2.
    const int capabilities = setup_.extensionVersion >= 2 ? 0x3F : 0x1F;
    want += char(capabilities);
    want += char(BOARD_EXT_BLOCK_BYTES);
    want += host::be16(host::hostCrc16(want.mid(1)));
    QVERIFY(line_.send(host::extensionRequest(BOARD_EXT_PROBE)));
    const QByteArray got = line_.read(BOARD_EXT_INFO_BYTES);
    QCOMPARE(got.toHex(' '), want.toHex(' '));
    // The program's own codec takes it as the host would.
    const auto info =
        codec::parseInfoRecord(std::span(reinterpret_cast<const uint8_t*>(got.constData()), size_t(got.size())));
    QVERIFY(info);
    QCOMPARE(*info, (codec::BoardInfo{setup_.extensionVersion, uint32_t(setup_.baud), uint8_t(capabilities),
                                      BOARD_EXT_BLOCK_BYTES}));
    QJsonObject json = p.logged ? spelt(p.logged) : QJsonObject{{"n", int(lines_.size()) + 1},
                                                                {"frame", "00014B"},
                                                                {"op", "PROBE"},
                                                                {"reply", "A5"},
                                                                {"version", setup_.extensionVersion},
                                                                {"baud", setup_.baud},
                                                                {"capabilities", hexByte(capabilities)},
                                                                {"block", BOARD_EXT_BLOCK_BYTES}};
    lines_.push_back({QStringLiteral("PROBE"), {}, {}, json, unlit_});
  }

  void take(const Read& r) {
    const int unit = unitBytes();
    const host::StreamedRead got =
        host::streamedRead(line_, mm(), r.first, r.count, r.sequential ? BOARD_EXT_SEQUENTIAL : 0);
    QVERIFY2(got.fault.isEmpty(), qPrintable(got.fault));
    QVERIFY2(got.badBlocks.empty(), "a block that does not check");
    QCOMPARE(got.status, absent() ? BOARD_EXT_READ_UNDRIVEN : BOARD_EXT_READ_DRIVEN);
    const QByteArray want =
        absent() ? QByteArray(r.count * unit, '\xFF') : asRead(r.first * unit, chip_.mid(r.first * unit, r.count * unit));
    QCOMPARE(got.data.toHex(), want.toHex());
    const int blocks = (r.count * unit + BOARD_EXT_BLOCK_BYTES - 1) / BOARD_EXT_BLOCK_BYTES;
    QCOMPARE(got.blocks, blocks);
    QJsonObject json;
    if (r.logged) {
      json = spelt(r.logged);
    } else {
      json = rangeLine("000152", "STREAM-READ", host::rangeParams(mm(), r.first, r.count, r.sequential ? 1 : 0),
                       r.first, r.count);
      json.insert("n", int(lines_.size()) + 1);
      json.insert("sequential", r.sequential);
      json.insert("reply", "A6");
      json.insert("blocks", blocks);
      json.insert("bytes", r.count * unit);
      json.insert("bad_blocks", 0);
      json.insert("status", hexByte(got.status));
    }
    unlit_ = absent();
    lines_.push_back({QStringLiteral("STREAM-READ"), {}, {}, json, unlit_});
  }

  // The blocks the host sends for a write, tampered with as the step says.
  std::vector<QByteArray> writeBlocks(const Write& w, const QByteArray& data) const {
    std::vector<QByteArray> blocks;
    for (int at = 0; at < data.size(); at += w.blockBytes)
      blocks.push_back(host::dataBlock(data.mid(at, w.blockBytes)));
    QByteArray& tampered = blocks.at(size_t(w.block));
    switch (w.tamper) {
      case Tamper::None:
      case Tamper::Hurried: break;
      case Tamper::SpoilCheck: tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x40); break;
      case Tamper::Oversize:
        // The block's own bytes and more: no block may be that long.
        tampered = host::dataBlock((data.mid(w.block * w.blockBytes) + QByteArray(BOARD_EXT_BLOCK_BYTES + 1, '\0'))
                                       .left(BOARD_EXT_BLOCK_BYTES + 1));
        break;
      case Tamper::Cut:
        tampered.truncate(w.cutAfter);
        blocks.resize(size_t(w.block) + 1);
        break;
    }
    return blocks;
  }

  void take(const Write& w) {
    const int unit = unitBytes();
    const QByteArray data = korvane::testing::randomBytes(w.count * unit, quint32(w.first * 31 + w.count));
    const std::vector<QByteArray> blocks = writeBlocks(w, data);
    const QByteArray params = host::rangeParams(mm(), w.first, w.count);
    QVERIFY(line_.send(host::extensionRequest(BOARD_EXT_WRITE, params)));

    std::vector<host::BlockAnswer> answers;
    size_t sent = 0;
    if (w.tamper == Tamper::Hurried) {
      QByteArray all;
      for (const QByteArray& b : blocks) all += b;
      QVERIFY(line_.send(all + w.behind));
      sent = blocks.size();
    }
    while (answers.size() < blocks.size()) {
      while (sent < blocks.size() && sent < answers.size() + 2) QVERIFY(line_.send(blocks[sent++]));
      answers.push_back(host::readBlockAnswer(line_));
      if (answers.back().status != BOARD_EXT_WRITE_OK) break;
    }

    std::vector<host::BlockAnswer> want;
    for (const BlockAnswer& a : w.answers) want.push_back({a.status, a.address});
    if (want.empty()) {
      for (int done = 0; done < w.count;) {
        done = std::min(w.count, done + w.blockBytes / unit);
        want.push_back({BOARD_EXT_WRITE_OK, w.first + done});
      }
    }
    QStringList gotText, wantText;
    for (const auto& a : answers) gotText << QStringLiteral("%1 at %2").arg(hexByte(a.status)).arg(a.address);
    for (const auto& a : want) wantText << QStringLiteral("%1 at %2").arg(hexByte(a.status)).arg(a.address);
    QCOMPARE(gotText, wantText);
    const bool failed = want.back().status != BOARD_EXT_WRITE_OK;
    // The rest of a failed write is dropped until the line is quiet; the host waits.
    if (failed) expectQuiet();
    QVERIFY2(!failed || w.written >= 0, "a write that fails needs the units it wrote in the table");
    const int written = failed ? w.written : w.count;
    chip_.replace(w.first * unit, written * unit, data.left(written * unit));

    QJsonObject json;
    if (w.logged) {
      json = spelt(w.logged);
    } else {
      json = rangeLine("000157", "STREAM-WRITE", params, w.first, w.count);
      json.insert("n", int(lines_.size()) + 1);
      json.insert("reply", "A8");
      json.insert("blocks", int(want.size()));
      json.insert("status", hexByte(want.back().status));
      json.insert("at", want.back().address);
    }
    // A part in words ends every write with the EWDS its board clocks itself; a part in
    // bytes keeps the latch the host's frames gave it.
    if (setup_.org16) latch_ = false;
    // A write leaves the LED as it was, but its line tells the LED as the last answer
    // leaves, which depends on how long the board still holds the line: not checked.
    lines_.push_back({QStringLiteral("STREAM-WRITE"), {}, {}, json, std::nullopt, false, latch_});
  }

  void take(const Clock& c) {
    QByteArray params(BOARD_EXT_PARAM_BYTES, '\0');
    params.replace(0, 2, host::be16(uint16_t(c.khz)));
    QVERIFY(line_.send(host::extensionRequest(BOARD_EXT_CLOCK, params)));
    QByteArray want;
    want += char(BOARD_EXT_REPLY_CLOCK);
    want += host::be16(uint16_t(c.khz));
    QCOMPARE(line_.read(BOARD_EXT_CLOCK_BYTES).toHex(' '), want.toHex(' '));
    clockKhz_ = c.khz;
    const QJsonObject json = c.logged ? spelt(c.logged)
                                      : QJsonObject{{"n", int(lines_.size()) + 1},
                                                    {"frame", "000143"},
                                                    {"op", "CLOCK"},
                                                    {"params", hex(params)},
                                                    {"khz", c.khz},
                                                    {"reply", "AA"},
                                                    {"clock", c.khz}};
    lines_.push_back({QStringLiteral("CLOCK"), {}, {}, json, unlit_});
  }

  void take(const Detect& d) {
    QVERIFY(line_.send(host::extensionRequest(BOARD_EXT_DETECT, QByteArray(BOARD_EXT_PARAM_BYTES, '\0'))));
    const QByteArray got = line_.read(5);
    QCOMPARE(got.toHex(' '), d.record.toHex(' '));
    QVERIFY(codec::parseDetection(std::span(reinterpret_cast<const uint8_t*>(got.constData()), size_t(got.size()))));
    QJsonObject json;
    if (d.logged) {
      json = spelt(d.logged);
    } else {
      QJsonArray candidates;
      for (int i = 3; i < 5; ++i) {
        const int m = uint8_t(d.record[i]);
        if (m == 0xFF) continue;
        candidates.append(
            QJsonObject{{"type", chipName(m & ~BOARD_EXT_ORG16).toInt()}, {"org", (m & BOARD_EXT_ORG16) ? 16 : 8}});
      }
      json = {{"n", int(lines_.size()) + 1},       {"frame", "000144"},       {"op", "DETECT"},
              {"params", "000000000000"},          {"reply", "A9"},           {"status", hexByte(uint8_t(d.record[1]))},
              {"bits", int(uint8_t(d.record[2]))}, {"candidates", candidates}};
    }
    unlit_ = d.record[1] == char(BOARD_EXT_DETECT_NONE);
    lines_.push_back({QStringLiteral("DETECT"), {}, {}, json, unlit_});
  }

  void take(const Refused& r) {
    QVERIFY(line_.send(r.sent));
    QCOMPARE(line_.read(int(r.reply.size())).toHex(), r.reply.toHex());
    // Nothing more, and a refused write's blocks dropped until the line is quiet.
    expectQuiet();
    const QJsonObject json = spelt(r.logged);
    const QString op = json.value(QLatin1String("op")).toString();
    const bool write = op == QLatin1String("STREAM-WRITE");
    // A refused write holds the line until it is quiet, as a failed one does: its LED
    // is not checked either.
    lines_.push_back({op, {}, {}, json, write ? std::nullopt : unlit_, false, write ? latch_ : std::nullopt});
  }

  void checkLog() {
    const std::vector<korvane::testing::LoggedFrame> logged = sim_.frames();
    QStringList ops, wantOps;
    for (const auto& f : logged) ops << f.op;
    for (const Line& l : lines_) wantOps << l.op;
    QCOMPARE(ops, wantOps);
    int violationsBefore = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& want = lines_[i];
      QJsonObject got = logged[i].json;
      where_ = QStringLiteral("log line %1 (%2)").arg(i + 1).arg(want.op);
      QVERIFY2(logged[i].n == int(i) + 1, "numbered out of turn");
      if (board_ == Board::Avr) {
        // A count so far: a frame that breaks the part's bus raises it on its own line.
        const int violations = got.take(QLatin1String("violations")).toInt(-1);
        if (!setup_.misclocked) QVERIFY2(violations == 0, "bus violations");
        if (want.busViolation) QVERIFY2(violations > violationsBefore, "no bus violation counted");
        violationsBefore = violations;
        const QJsonValue led = got.take(QLatin1String("led"));
        QVERIFY2(led.isBool(), "no LED");
        if (want.unlit && !setup_.misclocked) QVERIFY2(led.toBool() == *want.unlit, "the LED");
      } else {
        // korvane-sim flags only the line of a frame that is another instruction to the part.
        const QJsonValue violation = got.take(QLatin1String("violation"));
        QVERIFY2(violation == (want.busViolation ? QJsonValue(true) : QJsonValue(QJsonValue::Undefined)),
                 "the bus violation flag");
      }
      if (want.op == QLatin1String("STREAM-WRITE")) {
        // Every board tells the latch a write left, once the write is over on its side.
        const QJsonValue latch = got.take(QLatin1String("latch"));
        QVERIFY2(latch.isBool(), "no latch");
        if (want.latch) QVERIFY2(latch.toBool() == *want.latch, "the latch");
      }
      if (!want.frame.isEmpty()) {
        QCOMPARE(logged[i].frame.toHex(), want.frame.toHex());
        QCOMPARE(logged[i].reply, want.reply);
      }
      if (!want.json.isEmpty()) QCOMPARE(compact(got), compact(want.json));
    }
    QVERIFY2(sim_.running(), "the board stopped (korvane-avr-board: at a bus violation)");
  }

  Board board_;
  Setup setup_;
  const Case& case_;
  QTemporaryDir dir_;
  SimProcess sim_;
  RawLine line_;
  QByteArray halves_;                  // contents the case put in a file for the board
  QByteArray chip_;                    // what the chip must hold
  std::vector<Line> lines_;            // what the log must say, in order
  std::optional<bool> unlit_ = false;  // whether the LED shows that nothing drove DO; none: not known
  std::optional<bool> latch_ = false;  // the chip's write enable latch (off at power-up); none: not known
  int clockKhz_ = 0;                   // the chip clock set, 0 for full speed (as after a reset)
  QString where_;
};

}  // namespace

class ExtensionConformanceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void contract_data();
  void contract();
};

void ExtensionConformanceTest::initTestCase() {
  QCOMPARE(host::hostCrc16("123456789"), uint16_t{0x29B1});  // the host's check is the agreed one
}

void ExtensionConformanceTest::contract_data() {
  QTest::addColumn<int>("board");
  QTest::addColumn<int>("index");
  // KORVANE_CONFORMANCE_BOARD names one board to hold to the table; all of them without.
  const QString only = qEnvironmentVariable("KORVANE_CONFORMANCE_BOARD");
  const std::vector<Case>& cases = extensionContract();
  for (int b = 0; b < int(std::size(kBoards)); ++b) {
    if (!only.isEmpty() && only != QLatin1String(kBoards[b].name)) continue;
    for (int i = 0; i < int(cases.size()); ++i)
      QTest::newRow(qPrintable(QStringLiteral("%1 on %2").arg(cases[size_t(i)].name, kBoards[b].name))) << b << i;
  }
}

void ExtensionConformanceTest::contract() {
  QFETCH(int, board);
  QFETCH(int, index);
  CaseRun(kBoards[board].board, extensionContract()[size_t(index)]).run();
}

QTEST_GUILESS_MAIN(ExtensionConformanceTest)
#include "test_extension_conformance.moc"
