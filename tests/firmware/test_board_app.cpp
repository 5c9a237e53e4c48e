// The program itself — main window, serial port, reply dispatcher — reading a whole
// chip and programming one from a file with its read-back verification, once on
// korvane-sim and once on the board firmware running on the emulated ATmega328P.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

#include "app/app_rig.h"

using namespace korvane;
using namespace korvane::testing;

class BoardAppTest : public QObject {
  Q_OBJECT

 private slots:
  void readThenProgramWithVerification_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("type");
    for (const char* board : {"korvane-sim", "korvane-avr-board"}) {
      QTest::newRow(qPrintable(QStringLiteral("%1 9356").arg(QLatin1String(board)))) << QString(board) << 1;
      QTest::newRow(qPrintable(QStringLiteral("%1 9386").arg(QLatin1String(board)))) << QString(board) << 4;
    }
  }

  void readThenProgramWithVerification() {
    QFETCH(QString, board);
    QFETCH(int, type);
    const QString executable =
        QFileInfo(SimProcess::defaultExecutable()).absolutePath() + QLatin1Char('/') + board;
    const int size = 128 << type;

    AppRig rig;
    QVERIFY(rig.start({"--init", "random:31"}, type, true, executable));

    // Whole-memory read: the grid and the program's picture of the chip show the chip.
    QVERIFY(rig.readAll(60000));
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.size(), size);
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.dialogs.shown.isEmpty());

    // Programming from a file, after EWEN, ends with the verification's verdict.
    rig.form->ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    QByteArray image(size, '\0');
    std::mt19937 generator(4242);
    for (char& b : image) b = static_cast<char>(generator() & 0xFF);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(image), qint64(size));
    file.close();
    rig.dialogs.nextFile = file.fileName();
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle(120000));

    const QList<Shown> verdict{{QStringLiteral("box"), QStringLiteral("Ecriture EEPROM"),
                                QStringLiteral("Le test de vérification a réussi !")}};
    QCOMPARE(rig.dialogs.shown, verdict);
    QCOMPARE(rig.sim.chip(), image);
    QVERIFY(rig.gridShows(image));
    // EWEN, then one WRITE and one READ per address after the first read.
    QCOMPARE(int(rig.sim.frames().size()), size + 1 + 2 * size);
    QVERIFY(rig.sim.running());
  }
};

QTEST_MAIN(BoardAppTest)
#include "test_board_app.moc"
