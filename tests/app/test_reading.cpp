// The whole-memory read and the reply dispatcher end to end: frames, grid, progress,
// replies that come early, late, together or unasked, and closing the port mid-way.
#include "support/app_rig.h"
#include "support/qtest_printing.h"

using namespace korvane;
using namespace korvane::testing;

class ReadingTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeMemoryRead_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("firstOneAt");  // SequencePosition at which the bar first shows 1
    QTest::newRow("9346") << 0 << 2;
    QTest::newRow("9356") << 1 << 3;
    QTest::newRow("9386") << 4 << 21;
  }

  void wholeMemoryRead() {
    QFETCH(int, type);
    QFETCH(int, firstOneAt);
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:11"}, type));
    const int size = 128 << type;
    auto& f = *rig.form;
    // Every bar value, with the position whose frame is outstanding when it is set.
    QList<QPair<int, int>> bar;
    bool blankWhileReading = true;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
      bar << qMakePair(int(rig.session().SequencePosition), v);
      if (rig.session().ReadAllPending && rig.session().SequencePosition == size / 2)
        blankWhileReading = rig.cellOf(0).isEmpty() && rig.cellOf(size - 1).isEmpty();
    });
    f.Button3->click();
    QVERIFY(f.GroupBox2->isVisible());
    QCOMPARE(f.GroupBox2->title(), QString("Progression -> phase de lecture"));
    QVERIFY(rig.waitIdle());

    const std::vector<LoggedFrame> frames = rig.sim.frames();
    QCOMPARE(int(frames.size()), size);
    for (int a = 0; a < size; ++a) {
      QCOMPARE(frames[a].op, QString("READ"));
      QCOMPARE(frames[a].addr, a);
      QCOMPARE(frames[a].type, QString("9346 9356 9366 9376 9386").split(' ')[type].toInt());
    }
    QVERIFY(rig.gridShows(rig.sim.chip()));
    for (int a = 0; a < size; ++a) QCOMPARE(rig.session().EepromImage[a], int(uint8_t(rig.sim.chip()[a])));
    QVERIFY(blankWhileReading);

    QVERIFY(!bar.isEmpty());
    QCOMPARE(bar.first(), qMakePair(firstOneAt, 1));
    QCOMPARE(bar.at(bar.size() - 2), qMakePair(size - 1, 100));
    QCOMPARE(bar.last().second, 0);
    for (int i = 1; i + 1 < bar.size(); ++i)
      QCOMPARE(bar[i].second, bar[i].first * 100 / (size - 1));
    QVERIFY(!f.GroupBox2->isVisible());
    QCOMPARE(f.GroupBox2->title(), QString("Progression"));
    QCOMPARE(f.ProgressBar1->value(), 0);
    QVERIFY(rig.dialogs.shown.isEmpty());
    // A click while a read runs does nothing.
    f.Button3->click();
    f.Button3->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(int(rig.sim.frames().size()), 2 * size);
  }

  // Bytes that come with a reply are dropped; a sequence advances by one address.
  void severalBytesInOneArrival() {
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:5", "--fault", "50:extra:2", "--fault", "129:extra:2"}, 0));
    QVERIFY(rig.readAll());
    QCOMPARE(int(rig.sim.frames().size()), 128);
    QVERIFY(rig.gridShows(rig.sim.chip()));
    rig.form->Edit1read->setText("07F");
    rig.form->ButtonREAD->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.form->Edit2donneeREAD->text(),
             QStringLiteral("%1").arg(uint8_t(rig.sim.chip()[127]), 2, 16, QChar('0')).toUpper());
    QTest::qWait(100);
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // A byte that comes on its own with nothing pending is reported and changes nothing.
  void byteWithNothingPending() {
    AppRig rig;
    QVERIFY(rig.start({"--fault", "128:stray:30"}, 0));
    QVERIFY(rig.readAll());
    QVERIFY(waitUntil([&] { return !rig.dialogs.shown.isEmpty(); }, 5000));
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Erreur 37", "Erreur inattendue !"}}));
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.form->GroupBox1->isEnabled());
    QVERIFY(rig.gridShows(rig.sim.chip()));
  }

  // A stray byte that arrives while an operation waits is taken as its reply; the real
  // reply then finds nothing pending.
  void strayByteTakenAsTheNextReply() {
    AppRig rig;
    QVERIFY(rig.start({"--delay-ms", "400", "--fault", "1:stray:60"}, 0));
    auto& f = *rig.form;
    f.ButtonEWENClick();  // usable only after a read; called directly to keep the run short
    QVERIFY(rig.waitIdle());
    f.Edit5write->setText("001");
    f.ButtonWRITE->click();  // its reply comes 400 ms later; the stray 60 ms after EWEN's
    QVERIFY(waitUntil([&] { return rig.dialogs.shown.size() == 2; }, 5000));
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Erreur 32", "Erreur d'exécution"},
                                              {"box", "Erreur 37", "Erreur inattendue !"}}));
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(f.GroupBox1->isEnabled());
  }

  // Closing during a read abandons it without a word; reopening starts afresh.
  void closingDuringARead() {
    AppRig rig;
    QVERIFY(rig.start({"--delay-ms", "5", "--init", "00"}, 0));
    auto& f = *rig.form;
    f.Button3->click();
    QVERIFY(rig.sim.waitForFrames(10));
    const int sent = rig.session().SequencePosition + 1;  // READs 0 to the one awaiting its reply
    QVERIFY(rig.replyWaiting());  // lost without notice when the port closes
    f.Button2->click();
    QVERIFY(!f.GroupBox2->isVisible());
    QCOMPARE(f.ProgressBar1->value(), 0);
    QVERIFY(!f.GroupBox1->isEnabled());
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.cellOf(0).isEmpty());
    QCOMPARE(rig.cellOf(200), QString("--"));
    QVERIFY(rig.dialogs.shown.isEmpty());

    f.Button1->click();
    QVERIFY(f.Button3->isEnabled());
    QVERIFY(!f.ButtonREAD->isEnabledTo(f.GroupBox1));
    QVERIFY(!f.ButtonEWEN->isEnabledTo(f.GroupBox1));
    QVERIFY(rig.cellOf(0).isEmpty());
    QVERIFY(rig.readAll());
    QVERIFY(rig.gridShows(QByteArray(128, '\0')));
    QVERIFY(rig.dialogs.shown.isEmpty());
    // Nothing went out after closing: the new read's first frame came next. And no old
    // reply was taken for a new one: the last would then come with nothing pending, before
    // the reply to a frame sent after the read.
    const std::vector<LoggedFrame> after = rig.framesAfter(size_t(sent));
    QVERIFY(!after.empty());
    QCOMPARE(after.front().op, QString("READ"));
    QCOMPARE(after.front().addr, 0);
    QVERIFY(rig.nothingSentSince(size_t(sent) + 128));
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // A board that never answers: only closing the port gets out.
  void boardThatNeverAnswers() {
    AppRig rig;
    QVERIFY(rig.start({"--fault", "3:silent"}, 0));
    auto& f = *rig.form;
    f.Button3->click();
    QVERIFY(rig.sim.waitForFrames(3));
    QTest::qWait(200);
    QCOMPARE(rig.session().ReadAllPending, 1);
    QVERIFY(!f.GroupBox1->isEnabled());
    QVERIFY(f.Button2->isEnabled());
    QVERIFY(!f.Button1->isEnabled());
    f.Button2->click();
    f.Button1->click();
    QVERIFY(rig.readAll());
    QVERIFY(rig.dialogs.shown.isEmpty());
  }
};

QTEST_MAIN(ReadingTest)
#include "test_reading.moc"
