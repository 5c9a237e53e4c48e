// The board firmware's frame decoder (firmware/frame.c, built for this machine) against
// the protocol library's on every one of the 2^24 frames: both must take the same
// frames, as the same instruction with the same fields, and refuse the same.
#include <QtTest>

#include "protocol/frames.h"
#include "support/protocol_helpers.h"

extern "C" {
#include "frame.h"
}

using namespace korvane;
using protocol::Instruction;

namespace {

instruction_kind_t kindOf(Instruction instruction) {
  switch (instruction) {
    case Instruction::Read: return INSTR_READ;
    case Instruction::Write: return INSTR_WRITE;
    case Instruction::Erase: return INSTR_ERASE;
    case Instruction::Ewen: return INSTR_EWEN;
    case Instruction::Ewds: return INSTR_EWDS;
    case Instruction::Eral: return INSTR_ERAL;
    case Instruction::Wral: return INSTR_WRAL;
  }
  return INSTR_READ;
}

// The opcode bits, and for opcode 00 the selector bits after them.
uint8_t opcodeOf(Instruction instruction) {
  switch (instruction) {
    case Instruction::Read: return 0b10;
    case Instruction::Write: return 0b01;
    case Instruction::Erase: return 0b11;
    default: return 0b00;
  }
}
uint8_t selectorOf(Instruction instruction) {
  switch (instruction) {
    case Instruction::Ewen: return 0b11;
    case Instruction::Ewds: return 0b00;
    case Instruction::Eral: return 0b10;
    default: return 0b01;  // WRAL
  }
}

// How the firmware's decoding of frame f differs from the shared decoder's; empty when
// it does not. Called for every frame: the text is only made for a difference.
QString disagreement(uint32_t f, bool taken, const instruction_t& in, const protocol::DecodedFrame& d) {
  auto frame = [f] { return QStringLiteral("%1").arg(f, 6, 16, QLatin1Char('0')); };
  if (taken != d.valid())
    return QStringLiteral("%1: firmware %2, shared decoder %3 (%4)")
        .arg(frame(), taken ? "takes it" : "refuses it", d.valid() ? "takes it" : "refuses it",
             QLatin1String(testing::refusalName(d.refusal).data()));
  if (!taken) return {};
  // The address field as the firmware hands it to the chip: the address, or for
  // opcode 00 the selector on top and zeros below.
  const uint16_t field = d.address ? uint16_t(*d.address)
                                   : uint16_t(selectorOf(d.instruction) << (d.addressBitCount - 2));
  if (in.kind == kindOf(d.instruction) && in.type == d.type && in.opcode == opcodeOf(d.instruction) &&
      in.field_bits == d.addressBitCount && in.field == field && in.has_data == d.data.has_value() &&
      in.data == d.data.value_or(0))
    return {};
  QStringList wrong;
  if (in.kind != kindOf(d.instruction)) wrong << QStringLiteral("kind %1").arg(int(in.kind));
  if (in.type != d.type) wrong << QStringLiteral("type %1").arg(in.type);
  if (in.opcode != opcodeOf(d.instruction)) wrong << QStringLiteral("opcode %1").arg(in.opcode);
  if (in.field_bits != d.addressBitCount) wrong << QStringLiteral("field_bits %1").arg(in.field_bits);
  if (in.field != field) wrong << QStringLiteral("field %1, not %2").arg(in.field, 0, 16).arg(field, 0, 16);
  if (in.has_data != d.data.has_value()) wrong << QStringLiteral("has_data %1").arg(in.has_data);
  if (in.data != d.data.value_or(0)) wrong << QStringLiteral("data %1").arg(in.data, 0, 16);
  return QStringLiteral("%1, %2 type %3: firmware has %4")
      .arg(frame(), QLatin1String(protocol::instructionName(d.instruction).data()))
      .arg(d.type)
      .arg(wrong.join(QStringLiteral(", ")));
}

}  // namespace

class FirmwareFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesEveryFrameAsTheProtocolDoes();
};

void FirmwareFrameTest::decodesEveryFrameAsTheProtocolDoes() {
  constexpr int kShown = 10;
  QStringList first;
  uint64_t disagreeing = 0;
  uint64_t taken = 0;
  for (uint32_t f = 0; f < (1u << 24); ++f) {
    const uint8_t bytes[3] = {uint8_t(f >> 16), uint8_t(f >> 8), uint8_t(f)};
    instruction_t in{};
    const bool ok = frame_decode(bytes, &in);
    taken += ok;
    const QString wrong = disagreement(f, ok, in, protocol::decodeFrame({bytes[0], bytes[1], bytes[2]}));
    if (wrong.isEmpty()) continue;
    if (++disagreeing <= kShown) first << wrong;
  }
  if (disagreeing > 0)
    QFAIL(qPrintable(QStringLiteral("%1 frames decoded differently; the first:\n  %2")
                         .arg(disagreeing)
                         .arg(first.join(QStringLiteral("\n  ")))));
  // Not a vacuous agreement: the firmware takes every instruction of every type.
  QVERIFY2(taken > (1u << 20), qPrintable(QString::number(taken)));
}

QTEST_APPLESS_MAIN(FirmwareFrameTest)
#include "test_firmware_frame.moc"
