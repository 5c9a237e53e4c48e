// korvane-cli's fast path as a user meets it: a separate process against boards with
// the extension (korvane-sim and the firmware on korvane-avr-board), with --compat and
// against boards that speak only the three-byte frames. Each case checks the exit
// status, standard output and error, the files, the chip afterwards and what the board
// logged.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli_rig.h"
#include "support/image_records.h"
#include "support/random_bytes.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

class CliFastPathTest : public QObject, private CliRig {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  // Every command on three boards: one with the extension, the same board with --compat,
  // and one that speaks only the three-byte frames. All three end alike (status,
  // standard output and error, the file saved, the chip); the first gets the probe and
  // the streamed requests, the second exactly today's frames and no probe, the third
  // the probe (a frame of no instruction to it) once and then today's frames.
  void sameResultsOnEveryKindOfBoard_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("initial");  // the chip at the start
    QTest::addColumn<QByteArray>("input");    // in.bin
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("chip");     // the chip at the end
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QByteArray>("saved");    // out.bin; empty: none
    const auto random = [](int type) { return randomBytes(chipSize(type), 300 + type); };
    const auto other = [](int type) { return randomBytes(chipSize(type), 400 + type); };
    const auto erased = [](int type) { return QByteArray(chipSize(type), '\xFF'); };
    const QStringList succeeded{kVerifySucceeded};
    auto row = [](const QString& name, const QStringList& command, int type, const QByteArray& initial,
                  const QByteArray& input, int status, const QByteArray& chip, const QByteArray& out,
                  const QStringList& err, const QByteArray& saved) {
      QTest::newRow(qPrintable(name)) << command << type << initial << input << status << chip << out << err << saved;
    };
    for (int type : {0, 4}) {
      const QString t = chipName(type);
      row("read " + t, {"read", "%O"}, type, random(type), {}, 0, random(type), {}, {}, random(type));
    }
    row("write 9346", {"write", "%I"}, 0, random(0), other(0), 0, other(0), {}, succeeded, {});
    // The read-back is the read's: the largest part's last block is written here.
    row("write --no-verify 9386", {"write", "%I", "--no-verify"}, 4, random(4), other(4), 0, other(4), {}, {}, {});
    row("read - 9366", {"read", "-"}, 2, random(2), {}, 0, random(2), random(2), {}, {});
    row("write --no-verify 9366", {"write", "%I", "--no-verify"}, 2, random(2), other(2), 0, other(2), {}, {}, {});
    {
      // The first and the last address, and a run of four between.
      QByteArray image = random(2);
      for (int a : {0, 0x100, 0x101, 0x102, 0x103, 0x1FF}) image[a] = char(~image[a]);
      row("write --changed-only 9366", {"--changed-only", "write", "%I"}, 2, random(2), image, 0, image, {},
          {QStringLiteral("6 octet(s) écrit(s)"), kVerifySucceeded}, {});
    }
    row("write --changed-only, nothing differs", {"--changed-only", "write", "%I"}, 0, random(0), random(0), 0,
        random(0), {}, {QStringLiteral("0 octet(s) écrit(s)"), kVerifySucceeded}, {});
    row("verify 9366", {"verify", "%I"}, 2, random(2), random(2), 0, random(2), {}, {}, {});
    {
      QByteArray chip = random(0);
      chip[0] = char(~chip[0]);
      chip[0x7F] = char(~chip[0x7F]);
      row("verify 9346, the first and last bytes differ", {"verify", "%I"}, 0, chip, random(0), 1, chip, {},
          mismatchReport(random(0), chip, kVerifyFailed), {});
    }
    row("blank 9346", {"blank"}, 0, erased(0), {}, 0, erased(0), {}, {}, {});
    {
      QByteArray chip = erased(2);
      chip[0x1FF] = 0x00;
      row("blank 9366, the last byte written", {"blank"}, 2, chip, {}, 1, chip, {},
          blankReport(chip), {});
    }
    row("dump 9356", {"dump"}, 1, random(1), {}, 0, random(1), hexdumpOf(random(1)), {}, {});
    row("sum 9356", {"sum"}, 1, random(1), {}, 0, random(1), checksumText(random(1)), {}, {});
    row("erase 9346", {"erase"}, 0, random(0), {}, 0, erased(0), {}, {}, {});
    row("fill 5A 9366", {"fill", "5A"}, 2, random(2), {}, 0, QByteArray(512, '\x5A'), {}, {}, {});
    row("peek 7FF 9386", {"peek", "7FF"}, 4, random(4), {}, 0, random(4), hex2(uint8_t(random(4)[0x7FF])).toLatin1() + '\n',
        {}, {});
    {
      QByteArray chip = random(0);
      chip[0] = 0x3C;
      row("poke 0 3C 9346", {"poke", "0", "3C"}, 0, random(0), {}, 0, chip, {}, {}, {});
    }
  }

  void sameResultsOnEveryKindOfBoard() {
    QFETCH(QStringList, command);
    QFETCH(int, type);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, err);
    QFETCH(QByteArray, saved);
    if (commandName(command) == QLatin1String("dump") && out.isEmpty()) QSKIP("no /usr/bin/hexdump");
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), input));
    struct Kind {
      const char* name;
      QStringList boardOptions;
      QStringList cliOptions;
    };
    const Kind kinds[] = {{"extension", {}, {}},
                          {"--compat", {}, kCompat},
                          {"three-byte board", {"--three-byte-only"}, {}}};
    const QStringList frames = expectedFramesOf(command, type, initial, input);
    for (const Kind& kind : kinds) {
      const QByteArray what = kind.name;
      SimProcess sim;
      QVERIFY(startBoard(sim, type, initial, kind.boardOptions));
      QFile::remove(path(QStringLiteral("out.bin")));
      const CliRun run =
          runCli(kind.cliOptions + QStringList{"-p", sim.ptyPath(), "-t", chipName(type)} + withPaths(command));
      QVERIFY2(run.finished, qPrintable(what + ": " + run.what()));
      QVERIFY2(run.status == status, qPrintable(what + ": " + run.what()));
      QVERIFY2(run.out == out, what.constData());
      QVERIFY2(run.errLines() == err, qPrintable(what + ": " + run.err));
      QVERIFY2(sim.chip() == chip, what.constData());
      QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.bin"))), !saved.isEmpty());
      if (!saved.isEmpty()) QVERIFY2(readFile(path(QStringLiteral("out.bin"))) == saved, what.constData());

      std::vector<LoggedFrame> log = sim.frames();
      QCOMPARE(unanswered(log), 0);
      for (const LoggedFrame& f : log)
        if (f.type != 0) QCOMPARE(f.type, 9346 + 10 * type);
      const auto probes = std::count_if(log.begin(), log.end(), isProbe);
      if (kind.cliOptions == kCompat) {
        QCOMPARE(probes, 0);
        QCOMPARE(describeAll(log), frames);
      } else if (!kind.boardOptions.isEmpty()) {
        QCOMPARE(probes, 1);
        QVERIFY(isProbe(log.front()));
        QCOMPARE(log.front().op, QStringLiteral("INVALID"));
        QCOMPARE(describeAll(std::vector<LoggedFrame>(log.begin() + 1, log.end())), frames);
      } else {
        QCOMPARE(describeEvery(log), expectedStreamed(command, type, initial, input));
        // One READ per address on the board: not every part reads on by itself.
        for (const LoggedFrame& f : log)
          if (f.op == QLatin1String("STREAM-READ")) QCOMPARE(f.json.value("sequential").toBool(true), false);
      }
    }
  }

  // The chip and the file of streamedRuns.
  static QByteArray streamedChip() { return randomBytes(128, 502); }
  static QByteArray streamedImage() { return randomBytes(128, 501); }

  // The extension's requests failing, or slower than --timeout: a streamed run is timed
  // by the session alone, a hang-up leaves no file, a block spoilt on the line is read
  // once more, a write the chip refuses names the address and still ends with EWDS.
  void streamedRuns_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // a line of standard error, when not empty
    QTest::addColumn<QStringList>("log");  // as describeEvery gives it; empty: not checked
    const QString hangup = QStringLiteral("la carte a raccroché la ligne");
    const QStringList read{"read", "%O"};
    const QStringList write{"write", "%I"};
    const QStringList whole{"PROBE", "STREAM-READ 000+128"};
    const QStringList written = expectedStreamed(write, 0, streamedChip(), streamedImage());
    QTest::newRow("read, hang-up mid-stream") << read << QStringList{"--fault", "2:hangup-mid"} << QStringList{} << 3
                                              << hangup << QStringList{};
    QTest::newRow("read, hang-up after the first block")
        << read << QStringList{"--fault", "2:hangup-mid:70"} << QStringList{} << 3 << hangup << QStringList{};
    QTest::newRow("read -, hang-up mid-stream")
        << QStringList{"read", "-"} << QStringList{"--fault", "2:hangup-mid:30"} << QStringList{} << 3 << hangup
        << QStringList{};
    // The read-back is the last request of a write.
    QTest::newRow("write, hang-up in the read-back")
        << write << QStringList{"--fault", QStringLiteral("%1:hangup-mid").arg(written.size())} << QStringList{} << 3
        << hangup << written;
    QTest::newRow("read, silent") << read << QStringList{"--fault", "2:silent"} << QStringList{} << 3
                                  << QStringLiteral("pas de réponse de la carte en 1000 ms") << whole;
    QTest::newRow("read, a block spoilt on the line")
        << read << QStringList{"--fault", "2:corrupt:100"} << QStringList{} << 0
        << QStringLiteral("1 bloc(s) relu(s) après une erreur de CRC sur la ligne")
        << whole + QStringList{"STREAM-READ 040+64"};
    QTest::newRow("read, the probe unanswered")
        << read << QStringList{"--fault", "1:silent"} << QStringList{} << 0 << QString()
        << QStringList{"PROBE"} + readFrames(128);
    QTest::newRow("read, blocks slower than --timeout")
        << read << QStringList{"--baud", "9600"} << QStringList{"--timeout", "40"} << 0 << QString() << whole;
    QTest::newRow("write, blocks slower than --timeout")
        << write << QStringList{"--write-time-ms", "1"} << QStringList{"--timeout", "40"} << 0 << kVerifySucceeded
        << written;
    QTest::newRow("write, a stuck cell")
        << write << QStringList{"--stuck", "41"} << QStringList{} << 3
        << QStringLiteral("la puce n'a pas pris l'écriture à 0x041 (EA)") << stoppedAt(written, 0x41);
    // An empty socket reads FF: what write reads first.
    QTest::newRow("write, absent chip")
        << write << QStringList{"--chip", "absent"} << QStringList{} << 3
        << QStringLiteral("la puce n'a pas pris l'écriture à 0x000 (EA)")
        << stoppedAt(expectedStreamed(write, 0, QByteArray(128, '\xFF'), streamedImage()), 0);
    QTest::newRow("read, absent chip") << read << QStringList{"--chip", "absent"} << QStringList{} << 0
                                       << QStringLiteral("attention : aucune puce ne répond (support vide, puce "
                                                         "mal insérée ou non alimentée) ; ces octets se lisent FF")
                                       << whole;
  }

  void streamedRuns() {
    QFETCH(QStringList, command);
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, cliOptions);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, log);
    const QByteArray image = streamedImage();
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, streamedChip(), boardOptions));
    const QByteArray before = sim.chip();
    const QStringList files = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const CliRun run = runCli(cliOptions + QStringList{"-p", sim.ptyPath()} + withPaths(command), {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, status);
    if (!message.isEmpty()) QVERIFY2(run.errLines().contains(message), qPrintable(run.err));
    if (!log.isEmpty()) QCOMPARE(describeEvery(sim.frames()), log);
    const bool reads = commandName(command) == QLatin1String("read");
    if (status == 0) {
      QCOMPARE(sim.chip(), reads ? before : image);
      // An empty socket reads FF.
      if (reads)
        QCOMPARE(readFile(path(QStringLiteral("out.bin"))),
                 boardOptions.contains(QStringLiteral("absent")) ? QByteArray(128, '\xFF') : before);
      return;
    }
    QCOMPARE(run.out, QByteArray());
    QVERIFY(!run.err.contains(kVerifySucceeded));
    // No file from a failed read, not even a temporary one.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
    if (boardOptions.contains(QStringLiteral("--stuck"))) {
      // Written up to the refused address, which kept its byte.
      QCOMPARE(sim.chip().left(0x41), image.left(0x41));
      QCOMPARE(sim.chip()[0x41], before[0x41]);
    }
  }

  // detect prints the type, or the two it may be; -t auto runs the command with the type
  // found, or refuses. A board that cannot detect, --compat, or an empty socket: status 3
  // with nothing sent but the probe (with --compat not even that). The chip never
  // changes unless the command changes it; after each run a marker frame is the next
  // thing the board logs.
  void detection_data() {
    QTest::addColumn<QStringList>("boardOptions");  // --type and what else
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QStringList>("log");  // describeEvery, before the marker
    QTest::addColumn<bool>("savesChip");   // out.bin holds the chip
    const QStringList detect{"detect"};
    const QStringList autoRead{"-t", "auto", "read", "%O"};
    const QStringList detected{"PROBE", "DETECT"};
    const auto why = [](const QString& smaller, const QString& larger) {
      return QStringLiteral("la moitié haute d'une %1 se lit exactement comme la moitié basse : c'est une %2, dont "
                            "les adresses reviennent au début au-delà de sa taille, ou une %1 qui garde deux fois "
                            "les mêmes octets")
          .arg(larger, smaller);
    };
    const auto org = [](const QString& x8) {
      return QStringLiteral("puce x16 : ORG est ouvert ou au niveau haut ; pour l'utiliser en x8 (%1), ORG doit "
                            "être relié à la masse")
          .arg(x8);
    };
    for (int type = 0; type < 5; ++type) {
      const QString t = chipName(type);
      const QString name = QStringLiteral("93c%1").arg(46 + 10 * type);
      const QStringList board{"--type", t};
      if (type % 2 == 0) {
        QTest::newRow(qPrintable("detect " + t)) << board << detect << 0 << (name + '\n').toLatin1() << QStringList{}
                                                 << detected << false;
        QTest::newRow(qPrintable("-t auto read, " + t))
            << board << autoRead << 0 << QByteArray() << QStringList{"type détecté : " + name}
            << detected + QStringList{QStringLiteral("STREAM-READ 000+%1").arg(chipSize(type))} << true;
      } else {
        // The part's top address bit is not decoded: its halves read alike.
        const QString larger = QStringLiteral("93c%1").arg(56 + 10 * type);
        QTest::newRow(qPrintable("detect " + t)) << board << detect << 0 << (name + '\n' + larger + '\n').toLatin1()
                                                 << QStringList{"deux types possibles : " + why(name, larger)}
                                                 << detected << false;
        QTest::newRow(qPrintable("-t auto read, " + t))
            << board << autoRead << 2 << QByteArray()
            << QStringList{QStringLiteral("-t auto : %1 ou %2 ? %3 ; indiquer le type avec -t")
                               .arg(name, larger, why(name, larger))}
            << detected << false;
      }
    }
    QTest::newRow("detect, -t given") << QStringList{"--type", "9366"} << QStringList{"-t", "93c46x16", "detect"} << 0
                                      << QByteArray("93c66\n") << QStringList{} << detected << false;
    QTest::newRow("detect 9386 with identical halves")
        << QStringList{"--type", "9386", "--init", "ff"} << detect << 0 << QByteArray("93c76\n93c86\n")
        << QStringList{"deux types possibles : " + why("93c76", "93c86")} << detected << false;
    QTest::newRow("detect 9346 x16") << QStringList{"--type", "9346", "--org", "16"} << detect << 0
                                     << QByteArray("93c46x16\n") << QStringList{org("93c46")} << detected << false;
    QTest::newRow("detect 9376 x16") << QStringList{"--type", "9376", "--org", "16"} << detect << 0
                                     << QByteArray("93c76x16\n93c86x16\n")
                                     << QStringList{org("93c76"),
                                                    "deux types possibles : " + why("93c76x16", "93c86x16")}
                                     << detected << false;
    QTest::newRow("-t auto read, 9386 x16")
        << QStringList{"--type", "9386", "--org", "16"} << autoRead << 0 << QByteArray()
        << QStringList{org("93c86"), "type détecté : 93c86x16"} << detected + QStringList{"STREAM-READ 000+1024 x16"}
        << true;
    QTest::newRow("-t auto erase, 9366 x16")
        << QStringList{"--type", "9366", "--org", "16"} << QStringList{"-t", "auto", "erase"} << 2 << QByteArray()
        << QStringList{org("93c66"), "type détecté : 93c66x16",
                       "puce x16 : les trames de trois octets de cette commande ne la servent pas (read, write, "
                       "verify, blank, dump et sum seulement)"}
        << detected << false;
    QTest::newRow("-t auto peek, within a 9346")
        << QStringList{"--type", "9346"} << QStringList{"-t", "auto", "peek", "7F"} << 0 << QByteArray("%7F\n")
        << QStringList{"type détecté : 93c46"} << detected + QStringList{"READ 07F"} << false;
    QTest::newRow("-t auto peek, beyond a 9346")
        << QStringList{"--type", "9346"} << QStringList{"-t", "auto", "peek", "80"} << 2 << QByteArray()
        << QStringList{"type détecté : 93c46", "adresse incorrecte : 080 (000 à 07F pour une 93c46)"} << detected
        << false;
    QTest::newRow("-t auto write, a file of another size")
        << QStringList{"--type", "9366"} << QStringList{"-t", "auto", "write", "%I"} << 2 << QByteArray()
        << QStringList{"type détecté : 93c66", "%I : "} << detected << false;
    const QString none = QStringLiteral(
        "aucune puce détectée : aucune puce ne répond (support vide, puce mal insérée ou non alimentée)");
    QTest::newRow("detect, empty socket") << QStringList{"--chip", "absent"} << detect << 3 << QByteArray()
                                          << QStringList{none} << detected << false;
    QTest::newRow("-t auto read, empty socket") << QStringList{"--chip", "absent"} << autoRead << 3 << QByteArray()
                                                << QStringList{none} << detected << false;
    const QString threeByte =
        QStringLiteral("la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce");
    QTest::newRow("detect, three-byte board") << QStringList{"--three-byte-only"} << detect << 3 << QByteArray()
                                              << QStringList{threeByte} << QStringList{"INVALID"} << false;
    QTest::newRow("-t auto write, three-byte board")
        << QStringList{"--three-byte-only"} << QStringList{"-t", "auto", "write", "%I"} << 3 << QByteArray()
        << QStringList{threeByte} << QStringList{"INVALID"} << false;
    QTest::newRow("x16 read, three-byte board")
        << QStringList{"--three-byte-only", "--org", "16"} << QStringList{"-t", "93c46x16", "read", "%O"} << 3
        << QByteArray()
        << QStringList{"puce x16 : la carte ne parle que les trames de trois octets, qui ne la lisent ni ne l'écrivent"}
        << QStringList{"INVALID"} << false;
    const QString compat =
        QStringLiteral("--compat : la détection passe par l'extension de la carte, rien n'est envoyé");
    QTest::newRow("detect --compat") << QStringList{} << QStringList{"--compat", "detect"} << 3 << QByteArray()
                                     << QStringList{compat} << QStringList{} << false;
    QTest::newRow("-t auto --compat erase") << QStringList{} << QStringList{"--compat", "-t", "auto", "erase"} << 3
                                            << QByteArray() << QStringList{compat} << QStringList{} << false;
  }

  void detection() {
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, log);
    QFETCH(bool, savesChip);
    // A file for the 9346, whatever the board holds.
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), randomBytes(128, 601)));
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--init", "random:602"} + boardOptions));
    const QByteArray chip = sim.chip();
    const CliRun run = runCli(QStringList{"-p", sim.ptyPath()} + withPaths(arguments), {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, status);
    if (out.startsWith('%')) out = hex2(uint8_t(chip[out.mid(1, 2).toInt(nullptr, 16)])).toLatin1() + '\n';
    QCOMPARE(run.out, out);
    err.replaceInStrings(QStringLiteral("%I"), path(QStringLiteral("in.bin")));
    QStringList lines = run.errLines();
    if (!err.isEmpty() && err.last().endsWith(QLatin1String(" : ")) && lines.size() == err.size() &&
        lines.last().startsWith(err.last()))
      lines.last() = err.last();  // the loader's own words after the file's name
    QCOMPARE(lines, err);
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.bin"))), savesChip);
    if (savesChip) QCOMPARE(readFile(path(QStringLiteral("out.bin"))), chip);
    QCOMPARE(sim.chip(), chip);

    const CliRun marker = runCli({"--compat", "-p", sim.ptyPath(), "peek", "5"});
    QCOMPARE(marker.status, 0);
    QCOMPARE(describeEvery(sim.frames()), log + QStringList{"READ 005"});
  }

  // Parts in sixteen-bit organisation, only through the extension: read saves the words
  // high byte first as the chip shifts them out (low byte first with --swap-bytes), and
  // that file verifies the chip, programs another one to the same words, and sums as
  // the chip does. No EWEN or EWDS frame: the board clocks them at the part's width.
  void sixteenBitParts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typeArgument");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("9346 x16") << 0 << "93c46x16" << QStringList{};
    QTest::newRow("9346 x16, --swap-bytes") << 0 << "9346X16" << QStringList{"--swap-bytes"};
    QTest::newRow("9366 x16, Intel HEX, --swap-bytes") << 2 << "93C66x16" << QStringList{"--swap-bytes", "-f", "ihex"};
    QTest::newRow("9386 x16") << 4 << "93c86x16" << QStringList{};
  }

  void sixteenBitParts() {
    QFETCH(int, type);
    QFETCH(QString, typeArgument);
    QFETCH(QStringList, options);
    const int size = chipSize(type);
    const int words = size / 2;
    const bool swap = options.contains(QStringLiteral("--swap-bytes"));
    const bool hex = options.contains(QStringLiteral("ihex"));
    const QByteArray contents = randomBytes(size, 700 + type);
    const QStringList x16{"--org", "16"};
    SimProcess source, target;
    QVERIFY(startBoard(source, type, contents, x16));
    QVERIFY(startBoard(target, type, QByteArray(size, '\xFF'), x16));
    const QStringList line = QStringList{"-t", typeArgument} + options;
    const QString file = path(QStringLiteral("words"));

    const CliRun read = runCli(QStringList{"-p", source.ptyPath()} + line + QStringList{"read", file});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    const std::optional<QByteArray> saved =
        hex ? readIntelHexFile(readFile(file), size) : std::optional<QByteArray>(readFile(file));
    QVERIFY(saved);
    QCOMPARE(*saved, swap ? swapped(contents) : contents);
    const CliRun verify = runCli(QStringList{"-p", source.ptyPath()} + line + QStringList{"verify", file});
    QVERIFY2(verify.finished && verify.status == 0, qPrintable(verify.what()));
    const CliRun sum = runCli({"-p", source.ptyPath(), "-t", typeArgument, "sum"});
    QVERIFY2(sum.finished && sum.status == 0, qPrintable(sum.what()));
    QCOMPARE(sum.out, checksumText(contents));
    const QString whole = QStringLiteral("STREAM-READ 000+%1 x16").arg(words);
    QCOMPARE(describeEvery(source.frames()), (QStringList{"PROBE", whole, "PROBE", whole, "PROBE", whole}));

    const CliRun blank = runCli({"-p", target.ptyPath(), "-t", typeArgument, "blank"});
    QVERIFY2(blank.finished && blank.status == 0, qPrintable(blank.what()));
    const CliRun write = runCli(QStringList{"-p", target.ptyPath()} + line + QStringList{"write", file});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(write.errLines(), QStringList{kVerifySucceeded});
    QCOMPARE(target.chip(), contents);
    // write reads the chip first and writes the words that differ from the erased ones.
    QCOMPARE(describeEvery(target.frames()),
             (QStringList{"PROBE", whole, "PROBE", whole} +
              streamedWrites(changedRuns(QByteArray(size, '\xFF'), contents, 2), true) + QStringList{whole}));
  }

  // write --changed-only on a x16 part: the words that differ, a streamed write for each
  // run of them, and the read-back; the first and the last word among them.
  void sixteenBitChangedWords() {
    const int type = 2;
    const QByteArray chip = randomBytes(chipSize(type), 710);
    QByteArray image = chip;
    // Words 0, 5 (its low byte only), 6 and the last one.
    for (int a : {0, 1, 11, 12, 13, 510}) image[a] = char(~image[a]);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, chip, {"--org", "16"}));
    const CliRun run = runCli({"-p", sim.ptyPath(), "-t", "93c66x16", "--changed-only", "write", path("in.bin")});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(run.errLines(), (QStringList{QStringLiteral("4 mot(s) écrit(s)"), kVerifySucceeded}));
    QCOMPARE(sim.chip(), image);
    const QString whole = QStringLiteral("STREAM-READ 000+256 x16");
    // The chip the changes are planned on is read twice, and must agree.
    QCOMPARE(describeEvery(sim.frames()), (QStringList{"PROBE", whole, whole, "STREAM-WRITE 000+1 x16",
                                                       "STREAM-WRITE 005+2 x16", "STREAM-WRITE 0FF+1 x16", whole}));
  }

  // Boards of both kinds in one gang run: each is probed on its own and gets its own
  // path; one whose chip refuses a streamed write fails alone, with its address.
  void gangOfBothKinds() {
    const int type = 1;
    const QByteArray initial = randomBytes(chipSize(type), 801);
    const QByteArray image = randomBytes(chipSize(type), 802);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    const QList<QStringList> options{{}, {"--three-byte-only"}, {"--stuck", "C0"}};
    SimProcess boards[3];
    QStringList arguments{"-t", chipName(type)};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(startBoard(boards[i], type, initial, options[i]));
      arguments << "-p" << boards[i].ptyPath();
    }
    const CliRun run = runCli(arguments + QStringList{"write", path(QStringLiteral("in.bin"))});
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    const QString refused = QStringLiteral("la puce n'a pas pris l'écriture à 0x0C0 (EA)");
    // The failure once, in the board's result line.
    const QStringList lines[3] = {{"réussi"}, {"réussi"}, {"échec : " + refused}};
    for (int i = 0; i < 3; ++i) {
      const QString prefix = boards[i].ptyPath() + QStringLiteral(" : ");
      QStringList seen;
      for (const QString& line : run.errLines())
        if (line.startsWith(prefix)) seen << line.mid(prefix.size());
      QCOMPARE(seen, lines[i]);
    }
    QCOMPARE(boards[0].chip(), image);
    QCOMPARE(boards[1].chip(), image);
    QCOMPARE(boards[2].chip().left(0xC0), image.left(0xC0));
    QCOMPARE(describeEvery(boards[0].frames()), expectedStreamed({"write", "%I"}, type, initial, image));
    const std::vector<LoggedFrame> threeByte = boards[1].frames();
    QVERIFY(!threeByte.empty() && isProbe(threeByte.front()));
    QCOMPARE(describeAll(std::vector<LoggedFrame>(threeByte.begin() + 1, threeByte.end())),
             expectedFrames({"write", "%I"}, type, image));
    // The chip read, what differs up to the streamed write holding the refused address, EWDS.
    QCOMPARE(describeEvery(boards[2].frames()),
             stoppedAt(expectedStreamed({"write", "%I"}, type, initial, image), 0xC0));
  }

  // The firmware's own extension on the emulated AVR: write (the chip read first, only
  // what differs written, the read-back; all streamed), verify and detect, on an x8 part
  // and on an x16 one.
  void avrBoardThroughTheExtension_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("x16");
    QTest::addColumn<QStringList>("requests");  // the log's ops; %W: a streamed write per run that differs
    QTest::newRow("9366") << 2 << false
                          << QStringList{"PROBE", "STREAM-READ", "EWEN", "%W", "EWDS", "STREAM-READ", "PROBE",
                                         "STREAM-READ", "PROBE", "DETECT"};
    QTest::newRow("9346 x16") << 0 << true
                              << QStringList{"PROBE", "STREAM-READ", "%W", "STREAM-READ", "PROBE", "STREAM-READ",
                                             "PROBE", "DETECT"};
  }

  void avrBoardThroughTheExtension() {
    QFETCH(int, type);
    QFETCH(bool, x16);
    QFETCH(QStringList, requests);
    const QString executable = binDir() + QStringLiteral("/korvane-avr-board");
    if (!QFileInfo(executable).isExecutable()) QSKIP("korvane-avr-board not built");
    const QByteArray image = randomBytes(chipSize(type), 811);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess board;
    QStringList options{"--firmware", "115200"};
    if (x16) options << "--org" << "16";
    QVERIFY(startBoard(board, type, {}, options, executable));
    const QByteArray before = board.chip();
    const QString typeName = QStringLiteral("93c%1").arg(46 + 10 * type) + (x16 ? "x16" : "");
    const QStringList line{"-p", board.ptyPath(), "-b", "115200", "-t", typeName};
    const CliRun write = runCli(line + QStringList{"write", path(QStringLiteral("in.bin"))});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(write.errLines(), QStringList{kVerifySucceeded});
    QCOMPARE(board.chip(), image);
    const CliRun verify = runCli(line + QStringList{"verify", path(QStringLiteral("in.bin"))});
    QVERIFY2(verify.finished && verify.status == 0, qPrintable(verify.what()));
    const CliRun detect = runCli({"-p", board.ptyPath(), "-b", "115200", "detect"});
    QVERIFY2(detect.finished && detect.status == 0, qPrintable(detect.what()));
    QCOMPARE(detect.out, (typeName + '\n').toLatin1());
    QStringList seen;
    for (const LoggedFrame& f : board.frames()) seen << f.op;
    const int writes = int(changedRuns(before, image, x16 ? 2 : 1).size());
    QVERIFY(writes > 0);
    const int at = int(requests.indexOf(QStringLiteral("%W")));
    requests.removeAt(at);
    for (int i = 0; i < writes; ++i) requests.insert(at, QStringLiteral("STREAM-WRITE"));
    QCOMPARE(seen, requests);
  }
};

QTEST_GUILESS_MAIN(CliFastPathTest)
#include "test_cli_fast.moc"
