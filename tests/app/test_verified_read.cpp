// "Lecture vérifiée" on the real window against the simulated board with flaky bits:
// three whole reads voted on, streamed or by frames; the cells whose reads disagreed
// marked with the values seen, the box counting them, the picture left unconfirmed (no
// saving, comparing or programming of the changes, no backup before an instruction);
// reads that agree confirm the picture as any read does.
#include <QDir>
#include <functional>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

app::MemoryGridModel& model(AppRig& rig) { return *rig.form->StringGrid1->gridModel(); }

QString hex2(char byte) { return QStringLiteral("%1").arg(uint8_t(byte), 2, 16, QLatin1Char('0')).toUpper(); }

// The window on a board holding chip, with these options and a fixed seed for its
// flaky bits, its port open.
bool startWith(AppRig& rig, QTemporaryDir& dir, int type, const QByteArray& chip, QStringList options) {
  rig.extensionAsked = true;
  if (!writeFile(dir.filePath("chip.bin"), chip)) return false;
  options << "--init" << "file:" + dir.filePath("chip.bin") << "--flaky-seed" << "3";
  return rig.start(options, type);
}

// Puts an edit on address 0 that differs from the picture: programming the changes is
// then offered exactly when the picture is confirmed.
void editFirstCell(AppRig& rig) {
  const QModelIndex first = model(rig).indexOf(0);
  const int shown = rig.cellOf(0).toInt(nullptr, 16);
  QVERIFY(model(rig).setData(first, QStringLiteral("%1").arg(shown ^ 0xFF, 2, 16, QLatin1Char('0'))));
}

}  // namespace

// Calls back each time a widget is shown.
class ShowRecorder : public QObject {
 public:
  ShowRecorder(QWidget* widget, std::function<void()> shown) : shown_(std::move(shown)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) shown_();
    return false;
  }

 private:
  std::function<void()> shown_;
};

class VerifiedReadTest : public QObject {
  Q_OBJECT

 private slots:
  void verifiedRead_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("flaky");  // "address:bit", as given to --flaky at 50 %
    QTest::addColumn<bool>("streamed");
    QTest::newRow("9346, streamed") << 0 << QStringList{} << QStringList{"07F:6"} << true;
    QTest::newRow("9386, streamed") << 4 << QStringList{} << QStringList{"010:1", "7F3:6"} << true;
    QTest::newRow("9346, by frames") << 0 << QStringList{"--three-byte-only"} << QStringList{"07F:6"} << false;
    QTest::newRow("9346, agreeing") << 0 << QStringList{} << QStringList{} << true;
    QTest::newRow("9386, agreeing") << 4 << QStringList{} << QStringList{} << true;
    QTest::newRow("9346, agreeing by frames") << 0 << QStringList{"--three-byte-only"} << QStringList{} << false;
  }

  // Three whole reads, one after the other, with the progress display as for a read; the
  // grid shows each address's majority. Where the reads disagreed the cell has its own
  // background and the values seen in its tooltip, and the box counts the addresses;
  // otherwise the box says the reads agree and the picture is confirmed.
  void verifiedRead() {
    QFETCH(int, type);
    QFETCH(QStringList, options);
    QFETCH(QStringList, flaky);
    QFETCH(bool, streamed);
    QTemporaryDir dir;
    const int size = 128 << type;
    const QByteArray chip = randomBytes(size, 90 + type);
    for (const QString& f : flaky) options << "--flaky" << f + ":50";
    AppRig rig;
    QVERIFY(startWith(rig, dir, type, chip, options));
    auto& f = *rig.form;
    QCOMPARE(f.ActionVerifiedRead->text(), QString("Lecture vérifiée"));
    QVERIFY(f.ActionVerifiedRead->isEnabled());
    // The progress group's caption each time it shows: a read by frames may be over
    // between two looks at it.
    QStringList captions;
    ShowRecorder shows(f.GroupBox2, [&] {
      if (!captions.contains(f.GroupBox2->title())) captions << f.GroupBox2->title();
    });
    f.ActionVerifiedRead->trigger();
    QVERIFY(!f.ActionVerifiedRead->isEnabled());
    QVERIFY(!f.ActionFastRead->isEnabled());
    QVERIFY(waitUntil([&] { return rig.idle(); }, 30000, rig.wakeEveryMs));
    QCOMPARE(captions, QStringList{"Progression -> phase de lecture"});
    QVERIFY(!f.GroupBox2->isVisible());
    QVERIFY(f.ActionVerifiedRead->isEnabled());

    const std::vector<LoggedFrame> frames = rig.sim.frames();
    if (streamed) {
      const QString read = QStringLiteral("STREAM-READ 000+%1").arg(size);
      QCOMPARE(logSummary(frames), (QStringList{"PROBE 00 01 4B", read, read, read}));
    } else {
      QCOMPARE(logSummary(frames).front(), QString("INVALID 00 01 4B"));
      QCOMPARE(int(std::count_if(frames.begin(), frames.end(), [](const LoggedFrame& l) { return l.op == "READ"; })),
               3 * size);
      QCOMPARE(int(frames.size()), 3 * size + 1);
    }

    QByteArray majority = chip;
    for (int a = 0; a < size; ++a) {
      const QModelIndex cell = model(rig).indexOf(a);
      QString bit;
      for (const QString& one : flaky)
        if (one.section(':', 0, 0).toInt(nullptr, 16) == a) bit = one.section(':', 1, 1);
      if (bit.isEmpty()) {
        QVERIFY2(!model(rig).unstable(a), qPrintable(QString::number(a, 16)));
        QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
        continue;
      }
      // The seed makes the bit come out both ways in the three reads: the value seen
      // twice stands, and the tooltip names both values and the bit.
      const char other = char(chip[a] ^ (1 << bit.toInt()));
      const QString shown = rig.cellOf(a);
      QVERIFY2(shown == hex2(chip[a]) || shown == hex2(other), qPrintable(shown));
      majority[a] = shown == hex2(chip[a]) ? chip[a] : other;
      const QString minority = shown == hex2(chip[a]) ? hex2(other) : hex2(chip[a]);
      QVERIFY(model(rig).unstable(a));
      QCOMPARE(cell.data(Qt::ToolTipRole).toString(),
               QStringLiteral("lu %1 ×2, %2 ×1 (bit %3 instable)").arg(shown, minority, bit));
      QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(0xB8, 0xD8, 0xFF));
    }
    QVERIFY(rig.gridShows(majority));
    const QString told = flaky.isEmpty() ? QString("Les 3 lectures concordent.")
                         : flaky.size() == 1 ? QString("3 lectures : 1 adresse instable")
                                             : QStringLiteral("3 lectures : %1 adresses instables").arg(flaky.size());
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Lecture vérifiée", told}}));

    // Only reads that all agreed confirm the picture: saving, comparing and programming
    // the changes go by it.
    const bool agreed = flaky.isEmpty();
    QCOMPARE(rig.session().ImageConfirmed, agreed);
    QCOMPARE(f.ActionSave->isEnabled(), agreed);
    QCOMPARE(f.ActionCompare->isEnabled(), agreed);
    editFirstCell(rig);
    QCOMPARE(f.ActionProgramChanges->isEnabled(), agreed);

    // A whole-memory read takes the marks away.
    if (!agreed) {
      QVERIFY(rig.readAll());
      QVERIFY(!model(rig).showsUnstable());
      const int address = flaky.front().section(':', 0, 0).toInt(nullptr, 16);
      QVERIFY(!model(rig).indexOf(address).data(Qt::ToolTipRole).toString().startsWith("lu "));
    }
  }

  // A word view's cell holds two bytes: its tooltip names the unstable one by address.
  void wordCellNamesItsByte() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 97);
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, chip, {"--flaky", "07F:6:50"}));
    rig.form->ActionVerifiedRead->trigger();
    QVERIFY(rig.waitIdle());
    rig.form->ActionViewWordsHighFirst->trigger();
    const QString tip = model(rig).indexOf(0x7E).data(Qt::ToolTipRole).toString();
    QVERIFY2(QRegularExpression("^0x07F : lu [0-9A-F]{2} ×2, [0-9A-F]{2} ×1 \\(bit 6 instable\\)$").match(tip).hasMatch(),
             qPrintable(tip));
    QVERIFY(!model(rig).indexOf(0x7C).data(Qt::ToolTipRole).isValid());
  }

  // After reads that disagreed, the picture is no chip's: an instruction that changes the
  // chip keeps no backup of it and says so in a box, and goes out all the same. After a
  // whole-memory read it is kept again, with no box.
  void noBackupOfAnUnstablePicture() {
    QTemporaryDir dir;
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    const QString folder = dir.filePath("state/korvane/sauvegardes");
    AppRig rig;
    QVERIFY(startWith(rig, dir, 0, randomBytes(128, 98), {"--flaky", "07F:6:50"}));
    auto& f = *rig.form;
    QVERIFY(rig.prepareForWriting());
    f.ActionVerifiedRead->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", "Lecture vérifiée", "3 lectures : 1 adresse instable"}}));
    rig.dialogs.shown.clear();
    const Shown refused{"box", "Sauvegarde",
                        "Pas de sauvegarde de la puce : les lectures de « Lecture vérifiée » ne concordent pas, la "
                        "grille ne montre pas ce que la puce contient."};
    const struct {
      QPushButton* button;
      QString op;
    } instructions[] = {{f.ButtonWRITE, "WRITE"}, {f.ButtonERASE, "ERASE"}, {f.ButtonWRAL, "WRAL"}, {f.ButtonERAL, "ERAL"}};
    f.Edit5write->setText("010");
    f.Edit4donneeWRITE->setText("5A");
    for (const auto& i : instructions) {
      const size_t sent = rig.sim.frames().size();
      i.button->click();
      QVERIFY(rig.waitIdle());
      QCOMPARE(rig.dialogs.shown, QList<Shown>{refused});
      rig.dialogs.shown.clear();
      const std::vector<LoggedFrame> frames = rig.framesAfter(sent);
      QCOMPARE(int(frames.size()), 1);
      QCOMPARE(frames[0].op, i.op);
      QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
    }
    QVERIFY(rig.readAll());
    f.ButtonWRITE->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    if (before.isNull())
      qunsetenv("XDG_STATE_HOME");
    else
      qputenv("XDG_STATE_HOME", before);
  }
};

QTEST_MAIN(VerifiedReadTest)
#include "test_verified_read.moc"
