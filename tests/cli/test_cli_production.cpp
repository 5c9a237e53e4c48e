// korvane-cli production as a station meets it, run as a program against korvane-sim
// boards on pseudo-terminals with a real journal: several processes of two boards each
// on one SQLite file, three stations on a private PostgreSQL server, a process killed
// in the middle of a write, a chip that fails its verification, the end of the range,
// the boards' detection of the socket and the terminal's Enter, Ctrl-C in a write, and
// the job files that are refused before anything is sent.
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cli_rig.h"
#include "support/event_pump.h"
#include "support/postgres_server.h"
#include "support/random_bytes.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

namespace {

const QString kLot = QStringLiteral("carte-reseau-2027-01");
constexpr quint64 kFirstMac = 0x001122000000;

// The example job: a 4-byte serial from 1000, a MAC address from 00:11:22:00:00:00, a
// checksum word at 0x7E; extra lines replace the lines of the same key of the same
// section, or come at its end.
QString jobText(const QString& journal, const QString& station, const QStringList& changes = {}) {
  QStringList lines{"[lot]", "nom = carte-reseau-2027-01", "type = 9346", "image = carte-reseau.bin          ; raw",
                    "journal = " + journal, "station = " + station, "",
                    "[serie]", "adresse = 0x10", "longueur = 4", "codage = bin-be", "premier = 1000", "pas = 1",
                    "dernier = 9999", "",
                    "[mac]", "adresse = 0x00", "longueur = 6", "codage = bin-be", "premier = 00:11:22:00:00:00",
                    "dernier = 00:11:22:00:FF:FF", "",
                    "[somme]                            ; optional", "adresse = 0x7E", "debut = 0x00",
                    "total = 0xBABA", "ordre = le"};
  // A change is "[section] key = value" (value empty: the key goes), "-[section]" (the
  // section goes) or " key = value" (a line before the first section).
  const auto sectionAt = [&lines](const QString& name) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].startsWith(name)) return i;
    return qsizetype(-1);
  };
  const auto endOf = [&lines](qsizetype at) {
    qsizetype end = at + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1Char('['))) ++end;
    return end;
  };
  for (const QString& change : changes) {
    if (change.startsWith(QLatin1Char(' '))) {
      lines.prepend(change.trimmed());
      continue;
    }
    if (change.startsWith(QLatin1Char('-'))) {
      const qsizetype at = sectionAt(change.mid(1));
      lines.remove(at, endOf(at) - at);
      continue;
    }
    const QString section = change.section(QLatin1Char(' '), 0, 0);
    const QString assignment = change.section(QLatin1Char(' '), 1);
    const QString key = assignment.section(QLatin1String(" = "), 0, 0);
    const qsizetype at = sectionAt(section);
    const qsizetype end = endOf(at);
    bool replaced = false;
    for (qsizetype i = at + 1; i < end && !replaced; ++i) {
      if (lines[i].section(QLatin1String(" = "), 0, 0) != key) continue;
      if (assignment.endsWith(QLatin1String(" = ")))
        lines.remove(i);
      else
        lines[i] = assignment;
      replaced = true;
    }
    if (!replaced) lines.insert(end, assignment);
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The bytes a chip of the example job holds for these numbers, worked out here: the
// MAC's six bytes and the serial's four, high first, and the low-first word at 0x7E that
// brings the sum of the words to BABA.
QByteArray chipFor(const QByteArray& image, quint64 serial, quint64 mac) {
  QByteArray b = image;
  for (int i = 0; i < 6; ++i) b[i] = char(mac >> (8 * (5 - i)));
  for (int i = 0; i < 4; ++i) b[0x10 + i] = char(serial >> (8 * (3 - i)));
  unsigned sum = 0;
  for (int a = 0; a < 0x7E; a += 2) sum += uint8_t(b[a]) | uint8_t(b[a + 1]) << 8;
  const unsigned word = (0xBABA - sum) & 0xFFFF;
  b[0x7E] = char(word & 0xFF);
  b[0x7F] = char(word >> 8);
  return b;
}

// The sum of a chip's words, each low byte first.
unsigned wordSum(const QByteArray& chip) {
  unsigned sum = 0;
  for (int a = 0; a + 1 < chip.size(); a += 2) sum += uint8_t(chip[a]) | uint8_t(chip[a + 1]) << 8;
  return sum & 0xFFFF;
}

QString crcOf(const QByteArray& bytes) {
  return QStringLiteral("%1").arg(korvane::imagefile::checksumsOf(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())).crc32, 8, 16, QLatin1Char('0')).toUpper();
}

// RFC 4180 rows, keyed by the header's names.
std::vector<std::map<QString, QString>> csvRows(const QByteArray& text) {
  std::vector<QStringList> lines;
  QStringList cells;
  QString cell;
  bool quoted = false;
  const QString all = QString::fromUtf8(text);
  for (qsizetype i = 0; i < all.size(); ++i) {
    const QChar c = all[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < all.size() && all[i + 1] == QLatin1Char('"')) cell += c, ++i;
      else if (c == QLatin1Char('"')) quoted = false;
      else cell += c;
    } else if (c == QLatin1Char('"')) quoted = true;
    else if (c == QLatin1Char(',')) cells << cell, cell.clear();
    else if (c == QLatin1Char('\n')) cells << cell, cell.clear(), lines.push_back(cells), cells.clear();
    else if (c != QLatin1Char('\r')) cell += c;
  }
  std::vector<std::map<QString, QString>> rows;
  for (size_t r = 1; r < lines.size(); ++r) {
    std::map<QString, QString> row;
    for (qsizetype c = 0; c < lines[0].size(); ++c) row[lines[0][c]] = lines[r].value(c);
    rows.push_back(row);
  }
  return rows;
}

quint64 macValue(const QString& text) { return text.split(QLatin1Char(':')).join(QString()).toULongLong(nullptr, 16); }

}  // namespace

class CliProductionTest : public QObject, private CliRig {
  Q_OBJECT

  QByteArray image_;
  PostgresServer postgres_;

  // The job file of a station, the example's image beside it.
  QString writeJob(const QString& journal, const QString& station = QStringLiteral("poste-1"),
                   const QStringList& changes = {}, const QString& name = QStringLiteral("lot.ini")) {
    writeFile(path(QStringLiteral("carte-reseau.bin")), image_);
    writeFile(path(name), jobText(journal, station, changes).toUtf8());
    return path(name);
  }

  std::vector<std::map<QString, QString>> journalRows(const QString& job) {
    const CliRun run = runCli({"production", job, "--journal", "--csv"});
    if (run.status != 0) qWarning("%s", qPrintable(run.what()));
    return csvRows(run.out);
  }

  // Boards and korvane-cli processes at once, --count chips per board; the processes'
  // runs, in order.
  std::vector<CliRun> runAtOnce(const std::vector<QString>& jobs, int boardsEach, int count,
                                std::vector<std::unique_ptr<SimProcess>>& sims) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QString& job : jobs) {
      QStringList arguments;
      for (int b = 0; b < boardsEach; ++b) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!startBoard(*sims.back(), 0, randomBytes(128, 500 + int(sims.size())))) return {};
        arguments << "-p" << sims.back()->ptyPath();
      }
      processes.push_back(std::make_unique<QProcess>());
      startCli(*processes.back(), arguments + QStringList{"production", job, "--count", QString::number(count)});
    }
    std::vector<CliRun> runs;
    for (auto& process : processes) {
      CliRun run;
      process->closeWriteChannel();
      run.finished = process->waitForFinished(120000);
      run.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
      run.err = QString::fromUtf8(process->readAllStandardError());
      runs.push_back(run);
    }
    return runs;
  }

  // Every row programmed, every number once, and each row's read-back and image the
  // chip its numbers make; each board's chip is its last row's.
  void checkRows(const std::vector<std::map<QString, QString>>& rows, size_t count,
                 const std::vector<std::unique_ptr<SimProcess>>& sims) {
    QCOMPARE(rows.size(), count);
    std::set<quint64> serials, macs;
    std::map<QString, QByteArray> lastByPort;
    for (const auto& row : rows) {
      QCOMPARE(row.at("result"), QStringLiteral("programmée"));
      QCOMPARE(row.at("lot"), kLot);
      const quint64 serial = row.at("serie").toULongLong();
      const quint64 mac = macValue(row.at("mac"));
      serials.insert(serial);
      macs.insert(mac);
      const QByteArray chip = chipFor(image_, serial, mac);
      QCOMPARE(row.at("read_crc32"), crcOf(chip));
      QCOMPARE(row.at("image_sha256"), QString::fromLatin1(QCryptographicHash::hash(chip, QCryptographicHash::Sha256).toHex().toUpper()));
      lastByPort[row.at("port")] = chip;
    }
    QCOMPARE(serials.size(), count);
    QCOMPARE(macs.size(), count);
    QCOMPARE(*serials.begin(), quint64(1000));
    QCOMPARE(*serials.rbegin(), quint64(1000 + count - 1));
    QCOMPARE(*macs.rbegin(), kFirstMac + count - 1);
    for (const auto& sim : sims) {
      QVERIFY(lastByPort.count(sim->ptyPath()));
      QCOMPARE(sim->chip(), lastByPort[sim->ptyPath()]);
    }
  }

 private slots:
  void initTestCase() {
    image_ = randomBytes(128, 4242);
    QVERIFY2(postgres_.start(), qPrintable(postgres_.errorText()));
  }
  void cleanupTestCase() { postgres_.stop(); }
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("PGPASSFILE", QFile::encodeName(postgres_.passFile()));
  }

  // Four processes of two boards each, 25 chips a board, on one journal file.
  void processesSharingOneSqliteFile() {
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"));
    std::vector<std::unique_ptr<SimProcess>> sims;
    const std::vector<CliRun> runs = runAtOnce({job, job, job, job}, 2, 25, sims);
    QCOMPARE(runs.size(), size_t(4));
    for (const CliRun& run : runs) {
      QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
      QCOMPARE(run.errLines().filter(QStringLiteral(" : programmée")).size(), 50);
      QVERIFY2(run.errLines().contains(QStringLiteral("50 puce(s) programmée(s), 0 en échec")), qPrintable(run.err));
    }
    checkRows(journalRows(job), 200, sims);
    const CliRun table = runCli({"production", job, "--journal"});
    QCOMPARE(table.status, 0);
    QCOMPARE(table.out.count('\n'), 201);
  }

  // Three stations, one process each, sharing one range on the server; the password
  // comes from the pgpass file, and without it nothing is sent.
  void stationsSharingOnePostgresqlServer() {
    std::vector<QString> jobs;
    for (int s = 1; s <= 3; ++s)
      jobs.push_back(writeJob(postgres_.uri(), QStringLiteral("poste-%1").arg(s), {}, QStringLiteral("poste-%1.ini").arg(s)));
    std::vector<std::unique_ptr<SimProcess>> sims;
    const std::vector<CliRun> runs = runAtOnce(jobs, 2, 25, sims);
    QCOMPARE(runs.size(), size_t(3));
    for (const CliRun& run : runs) QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    const std::vector<std::map<QString, QString>> rows = journalRows(jobs[0]);
    checkRows(rows, 150, sims);
    std::map<QString, int> byStation;
    for (const auto& row : rows) ++byStation[row.at("station")];
    QCOMPARE(byStation, (std::map<QString, int>{{"poste-1", 50}, {"poste-2", 50}, {"poste-3", 50}}));

    qputenv("PGPASSFILE", QFile::encodeName(path(QStringLiteral("none"))));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}));
    const CliRun refused = runCli({"-p", sim.ptyPath(), "production", jobs[0], "--count", "1"});
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("korvane-cli: journal ") + postgres_.uri()), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("password")), qPrintable(refused.err));
    QCOMPARE(sim.frames().size(), size_t(0));
  }

  // A process killed in the middle of a write leaves its row "en cours" with its
  // number; the next run takes the next number.
  void processKilledMidWrite_data() {
    QTest::addColumn<bool>("postgresql");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
  }
  void processKilledMidWrite() {
    QFETCH(bool, postgresql);
    const QString base = QStringLiteral("killed%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString job = writeJob(postgresql ? postgres_.uri() : QStringLiteral("sqlite:carte-reseau.db"), "poste-1",
                                 {"[lot] nom = " + base});
    SimProcess slow;
    QVERIFY(startBoard(slow, 0, QByteArray(128, '\xFF'), {"--write-time-ms", "5"}));
    QProcess cli;
    startCli(cli, {"-p", slow.ptyPath(), "production", job, "--count", "1"});
    QVERIFY(waitUntil([&] { return slow.chip() != QByteArray(128, '\xFF'); }, 20000));
    ::kill(pid_t(cli.processId()), SIGKILL);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);

    SimProcess good;
    QVERIFY(startBoard(good, 0, {}));
    const CliRun run = runCli({"-p", good.ptyPath(), "production", job, "--count", "1"});
    QVERIFY2(run.status == 0, qPrintable(run.what()));
    QVERIFY2(run.errLines().contains(good.ptyPath() + " : mac 00:11:22:00:00:01, serie 1001 : programmée"),
             qPrintable(run.err));
    const std::vector<std::map<QString, QString>> rows = journalRows(job);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].at("serie"), QStringLiteral("1000"));
    QCOMPARE(rows[0].at("result"), QStringLiteral("en cours"));
    QCOMPARE(rows[0].at("ended_at"), QString());
    QCOMPARE(rows[0].at("port"), slow.ptyPath());
    QCOMPARE(rows[1].at("serie"), QStringLiteral("1001"));
    QCOMPARE(rows[1].at("result"), QStringLiteral("programmée"));
    QCOMPARE(good.chip(), chipFor(image_, 1001, kFirstMac + 1));
    QCOMPARE(wordSum(good.chip()), 0xBABAu);
  }

  // A chip with a cell that does not change keeps its number, recorded as failed; the
  // next chip gets the next one. Status 1. Through the board's streamed write the chip
  // is refused as the cell is written; by the three-byte frames the read-back shows it.
  void chipFailing_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("line");  // after "<port> : mac 00:11:22:00:00:00, serie 1000 : "
    QTest::newRow("streamed") << QStringList{} << "échec" << "échec : ";
    QTest::newRow("--compat") << kCompat << "vérification échouée" << "échec : " + kVerifyFailed;
  }
  void chipFailing() {
    QFETCH(QStringList, options);
    QFETCH(QString, result);
    QFETCH(QString, line);
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"));
    SimProcess stuck;
    QVERIFY(startBoard(stuck, 0, QByteArray(128, '\xFF'), {"--stuck", "11"}));
    const CliRun failed = runCli(options + QStringList{"-p", stuck.ptyPath(), "production", job, "--count", "1"});
    QCOMPARE(failed.status, 1);
    const QStringList said = failed.errLines().filter(stuck.ptyPath() + " : mac 00:11:22:00:00:00, serie 1000 : " + line);
    QVERIFY2(said.size() == 1 && (line.endsWith(kVerifyFailed) ? said[0].endsWith(line) : said[0].size() > line.size() + 40),
             qPrintable(failed.err));
    QVERIFY2(failed.errLines().contains("0 puce(s) programmée(s), 1 en échec"), qPrintable(failed.err));
    QVERIFY2(failed.errLines().contains("prochain numéro de [serie] : 1001"), qPrintable(failed.err));
    SimProcess good;
    QVERIFY(startBoard(good, 0, {}));
    const CliRun run = runCli(options + QStringList{"-p", good.ptyPath(), "production", job, "--count", "1"});
    QVERIFY2(run.status == 0, qPrintable(run.what()));
    const std::vector<std::map<QString, QString>> rows = journalRows(job);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].at("serie"), QStringLiteral("1000"));
    QCOMPARE(rows[0].at("result"), result);
    QVERIFY(!rows[0].at("detail").isEmpty());
    QCOMPARE(rows[1].at("serie"), QStringLiteral("1001"));
    QCOMPARE(rows[1].at("result"), QStringLiteral("programmée"));
    QCOMPARE(good.chip(), chipFor(image_, 1001, kFirstMac + 1));
    QCOMPARE(wordSum(good.chip()), 0xBABAu);
  }

  // The range's end stops the run cleanly: three numbers, three chips, the range said
  // used up; a second run takes nothing and sends nothing.
  void endOfRange() {
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"), "poste-1", {"[serie] dernier = 1002"});
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}));
    const CliRun run = runCli({"-p", sim.ptyPath(), "production", job, "--count", "5"});
    QVERIFY2(run.status == 0, qPrintable(run.what()));
    QCOMPARE(run.errLines().mid(3), (QStringList{"la plage de [serie] est épuisée : plus aucun numéro n'est pris",
                                                 "3 puce(s) programmée(s), 0 en échec",
                                                 "prochain numéro de [mac] : 00:11:22:00:00:03",
                                                 "[serie] : plage épuisée"}));
    const size_t frames = sim.frames().size();
    const CliRun again = runCli({"-p", sim.ptyPath(), "production", job, "--count", "5"});
    QVERIFY2(again.status == 0, qPrintable(again.what()));
    QVERIFY2(again.errLines().contains("0 puce(s) programmée(s), 0 en échec"), qPrintable(again.err));
    QCOMPARE(sim.frames().size(), frames);
    QCOMPARE(journalRows(job).size(), size_t(3));
    QCOMPARE(sim.chip(), chipFor(image_, 1002, kFirstMac + 2));
  }

  // With the extension each board sees its socket: an empty one is waited on, another
  // chip is refused once and said, the lot's chip is programmed and then waited on until
  // it goes; Ctrl-C ends the wait with status 0. A board without the extension asks on
  // the terminal, and the terminal's end ends the run.
  void waitingForChips() {
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"));
    SimProcess empty, other, ours;
    QVERIFY(startBoard(empty, 0, {}, {"--chip", "absent"}));
    QVERIFY(startBoard(other, 2, {}));
    QVERIFY(startBoard(ours, 0, {}));
    QProcess cli;
    startCli(cli, {"-p", empty.ptyPath(), "-p", other.ptyPath(), "-p", ours.ptyPath(), "production", job});
    // The lot's chip is written and read back, then detected again (it is still there).
    QVERIFY(waitUntil([&] {
      const std::vector<LoggedFrame> log = ours.frames();
      return std::count_if(log.begin(), log.end(), [](const LoggedFrame& f) { return f.op == "DETECT"; }) >= 3 &&
             empty.frames().size() >= 3;
    }, 20000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(cli.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("une autre puce que celle du lot (93c46)")).size(), 1);
    QVERIFY2(lines.contains(ours.ptyPath() + " : mac 00:11:22:00:00:00, serie 1000 : programmée"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("1 puce(s) programmée(s), 0 en échec"), qPrintable(lines.join('\n')));
    for (const SimProcess* board : {&empty, &other})
      for (const LoggedFrame& f : board->frames()) QVERIFY2(f.op == "PROBE" || f.op == "DETECT", qPrintable(f.op));
    QCOMPARE(ours.chip(), chipFor(image_, 1000, kFirstMac));

    SimProcess threeByte;
    QVERIFY(startBoard(threeByte, 0, {}, {"--three-byte-only"}));
    const CliRun asked = runCli({"-p", threeByte.ptyPath(), "production", job}, "\n");
    QVERIFY2(asked.status == 0, qPrintable(asked.what()));
    QCOMPARE(asked.errLines().filter("insérez la puce suivante puis Entrée").size(), 2);
    QVERIFY2(asked.errLines().contains(threeByte.ptyPath() + " : mac 00:11:22:00:00:01, serie 1001 : programmée"),
             qPrintable(asked.err));
    QCOMPARE(opsOf(threeByte.frames()).mid(1), expandOps("EWEN WRITE*128 EWDS READ*128"));
    QCOMPARE(threeByte.chip(), chipFor(image_, 1001, kFirstMac + 1));
  }

  // Ctrl-C in a write: the chip left write-disabled, its row "interrompue" with its
  // number, status 130; the number is not handed out again.
  void interruptedWrite() {
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"));
    SimProcess slow;
    QVERIFY(startBoard(slow, 0, QByteArray(128, '\xFF'), {"--write-time-ms", "5"}));
    QProcess cli;
    startCli(cli, {"-p", slow.ptyPath(), "production", job, "--count", "3"});
    QVERIFY(waitUntil([&] { return slow.chip() != QByteArray(128, '\xFF'); }, 20000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitCode(), 130);
    const std::vector<LoggedFrame> log = slow.frames();
    QCOMPARE(log.back().op, QStringLiteral("EWDS"));
    QCOMPARE(log.back().reply, std::optional<int>(0x06));
    const std::vector<std::map<QString, QString>> rows = journalRows(job);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].at("result"), QStringLiteral("interrompue"));
    QVERIFY2(rows[0].at("detail").startsWith("interrompu"), qPrintable(rows[0].at("detail")));
    SimProcess good;
    QVERIFY(startBoard(good, 0, {}));
    const CliRun run = runCli({"-p", good.ptyPath(), "production", job, "--count", "1"});
    QVERIFY2(run.errLines().contains(good.ptyPath() + " : mac 00:11:22:00:00:01, serie 1001 : programmée"), qPrintable(run.err));
  }

  // A job file that is wrong: its French line, naming the file, the section and the
  // key; status 2, and nothing sent (the marker's READ is the first frame the board
  // logs).
  void refusedJobFiles_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("line");  // after "korvane-cli: <file> : "
    QTest::newRow("a key missing") << QStringList{"[serie] longueur = "} << "[serie] longueur : clé manquante";
    QTest::newRow("an unknown key") << QStringList{"[lot] couleur = bleu"} << "[lot] couleur : clé inconnue";
    QTest::newRow("a key outside the sections") << QStringList{" couleur = bleu"} << "[] couleur : clé hors de toute section";
    QTest::newRow("no [lot]") << QStringList{"-[lot]"} << "[lot] nom : section manquante";
    QTest::newRow("an empty name") << QStringList{"[lot] nom = \"\""} << "[lot] nom : valeur vide";
    QTest::newRow("an unknown type") << QStringList{"[lot] type = 9347"}
                                     << "[lot] type : type de puce inconnu « 9347 » (9346, 9356, 9366, 9376, 9386, x16 après le type)";
    QTest::newRow("an unknown encoding") << QStringList{"[serie] codage = bcd"}
                                         << "[serie] codage : codage inconnu « bcd » (bin-be, bin-le, bcd-be, bcd-le, ascii-dec ou ascii-hex)";
    QTest::newRow("an address outside the chip") << QStringList{"[serie] adresse = 0x80"}
                                                 << "[serie] adresse : « 0x80 » n'est pas une adresse de la puce (0x00 à 0x7F)";
    QTest::newRow("a field running past the chip") << QStringList{"[serie] adresse = 0x7D", "-[somme]"}
                                                   << "[serie] longueur : 4 octet(s) à partir de 0x7D dépassent la puce (128 octets)";
    QTest::newRow("a length of 9") << QStringList{"[serie] longueur = 9"} << "[serie] longueur : « 9 » n'est pas une longueur de 1 à 8 octets";
    QTest::newRow("two fields overlapping") << QStringList{"[serie] adresse = 0x04"} << "[serie] adresse : chevauche [mac] à l'adresse 0x04";
    QTest::newRow("a field over the checksum") << QStringList{"[serie] adresse = 0x7C"} << "[somme] adresse : chevauche [serie] à l'adresse 0x7E";
    QTest::newRow("an end before the start") << QStringList{"[serie] dernier = 999"} << "[serie] dernier : la fin « 999 » est avant le début « 1000 »";
    QTest::newRow("a first number that does not fit") << QStringList{"[serie] longueur = 1"}
                                                      << "[serie] premier : « 1000 » ne tient pas dans 1 octet(s) en bin-be (au plus 255)";
    QTest::newRow("an end that does not fit") << QStringList{"[mac] dernier = 01:00:00:00:00:00:00"}
                                              << "[mac] dernier : « 01:00:00:00:00:00:00 » ne tient pas dans 6 octet(s) en bin-be (au plus 281474976710655)";
    QTest::newRow("ascii-dec too short") << QStringList{"[serie] codage = ascii-dec", "[serie] premier = 10000", "[serie] dernier = "}
                                         << "[serie] premier : « 10000 » ne tient pas dans 4 octet(s) en ascii-dec (au plus 9999)";
    QTest::newRow("not a number") << QStringList{"[serie] premier = mille"}
                                  << "[serie] premier : « mille » n'est pas un nombre (décimal, 0x hexadécimal ou adresse MAC comme 00:11:22:33:44:55)";
    QTest::newRow("a step of 0") << QStringList{"[serie] pas = 0"} << "[serie] pas : le pas doit valoir au moins 1";
    QTest::newRow("a checksum on an odd start") << QStringList{"[somme] debut = 0x01"}
                                                << "[somme] debut : la somme porte sur des mots de deux octets : debut doit précéder adresse d'un nombre pair d'octets";
    QTest::newRow("a checksum order") << QStringList{"[somme] ordre = 21"} << "[somme] ordre : ordre inconnu « 21 » (le ou be)";
    QTest::newRow("a checksum total beyond 16 bits") << QStringList{"[somme] total = 0x10000"} << "[somme] total : « 0x10000 » n'est pas un mot de 16 bits";
    QTest::newRow("a password in the journal") << QStringList{"[lot] journal = postgresql://atelier:secret@db/production"}
                                               << "[lot] journal : le mot de passe ne se met pas dans le fichier de lot : ~/.pgpass ou PGPASSFILE le donnent";
    QTest::newRow("an unknown journal") << QStringList{"[lot] journal = mysql://db/production"}
                                        << "[lot] journal : journal inconnu « mysql://db/production » (sqlite:FICHIER ou postgresql://utilisateur@hôte:port/base)";
    QTest::newRow("an image of another size") << QStringList{"[lot] type = 9356"} << "[lot] image : %IMAGE% : ";
  }
  void refusedJobFiles() {
    QFETCH(QStringList, changes);
    QFETCH(QString, line);
    const QString job = writeJob(QStringLiteral("sqlite:carte-reseau.db"), "poste-1", changes);
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}));
    const CliRun run = runCli({"-p", sim.ptyPath(), "production", job, "--count", "1"});
    QCOMPARE(run.status, 2);
    const QString wanted = "korvane-cli: " + job + " : " + QString(line).replace("%IMAGE%", path("carte-reseau.bin"));
    QCOMPARE(run.errLines().size(), 1);
    if (line.endsWith(QLatin1String(" : ")))
      QVERIFY2(run.errLines()[0].startsWith(wanted), qPrintable(run.err));
    else
      QCOMPARE(run.errLines()[0], wanted);
    QVERIFY(!QFile::exists(path("carte-reseau.db")));
    const CliRun marker = runCli({"--compat", "-p", sim.ptyPath(), "peek", "5"});
    QCOMPARE(marker.status, 0);
    QCOMPARE(describeAll(sim.frames()), QStringList{"READ 005"});
  }
};

QTEST_GUILESS_MAIN(CliProductionTest)
#include "test_cli_production.moc"
