// The program itself — main window, serial port, reply dispatcher — reading a whole
// chip and programming one from a file with its read-back verification, once on
// korvane-sim and once on the board firmware running on the emulated ATmega328P (at
// 9600 baud, and at 115200 with the port set to that speed); and a board that refuses
// a write the chip ignored.
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"

using namespace korvane;
using namespace korvane::testing;

class BoardAppTest : public QObject {
  Q_OBJECT

 private slots:
  void readThenProgramWithVerification_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("options");  // the emulated board runs the firmware built for the speed
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("baud");
    const QStringList sim;
    const QStringList avr{"--firmware", "9600"};
    QTest::newRow("korvane-sim 9356") << "korvane-sim" << sim << 1 << 9600;
    QTest::newRow("korvane-sim 9386") << "korvane-sim" << sim << 4 << 9600;
    QTest::newRow("korvane-avr-board 9356") << "korvane-avr-board" << avr << 1 << 9600;
    QTest::newRow("korvane-avr-board 9386") << "korvane-avr-board" << avr << 4 << 9600;
    QTest::newRow("korvane-avr-board 9356 at 115200 baud")
        << "korvane-avr-board" << QStringList{"--firmware", "115200"} << 1 << 115200;
  }

  void readThenProgramWithVerification() {
    QFETCH(QString, board);
    QFETCH(QStringList, options);
    QFETCH(int, type);
    QFETCH(int, baud);
    const int size = 128 << type;

    // The emulated board loses whatever the port sends at another speed than its
    // firmware's, so the port's setting is what makes this work.
    AppRig rig;
    QVERIFY(rig.start(options + QStringList{"--init", "random:31"}, type, false, executable(board)));
    link::PortSettings settings = rig.form->ComPort1->settings();
    settings.baudRate = baud;
    rig.form->ComPort1->setSettings(settings);
    rig.form->Button1->click();
    QVERIFY(rig.form->ComPort1->connected());

    // Whole-memory read: the grid and the program's picture of the chip show the chip.
    QVERIFY(rig.readAll(60000));
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.size(), size);
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.dialogs.shown.isEmpty());

    // Programming from a file, after EWEN, ends with the verification's verdict.
    rig.form->ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    const QByteArray image = randomBytes(size, 4242);
    QTemporaryDir dir;
    QVERIFY(rig.dialogs.offerFile(dir.filePath(QStringLiteral("image.bin")), image));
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

  void refusedWriteShowsItsError_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    const QStringList sim{"--chip", "write-protected", "--refuse-ignored-writes"};
    const QStringList avr{"--firmware", "9600", "--chip", "write-protected"};
    const struct {
      const char* command;
      const char* caption;
    } commands[] = {{"WRITE", "Erreur 32"}, {"ERASE", "Erreur 34"}, {"ERAL", "Erreur 31"}, {"WRAL", "Erreur 33"}};
    for (const auto& c : commands) {
      QTest::newRow(qPrintable(QStringLiteral("korvane-avr-board %1").arg(QLatin1String(c.command))))
          << QString("korvane-avr-board") << avr << QString(c.command) << QString(c.caption);
      QTest::newRow(qPrintable(QStringLiteral("korvane-sim %1").arg(QLatin1String(c.command))))
          << QString("korvane-sim") << sim << QString(c.command) << QString(c.caption);
    }
  }

  // A chip that ignores programming (EWEN sent): the board's reply is no
  // acknowledgement, and the window says so with the command's own error.
  void refusedWriteShowsItsError() {
    QFETCH(QString, board);
    QFETCH(QStringList, options);
    QFETCH(QString, command);
    QFETCH(QString, caption);
    AppRig rig;
    QVERIFY(rig.start(options + QStringList{"--init", "random:37"}, 0, true, executable(board)));
    const QByteArray contents = rig.sim.chip();
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.shown.isEmpty());
    rig.form->Edit5write->setText(QStringLiteral("010"));
    rig.form->Edit4donneeWRITE->setText(QStringLiteral("A5"));
    rig.form->Edit3erase->setText(QStringLiteral("010"));
    rig.form->EditWRALdata->setText(QStringLiteral("A5"));
    rig.form->findChild<QPushButton*>(QStringLiteral("Button") + command)->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", caption, "Erreur d'exécution"}}));
    QCOMPARE(rig.sim.frames().back().reply, std::optional<int>(0xEA));
    QCOMPARE(rig.sim.chip(), contents);
  }

 private:
  static QString executable(const QString& board) {
    return QFileInfo(SimProcess::defaultExecutable()).absolutePath() + QLatin1Char('/') + board;
  }
};

QTEST_MAIN(BoardAppTest)
#include "test_board_app.moc"
