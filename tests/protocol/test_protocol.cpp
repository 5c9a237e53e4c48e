// Frames of every instruction for every type, and the address model behind them.
#include <QtTest>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "sequencing/session.h"
#include "support/scripted_session.h"

using namespace korvane;
using namespace korvane::protocol;

namespace {

// Frames are made here in the session's own steps: SelectEepromType sets the address width,
// DecomposeAddress spreads an address over AddressBits, and BuildCommandFrame turns those cells
// into the three bytes of CommandFrame. The order matters, because each step uses what the one
// before left in the session. Results are compared with literal bytes for chosen cases and with
// arithmetic formulas for every address of every type. A last test goes through the send calls and
// looks at what reached the scripted link.
QByteArray hex(const Frame& f) {
  return QByteArray(reinterpret_cast<const char*>(f.data()), 3).toHex(' ').toUpper();
}

// The name is compared with its explicit length, so it need not end in a null character. qFatal
// ends the program, so no return is needed after it, and a misspelt name in a row cannot pass
// unnoticed.
Instruction instructionNamed(const QString& name) {
  for (Instruction i : kAllInstructions)
    if (name == QLatin1String(instructionName(i).data(), instructionName(i).size())) return i;
  qFatal("no instruction %s", qPrintable(name));
}

}  // namespace

class ProtocolTest : public QObject {
  Q_OBJECT

 private:
  // The link and the window are declared before the session built on them, so they are destroyed
  // after it. Unlike the session, they are kept from one test to the next.
  testing::ScriptedLink line;
  testing::RecordingWindow window;
  std::unique_ptr<sequencing::Session> s;

 private slots:
  // Runs before every test and every data row, so each starts with a fresh session and no leftover
  // address bits or frame.
  void init() { s = std::make_unique<sequencing::Session>(line, window); }

  void typeTable() {
    // Checked before any type is selected: a new session already stands at type 0.
    QCOMPARE(s->AddressBitCount, 7);
    QCOMPARE(s->MaxAddress, 127);
    for (int t = 0; t < kEepromTypeCount; ++t) {
      s->SelectEepromType(t);
      // Each type adds one address bit: type 4 has 11 bits, a highest address of 2047 and 2048
      // cells.
      QCOMPARE(s->AddressBitCount, 7 + t);
      QCOMPARE(s->MaxAddress, (1 << (7 + t)) - 1);
      QCOMPARE(chipSize(t), s->MaxAddress + 1);
    }
    // Going back from the widest type must shrink the limits again.
    s->SelectEepromType(0);
    QCOMPARE(s->AddressBitCount, 7);
    QCOMPARE(s->MaxAddress, 127);
  }

  void decomposeKeepsCellsAboveTheType() {
    s->SelectEepromType(4);
    s->DecomposeAddress(5);
    // The lowest address bit comes first: 5 is 1, 0, 1 and then zeros.
    QCOMPARE(s->AddressBits, (AddressBitsArray{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Fills all eleven cells with ones. With type 0 selected, the next call rewrites only the
    // first seven, so the last four keep their ones.
    s->DecomposeAddress(0x7FF);
    s->SelectEepromType(0);
    s->DecomposeAddress(0);
    QCOMPARE(s->AddressBits, (AddressBitsArray{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // The leftover cells must not reach the frame: READ of address 0 is 6 * 128 = 0x300.
    s->BuildCommandFrame(Instruction::Read);
    QCOMPARE(hex(s->CommandFrame), QByteArray("00 03 00"));
  }

  void knownFrames_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("data");
    QTest::addColumn<QByteArray>("frame");
    // Address and data are given in every row, but only count where the instruction carries them.
    auto row = [](const char* name, int type, const char* instr, int addr, int data, const char* f) {
      QTest::newRow(name) << type << QString(instr) << addr << data << QByteArray(f);
    };
    row("READ 9346 000", 0, "READ", 0x000, 0, "00 03 00");
    row("READ 9346 07F", 0, "READ", 0x07F, 0, "00 03 7F");
    row("ERASE 9346 07F", 0, "ERASE", 0x07F, 0, "00 03 FF");
    // Traced: 5 * 128 + 127 = 767 = 0x2FF, followed by the data byte FF.
    row("WRITE 9346 07F FF", 0, "WRITE", 0x07F, 0xFF, "02 FF FF");
    row("READ 9356 0FF", 1, "READ", 0x0FF, 0, "00 06 FF");
    row("WRITE 9356 080 01", 1, "WRITE", 0x080, 0x01, "05 80 01");
    row("WRITE 9366 123 5A", 2, "WRITE", 0x123, 0x5A, "0B 23 5A");
    row("ERASE 9366 1FF", 2, "ERASE", 0x1FF, 0, "00 0F FF");
    row("READ 9376 3FF", 3, "READ", 0x3FF, 0, "00 1B FF");
    row("READ 9386 7FF", 4, "READ", 0x7FF, 0, "00 37 FF");
    row("ERASE 9386 7FF", 4, "ERASE", 0x7FF, 0, "00 3F FF");
    row("WRITE 9386 400 00", 4, "WRITE", 0x400, 0x00, "2C 00 00");
    row("EWEN 9346", 0, "EWEN", 0, 0, "00 02 60");
    row("EWEN 9356", 1, "EWEN", 0, 0, "00 04 C0");
    row("EWEN 9366", 2, "EWEN", 0, 0, "00 09 80");
    row("EWEN 9376", 3, "EWEN", 0, 0, "00 13 00");
    row("EWEN 9386", 4, "EWEN", 0, 0, "00 26 00");
    row("EWDS 9346", 0, "EWDS", 0, 0, "00 02 00");
    row("EWDS 9366", 2, "EWDS", 0, 0, "00 08 00");
    row("EWDS 9386", 4, "EWDS", 0, 0, "00 20 00");
    row("ERAL 9346", 0, "ERAL", 0, 0, "00 02 40");
    row("ERAL 9356", 1, "ERAL", 0, 0, "00 04 80");
    row("ERAL 9366", 2, "ERAL", 0, 0, "00 09 00");
    row("ERAL 9386", 4, "ERAL", 0, 0, "00 24 00");
    row("WRAL 9346 00", 0, "WRAL", 0, 0x00, "02 20 00");
    row("WRAL 9356 77", 1, "WRAL", 0, 0x77, "04 40 77");
    row("WRAL 9366 01", 2, "WRAL", 0, 0x01, "08 80 01");
    row("WRAL 9376 A5", 3, "WRAL", 0, 0xA5, "11 00 A5");
    row("WRAL 9386 FF", 4, "WRAL", 0, 0xFF, "22 00 FF");
  }

  void knownFrames() {
    QFETCH(int, type);
    QFETCH(QString, instruction);
    QFETCH(int, address);
    QFETCH(int, data);
    QFETCH(QByteArray, frame);
    // The type has to come first, since it decides how many cells DecomposeAddress writes.
    s->SelectEepromType(type);
    s->DecomposeAddress(address);
    s->BuildCommandFrame(instructionNamed(instruction), static_cast<uint8_t>(data));
    QCOMPARE(hex(s->CommandFrame), frame);
  }

  // Every address of every type against the 24-bit value F of the bit-string table:
  // READ 6*2^n + a, ERASE 7*2^n + a, WRITE (5*2^n + a)*256 + d.
  void everyAddressMatchesTheBitString() {
    for (int t = 0; t < kEepromTypeCount; ++t) {
      s->SelectEepromType(t);
      const uint32_t n = kEepromTypes[t].addressBitCount;
      for (int32_t a = 0; a <= s->MaxAddress; ++a) {
        // Varies the data with the address and keeps the low eight bits: for type 0, address 7
        // gives 259, which becomes 3.
        const uint8_t d = static_cast<uint8_t>(a * 37 + t);
        const struct {
          Instruction instruction;
          uint32_t f;
        } expected[] = {
            {Instruction::Read, (6u << n) + a},
            {Instruction::Erase, (7u << n) + a},
            {Instruction::Write, ((5u << n) + a) * 256 + d},
        };
        for (const auto& e : expected) {
          // Leave the cells above the type dirty, as a wider type would.
          s->AddressBits.fill(1);
          s->DecomposeAddress(a);
          s->BuildCommandFrame(e.instruction, d);
          const Frame& f = s->CommandFrame;
          const uint32_t got = (uint32_t(f[0]) << 16) | (uint32_t(f[1]) << 8) | f[2];
          if (got != e.f)
            QFAIL(qPrintable(QString("%1 type %2 address %3: got %4, want %5")
                                 .arg(instructionName(e.instruction).data())
                                 .arg(t)
                                 .arg(a)
                                 .arg(got, 6, 16, QChar('0'))
                                 .arg(e.f, 6, 16, QChar('0'))));
        }
      }
      // q is the weight of the selector's lowest bit. The factors are start bit, opcode 00 and
      // selector read as five bits: 19 is 10011 for EWEN, so with n = 7 the frame is 19 * 32 =
      // 0x260.
      const uint32_t q = 1u << (n - 2);
      const struct {
        Instruction instruction;
        uint32_t f;
      } special[] = {
          {Instruction::Ewen, 19 * q},
          {Instruction::Ewds, 16 * q},
          {Instruction::Eral, 18 * q},
          {Instruction::Wral, 17 * q * 256 + 0x3C},
      };
      for (const auto& e : special) {
        // The filler shows up any byte that BuildCommandFrame leaves unwritten. AddressBits still
        // hold the ones of the highest address, which must not appear in these frames either.
        s->CommandFrame = {0xAA, 0xAA, 0xAA};
        s->BuildCommandFrame(e.instruction, 0x3C);
        const Frame& f = s->CommandFrame;
        QCOMPARE((uint32_t(f[0]) << 16) | (uint32_t(f[1]) << 8) | f[2], e.f);
      }
    }
  }

  void sendFramesWriteThreeBytesOnce() {
    // A link of its own, so the counts below start from nothing.
    testing::ScriptedLink link;
    sequencing::Session session(link, window);
    session.SelectEepromType(2);
    // The send calls take the address themselves, with no DecomposeAddress before them: 6 * 512 +
    // 511 = 0x0DFF.
    session.SendReadFrame(0x1FF);
    session.SendWriteFrame(0x123, 0x5A);
    // Two entries for two calls, so each frame went out in a single write and not byte by byte.
    QCOMPARE(int(link.frames.size()), 2);
    QCOMPARE(link.written().toHex(' ').toUpper(), QByteArray("00 0D FF 0B 23 5A"));
    QCOMPARE(hex(session.CommandFrame), QByteArray("0B 23 5A"));
  }
};

QTEST_APPLESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
