// The dispatcher and the two sequences fed reply bytes directly, without widgets or a
// port: what they send, what they report and which boxes they raise.
// (The same paths run end to end against the simulated board in the window's tests.)
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <stdexcept>

#include "sequencing/session.h"
#include "support/scripted_session.h"

using namespace korvane;
using namespace korvane::sequencing;
using namespace korvane::testing;

namespace {

// link and window are declared before session because it is constructed with both; members are
// built in declaration order and destroyed in reverse, so the two outlive the session.
struct Fixture {
  ScriptedLink link;
  RecordingWindow window;
  Session session{link, window};

  // One arrival event carrying these bytes.
  void arrive(const QByteArray& bytes) {
    link.input += bytes;
    // Announces everything waiting in the link, not just the new bytes, so input left by an
    // earlier event is counted again unless the test clears it.
    session.ComPort1RxChar(link.input.size());
  }
  void arrive(uint8_t byte) { arrive(QByteArray(1, char(byte))); }
};

QByteArray hex(const QByteArray& frame) { return frame.toHex(' ').toUpper(); }

// One single instruction by its name.
void sendInstruction(Session& session, const QString& instruction, int address, int data) {
  // An address or data value an instruction does not take is ignored here. The final else catches
  // any other name, so a misspelt one is sent as WRAL.
  if (instruction == "READ") session.Read(address);
  else if (instruction == "WRITE") session.Write(address, data);
  else if (instruction == "ERASE") session.Erase(address);
  else if (instruction == "EWEN") session.Ewen();
  else if (instruction == "EWDS") session.Ewds();
  else if (instruction == "ERAL") session.Eral();
  else session.Wral(data);
}

}  // namespace

// Each case builds its own Fixture, so no pending flag, picture or log passes from one to the
// next. Replies are delivered by direct calls, so everything a byte causes has happened when
// arrive returns.
class SequencingTest : public QObject {
  Q_OBJECT

 private slots:
  // WRITE and FILE-WRITE share the acknowledgement 4 but not the box, so a mix-up of the two rows
  // shows in the caption. READ and READ-ALL have no box of their own, as no byte is wrong for
  // them.
  void replyRows_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("expected");  // -1: every byte is data
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("goesOn");  // a sequence: its right reply sends the next frame
    QTest::newRow("EWEN") << int(Pending::Ewen) << 1 << "Erreur 29" << false;
    QTest::newRow("EWDS") << int(Pending::Ewds) << 6 << "Erreur 30" << false;
    QTest::newRow("ERAL") << int(Pending::Eral) << 3 << "Erreur 31" << false;
    QTest::newRow("WRITE") << int(Pending::Write) << 4 << "Erreur 32" << false;
    QTest::newRow("WRAL") << int(Pending::Wral) << 5 << "Erreur 33" << false;
    QTest::newRow("ERASE") << int(Pending::Erase) << 2 << "Erreur 34" << false;
    QTest::newRow("READ") << int(Pending::Read) << -1 << "" << false;
    QTest::newRow("READ-ALL") << int(Pending::ReadAll) << -1 << "" << true;
    QTest::newRow("FILE-WRITE") << int(Pending::FileWrite) << 4 << "Erreur 36" << true;
  }

  // Every byte in reply to each operation. A wrong acknowledgement shows the row's box
  // and still ends the operation; a right one (any byte, for the reads) ends it
  // silently, or sends the sequence's next frame. After an operation has ended, a byte
  // finds nothing pending.
  void replyRows() {
    QFETCH(int, operation);
    QFETCH(int, expected);
    QFETCH(QString, caption);
    QFETCH(bool, goesOn);
    for (int reply = 0; reply < 256; ++reply) {
      Fixture f;
      // MarkPending raises the flag without sending anything, so link.frames holds only what the
      // reply itself caused.
      f.session.MarkPending(Pending(operation));
      // Set by hand, because no instruction was sent to set it; otherwise the later idle checks
      // would pass without the session doing anything.
      f.window.busy = true;
      f.arrive(uint8_t(reply));
      // For WRITE, for example, the 255 values other than 4 come through here; with -1 none does.
      if (expected >= 0 && reply != expected) {
        QCOMPARE(f.window.boxes, QStringList{caption + "|Erreur d'exécution"});
        QCOMPARE(f.session.PendingCount(), 0);
        QVERIFY(!f.window.busy);
        QVERIFY(f.link.frames.empty());
      } else if (goesOn) {
        QVERIFY(f.window.boxes.isEmpty());
        // The sequence is at its first address, far from the last, so a right reply leaves it
        // pending and still busy, with one new frame out.
        QCOMPARE(f.session.PendingFlag(Pending(operation)), 1);
        QVERIFY(f.window.busy);
        QCOMPARE(int(f.link.frames.size()), 1);
      } else {
        QVERIFY(f.window.boxes.isEmpty());
        QCOMPARE(f.session.PendingCount(), 0);
        QVERIFY(!f.window.busy);
        QVERIFY(f.link.frames.empty());
      }
    }
    // A sequence that got its right reply is still pending, so the check below applies to single
    // operations only.
    if (goesOn) return;
    Fixture f;
    f.session.MarkPending(Pending(operation));
    f.arrive(QByteArray("\x06\x06", 2));
    f.arrive(6);
    // Only the last box counts, since the first event may show one of its own: for EWEN, 6 is a
    // wrong acknowledgement and brings Erreur 29 first. The byte sent alone afterwards must find
    // nothing pending.
    QCOMPARE(f.window.boxes.last(), QString("Erreur 37|Erreur inattendue !"));
  }

  // The rows are tested in their order, and a branch that runs does not stop the later
  // ones: with every flag raised at once, a byte that acknowledges nothing goes through
  // all nine.
  void everyRowInItsOrder() {
    Fixture f;
    // PendingFlag gives access to the flag itself, which lets the test raise all of them, a state
    // the instructions do not lead to one by one.
    for (Pending p : kAllPending) f.session.PendingFlag(p) = 1;
    f.window.busy = true;
    f.window.displayUnderWay(Stage::Reading);  // the whole-memory read is under way
    // 0 is none of the acknowledgements 1 to 6, so the seven rows that expect one refuse it, while
    // the two reads take it as data.
    f.arrive(0x00);
    const QString wrong = "|Erreur d'exécution";
    // The log is the order of the rows: six refusals, READ, READ-ALL with its progress, then
    // FILE-WRITE. Each ended operation reports idle by itself, even though the whole-memory read
    // is still waiting.
    QCOMPARE(f.window.log, (QStringList{"box Erreur 29" + wrong, "idle", "box Erreur 30" + wrong, "idle",
                                        "box Erreur 31" + wrong, "idle", "box Erreur 32" + wrong, "idle",
                                        "box Erreur 33" + wrong, "idle", "box Erreur 34" + wrong, "idle",
                                        "read 00", "idle", "progress 0", "box Erreur 36" + wrong, "idle"}));
    // Eight of the nine flags are lowered. READ-ALL keeps its own, since it stored address 0 and
    // asked for address 1.
    QCOMPARE(f.session.PendingCount(), 1);
    QCOMPARE(f.session.ReadAllPending, 1);
    QCOMPARE(f.link.frames.size(), size_t(1));
    QCOMPARE(hex(f.link.frames[0]), QByteArray("00 03 01"));  // the read's next address
  }

  void singleInstructions_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("data");
    // Expected frames are the instruction's bits, right-aligned in three bytes: start bit, two
    // opcode bits, address, then data if any. READ 0x7F on a 9346 is 1 10 1111111, or 0x37F. WRITE
    // 0x7FF on a 9386 is 1 01 and eleven ones, 0x2FFF, followed by A5. EWEN, EWDS, ERAL and WRAL
    // use opcode 00 and the top two address bits to tell themselves apart: on a 9346, ERAL is 1 00
    // 10 00000, or 0x240.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("READ 9346 top") << 0 << "READ" << 0x7F << 0 << QByteArray("00 03 7F") << 0;
    QTest::newRow("WRITE 9386 top") << 4 << "WRITE" << 0x7FF << 0xA5 << QByteArray("2F FF A5") << 1;
    QTest::newRow("WRITE 9356 first") << 1 << "WRITE" << 0 << 0x01 << QByteArray("05 00 01") << 1;
    QTest::newRow("ERASE 9366") << 2 << "ERASE" << 0x1AB << 0 << QByteArray("00 0F AB") << 1;
    QTest::newRow("EWEN 9376") << 3 << "EWEN" << 0 << 0 << QByteArray("00 13 00") << 0;
    QTest::newRow("EWDS 9346") << 0 << "EWDS" << 0 << 0 << QByteArray("00 02 00") << 0;
    QTest::newRow("ERAL 9346") << 0 << "ERAL" << 0 << 0 << QByteArray("00 02 40") << 1;
    QTest::newRow("WRAL 9386") << 4 << "WRAL" << 0 << 0x3C << QByteArray("22 00 3C") << 1;
  }

  // Each instruction of the session: its one frame, its effect on the memory picture
  // (addresses above the chip untouched), the picture redrawn for the four that change
  // memory, busy, its own flag the only one pending; a second request while it is
  // pending sends nothing.
  void singleInstructions() {
    QFETCH(int, type);
    QFETCH(QString, instruction);
    QFETCH(int, address);
    QFETCH(int, data);
    QFETCH(QByteArray, frame);
    QFETCH(int, refreshes);
    Fixture f;
    f.session.SelectEepromType(type);
    // Starting values stay below 0x80, so the 0xFF left by an erase differs from every cell's old
    // content.
    for (int a = 0; a < kImageCells; ++a) f.session.EepromImage[a] = a & 0x7F;
    const auto before = f.session.EepromImage;
    // MaxAddress is the last valid address, not the size, hence the <= below.
    const int top = f.session.MaxAddress;
    auto send = [&] { sendInstruction(f.session, instruction, address, data); };
    // A leftover result, to show that READ clears it when sent and that the other instructions
    // leave it alone.
    f.window.readResult = "77";
    send();
    QCOMPARE(int(f.link.frames.size()), 1);
    QCOMPARE(hex(f.link.frames[0]), frame);
    QCOMPARE(f.window.refreshes, refreshes);
    QVERIFY(f.window.busy);
    QCOMPARE(f.session.PendingCount(), 1);
    // Goes over every cell, including those above the selected chip, where want stays the old
    // value: ERAL on a 9346 may change 0 to 0x7F and nothing beyond.
    for (int a = 0; a < kImageCells; ++a) {
      int want = before[a];
      if (a <= top) {
        if (instruction == "ERAL" || (instruction == "ERASE" && a == address)) want = 0xFF;
        if (instruction == "WRAL" || (instruction == "WRITE" && a == address)) want = data;
      }
      if (f.session.EepromImage[a] != want) QFAIL(qPrintable(QString("address %1: %2, want %3").arg(a).arg(f.session.EepromImage[a]).arg(want)));
    }
    QCOMPARE(f.window.readResult, std::string(instruction == "READ" ? "" : "77"));
    // The first request is still unanswered, so this one must add no frame.
    send();
    QCOMPARE(int(f.link.frames.size()), 1);
  }

  // The third column separates the four instructions that alter the chip from the three that do
  // not; the latter must keep a confirmed picture confirmed while they wait.
  void pictureConfirmedAgain_data() {
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<int>("reply");  // its right reply
    QTest::addColumn<bool>("changesMemory");
    QTest::newRow("READ") << "READ" << 0x5A << false;
    QTest::newRow("EWEN") << "EWEN" << 1 << false;
    QTest::newRow("EWDS") << "EWDS" << 6 << false;
    QTest::newRow("ERAL") << "ERAL" << 3 << true;
    QTest::newRow("WRITE") << "WRITE" << 4 << true;
    QTest::newRow("WRAL") << "WRAL" << 5 << true;
    QTest::newRow("ERASE") << "ERASE" << 2 << true;
  }

  // A memory-changing instruction leaves the picture unconfirmed while it waits; its
  // acknowledgement confirms it again if a read had confirmed it before. Any refusal
  // leaves it unconfirmed.
  void pictureConfirmedAgain() {
    QFETCH(QString, instruction);
    QFETCH(int, reply);
    QFETCH(bool, changesMemory);
    // Four combinations per instruction, two for READ: picture read beforehand or not, then the
    // right reply or a refusal.
    for (const bool readFirst : {true, false}) {
      for (const bool right : {true, false}) {
        if (!right && instruction == "READ") continue;  // every byte is READ's data
        Fixture f;
        if (readFirst) {
          f.session.StartReadAll();
          // A new session stands on the 9346, so 128 replies complete the read and confirm the
          // picture.
          for (int a = 0; a < 128; ++a) f.arrive(0x11);
        }
        QCOMPARE(f.session.ImageConfirmed, readFirst);
        sendInstruction(f.session, instruction, 7, 0x42);
        QCOMPARE(f.session.ImageConfirmed, readFirst && !changesMemory);
        // 0x80 acknowledges no instruction.
        f.arrive(uint8_t(right ? reply : 0x80));
        // An acknowledgement restores a confirmation and does not create one: without the earlier
        // read the picture stays unconfirmed. A refused EWEN or EWDS also withdraws it, although
        // neither changes memory.
        QCOMPARE(f.session.ImageConfirmed, readFirst && right);
      }
    }
  }

  // A write that fails leaves the instruction pending, never reported busy, and the
  // picture changed: nothing is rolled back.
  void failedInstructionWrite() {
    Fixture f;
    f.link.failWrites = true;
    // The checks after the throw fix the order inside Write: flag and picture are set before the
    // frame goes out, and busy is reported only after it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.session.Write(5, 0x42));
    QCOMPARE(f.session.WritePending, 1);
    QCOMPARE(f.session.EepromImage[5], 0x42);
    QVERIFY(!f.window.busy);
  }

  void readResultIsTwoUpperCaseDigits() {
    // 5 needs the leading zero, 10 the upper-case letter, and 0 must still give two digits rather
    // than one or none.
    for (auto [byte, text] : {std::pair{5, "05"}, {10, "0A"}, {255, "FF"}, {0, "00"}}) {
      Fixture f;
      f.session.MarkPending(Pending::Read);
      f.window.busy = true;
      f.arrive(uint8_t(byte));
      QCOMPARE(f.window.readResult, std::string(text));
      QCOMPARE(f.session.ReadPending, 0);
      QVERIFY(!f.window.busy);
      QVERIFY(f.window.boxes.isEmpty());
      QCOMPARE(f.session.EepromImage[0], 0);  // a single READ stores nothing
    }
  }

  void byteWithNothingPendingChangesNothing() {
    // A few bytes in one event, and more than the handler's own room for them.
    for (const int size : {3, 40}) {
      Fixture f;
      f.window.busy = true;
      // An arbitrary position, there only to show that the stray bytes do not move it.
      f.session.SequencePosition = 17;
      QByteArray bytes(size, '\x01');
      // 4 and 1 are valid acknowledgements for WRITE and EWEN; with neither pending, they must not
      // be accepted.
      bytes[0] = '\x04';
      f.arrive(bytes);
      // One box for the whole event, whether it brought 3 bytes or 40.
      QCOMPARE(f.window.log, QStringList{"box Erreur 37|Erreur inattendue !"});
      QVERIFY(f.window.busy);
      QCOMPARE(f.session.SequencePosition, 17);
      QVERIFY(f.link.input.isEmpty());  // consumed all the same
    }
  }

  // The progress values while reading a 9356, and the single redraw at the end.
  void wholeMemoryReadProgress() {
    Fixture f;
    f.session.SelectEepromType(1);
    f.session.StartReadAll();
    QCOMPARE(f.window.clears, 1);
    QVERIFY(f.window.busy);
    QCOMPARE(f.window.caption, std::string("Progression -> phase de lecture"));
    QVERIFY(f.window.progressVisible);
    // Drops the 0 reported at the start, so that h[a] below is the value reported by the reply for
    // address a.
    f.window.progressHistory.clear();
    for (int a = 0; a < 256; ++a) {
      // 0x600 is READ's 1 10 above the eight address bits of a 9356. For a = 0x0A the padded text
      // is 00060a, so the frame is 00 06 0A.
      QCOMPARE(hex(f.link.frames.back()), hex(QByteArray::fromHex(QByteArray::number(0x600 + a, 16).rightJustified(6, '0'))));
      // The XOR makes each byte differ from its address, so storing the address in place of the
      // data would be caught.
      f.arrive(uint8_t(a ^ 0x3C));
      if (a < 255) QCOMPARE(f.window.refreshes, 0);
    }
    QCOMPARE(int(f.link.frames.size()), 256);
    const std::vector<int>& h = f.window.progressHistory;
    // The values fit a * 100 / 255 rounded to nearest, 255 being the top address: 1 gives 0.39, so
    // 0; 2 gives 0.78, so 1; 253 gives 99.2, so 99; 254 gives 99.6, so 100. The last reply resets
    // the bar to 0 instead of reporting its own value.
    QCOMPARE(h[0], 0);
    QCOMPARE(h[1], 0);
    QCOMPARE(h[2], 1);
    QCOMPARE(h[253], 99);
    QCOMPARE(h[254], 100);
    QCOMPARE(h.back(), 0);
    QCOMPARE(f.window.refreshes, 1);
    QVERIFY(!f.window.progressVisible);
    QCOMPARE(f.window.caption, std::string("Progression"));
    QVERIFY(!f.window.busy);
    QVERIFY(f.window.boxes.isEmpty());
    QCOMPARE(f.session.ReadAllPending, 0);
    for (int a = 0; a < 256; ++a) QCOMPARE(f.session.EepromImage[a], a ^ 0x3C);
    // A second click while a read runs does nothing.
    f.session.StartReadAll();
    // Counted after the new read has sent its first frame, so the comparison sees only the
    // repeated start.
    const size_t sent = f.link.frames.size();
    f.session.StartReadAll();
    QCOMPARE(f.link.frames.size(), sent);
  }

  // A failed port read, or a failed next frame, shows "Erreur 38" and leaves the
  // sequence exactly where it was.
  void failuresInsideTheEvent() {
    Fixture f;
    f.session.StartReadAll();
    f.arrive(0x11);
    f.link.failReads = true;
    // The port read fails before any byte is obtained, so 0x22 is not stored and the position
    // stays at 1.
    f.arrive(0x22);
    QCOMPARE(f.window.boxes, QStringList{"Erreur 38|Erreur de format de réception !"});
    QCOMPARE(f.session.SequencePosition, 1);
    QCOMPARE(f.session.ReadAllPending, 1);
    f.link.failReads = false;
    f.link.failWrites = true;
    // Empties the queue so that the next event carries 0x33 alone.
    f.link.input.clear();
    f.arrive(0x33);
    QCOMPARE(f.window.boxes.size(), 2);
    // This time the byte was received: it is stored at address 1 and the position moves to 2
    // before the next frame is attempted, and the failed send undoes neither.
    QCOMPARE(f.session.SequencePosition, 2);
    QCOMPARE(f.session.ReadAllPending, 1);
    QCOMPARE(f.session.EepromImage[1], 0x33);
    QVERIFY(f.window.busy);
  }

  void reportsInOrder_data() {
    // The step name is also what reportsInOrder compares to choose its setup and its action, so a
    // row renamed here alone would run nothing and find an empty log.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("reports");
    const QString ended = "progress 0 'Progression' hidden";
    QTest::newRow("READ") << "READ" << QStringList{"read ", "busy"};
    QTest::newRow("READ's reply") << "READ's reply" << QStringList{"read 5A", "idle"};
    QTest::newRow("WRITE") << "WRITE" << QStringList{"redrawn", "busy"};
    QTest::newRow("WRITE's reply") << "WRITE's reply" << QStringList{"idle"};
    QTest::newRow("EWEN") << "EWEN" << QStringList{"busy"};
    QTest::newRow("WRAL") << "WRAL" << QStringList{"redrawn", "busy"};
    QTest::newRow("read starts") << "read starts"
                                 << QStringList{"busy", "cleared", "progress 0 'Progression -> phase de lecture' shown"};
    // The reply is the 64th, for address 63: 63 * 100 / 127 is 49.6, reported as 50.
    QTest::newRow("read goes on") << "read goes on" << QStringList{"progress 50"};
    QTest::newRow("read ends") << "read ends" << QStringList{"idle", "redrawn", ended};
    QTest::newRow("programming starts")
        << "programming starts"
        << QStringList{"redrawn", "busy", "progress 0 'Progression -> phase d'écriture' shown"};
    QTest::newRow("programming goes on") << "programming goes on" << QStringList{"progress 50"};
    QTest::newRow("read-back starts")
        << "read-back starts"
        << QStringList{"progress 'Progression -> phase de lecture (vérification)'", "progress 0"};
    QTest::newRow("verified") << "verified"
                              << QStringList{"idle", "redrawn", ended,
                                             "box Ecriture EEPROM|Le test de vérification a réussi !"};
    // The differences are reported after the redraw and before the box, so they are already there
    // when the box appears.
    QTest::newRow("verification failed")
        << "verification failed"
        << QStringList{"idle", "redrawn", ended, "differences 1", "box Erreur 35|Le test de vérification a échoué !"};
    // Without a read-back there is no result box, and no redraw at the end either: the picture was
    // drawn when programming started.
    QTest::newRow("programming ends unverified") << "programming ends unverified" << QStringList{"idle", ended};
  }

  // What each step reports, in order, on a 9346: the setup's reports are left out.
  void reportsInOrder() {
    QFETCH(QString, step);
    QFETCH(QStringList, reports);
    Fixture f;
    uint8_t image[128];
    for (int a = 0; a < 128; ++a) image[a] = uint8_t(a * 3);
    // Delivers n replies, each in an event of its own, with the value given by byte for that
    // address.
    auto replies = [&](int n, auto byte) {
      for (int a = 0; a < n; ++a) f.arrive(uint8_t(byte(a)));
    };
    auto ack = [](int) { return 4; };
    auto data = [&](int a) { return image[a]; };
    if (step == "READ's reply") f.session.Read(5);
    if (step == "WRITE's reply") f.session.Write(5, 0x42);
    if (step == "read goes on" || step == "read ends") f.session.StartReadAll();
    if (step == "read goes on") replies(63, data);
    // One short of the 128 addresses, so the reply that finishes the sequence is left for the step
    // under test. The setups below stop one short for the same reason.
    if (step == "read ends") replies(127, data);
    if (step == "programming goes on" || step == "read-back starts" || step == "verified" ||
        step == "verification failed")
      f.session.ProgramImage(image);
    if (step == "programming ends unverified") f.session.ProgramImage(image, false);
    if (step == "programming goes on") replies(63, ack);
    if (step == "read-back starts" || step == "programming ends unverified") replies(127, ack);
    if (step == "verified" || step == "verification failed") {
      // Here all 128 acknowledgements are given, which starts the read-back, and 127 bytes of it
      // follow.
      replies(128, ack);
      replies(127, data);
    }
    // From here on the log holds only what the step itself reports.
    f.window.log.clear();

    if (step == "READ") f.session.Read(5);
    if (step == "READ's reply") f.arrive(0x5A);
    if (step == "WRITE") f.session.Write(5, 0x42);
    if (step == "WRITE's reply") f.arrive(4);
    if (step == "EWEN") f.session.Ewen();
    if (step == "WRAL") f.session.Wral(0x42);
    if (step == "read starts") f.session.StartReadAll();
    // For "read goes on" the byte belongs to address 63, not 127; its value does not matter there,
    // as only the reports are compared.
    if (step == "read goes on" || step == "read ends" || step == "verified") f.arrive(image[127]);
    if (step == "programming starts") f.session.ProgramImage(image);
    if (step == "programming goes on" || step == "read-back starts" || step == "programming ends unverified")
      f.arrive(4);
    // Flipping one bit of the last byte is enough for one difference: 0x7D is expected and 0x6D
    // arrives.
    if (step == "verification failed") f.arrive(image[127] ^ 0x10);
    QCOMPARE(f.window.log, reports);
  }

  void programmingSwitchesToReadBackAndVerifies_data() {
    QTest::addColumn<bool>("same");
    QTest::newRow("read back equals file") << true;
    QTest::newRow("one byte differs") << false;
  }

  void programmingSwitchesToReadBackAndVerifies() {
    QFETCH(bool, same);
    QTemporaryDir dir;
    QFile file(dir.filePath("image.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray image(128, 0);
    // Multiplying by an odd number modulo 256 gives 128 different bytes, so a byte sent for the
    // wrong address cannot match.
    for (int i = 0; i < 128; ++i) image[i] = char(i * 7 + 1);
    file.write(image);
    // Closing flushes the content to disk before the session opens the file by its path.
    file.close();

    Fixture f;
    f.session.StartProgramming(file.fileName().toStdString());
    QCOMPARE(f.window.refreshes, 1);
    QCOMPARE(f.session.FileWritePending, 1);
    QCOMPARE(f.window.caption, std::string("Progression -> phase d'écriture"));
    for (int a = 0; a < 128; ++a) {
      // A WRITE frame ends with its data byte, so the last two hex digits must be the file's byte
      // for this address.
      QCOMPARE(hex(f.link.frames.back()).right(2), hex(image.mid(a, 1)));
      f.arrive(4);
    }
    // The last acknowledgement started the read-back in the same event.
    QCOMPARE(f.session.FileWritePending, 0);
    QCOMPARE(f.session.ReadAllPending, 1);
    QVERIFY(f.session.VerifyPending);
    QCOMPARE(f.session.SequencePosition, 0);
    QCOMPARE(f.window.caption, std::string("Progression -> phase de lecture (vérification)"));
    QCOMPARE(hex(f.link.frames.back()), QByteArray("00 03 00"));
    // In the dispatcher READ-ALL is tested before FILE-WRITE, so the read started by this
    // acknowledgement does not also take it as data. The file's first byte is 1, so a stored 4
    // would show.
    QCOMPARE(f.session.EepromImage[0], int(uint8_t(image[0])));  // the 4 was not stored
    QVERIFY(f.window.busy);
    // In the failing case only address 77 differs, by its lowest bit: the file holds 0x1C there
    // and 0x1D is read back.
    for (int a = 0; a < 128; ++a) f.arrive(uint8_t(image[a]) ^ ((!same && a == 77) ? 1 : 0));
    // 128 WRITE frames and 128 READ frames; this path sends no EWEN or EWDS of its own.
    QCOMPARE(int(f.link.frames.size()), 256);
    QCOMPARE(f.window.boxes, QStringList{same ? "Ecriture EEPROM|Le test de vérification a réussi !"
                                              : "Erreur 35|Le test de vérification a échoué !"});
    QVERIFY(!f.session.VerifyPending);
    QVERIFY(!f.window.busy);
    QVERIFY(!f.window.progressVisible);
  }

  void refusedWriteStopsProgramming() {
    QTemporaryDir dir;
    QFile file(dir.filePath("image.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(128, '\x5A'));
    file.close();
    Fixture f;
    f.session.StartProgramming(file.fileName().toStdString());
    for (int a = 0; a < 5; ++a) f.arrive(4);
    const int progressBefore = f.window.progress;
    // 2 is ERASE's acknowledgement, so a byte valid for another instruction is still a refusal
    // here.
    f.arrive(2);
    QCOMPARE(f.window.boxes, QStringList{"Erreur 36|Erreur d'exécution"});
    QCOMPARE(f.session.PendingCount(), 0);
    // Five acknowledged WRITE frames and the refused sixth; nothing follows it.
    QCOMPARE(int(f.link.frames.size()), 6);
    QVERIFY(!f.window.busy);
    // Unlike a normal end, a refusal leaves the progress display visible, with its caption and
    // value as they were.
    QVERIFY(f.window.progressVisible);
    QCOMPARE(f.window.caption, std::string("Progression -> phase d'écriture"));
    QCOMPARE(f.window.progress, progressBefore);
  }

  void unusableProgrammingFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("box");
    const QString size = "Erreur 27|La taille du fichier est incorrecte !";
    const QString unusable =
        "Erreur 28|Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer.";
    QTest::newRow("empty") << "empty.bin" << QByteArray() << size;
    QTest::newRow("one byte short") << "short.bin" << QByteArray(127, 1) << size;
    QTest::newRow("one byte long") << "long" << QByteArray(129, 1) << size;
    // A well-formed file that fills only address 0 of the 128 gets the size box, not the
    // unreadable one.
    QTest::newRow("Intel HEX with a gap") << "gap.hex" << QByteArray(":0100000001FE\n:00000001FF\n") << size;
    // A text file that does not read says what is wrong, and where.
    QTest::newRow("malformed Intel HEX") << "bad.hex" << QByteArray(":0100000001FF\n:00000001FF\n")
                                         << unusable + "\nligne 1 : somme de contrôle incorrecte";
    // An empty name stands for a file that is not created; "." resolves to the temporary folder
    // itself.
    QTest::newRow("missing") << "" << QByteArray() << unusable;
    QTest::newRow("folder") << "." << QByteArray() << unusable;
    QTest::newRow("FIFO") << "fifo" << QByteArray() << unusable;
    QTest::newRow("device") << "/dev/zero" << QByteArray() << unusable;
  }

  // A file that cannot be programmed shows its box and sends nothing.
  void unusableProgrammingFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, box);
    QTemporaryDir dir;
    std::string path = dir.filePath(name.isEmpty() ? "missing.bin" : name).toStdString();
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    if (name == "fifo") QCOMPARE(mkfifo(path.c_str(), 0600), 0);  // refused at once, no hang
    else if (name.startsWith('/')) path = name.toStdString();
    else if (!name.isEmpty() && name != ".") {
      // The QFile is closed at the end of this block, which puts the content on disk before
      // StartProgramming reads it. For the empty row it still creates the file.
      QFile file(QString::fromStdString(path));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    Fixture f;
    f.session.StartProgramming(path);
    QCOMPARE(f.window.boxes, QStringList{box});
    QVERIFY(f.link.frames.empty());
    QCOMPARE(f.session.PendingCount(), 0);
  }
};

// No application object is made: the session is driven by direct calls and no test waits on an
// event loop.
QTEST_APPLESS_MAIN(SequencingTest)
#include "test_sequencing.moc"
