// korvane-cli with boards on another machine: korvane-sim's pseudo-terminal served by a
// real ser2net on 127.0.0.1, reached as rfc2217://127.0.0.1:PORT (telnet with
// COM-PORT-OPTION) and socket://127.0.0.1:PORT (raw TCP). Each command ends as on the
// local pseudo-terminal: status, standard output and error, the file, the chip and the
// frames the board logged; a server that goes, or is not there, fails as a board that
// vanished, naming the host and port.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cli_rig.h"
#include "support/random_bytes.h"
#include "support/ser2net_process.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

namespace {

// Every byte value, 00 to FF, over and over.
QByteArray everyByteValue(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char(i & 0xFF);
  return bytes;
}

QByteArray changedAt(QByteArray bytes, std::initializer_list<int> addresses) {
  for (int a : addresses) bytes[a] = char(~uint8_t(bytes[a]));
  return bytes;
}

}  // namespace

class CliRemoteTest : public QObject, private CliRig {
  Q_OBJECT

  // A board and the ser2net that serves it.
  bool startServed(SimProcess& sim, Ser2netProcess& server, int type, const QByteArray& contents,
                   const QStringList& options = {}, int baud = 115200) {
    if (!startBoard(sim, type, contents, options)) return false;
    if (!server.start(sim.ptyPath(), baud)) {
      qWarning("%s", qPrintable(server.errorText()));
      return false;
    }
    return true;
  }

  QString urlOf(const Ser2netProcess& server, const QString& scheme) {
    return scheme == QLatin1String("socket") ? server.socketUrl() : server.rfc2217Url();
  }

  // The saved file, and the file taken away for the next run.
  QByteArray takeSaved() {
    QByteArray saved;
    if (QFile::exists(path("out.bin"))) saved = readFile(path("out.bin"));
    QFile::remove(path("out.bin"));
    return saved;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void sameResultsAsOnTheLocalPort_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("input");  // in.bin, empty for none
    const QByteArray random0 = randomBytes(chipSize(0), 71);
    const QByteArray other0 = randomBytes(chipSize(0), 72);
    const QByteArray random1 = randomBytes(chipSize(1), 73);
    const QByteArray blank1(chipSize(1), '\xFF');
    for (const QString scheme : {"rfc2217", "socket"}) {
      const auto row = [&](const char* name, const QStringList& command, int type, const QByteArray& initial,
                           const QByteArray& input = {}) {
        QTest::newRow(qPrintable(scheme + QStringLiteral(": ") + QLatin1String(name)))
            << scheme << command << type << initial << input;
      };
      row("read", {"read", "%O"}, 0, random0);
      row("write", {"write", "%I"}, 0, random0, other0);
      row("write --changed-only", {"--changed-only", "write", "%I"}, 0, random0, changedAt(random0, {3, 4, 90}));
      row("verify, three bytes differ", {"verify", "%I"}, 0, random0, changedAt(random0, {0, 64, 127}));
      row("detect", {"detect"}, 1, random1);
      row("--compat read", {"--compat", "read", "%O"}, 0, random0);
      row("--compat write", {"--compat", "write", "%I"}, 0, random0, other0);
      row("--compat verify", {"--compat", "verify", "%I"}, 0, random0, changedAt(random0, {5}));
      // A blank chip is all FF, the telnet escape byte: doubled both ways.
      row("read of a blank chip", {"read", "%O"}, 1, blank1);
      row("write all FF", {"write", "%I"}, 1, random1, blank1);
      row("--compat write all FF", {"--compat", "write", "%I"}, 1, random1, blank1);
      row("write every byte value", {"write", "%I"}, 1, blank1, everyByteValue(chipSize(1)));
      row("--compat write every byte value", {"--compat", "write", "%I"}, 1, random1, everyByteValue(chipSize(1)));
      row("read every byte value", {"read", "%O"}, 1, everyByteValue(chipSize(1)));
    }
  }

  void sameResultsAsOnTheLocalPort() {
    QFETCH(QString, scheme);
    QFETCH(QStringList, command);
    QFETCH(int, type);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, input);
    SimProcess local;
    SimProcess remote;
    Ser2netProcess server;
    QVERIFY(startBoard(local, type, initial));
    QVERIFY2(startServed(remote, server, type, initial), qPrintable(server.errorText()));
    if (!input.isEmpty()) QVERIFY(writeFile(path("in.bin"), input));
    const QStringList options{"-b", "115200", "-t", chipName(type)};

    const CliRun there = runCli(QStringList{"-p", local.ptyPath()} + options + withPaths(command));
    QVERIFY2(there.finished, qPrintable(there.what()));
    const QByteArray savedThere = takeSaved();
    const CliRun here = runCli(QStringList{"-p", urlOf(server, scheme)} + options + withPaths(command));
    QVERIFY2(here.finished, qPrintable(here.what()));
    const QByteArray savedHere = takeSaved();

    QCOMPARE(here.status, there.status);
    QCOMPARE(here.out, there.out);
    QCOMPARE(here.errLines(), there.errLines());
    QCOMPARE(savedHere, savedThere);
    QCOMPARE(describeEvery(remote.frames()), describeEvery(local.frames()));
    QCOMPARE(remote.chip(), local.chip());
    // And both are right: what was written is on the chip, what was read is the chip.
    const bool writes = command.contains(QStringLiteral("write"));
    QCOMPARE(remote.chip(), writes ? input : initial);
    if (command.contains(QStringLiteral("%O"))) QCOMPARE(savedHere, initial);
  }

  // One local and two remote boards in one gang: each gets the image, and each result
  // line names its port.
  void gangOfOneLocalAndTwoRemoteBoards() {
    SimProcess local, first, second;
    Ser2netProcess firstServer, secondServer;
    const int type = 2;
    QVERIFY(startBoard(local, type, randomBytes(chipSize(type), 81)));
    QVERIFY2(startServed(first, firstServer, type, randomBytes(chipSize(type), 82)),
             qPrintable(firstServer.errorText()));
    QVERIFY2(startServed(second, secondServer, type, QByteArray(chipSize(type), '\xFF')),
             qPrintable(secondServer.errorText()));
    const QByteArray image = everyByteValue(chipSize(type));
    QVERIFY(writeFile(path("in.bin"), image));
    const QStringList ports{local.ptyPath(), firstServer.rfc2217Url(), secondServer.socketUrl()};
    const CliRun run = runCli({"-p", ports[0], "-p", ports[1], "-p", ports[2], "-t", chipName(type), "write",
                               path("in.bin")});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    for (const SimProcess* sim : {&local, &first, &second}) QCOMPARE(sim->chip(), image);
    for (const QString& port : ports) QVERIFY2(run.err.contains(port + QStringLiteral(" : ")), qPrintable(run.err));
  }

  // ser2net stopped while a streamed read is under way: the run fails as when a board
  // vanishes (status 3, no file), saying which connection went. In a gang (a verify
  // beside a local board) the port waits for no reply: the connection's end alone tells.
  void serverStoppedInTheMiddleOfAStreamedRead_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("gang");
    QTest::newRow("rfc2217") << "rfc2217" << false;
    QTest::newRow("socket") << "socket" << false;
    QTest::newRow("rfc2217, gang verify") << "rfc2217" << true;
  }

  void serverStoppedInTheMiddleOfAStreamedRead() {
    QFETCH(QString, scheme);
    QFETCH(bool, gang);
    SimProcess sim, local;
    Ser2netProcess server;
    const QByteArray chip = randomBytes(chipSize(4), 91);
    // At 9600 baud the 9386's streamed read takes over two seconds on the line.
    QVERIFY2(startServed(sim, server, 4, chip, {"--baud", "9600"}, 9600), qPrintable(server.errorText()));
    const QString url = urlOf(server, scheme);
    QStringList arguments{"-p", url, "-b", "9600", "-t", "9386", "read", path("out.bin")};
    if (gang) {
      QVERIFY(startBoard(local, 4, chip));
      QVERIFY(writeFile(path("in.bin"), chip));
      arguments = QStringList{"-p", local.ptyPath(), "-p", url, "-b", "9600", "-t", "9386", "verify", path("in.bin")};
    }
    QProcess cli;
    startCli(cli, arguments);
    QVERIFY(cli.waitForStarted(10000));
    QVERIFY(sim.waitForFrames(2));  // the probe, then the streamed read
    QCOMPARE(sim.frames().back().op, QStringLiteral("STREAM-READ"));
    server.stop();
    QVERIFY(cli.waitForFinished(20000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY(!QFile::exists(path("out.bin")));
    const QString endpoint = url.mid(url.indexOf(QLatin1String("://")) + 3);
    QVERIFY2(err.contains(QStringLiteral("connexion perdue avec %1 (%2)").arg(endpoint, url)), qPrintable(err));
    if (gang) QVERIFY2(err.contains(local.ptyPath() + QStringLiteral(" : réussi")), qPrintable(err));
  }

  // A port nobody serves, or a name that is none: refused at once, status 3, no file.
  // A message may hold two accepted lines, split by "|".
  void unreachablePorts_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    const quint16 free = Ser2netProcess::freePort();
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(free);
    const QString refused = QStringLiteral("connexion refusée par %1 : aucun serveur de port série n'y écoute");
    QTest::newRow("rfc2217, refused") << "rfc2217://" + endpoint << refused.arg(endpoint);
    QTest::newRow("socket, refused") << "socket://" + endpoint << refused.arg(endpoint);
    QTest::newRow("IPv6, refused") << QStringLiteral("socket://[::1]:%1").arg(free)
                                   << refused.arg(QStringLiteral("[::1]:%1").arg(free));
    // Where the name service does not answer at once, the connection's bound ends it.
    QTest::newRow("unknown host") << "rfc2217://no-such-host.invalid:2217"
                                  << "hôte no-such-host.invalid inconnu (port 2217)|pas de connexion à "
                                     "no-such-host.invalid:2217 en quelques secondes : l'hôte ne répond pas";
    const QString malformed =
        QStringLiteral("port réseau %1 mal formé : rfc2217://HÔTE:PORT ou socket://HÔTE:PORT attendu");
    for (const char* name : {"rfc2217://127.0.0.1", "socket://127.0.0.1:0", "socket://127.0.0.1:65536",
                             "telnet://127.0.0.1:2217", "rfc2217://127.0.0.1:2217?frob"})
      QTest::newRow(name) << name << malformed.arg(QLatin1String(name));
  }

  void unreachablePorts() {
    QFETCH(QString, port);
    QFETCH(QString, message);
    // The connection's bound is a few seconds; a refusal comes at once.
    const CliRun run = runCli({"-p", port, "read", path("out.bin")}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QVERIFY2(message.split(QLatin1Char('|')).contains(run.errLines().value(0)), qPrintable(run.what()));
    QVERIFY(!QFile::exists(path("out.bin")));
  }

  // rfc2217:// to a telnet server without COM-PORT-OPTION: said, and the read goes on at
  // the speed the server set.
  void serverWithoutComPortOption() {
    SimProcess sim;
    Ser2netProcess server;
    const QByteArray chip = randomBytes(chipSize(0), 95);
    QVERIFY2(startServed(sim, server, 0, chip), qPrintable(server.errorText()));
    const CliRun run = runCli({"-p", server.plainTelnetUrl(), "read", path("out.bin")});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(readFile(path("out.bin")), chip);
    const QString url = server.plainTelnetUrl();
    QCOMPARE(run.errLines().value(0), QStringLiteral("%1 ne règle pas la ligne (pas de COM-PORT-OPTION, RFC 2217) : "
                                                     "elle reste à la vitesse configurée sur le serveur")
                                          .arg(url.mid(url.indexOf(QLatin1String("://")) + 3)));
    QCOMPARE(describeEvery(sim.frames()), (QStringList{"PROBE", "STREAM-READ 000+128"}));
  }
};

QTEST_GUILESS_MAIN(CliRemoteTest)
#include "test_cli_remote.moc"
