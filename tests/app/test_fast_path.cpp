// "Lecture rapide" and "Détecter la puce" on the real window against the simulated
// board: with the extension (the picture read in one streamed request, then saved; the
// detection's box for every type, an empty socket, identical halves, a part in 16-bit
// words read and programmed in words), without it (a plain box, one probe and then
// nothing), and while the board is busy or the port closed (nothing offered); and
// "Horloge lente", which sets the chip's clock on the board for the window's buttons and
// requests alike.
#include <QTemporaryDir>

#include "app/board_requests.h"
#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

const QString kProbe = "PROBE 00 01 4B";
const QString kProbeRefused = "INVALID 00 01 4B";
const Shown kSucceeded{"box", "Ecriture EEPROM", "Le test de vérification a réussi !"};

const char* const kNames[] = {"9346", "9356", "9366", "9376", "9386"};

// The window on a board with these options (a chip file when given), its port open.
bool startWith(AppRig& rig, QTemporaryDir& dir, int type, QStringList options, const QByteArray& chip = {}) {
  rig.extensionAsked = true;
  if (!chip.isEmpty()) {
    if (!writeFile(dir.filePath("chip.bin"), chip)) return false;
    options << "--init" << "file:" + dir.filePath("chip.bin");
  }
  return rig.start(options, type);
}

bool boardRequestsOffered(AppRig& rig) {
  return rig.form->ActionFastRead->isEnabled() && rig.form->ActionDetect->isEnabled();
}

bool boardRequestsWithdrawn(AppRig& rig) {
  return !rig.form->ActionFastRead->isEnabled() && !rig.form->ActionDetect->isEnabled();
}

}  // namespace

class FastPathTest : public QObject {
  Q_OBJECT

 private slots:
  void fastRead_data() {
    QTest::addColumn<int>("type");
    for (int t = 0; t < 5; ++t) QTest::newRow(kNames[t]) << t;
  }

  // The whole chip in one streamed read, after the probe: the picture is the chip's and
  // confirmed as after a whole-memory read, so it saves; no box; the instruction group
  // and the board's requests withdrawn until the read is over.
  void fastRead() {
    QFETCH(int, type);
    QTemporaryDir dir;
    const int size = 128 << type;
    const QByteArray chip = randomBytes(size, 60 + type);
    AppRig rig;
    QVERIFY(startWith(rig, dir, type, {}, chip));
    QVERIFY(boardRequestsOffered(rig));
    QVERIFY(!rig.form->ActionSave->isEnabled());
    rig.form->ActionFastRead->trigger();
    QVERIFY(!rig.form->GroupBox1->isEnabled());
    QVERIFY(boardRequestsWithdrawn(rig));
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.sim.frames()), (QStringList{kProbe, QStringLiteral("STREAM-READ 000+%1").arg(size)}));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.session().ImageConfirmed);
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QVERIFY(boardRequestsOffered(rig));
    QCOMPARE(rig.form->StringGrid1->gridModel()->view(), app::GridView::Bytes);
    QVERIFY(rig.form->ActionSave->isEnabled());
    rig.dialogs.nextSave = std::pair{dir.filePath("saved.bin"), 0};
    rig.form->ActionSave->trigger();
    QCOMPARE(readFile(dir.filePath("saved.bin")), chip);
    // A second read on the same port does not probe again.
    rig.form->ActionFastRead->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.framesAfter(2)), QStringList{QStringLiteral("STREAM-READ 000+%1").arg(size)});
  }

  void fastReadTrouble_data() {
    QTest::addColumn<QStringList>("faults");  // on the log's lines: 1 the probe, 2 the read
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("failure");     // the box's second line; none when the read succeeds
    QTest::newRow("a block spoilt once, read again")
        << QStringList{"--fault", "2:corrupt:5"} << QStringList{kProbe, "STREAM-READ 000+256", "STREAM-READ 000+64"}
        << QString();
    QTest::newRow("the same block spoilt twice")
        << QStringList{"--fault", "2:corrupt:5", "--fault", "3:corrupt:5"}
        << QStringList{kProbe, "STREAM-READ 000+256", "STREAM-READ 000+64"}
        << "Bloc à 0x000 illisible deux fois de suite (CRC) : rien n'est gardé de cette lecture";
    QTest::newRow("no answer") << QStringList{"--fault", "2:silent"} << QStringList{kProbe, "STREAM-READ 000+256"}
                               << "Pas de réponse de la carte en 1000 ms";
  }

  // A block whose check fails is read once more; a second failure, or silence, ends the
  // read with a box, the picture cleared and no longer confirmed, nothing to save.
  void fastReadTrouble() {
    QFETCH(QStringList, faults);
    QFETCH(QStringList, log);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(256, 70);
    AppRig rig;
    QVERIFY(startWith(rig, dir, 1, faults, chip));
    rig.form->ActionFastRead->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.sim.frames()), log);
    if (failure.isEmpty()) {
      QCOMPARE(rig.dialogs.shown, QList<Shown>{});
      QVERIFY(rig.gridShows(chip));
      QVERIFY(rig.form->ActionSave->isEnabled());
      return;
    }
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Lecture rapide", "La lecture rapide a échoué :\n" + failure}}));
    QVERIFY(!rig.session().ImageConfirmed);
    QVERIFY(!rig.form->ActionSave->isEnabled());
    QCOMPARE(rig.cellOf(0), QString());
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QVERIFY(boardRequestsOffered(rig));
  }

  void detection_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("fitted");    // the type of the chip file, -1 for none
    QTest::addColumn<bool>("halves");   // the chip holds the same bytes in both halves
    QTest::addColumn<bool>("org16");    // ActionOrg16 afterwards
    QTest::addColumn<QString>("text");
    const QString keep = "\nLe type choisi reste 9346 : fermez le port pour en choisir un autre.";
    const QString org =
        "\nORG n'est pas relié à la masse : ORG doit être relié à la masse pour les instructions de la fenêtre. "
        "« Lecture rapide » lit la puce en mots de 16 bits.";
    QTest::newRow("9346") << QStringList{"--type", "9346"} << 0 << false << false
                          << "Puce détectée : 9346 (7 bits d'adresse).";
    QTest::newRow("9356, its top address bit ignored")
        << QStringList{"--type", "9356"} << 1 << false << false
        << "Puce détectée : 9356 ou 9366 (9 bits d'adresse).\nLes deux moitiés d'un 9366 se lisent à l'identique : "
           "c'est un 9356, ou un 9366 qui contient deux fois les mêmes octets." + keep;
    QTest::newRow("9366") << QStringList{"--type", "9366"} << 2 << false << false
                          << "Puce détectée : 9366 (9 bits d'adresse)." + keep;
    QTest::newRow("9366 holding its bytes twice")
        << QStringList{"--type", "9366"} << 2 << true << false
        << "Puce détectée : 9356 ou 9366 (9 bits d'adresse).\nLes deux moitiés d'un 9366 se lisent à l'identique : "
           "c'est un 9356, ou un 9366 qui contient deux fois les mêmes octets." + keep;
    QTest::newRow("9376") << QStringList{"--type", "9376"} << 3 << false << false
                          << "Puce détectée : 9376 ou 9386 (11 bits d'adresse).\nLes deux moitiés d'un 9386 se lisent à "
                             "l'identique : c'est un 9376, ou un 9386 qui contient deux fois les mêmes octets." + keep;
    QTest::newRow("9386") << QStringList{"--type", "9386"} << 4 << false << false
                          << "Puce détectée : 9386 (11 bits d'adresse)." + keep;
    QTest::newRow("empty socket") << QStringList{"--type", "9346", "--chip", "absent"} << -1 << false << false
                                  << "Aucune puce détectée : aucune puce ne répond (support vide, puce mal insérée ou non alimentée).";
    QTest::newRow("9346 in 16-bit words")
        << QStringList{"--type", "9346", "--org", "16"} << 0 << false << true
        << "Puce détectée : 9346 organisée en mots de 16 bits (6 bits d'adresse)." + org;
    QTest::newRow("9386 in 16-bit words")
        << QStringList{"--type", "9386", "--org", "16"} << 4 << false << true
        << "Puce détectée : 9386 organisée en mots de 16 bits (10 bits d'adresse)." + org + keep;
  }

  // The chip in the socket, told in a box, with 9346 chosen in the window: the type
  // chooser is left as it is while the port is open (the box says how to change it), the
  // organisation found is the one the fast read goes by, and the detection only reads.
  void detection() {
    QFETCH(QStringList, options);
    QFETCH(int, fitted);
    QFETCH(bool, halves);
    QFETCH(bool, org16);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QByteArray chip;
    if (fitted >= 0) {
      chip = randomBytes(128 << fitted, 80 + fitted);
      if (halves) chip = chip.left(chip.size() / 2).repeated(2);
    }
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, options, chip));
    if (!org16) rig.form->ActionOrg16->setChecked(true);  // to be taken back by an eight-bit find
    rig.form->ActionDetect->trigger();
    QVERIFY(!rig.form->GroupBox1->isEnabled());
    QVERIFY(boardRequestsWithdrawn(rig));
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Détection de la puce", text}}));
    QCOMPARE(logSummary(rig.sim.frames()), (QStringList{kProbe, "DETECT"}));
    QCOMPARE(rig.form->RadioGroup1->itemIndex(), 0);
    QCOMPARE(rig.session().EepromType, 0);
    QCOMPARE(rig.form->ActionOrg16->isChecked(), fitted >= 0 ? org16 : true);
    if (fitted >= 0) QCOMPARE(rig.sim.chip(), chip);
    QVERIFY(boardRequestsOffered(rig));
  }

  void sixteenBitPart_data() {
    QTest::addColumn<bool>("detected");  // the organisation from a detection, or checked in the menu
    QTest::newRow("found by the detection") << true;
    QTest::newRow("checked in the menu") << false;
  }

  // A 9366 in 16-bit words: the fast read asks for its 256 words and fills the same
  // picture, each word high byte first, and shows the grid in words, high byte first;
  // its changes are programmed in words, the board clocking EWEN and EWDS itself.
  void sixteenBitPart() {
    QFETCH(bool, detected);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(512, 90);
    AppRig rig;
    QVERIFY(startWith(rig, dir, 2, {"--org", "16"}, chip));
    QStringList log{kProbe};
    if (detected) {
      rig.form->ActionDetect->trigger();
      QVERIFY(rig.waitIdle());
      QCOMPARE(rig.dialogs.shown.size(), 1);
      rig.dialogs.shown.clear();
      log << "DETECT";
    } else {
      rig.form->ActionOrg16->trigger();
    }
    QVERIFY(rig.form->ActionOrg16->isChecked());
    rig.form->ActionFastRead->trigger();
    QVERIFY(rig.waitIdle());
    log << "STREAM-READ 000+256 x16";
    QCOMPARE(logSummary(rig.sim.frames()), log);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.form->ActionViewWordsHighFirst->isChecked());
    app::MemoryGridModel& model = *rig.form->StringGrid1->gridModel();
    QCOMPARE(model.view(), app::GridView::WordsHighFirst);
    QCOMPARE(model.index(0, 1).data().toString(), QString::fromLatin1(chip.mid(2, 2).toHex().toUpper()));

    // Word 0x21 (bytes 0x42 and 0x43) and word 0x22 changed: one streamed write of two
    // words, then the read-back in words.
    QByteArray wanted = chip;
    for (int a : {0x42, 0x43, 0x45}) wanted[a] = char(~wanted[a]);
    model.changeEdits({{0x42, uint8_t(wanted[0x42])}, {0x43, uint8_t(wanted[0x43])}, {0x45, uint8_t(wanted[0x45])}},
                      "typed");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    const size_t before = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);
    QCOMPARE(logSummary(rig.framesAfter(before)), (QStringList{"STREAM-WRITE 021+2 x16 00", "STREAM-READ 000+256 x16"}));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QCOMPARE(rig.sim.chip(), wanted);
    QVERIFY(rig.gridShows(wanted));
  }

  void threeByteBoard_data() {
    QTest::addColumn<bool>("detectFirst");
    QTest::newRow("fast read, then detection") << false;
    QTest::newRow("detection, then fast read") << true;
  }

  // A board that speaks only the three-byte frames: each request ends in a plain box; the
  // probe goes out once for the port and nothing after it, which a READ sent next shows
  // by being the next frame the board logs; the picture read before stays confirmed.
  void threeByteBoard() {
    QFETCH(bool, detectFirst);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 95);
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, {"--three-byte-only"}, chip));
    QVERIFY(rig.readAll());
    const size_t before = rig.sim.frames().size();
    const Shown noFastRead{"box", "Lecture rapide",
                           "Lecture rapide impossible :\nLa carte ne parle que les trames de trois octets : "
                           "elle ne sait pas le faire"};
    const Shown noDetection{"box", "Détection de la puce",
                            "Détection impossible :\nLa carte ne parle que les trames de trois octets : "
                            "elle ne sait pas détecter la puce"};
    QList<QAction*> order{rig.form->ActionFastRead, rig.form->ActionDetect};
    QList<Shown> boxes{noFastRead, noDetection};
    if (detectFirst) {
      std::reverse(order.begin(), order.end());
      std::reverse(boxes.begin(), boxes.end());
    }
    for (QAction* request : order) {
      request->trigger();
      QVERIFY(rig.waitIdle());
    }
    QCOMPARE(rig.dialogs.shown, boxes);
    QVERIFY(rig.session().ImageConfirmed);
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.form->ActionSave->isEnabled());
    QVERIFY(!rig.form->GroupBox2->isVisible());
    rig.form->Edit1read->setText("07F");
    rig.form->ButtonREAD->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.framesAfter(before)), (QStringList{kProbeRefused, "READ"}));
    QCOMPARE(rig.framesAfter(before)[1].addr, 0x7F);
    QCOMPARE(rig.form->Edit2donneeREAD->text(), QString::fromLatin1(chip.mid(0x7F, 1).toHex().toUpper()));
  }

  // Offered only while the port is open and nothing is outstanding: not with the port
  // closed, nor at any reply of a whole-memory read, where asking sends nothing (the
  // teardown proves it: this test asks for no request of the extension).
  void offeredOnlyWhenTheBoardIsFree() {
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:5"}, 0, false));
    QVERIFY(boardRequestsWithdrawn(rig));
    QVERIFY(rig.form->ActionOrg16->isEnabled());
    QVERIFY(rig.openPort());
    QVERIFY(boardRequestsOffered(rig));
    auto& f = *rig.form;
    int replies = 0;
    QList<int> offeredAt;
    f.ComPort1->setOnRxChar([&](link::ComPort&, int count) {
      if (f.ActionFastRead->isEnabled() || f.ActionDetect->isEnabled()) offeredAt << replies;
      ++replies;
      f.boardRequests().FastRead();
      f.boardRequests().DetectChip();
      f.ComPort1RxChar(count);
    });
    f.Button3->click();
    QVERIFY(boardRequestsWithdrawn(rig));
    QVERIFY(rig.waitIdle());
    QCOMPARE(replies, 128);
    QCOMPARE(offeredAt, QList<int>{});
    QVERIFY(boardRequestsOffered(rig));
    rig.closePort();
    QVERIFY(boardRequestsWithdrawn(rig));
  }

  // "Horloge lente": checked, the one clock request (50 kHz) goes out at once, after the
  // probe; the board then clocks every access slowly, so a contact that gives way above
  // 100 kHz reads true, in the frames of "READ : lecture de toute la mémoire", which stay
  // exactly the frames they always were, and in the fast read, which sets the clock again
  // first. Unchecked, one request back to full speed, and the frames read the contact
  // wrong again; the fast read asks for no clock.
  void slowClockForWhatFollows() {
    QTemporaryDir dir;
    QByteArray chip = randomBytes(128, 90);
    chip[0x42] = char(0x00);
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, {"--flaky", "42:3:100:100"}, chip));
    QByteArray flipped = chip;
    flipped[0x42] = char(0x08);
    auto& f = *rig.form;
    QVERIFY(f.ActionSlowClock->isEnabled() && !f.ActionSlowClock->isChecked());
    const auto clocks = [&rig](size_t from) {
      QList<int> asked;
      for (const LoggedFrame& l : rig.framesAfter(from))
        if (l.op == QLatin1String("CLOCK")) asked << l.json.value("khz").toInt(-1);
      return asked;
    };
    const QStringList readFrames = [] {
      QStringList frames;
      for (int a = 0; a < 128; ++a) frames << "READ";
      return frames;
    }();

    f.ActionSlowClock->trigger();
    QVERIFY(f.ActionSlowClock->isChecked());
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.sim.frames()), (QStringList{kProbe, "CLOCK"}));
    QCOMPARE(clocks(0), QList<int>{50});
    QVERIFY(rig.readAll());
    QCOMPARE(logSummary(rig.framesAfter(2)), readFrames);
    QVERIFY(rig.gridShows(chip));
    f.ActionFastRead->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.framesAfter(130)), (QStringList{"CLOCK", "STREAM-READ 000+128"}));
    QCOMPARE(clocks(130), QList<int>{50});
    QVERIFY(rig.gridShows(chip));

    f.ActionSlowClock->trigger();
    QVERIFY(!f.ActionSlowClock->isChecked());
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.framesAfter(132)), QStringList{"CLOCK"});
    QCOMPARE(clocks(132), QList<int>{0});
    QVERIFY(rig.readAll());
    QCOMPARE(logSummary(rig.framesAfter(133)), readFrames);
    QVERIFY(rig.gridShows(flipped));
    f.ActionFastRead->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(logSummary(rig.framesAfter(261)), QStringList{"STREAM-READ 000+128"});
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    // Closing the port: the board forgets the clock at its reset, the entry too.
    f.ActionSlowClock->trigger();
    QVERIFY(rig.waitIdle());
    rig.closePort();
    QVERIFY(!f.ActionSlowClock->isChecked());
  }

  // A board of version 1, or one without the extension: the probe tells, the entry goes
  // back unchecked with a box and is withdrawn with the reason in its tip; nothing else
  // went out (the marker's EWDS and EWEN are the next frames logged).
  void slowClockRefusedByAnOlderBoard_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("why");
    QTest::newRow("version 1") << QStringList{"--extension-version", "1"} << kProbe
                               << "la carte ne sait pas régler l'horloge de la puce (version 1, capacités 1F)";
    QTest::newRow("three-byte board") << QStringList{"--three-byte-only"} << kProbeRefused
                                      << "la carte ne parle que les trames de trois octets";
  }
  void slowClockRefusedByAnOlderBoard() {
    QFETCH(QStringList, options);
    QFETCH(QString, probe);
    QFETCH(QString, why);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, options));
    auto& f = *rig.form;
    f.ActionSlowClock->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown,
             (QList<Shown>{{"box", "Horloge lente",
                            "Horloge lente impossible :\nHorloge de 50 kHz impossible : " + why +
                                " ; rien n'est envoyé à la puce"}}));
    QVERIFY(!f.ActionSlowClock->isChecked());
    QVERIFY(!f.ActionSlowClock->isEnabled());
    QCOMPARE(f.ActionSlowClock->toolTip(),
             QString("La carte ne règle pas l'horloge de la puce : il y faut l'extension de version 2."));
    QCOMPARE(logSummary(rig.sim.frames()), QStringList{probe});
    QVERIFY(rig.readAll());
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.nothingSentSince(rig.sim.frames().size()));
  }
};

QTEST_MAIN(FastPathTest)
#include "test_fast_path.moc"
