// The session's side of the board's extension against korvane-sim on a pseudo-terminal:
// the probe (once per port, and a three-byte board that then gets today's frames), the
// fast read of every type with a block read again, the streamed write and ProgramChanges
// through it, a write the chip refuses, detection, and silence.
#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "link/com_port.h"
#include "protocol/eeprom_types.h"
#include "protocol/hex.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "support/event_pump.h"
#include "support/frame_for.h"
#include "support/scripted_session.h"
#include "support/sim_process.h"

using namespace korvane;
using korvane::sequencing::ExtensionReport;
using korvane::sequencing::Session;
using korvane::testing::SimProcess;
namespace ext = korvane::protocol::ext;

namespace {

QString typeName(int type) { return QString::fromLatin1(protocol::chipName(type)); }

// What the session told its front end, its wake-ups on a timer.
class Surface : public testing::RecordingWindow {
 public:
  std::function<void()> wake;
  QTimer timer;

  Surface() {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { wake(); });
  }
  void scheduleWakeUp(int ms) override {
    RecordingWindow::scheduleWakeUp(ms);
    if (ms < 0)
      timer.stop();
    else
      timer.start(ms);
  }
};

// A session on a port to a board started with options.
struct Rig {
  SimProcess sim;
  link::ComPort port;
  Surface surface;
  std::unique_ptr<Session> session;

  bool start(const QStringList& options, int type) {
    if (!sim.start(options + QStringList{"--type", typeName(type)})) return false;
    session = std::make_unique<Session>(port, surface);
    session->SelectEepromType(type);
    surface.wake = [this] { session->WakeUp(); };
    port.setOnRxChar([this](link::ComPort&, int count) { session->ComPort1RxChar(count); });
    link::PortSettings settings = link::PortSettings::defaults();
    settings.port = sim.ptyPath();
    port.setSettings(settings);
    port.setConnected(true);
    session->PortOpened();
    return true;
  }
  // Waits until the run under way has ended with its report.
  bool finished(size_t reports = 1) {
    return testing::waitUntil([&] { return surface.reports.size() >= reports && !session->ExtensionRunning() &&
                                           session->PendingCount() == 0; },
                              15000);
  }
  // A READ whose reply is awaited: the next frame the board logs after everything before.
  bool marker(int address = 0) {
    session->Read(address);
    return testing::waitUntil([&] { return session->PendingCount() == 0; }, 5000);
  }
  QByteArray picture() const {
    QByteArray bytes;
    for (uint8_t b : session->ChipBytes()) bytes.append(char(b));
    return bytes;
  }
  QStringList ops() const {
    QStringList list;
    for (const auto& f : sim.frames()) list << f.op;
    return list;
  }
};

#define START(rig, options, type) QVERIFY2((rig).start((options), (type)), qPrintable((rig).sim.errorText()))

QByteArray pattern(int size, int salt) {
  QByteArray bytes(size, 0);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + salt * 31 + (i >> 8)) & 0xFF);
  return bytes;
}

const uint8_t* asBytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

}  // namespace

class StreamedTransfersTest : public QObject {
  Q_OBJECT

 private slots:
  void probeOncePerPort();
  void threeByteBoard_data();
  void threeByteBoard();
  void fastRead_data();
  void fastRead();
  void blockReadAgain_data();
  void blockReadAgain();
  void streamedProgramming_data();
  void streamedProgramming();
  void changesThroughStreamedWrites();
  void refusedWrite_data();
  void refusedWrite();
  void detection_data();
  void detection();
  void silence();
};

// The probe goes out once per opened port; asked again, the session answers from what
// it knows and sends nothing.
void StreamedTransfersTest::probeOncePerPort() {
  Rig rig;
  START(rig, (QStringList{"--init", "random:3", "--baud", "115200"}), 0);
  rig.session->ProbeBoard();
  QVERIFY(rig.finished());
  QCOMPARE(rig.session->Board(), Session::BoardKind::Extended);
  QVERIFY(rig.session->BoardInformation());
  QCOMPARE(rig.session->BoardInformation()->baud, 115200u);
  rig.session->ProbeBoard();
  QVERIFY(rig.finished(2));
  QCOMPARE(rig.surface.reports[1].outcome, ExtensionReport::Outcome::Done);
  QVERIFY(rig.marker(5));
  QCOMPARE(rig.ops(), (QStringList{"PROBE", "READ"}));

  // The port opened again may lead to another board: probed again.
  rig.port.setConnected(false);
  rig.session->PortClosed();
  rig.port.setConnected(true);
  rig.session->PortOpened();
  QCOMPARE(rig.session->Board(), Session::BoardKind::Unknown);
  rig.session->ProbeBoard();
  QVERIFY(rig.finished(3));
  QCOMPARE(rig.ops(), (QStringList{"PROBE", "READ", "PROBE"}));
}

void StreamedTransfersTest::threeByteBoard_data() {
  QTest::addColumn<int>("what");  // 0: fast read, 1: detection, 2: ProgramChanges
  QTest::newRow("fast read") << 0;
  QTest::newRow("detection") << 1;
  QTest::newRow("changes") << 2;
}

// A board without the extension: exactly one probe, answered EE, then today's frames
// (or nothing at all, for what only the extension can do).
void StreamedTransfersTest::threeByteBoard() {
  QFETCH(int, what);
  Rig rig;
  START(rig, (QStringList{"--three-byte-only", "--init", "random:4"}), 0);
  const QByteArray chip = rig.sim.chip();
  switch (what) {
    case 0: rig.session->StartFastRead(); break;
    case 1: rig.session->StartDetection(); break;
    case 2: {
      // Two bytes changed from what the picture holds (all 00 before any read): the
      // probe, then EWEN, two WRITEs, EWDS.
      QByteArray wanted = rig.picture();
      wanted[3] = char(~wanted[3]);
      wanted[127] = char(~wanted[127]);
      QCOMPARE(rig.session->ProgramChanges(asBytes(wanted), false), 2);
      QVERIFY(testing::waitUntil([&] { return !rig.session->ExtensionRunning() && rig.session->PendingCount() == 0; },
                                 10000));
      QCOMPARE(rig.sim.chip().at(3), wanted.at(3));
      QCOMPARE(rig.sim.chip().at(127), wanted.at(127));
      break;
    }
  }
  if (what != 2) {
    QVERIFY(rig.finished());
    QCOMPARE(rig.surface.reports[0].outcome, ExtensionReport::Outcome::Unsupported);
    QVERIFY(!sequencing::text::describe(rig.surface.reports[0]).empty());
    QVERIFY(!rig.surface.busy);
  }
  QCOMPARE(rig.session->Board(), Session::BoardKind::ThreeByte);
  QVERIFY(rig.marker(9));
  const auto log = rig.sim.frames();
  QCOMPARE(log.front().frame, QByteArray::fromHex("00014B"));
  QCOMPARE(log.front().reply, std::optional<int>(ext::kReplyBadFrame));
  QStringList rest;
  for (size_t i = 1; i < log.size(); ++i) rest << log[i].op;
  QStringList expected;
  if (what == 2) expected << "EWEN" << "WRITE" << "WRITE" << "EWDS";
  expected << "READ";
  QCOMPARE(rest, expected);
}

void StreamedTransfersTest::fastRead_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t) QTest::addRow("%s", qPrintable(typeName(t))) << t << false;
  QTest::newRow("9346 x16") << 0 << true;
  QTest::newRow("9386 x16") << 4 << true;
}

// The picture holds the chip, confirmed, from one streamed read of every address.
void StreamedTransfersTest::fastRead() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  Rig rig;
  QStringList options{"--init", "random:" + QString::number(11 + type)};
  if (org16) options << "--org" << "16";
  START(rig, options, type);
  rig.session->StartFastRead(org16);
  QVERIFY(rig.finished());
  QCOMPARE(rig.surface.reports[0].outcome, ExtensionReport::Outcome::Done);
  QCOMPARE(rig.surface.reports[0].rereadBlocks, 0);
  QVERIFY(!rig.surface.reports[0].undriven);
  QVERIFY(rig.session->ImageConfirmed);
  QCOMPARE(rig.picture(), rig.sim.chip());
  const auto log = rig.sim.frames();
  QCOMPARE(log.size(), size_t{2});
  QCOMPARE(log[1].op, QStringLiteral("STREAM-READ"));
  QCOMPARE(log[1].json.value("addr").toInt(), 0);
  QCOMPARE(log[1].json.value("count").toInt(), int(protocol::ext::unitCount(type, org16)));
  QCOMPARE(log[1].json.value("org").toInt(), org16 ? 16 : 8);
  QCOMPARE(log[1].json.value("sequential").toBool(), false);
}

void StreamedTransfersTest::blockReadAgain_data() {
  QTest::addColumn<QStringList>("faults");
  QTest::addColumn<bool>("succeeds");
  QTest::newRow("first block, once") << QStringList{"2:corrupt:0"} << true;
  QTest::newRow("last block, once") << QStringList{"2:corrupt:2047"} << true;
  QTest::newRow("twice") << QStringList{"2:corrupt:100", "3:corrupt:36"} << false;
}

// A block whose CRC fails is read once more, alone; a second failure leaves nothing of
// the read in the picture.
void StreamedTransfersTest::blockReadAgain() {
  QFETCH(QStringList, faults);
  QFETCH(bool, succeeds);
  Rig rig;
  QStringList options{"--init", "random:17"};
  for (const QString& f : faults) options << "--fault" << f;
  START(rig, options, 4);
  const QByteArray before = rig.picture();
  rig.session->StartFastRead();
  QVERIFY(rig.finished());
  const ExtensionReport& r = rig.surface.reports[0];
  const auto log = rig.sim.frames();
  QCOMPARE(log.size(), size_t{3});
  QCOMPARE(log[2].op, QStringLiteral("STREAM-READ"));
  QCOMPARE(log[2].json.value("count").toInt(), ext::kBlockBytes);
  // The block read again is the one that did not check.
  const int spoilt = faults[0].section(':', 2).toInt();
  QCOMPARE(log[2].json.value("addr").toInt(), spoilt / ext::kBlockBytes * ext::kBlockBytes);
  if (succeeds) {
    QCOMPARE(r.outcome, ExtensionReport::Outcome::Done);
    QCOMPARE(r.rereadBlocks, 1);
    QVERIFY(rig.session->ImageConfirmed);
    QCOMPARE(rig.picture(), rig.sim.chip());
  } else {
    QCOMPARE(r.outcome, ExtensionReport::Outcome::Failed);
    const std::string words = sequencing::text::describe(r);
    QVERIFY2(QString::fromStdString(words).contains("0x040"), words.c_str());
    QVERIFY(!rig.session->ImageConfirmed);
    QCOMPARE(rig.picture(), before);
  }
  QVERIFY(!rig.surface.busy);
}

void StreamedTransfersTest::streamedProgramming_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  QTest::newRow("9346") << 0 << false;
  QTest::newRow("9386") << 4 << false;
  QTest::newRow("9346 x16") << 0 << true;
  QTest::newRow("9386 x16") << 4 << true;
}

// The whole chip through streamed writes, then read back fast and compared: EWEN and EWDS
// frames around the write for a byte part, none for a word part (the board clocks them).
void StreamedTransfersTest::streamedProgramming() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  Rig rig;
  QStringList options{"--init", "ff"};
  if (org16) options << "--org" << "16";
  START(rig, options, type);
  const QByteArray image = pattern(protocol::chipSize(type), type + 1);
  rig.session->StartStreamedProgramming(asBytes(image), true, org16);
  QVERIFY(rig.finished(2));
  QCOMPARE(rig.surface.reports[0].kind, ExtensionReport::Kind::Written);
  QCOMPARE(rig.surface.reports[1].kind, ExtensionReport::Kind::Read);
  QCOMPARE(rig.surface.reports[1].outcome, ExtensionReport::Outcome::Done);
  QCOMPARE(rig.sim.chip(), image);
  QCOMPARE(rig.picture(), image);
  QCOMPARE(rig.surface.boxes, QStringList{"Ecriture EEPROM|Le test de vérification a réussi !"});
  const QStringList expected = org16 ? QStringList{"PROBE", "STREAM-WRITE", "STREAM-READ"}
                                     : QStringList{"PROBE", "EWEN", "STREAM-WRITE", "EWDS", "STREAM-READ"};
  QCOMPARE(rig.ops(), expected);
  const auto log = rig.sim.frames();
  const QJsonObject write = log[org16 ? 1 : 2].json;
  QCOMPARE(write.value("count").toInt(), int(protocol::ext::unitCount(type, org16)));
  QCOMPARE(write.value("status").toString(), QStringLiteral("00"));
}

// Only the changed addresses, one streamed write per run of consecutive ones, the first
// and the last address included; the read-back compares with what was wanted.
void StreamedTransfersTest::changesThroughStreamedWrites() {
  Rig rig;
  START(rig, (QStringList{"--init", "random:8"}), 1);
  rig.session->StartFastRead();
  QVERIFY(rig.finished());
  QByteArray wanted = rig.picture();
  for (int a : {0, 1, 2, 100, 254, 255}) wanted[a] = char(~wanted[a]);
  QCOMPARE(rig.session->ProgramChanges(asBytes(wanted), true), 6);
  QVERIFY(rig.finished(3));
  QCOMPARE(rig.sim.chip(), wanted);
  QVERIFY(rig.session->ImageConfirmed);
  QCOMPARE(rig.surface.boxes.back(), QString("Ecriture EEPROM|Le test de vérification a réussi !"));
  QCOMPARE(rig.ops(), (QStringList{"PROBE", "STREAM-READ", "EWEN", "STREAM-WRITE", "STREAM-WRITE", "STREAM-WRITE",
                                   "EWDS", "STREAM-READ"}));
  const auto log = rig.sim.frames();
  const QList<QPair<int, int>> ranges{{0, 3}, {100, 1}, {254, 2}};
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(log[3 + i].json.value("addr").toInt(), ranges[i].first);
    QCOMPARE(log[3 + i].json.value("count").toInt(), ranges[i].second);
  }
}

void StreamedTransfersTest::refusedWrite_data() {
  QTest::addColumn<bool>("org16");
  QTest::addColumn<uint32_t>("failedAt");  // byte, or word
  QTest::addColumn<QStringList>("ops");    // the marker READ last
  QTest::newRow("9376") << false << uint32_t(0x1C3) << QStringList{"PROBE", "EWEN", "STREAM-WRITE", "EWDS", "READ"};
  // The board clocks EWEN and EWDS itself for a part in words, after a failure too: the
  // host sends neither.
  QTest::newRow("9376 x16") << true << uint32_t(0x1C3 / 2) << QStringList{"PROBE", "STREAM-WRITE", "READ"};
}

// A byte the chip does not take stops the write with its address; EWDS still goes out
// once the line is quiet (from the board itself for a part in words), and the board
// answers in step after.
void StreamedTransfersTest::refusedWrite() {
  QFETCH(bool, org16);
  QFETCH(uint32_t, failedAt);
  QFETCH(QStringList, ops);
  Rig rig;
  QStringList options{"--init", "ff", "--stuck", "1C3"};
  if (org16) options << "--org" << "16";
  START(rig, options, 3);
  const QByteArray image = pattern(1024, 5);
  rig.session->StartStreamedProgramming(asBytes(image), true, org16);
  QVERIFY(rig.finished());
  const ExtensionReport& r = rig.surface.reports[0];
  QCOMPARE(r.outcome, ExtensionReport::Outcome::Failed);
  QCOMPARE(r.failedAddress, std::optional<uint32_t>(failedAt));
  const std::string words = sequencing::text::describe(r);
  QVERIFY2(QString::fromStdString(words).contains(QString::fromStdString(protocol::hexAddress(failedAt))), words.c_str());
  QVERIFY(!rig.session->ImageConfirmed);
  QVERIFY(rig.surface.boxes.isEmpty());
  QVERIFY(rig.marker(0x1C2));
  QCOMPARE(rig.ops(), ops);
  if (!org16) QCOMPARE(rig.sim.frames()[4].reply, std::optional<int>(uint8_t(image[0x1C2])));
}

void StreamedTransfersTest::detection_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("status");
  QTest::addColumn<QList<int>>("candidates");  // type, +16 for x16
  QTest::newRow("9346") << 0 << QStringList{} << int(ext::Verdict::One) << QList<int>{0};
  QTest::newRow("9386") << 4 << QStringList{} << int(ext::Verdict::One) << QList<int>{4};
  QTest::newRow("9366 x16") << 2 << QStringList{"--org", "16"} << int(ext::Verdict::One) << QList<int>{2 + 16};
  QTest::newRow("9376, identical halves") << 3 << QStringList{"--init", "00"} << int(ext::Verdict::Two)
                                          << QList<int>{3, 4};
  QTest::newRow("empty socket") << 0 << QStringList{"--chip", "absent"} << int(ext::Verdict::None) << QList<int>{};
}

void StreamedTransfersTest::detection() {
  QFETCH(int, type);
  QFETCH(QStringList, options);
  QFETCH(int, status);
  QFETCH(QList<int>, candidates);
  Rig rig;
  START(rig, (QStringList{"--init", "random:2"} + options), type);
  const QByteArray chip = rig.sim.chip();
  // The type selected in the session is not what detection looks at.
  rig.session->SelectEepromType(type == 0 ? 4 : 0);
  rig.session->StartDetection();
  QVERIFY(rig.finished());
  const ExtensionReport& r = rig.surface.reports[0];
  QCOMPARE(r.outcome, ExtensionReport::Outcome::Done);
  QVERIFY(r.detection);
  QCOMPARE(int(r.detection->status), status);
  QList<int> found;
  for (const auto& c : r.detection->candidates) found << c.type + (c.org16 ? 16 : 0);
  QCOMPARE(found, candidates);
  QVERIFY(!rig.surface.busy);
  QCOMPARE(rig.sim.chip(), chip);
}

// A board that stops answering mid-read: the read fails after the time limit, the
// picture is not confirmed, and the session is free again.
void StreamedTransfersTest::silence() {
  Rig rig;
  START(rig, (QStringList{"--init", "random:6", "--fault", "2:silent"}), 0);
  rig.session->StartFastRead();
  QVERIFY(rig.finished());
  QCOMPARE(rig.surface.reports[0].outcome, ExtensionReport::Outcome::Failed);
  const std::string words = sequencing::text::describe(rig.surface.reports[0]);
  QVERIFY2(QString::fromStdString(words).contains("pas de réponse"), words.c_str());
  QVERIFY(!rig.session->ImageConfirmed);
  QVERIFY(!rig.surface.busy);
  QVERIFY(rig.marker(1));
  QCOMPARE(rig.ops(), (QStringList{"PROBE", "STREAM-READ", "READ"}));
}

QTEST_GUILESS_MAIN(StreamedTransfersTest)
#include "test_streamed_transfers.moc"
