// Programming the chip from a file against the simulated board: the write phase, the
// read-back and its verdict, where a failed one points, refused writes, a board that fails
// mid-way, and files that cannot be used.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QTemporaryDir>

#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

Q_DECLARE_METATYPE(korvane::testing::Placed)

namespace {

const Shown kSucceeded{"box", "Ecriture EEPROM", "Le test de vérification a réussi !"};
const Shown kFailed{"box", "Erreur 35", "Le test de vérification a échoué !"};
const Shown kRefused{"box", "Erreur 36", "Erreur d'exécution"};
const Shown kReception{"box", "Erreur 38", "Erreur de format de réception !"};
const Shown kWrongSize{"box", "Erreur 27", "La taille du fichier est incorrecte !"};
const Shown kFileFailed{"box", "Erreur 28",
                        "Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer."};

}  // namespace

class ProgrammingTest : public QObject {
  Q_OBJECT

 private slots:
  void programsAndVerifies_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("9346") << 0;
    QTest::newRow("9386") << 4;
  }

  // WRITE frames carry the file's bytes in address order, the read-back follows, and
  // the verdict is success; the grid then shows the bytes read back.
  void programsAndVerifies() {
    QFETCH(int, type);
    const int size = 128 << type;
    QTemporaryDir dir;
    const QByteArray image = randomBytes(size, 77 + type);
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, type));
    QVERIFY(rig.prepareForWriting());
    const size_t before = rig.sim.frames().size();
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), image));
    auto& f = *rig.form;
    f.ButtonWRITEfichier->click();
    QVERIFY(!f.GroupBox1->isEnabled());
    QVERIFY(f.GroupBox2->isVisible());
    QCOMPARE(f.GroupBox2->title(), QString("Progression -> phase d'écriture"));
    QVERIFY(rig.gridShows(image));  // the file's bytes, before the first frame's reply
    QVERIFY(rig.waitIdle(60000));

    const std::vector<LoggedFrame> sent = rig.framesAfter(before);
    QCOMPARE(int(sent.size()), 2 * size);
    for (int a = 0; a < size; ++a) {
      QCOMPARE(sent[a].op, QString("WRITE"));
      QCOMPARE(sent[a].addr, a);
      QCOMPARE(sent[a].data, int(uint8_t(image[a])));
      QCOMPARE(sent[size + a].op, QString("READ"));
      QCOMPARE(sent[size + a].addr, a);
    }
    QCOMPARE(rig.sim.chip(), image);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QVERIFY(rig.gridShows(image));
    QVERIFY(f.GroupBox1->isEnabled());
    QVERIFY(!f.GroupBox2->isVisible());
    QVERIFY(!rig.session().VerifyPending);
    // The next plain read shows no verdict.
    QVERIFY(rig.readAll());
    QCOMPARE(rig.dialogs.shown.size(), 1);
  }

  // The bar runs 0..100 twice, once per phase, as the position advances.
  void progressInBothPhases() {
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({}, 1));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), randomBytes(256, 5)));
    QList<std::tuple<QString, int, int>> bar;  // phase caption, position, value
    QObject::connect(rig.form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
      bar << std::make_tuple(rig.form->GroupBox2->title(), int(rig.session().SequencePosition), v);
    });
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle());
    const QString writing = "Progression -> phase d'écriture";
    const QString verifying = "Progression -> phase de lecture (vérification)";
    QList<std::tuple<QString, int, int>> expected;
    for (const QString& phase : {writing, verifying}) {
      int shown = 0;
      for (int p = 1; p <= 255; ++p)
        if (p * 100 / 255 != shown) expected << std::make_tuple(phase, p, shown = p * 100 / 255);
      // Back to 0 once the phase is over: at the switch to the read-back, and at its end.
      expected << std::make_tuple(verifying, phase == writing ? 0 : 255, 0);
    }
    QCOMPARE(bar, expected);
    QCOMPARE(std::get<2>(bar[0]), 1);
    QCOMPARE(std::get<1>(bar[0]), 3);  // 9356: the bar first shows 1 at position 3
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
  }

  void cellThatDoesNotTakeWrites_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::newRow("9346, inside") << 0 << 0x10;
    QTest::newRow("9346, first address") << 0 << 0x00;
    QTest::newRow("9346, last address") << 0 << 0x7F;
    QTest::newRow("9386, first address") << 4 << 0x000;
    QTest::newRow("9386, last address") << 4 << 0x7FF;
  }

  // A chip cell that does not take writes: the verdict is failure and the grid shows
  // what was read back, not the file. Every other cell matches the file, so the one
  // difference must be found wherever it is, the ends of the chip included.
  void cellThatDoesNotTakeWrites() {
    QFETCH(int, type);
    QFETCH(int, address);
    QTemporaryDir dir;
    QByteArray image = randomBytes(128 << type, 9);
    image[address] = char(0x3C);
    AppRig rig;
    QVERIFY(rig.start({"--init", "ff", "--stuck", QString::number(address, 16)}, type));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), image));
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle(60000));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kFailed});
    QCOMPARE(rig.cellOf(address), QString("FF"));
    QByteArray readBack = image;
    readBack[address] = char(0xFF);
    QVERIFY(rig.gridShows(readBack));
    QCOMPARE(rig.sim.chip(), readBack);
  }

  void failedVerificationShowsWhere_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("stuck");  // the cells that keep their byte, in hexadecimal
    QTest::addColumn<bool>("changes");   // the changes programmed, not a file
    QTest::addColumn<QStringList>("board");  // more options of the board
    QTest::addColumn<int>("view");       // GridView: bytes, words high or low byte first
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("line");
    const QString file = "du fichier", changes = "des modifications";
    auto line = [](int count, const QString& against, const char* first) {
      return QStringLiteral("%1 octet(s) diffèrent %2 ; le premier à l'adresse %3.").arg(count).arg(against, first);
    };
    const QStringList none, threeByte{"--three-byte-only"};
    QTest::newRow("9386 from a file, only 7F3") << 4 << "7f3" << false << none << 0 << 0x7F3 << line(1, file, "7F3");
    QTest::newRow("9356 from a file, 0D0 and 0F3")
        << 1 << "d0,f3" << false << none << 0 << 0x0D0 << line(2, file, "0D0");
    QTest::newRow("9346 from a file in words, 07F") << 0 << "7f" << false << none << 1 << 0x07F << line(1, file, "07F");
    QTest::newRow("9386 changes on a three-byte board, 7F3")
        << 4 << "7f3" << true << threeByte << 0 << 0x7F3 << line(1, changes, "7F3");
  }

  // After a failed verification, under the specified box, the grid shows where: the
  // first differing cell current, alone selected and scrolled into view, and a line
  // in the hidden progress group's place that tells how many bytes differ and where
  // the first is. The line gives way to a progress group shown again and goes with the
  // marks.
  void failedVerificationShowsWhere() {
    QFETCH(int, type);
    QFETCH(QString, stuck);
    QFETCH(bool, changes);
    QFETCH(QStringList, board);
    QFETCH(int, view);
    QFETCH(int, first);
    QFETCH(QString, line);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start(QStringList{"--init", "ff", "--stuck", stuck} + board, type));
    QVERIFY(rig.prepareForWriting());
    auto& f = *rig.form;
    QAction* views[] = {f.ActionViewBytes, f.ActionViewWordsHighFirst, f.ActionViewWordsLowFirst};
    views[view]->trigger();
    app::MemoryGridModel& model = *f.StringGrid1->gridModel();
    if (changes) {
      rig.extensionAsked = true;  // the probe the changes begin with
      std::vector<app::EditChange> edits;
      for (const QString& a : stuck.split(',')) edits.push_back({a.toInt(nullptr, 16), 0x3C});
      model.changeEdits(edits, "typed");
      f.ActionProgramChanges->trigger();
    } else {
      QByteArray image = randomBytes(128 << type, 9);
      for (const QString& a : stuck.split(',')) image[a.toInt(nullptr, 16)] = char(0x3C);
      QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), image));
      f.ButtonWRITEfichier->click();
    }
    QVERIFY(rig.waitIdle(60000));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kFailed});

    app::MemoryGridView* grid = f.StringGrid1;
    const QModelIndex cell = model.indexOf(first);
    QVERIFY(model.marked(first));
    QCOMPARE(grid->currentIndex(), cell);
    QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{cell});
    QVERIFY2(grid->viewport()->rect().contains(grid->visualRect(cell)),
             qPrintable(QStringLiteral("cell at %1,%2, not in view").arg(grid->visualRect(cell).x()).arg(grid->visualRect(cell).y())));
    QVERIFY(f.LabelDifferences);
    QVERIFY(f.LabelDifferences->isVisible());
    QCOMPARE(f.LabelDifferences->text(), line);
    QVERIFY(!f.GroupBox2->isVisible());
    QVERIFY(f.GroupBox2->geometry().contains(f.LabelDifferences->geometry()));

    // The line gives way to the progress group of the next run, and goes with the marks.
    bool together = false;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, f.ProgressBar1,
                     [&] { together |= f.GroupBox2->isVisible() && f.LabelDifferences->isVisible(); });
    if (changes) {
      f.ActionProgramChanges->trigger();  // the edit that did not take, once more
      QVERIFY(rig.waitIdle(60000));
      QCOMPARE(rig.dialogs.shown, (QList<Shown>{kFailed, kFailed}));
      QVERIFY(f.LabelDifferences->isVisible());
    }
    QVERIFY(!together);
    rig.closePort();  // which takes the marks away
    QVERIFY(!model.marked(first));
    QVERIFY(!f.LabelDifferences->isVisible());
  }

  // A wrong acknowledgement at address 5 stops programming there, without read-back.
  void refusedWriteAtAddressFive() {
    QTemporaryDir dir;
    const QByteArray image = randomBytes(128, 12);
    AppRig rig;
    // 128 READs and the EWEN, then the WRITEs: the one of address 5 is frame 135.
    QVERIFY(rig.start({"--init", "00", "--fault", "135:wrong:2"}, 0));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), image));
    auto& f = *rig.form;
    f.ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kRefused});
    const std::vector<LoggedFrame> sent = rig.framesAfter(129);
    QCOMPARE(int(sent.size()), 6);
    QCOMPARE(sent.back().addr, 5);
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.left(6), image.left(6));  // the board wrote 5 all the same: its reply was wrong
    QCOMPARE(chip.mid(6), QByteArray(122, '\0'));
    QVERIFY(f.GroupBox1->isEnabled());
    QVERIFY(f.GroupBox2->isVisible());
    QCOMPARE(f.GroupBox2->title(), QString("Progression -> phase d'écriture"));
    QCOMPARE(f.ProgressBar1->value(), 5 * 100 / 127);
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(!rig.session().VerifyPending);
    QVERIFY(rig.nothingSentSince(129 + 6));  // nothing after the refused WRITE
  }

  void boardDisappearsAfterAnswering_data() {
    QTest::addColumn<bool>("readingBack");
    QTest::newRow("while writing") << false;
    QTest::newRow("while reading back") << true;
  }

  // The board answers a frame and is gone before the next one: that frame cannot be
  // written, "Erreur 38" is shown once, the sequence stays where it is, and closing the
  // port recovers.
  void boardDisappearsAfterAnswering() {
    QFETCH(bool, readingBack);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), randomBytes(128, 4)));
    auto& f = *rig.form;
    // The bar is set between a reply and the next frame: pull the plug right there.
    int pulledAt = -1;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int) {
      const bool phase = readingBack ? rig.session().ReadAllPending == 1 : rig.session().FileWritePending == 1;
      if (pulledAt < 0 && phase && rig.session().SequencePosition >= 40) {
        pulledAt = rig.session().SequencePosition;
        rig.sim.stop();
      }
    });
    f.ButtonWRITEfichier->click();
    QVERIFY(waitUntil([&] { return !rig.dialogs.shown.isEmpty(); }, 10000));
    QTest::qWait(50);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kReception});
    QCOMPARE(rig.session().SequencePosition, pulledAt);
    QCOMPARE(rig.session().PendingCount(), 1);
    QCOMPARE(readingBack ? rig.session().ReadAllPending : rig.session().FileWritePending, 1);
    QVERIFY(!f.GroupBox1->isEnabled());
    f.Button2->click();
    QVERIFY(!f.ComPort1->connected());
    QVERIFY(f.Button1->isEnabled());
    QVERIFY(!f.GroupBox2->isVisible());
    QCOMPARE(rig.session().PendingCount(), 0);
  }

  void boardStopsAnswering_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("disappears without answering") << "hangup-before";
    QTest::newRow("never answers") << "silent";
  }

  // The window waits with only the close button usable; closing the port recovers, even
  // when the device behind it has gone.
  void boardStopsAnswering() {
    QFETCH(QString, fault);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--fault", "150:" + fault}, 0));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), randomBytes(128, 4)));
    auto& f = *rig.form;
    f.ButtonWRITEfichier->click();
    QVERIFY(rig.sim.waitForFrames(150));
    QTest::qWait(200);
    QCOMPARE(rig.session().FileWritePending, 1);
    QVERIFY(!f.GroupBox1->isEnabled());
    QVERIFY(f.Button2->isEnabled());
    QVERIFY(!f.Button1->isEnabled() && !f.Button9->isEnabled() && !f.RadioGroup1->isEnabled());
    QVERIFY(rig.dialogs.shown.isEmpty());
    f.Button2->click();
    QVERIFY(!f.ComPort1->connected());
    QVERIFY(f.Button1->isEnabled());
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // Closing the port during programming, then reopening and reading: no stale flag, no
  // verdict.
  void closingDuringProgramming() {
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--delay-ms", "2"}, 0));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), randomBytes(128, 8)));
    auto& f = *rig.form;
    f.ButtonWRITEfichier->click();
    QVERIFY(rig.sim.waitForFrames(129 + 128 + 10));  // into the read-back
    QVERIFY(rig.replyWaiting());  // thrown away by the closing, not taken by the new read
    f.Button2->click();
    QCOMPARE(rig.session().PendingCount(), 0);
    f.Button1->click();
    QVERIFY(!rig.session().VerifyPending);
    QVERIFY(rig.readAll());
    QTest::qWait(50);
    QVERIFY(rig.dialogs.shown.isEmpty());
    QVERIFY(rig.gridShows(rig.sim.chip()));
  }

  void unusableFiles_data() {
    QTest::addColumn<QString>("name");  // in a folder of the test's own, or absolute
    QTest::addColumn<Placed>("placed");
    QTest::addColumn<bool>("wrongSize");
    QTest::newRow("empty") << "f" << Placed::file({}) << true;
    QTest::newRow("one byte short") << "f" << Placed::file(QByteArray(127, 'x')) << true;
    QTest::newRow("one byte long") << "f" << Placed::file(QByteArray(129, 'x')) << true;
    QTest::newRow("chip of another size") << "f" << Placed::file(QByteArray(256, 'x')) << true;
    QTest::newRow("name that does not exist") << "no-such-file.bin" << Placed::nothing() << false;
    QTest::newRow("directory") << "d" << Placed::folder() << false;
    QTest::newRow("no read permission") << "f" << Placed::unreadableFile(QByteArray(128, 'x')) << false;
    // The file is opened before its size is known: one that cannot be opened is an
    // opening failure, whatever its size.
    QTest::newRow("short, no read permission") << "f" << Placed::unreadableFile(QByteArray(127, 'x')) << false;
    QTest::newRow("FIFO") << "fifo" << Placed::fifo() << false;
    QTest::newRow("device") << "/dev/zero" << Placed::alreadyThere() << false;
  }

  // Each refused with its message; nothing is sent and nothing else changes.
  void unusableFiles() {
    QFETCH(QString, name);
    QFETCH(Placed, placed);
    QFETCH(bool, wrongSize);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    QVERIFY(place(path, placed));

    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(rig.prepareForWriting());
    const auto image = rig.session().EepromImage;
    const size_t before = rig.sim.frames().size();
    rig.dialogs.nextFile = path;
    // Root reads any file; act as another user for the one without read permission.
    const bool dropped = placed.unreadable && ::geteuid() == 0 && ::seteuid(65534) == 0;
    rig.form->ButtonWRITEfichier->click();
    if (dropped) QCOMPARE(::seteuid(0), 0);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{wrongSize ? kWrongSize : kFileFailed});
    QVERIFY(rig.session().EepromImage == image);
    QVERIFY(rig.session().FileImage == decltype(rig.session().FileImage){});
    QVERIFY(rig.gridShows(rig.sim.chip()));
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.form->GroupBox1->isEnabled());
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QVERIFY(rig.nothingSentSince(before));
    if (placed.kind == Placed::Kind::File) {
      // Closed again: it can be opened for writing and removed at once.
      QFile again(path);
      QVERIFY(again.open(QIODevice::ReadWrite));
      again.close();
      QVERIFY(QFile::remove(path));
    }
  }

  void wrongSizeRefusedUnread_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("one byte short, .bin") << "image.bin" << 127;
    QTest::newRow("one byte long, no extension") << "image" << 129;
    QTest::newRow("a 9386's size, .dat") << "image.dat" << 2048;
  }

  // A file of another size than the chip's, whose name does not say Intel HEX or
  // S-record, is refused from its size: opened and closed, not one byte read.
  void wrongSizeRefusedUnread() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, randomBytes(size, 3)));
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(rig.prepareForWriting());
    const size_t before = rig.sim.frames().size();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS | IN_CLOSE) >= 0);
    rig.dialogs.nextFile = path;
    rig.form->ButtonWRITEfichier->click();
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kWrongSize});
    uint32_t seen = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        seen |= reinterpret_cast<inotify_event*>(at)->mask;
    ::close(watch);
    QVERIFY(seen & IN_OPEN);
    QVERIFY(seen & IN_CLOSE_NOWRITE);
    QCOMPARE(seen & IN_ACCESS, 0u);
    QVERIFY(rig.nothingSentSince(before));
  }

  void cancelledDialogChangesNothing() {
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(rig.prepareForWriting());
    const size_t before = rig.sim.frames().size();
    rig.dialogs.nextFile.reset();
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.dialogs.shown.isEmpty());
    QVERIFY(rig.form->GroupBox1->isEnabled());
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.nothingSentSince(before));
  }

  // A 256-byte file is refused for a 9346 and accepted for a 9356.
  void fileSizeFollowsTheType() {
    QTemporaryDir dir;
    const QString path = dir.filePath("image.bin");
    QVERIFY(writeFile(path, randomBytes(256, 1)));
    for (int type : {0, 1}) {
      AppRig rig;
      QVERIFY(rig.start({}, type));
      QVERIFY(rig.prepareForWriting());
      rig.dialogs.nextFile = path;
      rig.form->ButtonWRITEfichier->click();
      QVERIFY(rig.waitIdle());
      QCOMPARE(rig.dialogs.shown, QList<Shown>{type == 0 ? kWrongSize : kSucceeded});
    }
  }
};

QTEST_MAIN(ProgrammingTest)
#include "test_programming.moc"
