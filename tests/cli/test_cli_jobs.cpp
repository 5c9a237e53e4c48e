// korvane-cli's whole-chip jobs as a user meets them, korvane-cli run as a program against
// boards on pseudo-terminals: every job on every route a board offers (its streamed
// requests, the three-byte frames with --compat or on a board that answers the probe EE,
// a board that stops answering, a board that answers wrongly), what a write chooses to
// send, a run stopped by SIGINT or SIGTERM, and a streamed read that ends too soon.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli_rig.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "support/event_pump.h"
#include "support/extension_host.h"
#include "support/random_bytes.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

namespace {

// The ops a board logged, a run of one op as "OP xN": "PROBE, READ x128". The probe is
// PROBE whatever the board took it for (to a three-byte board it is no instruction).
QString opRuns(const std::vector<LoggedFrame>& frames) {
  QStringList runs;
  QString op;
  int count = 0;
  const auto close = [&] {
    if (count > 0) runs << (count == 1 ? op : QStringLiteral("%1 x%2").arg(op).arg(count));
  };
  for (const LoggedFrame& f : frames) {
    const QString next = isProbe(f) ? QStringLiteral("PROBE") : f.op;
    if (next == op) {
      ++count;
      continue;
    }
    close();
    op = next;
    count = 1;
  }
  close();
  return runs.join(QStringLiteral(", "));
}

// An image that differs from the chip at every address and holds no FF: one run of
// changes, and nothing that ERAL would spare writing.
QByteArray otherEverywhere(const QByteArray& chip) {
  QByteArray image = chip;
  for (char& b : image) {
    b = char(b ^ 0x55);
    if (uint8_t(b) == 0xFF) b = 0;
  }
  return image;
}

// The bytes with those at these addresses turned over.
QByteArray flipped(QByteArray bytes, std::initializer_list<int> addresses) {
  for (int a : addresses) bytes[a] = char(~bytes[a]);
  return bytes;
}

QByteArray hexLine(uint8_t byte) { return hex2(byte).toLatin1() + '\n'; }

// korvane-cli started in the background, so that a test can signal it mid-run.
class BackgroundCli {
 public:
  bool start(const QStringList& arguments) {
    startCli(process_, arguments);
    if (!process_.waitForStarted(10000)) return false;
    process_.closeWriteChannel();
    return true;
  }
  bool signal(int number) { return ::kill(pid_t(process_.processId()), number) == 0; }
  // The signal has reached the program's handler: the kernel holds none of it pending.
  bool delivered(int number) const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (!status.open(QIODevice::ReadOnly)) return true;  // already gone
    const quint64 bit = quint64(1) << (number - 1);
    for (const QByteArray& line : status.readAll().split('\n'))
      if ((line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) &&
          (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit))
        return false;
    return true;
  }
  CliRun finish(int waitMs) {
    CliRun run;
    run.finished = process_.waitForFinished(waitMs);
    if (!run.finished) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    run.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    run.out = process_.readAllStandardOutput();
    run.err = QString::fromUtf8(process_.readAllStandardError());
    return run;
  }

 private:
  QProcess process_;
};

// A board with the extension whose streamed read sends its first blocks, then the end
// record before the last address: no fault of korvane-sim does that, and a host must
// not take the short answer for the chip. Three bytes that are no request are answered
// EE; everything received is kept.
class ShortReadBoard {
 public:
  explicit ShortReadBoard(int blocks) : blocks_(blocks) {}
  ~ShortReadBoard() { stop(); }

  bool start() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    path_ = QString::fromLocal8Bit(::ptsname(master_));
    // Kept open, so that the program's close is no hang-up of the line.
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return false;
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  QString ptyPath() const { return path_; }
  QByteArray received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
  }

  // The probe's answer: A5, "KV", version 1, 9600 baud, streamed read, write and
  // detection, blocks of 64 bytes, the CRC of the nine bytes from "K" on.
  static QByteArray probeAnswer() {
    const QByteArray body("\x4B\x56\x01\x00\x00\x25\x80\x07\x40", 9);
    return QByteArray(1, '\xA5') + body + be16(hostCrc16(body));
  }
  // The chip this board pretends to read: its blocks carry these bytes.
  static QByteArray chip(int size) { return randomBytes(size, 990); }

 private:
  void serve() {
    QByteArray pending;
    while (!stopping_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, int(n));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, int(n));
      }
      answer(pending);
    }
  }

  void answer(QByteArray& pending) {
    while (pending.size() >= 3) {
      if (pending.startsWith(QByteArray("\x00\x01\x4B", 3))) {
        send(probeAnswer());
        pending.remove(0, 3);
      } else if (pending.startsWith(QByteArray("\x00\x01\x52", 3))) {
        if (pending.size() < 9) return;  // MM AA AA NN NN FF still coming
        const int first = (uint8_t(pending[4]) << 8) | uint8_t(pending[5]);
        const int count = (uint8_t(pending[6]) << 8) | uint8_t(pending[7]);
        const QByteArray data = chip(first + count).mid(first);
        QByteArray reply;
        for (int b = 0; b < blocks_ && 64 * b < count; ++b) {
          const QByteArray part = data.mid(64 * b, 64);
          const QByteArray body = be16(first + 64 * b) + QByteArray(1, char(part.size())) + part;
          reply += QByteArray(1, '\xA6') + body + be16(hostCrc16(body));
        }
        send(reply + QByteArray("\xA7\x00", 2));
        pending.remove(0, 9);
      } else {
        send(QByteArray(1, '\xEE'));
        pending.remove(0, 3);
      }
    }
  }

  void send(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
      const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
      if (n > 0)
        done += n;
      else if (errno != EAGAIN && errno != EINTR)
        return;
    }
  }

  const int blocks_;
  int master_ = -1;
  int slave_ = -1;
  QString path_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  QByteArray received_;
};

}  // namespace

class CliJobsTest : public QObject, private CliRig {
  Q_OBJECT

  QStringList filesOfTheFolder() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  // Each job on each route, on a 9346: the ops the board logged, the exit status, the
  // line of standard error that tells the outcome (none at all when empty), standard
  // output, the file read and the chip afterwards. A silent board and a wrong reply hit
  // the job's first exchange after the probe: the streamed requests keep their own time
  // limit, the frames --timeout's; EWDS follows an EWEN that was answered wrongly, since
  // the chip may have taken it; a READ answered wrongly cannot be told from the chip.
  void jobsOnEachRoute_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("input");  // in.bin
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("chip");  // at the end
    const QByteArray initial = randomBytes(128, 901);
    const QByteArray other = otherEverywhere(initial);
    const QByteArray changed = flipped(initial, {0x00, 0x10, 0x11, 0x40, 0x7F});
    QByteArray poked = initial;
    poked[0x7F] = 0x3C;
    struct Job {
      const char* name;
      QStringList command;
      QByteArray input;
      QString streamed;  // after the probe
      QString frames;
      int status;
      QString line;
      QByteArray out;
      QByteArray chip;
    };
    const QString wholeRead = QStringLiteral("READ x128");
    const Job jobs[] = {
        {"read", {"read", "%O"}, {}, "STREAM-READ", wholeRead, 0, {}, {}, initial},
        {"verify", {"verify", "%I"}, initial, "STREAM-READ", wholeRead, 0, {}, {}, initial},
        {"blank", {"blank"}, {}, "STREAM-READ", wholeRead, 1, QStringLiteral("la puce n'est pas vierge"), {}, initial},
        {"write", {"write", "%I"}, other, "STREAM-READ, EWEN, STREAM-WRITE, EWDS, STREAM-READ",
         "EWEN, WRITE x128, EWDS, READ x128", 0, kVerifySucceeded, {}, other},
        {"write --changed-only", {"--changed-only", "write", "%I"}, changed,
         "STREAM-READ x2, EWEN, STREAM-WRITE x4, EWDS, STREAM-READ", "READ x128, EWEN, WRITE x5, EWDS, READ x128", 0,
         QStringLiteral("5 octet(s) écrit(s)"), {}, changed},
        {"erase", {"erase"}, {}, "EWEN, ERAL, EWDS", "EWEN, ERAL, EWDS", 0, {}, {}, QByteArray(128, '\xFF')},
        {"fill", {"fill", "5A"}, {}, "EWEN, WRAL, EWDS", "EWEN, WRAL, EWDS", 0, {}, {}, QByteArray(128, '\x5A')},
        {"peek", {"peek", "7F"}, {}, "READ", "READ", 0, {}, hexLine(uint8_t(initial[0x7F])), initial},
        {"poke", {"poke", "7F", "3C"}, {}, "EWEN, WRITE, EWDS, READ", "EWEN, WRITE, EWDS, READ", 0, {}, {}, poked},
        {"detect", {"detect"}, {}, "DETECT", {}, 0, {}, QByteArray("93c46\n"), initial},
    };
    const QStringList timeout{"--timeout", "300"};
    for (const Job& job : jobs) {
      auto row = [&](const char* route, const QStringList& boardOptions, const QStringList& cliOptions,
                     const QString& ops, int status, const QString& line, const QByteArray& out,
                     const QByteArray& chip) {
        QTest::addRow("%s, %s", job.name, route) << job.command << job.input << boardOptions << timeout + cliOptions
                                                 << ops << status << line << out << chip;
      };
      const bool detect = commandName(job.command) == QLatin1String("detect");
      row("streamed", {}, {}, "PROBE, " + job.streamed, job.status, job.line, job.out, job.chip);
      if (detect) {
        row("--compat", {}, kCompat, {}, 3,
            QStringLiteral("--compat : la détection passe par l'extension de la carte, rien n'est envoyé"), {}, initial);
        row("three-byte board", {"--three-byte-only"}, {}, "PROBE", 3,
            QStringLiteral("la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce"), {},
            initial);
      } else {
        row("--compat", {}, kCompat, job.frames, job.status, job.line, job.out, job.chip);
        row("three-byte board", {"--three-byte-only"}, {}, "PROBE, " + job.frames, job.status, job.line, job.out,
            job.chip);
      }
      // The request the fault meets: the first of the run's (one read of a repeated pair).
      const QString first = job.streamed.section(QStringLiteral(", "), 0, 0).section(QStringLiteral(" x"), 0, 0);
      const bool request = first.startsWith(QLatin1String("STREAM-")) || first == QLatin1String("DETECT");
      row("silent board", {"--fault", "2:silent"}, {}, "PROBE, " + first, 3,
          QStringLiteral("pas de réponse de la carte en %1 ms").arg(request ? 1000 : 300), {}, initial);
      if (first == QLatin1String("READ"))
        row("wrong reply", {"--fault", "2:wrong"}, {}, "PROBE, READ", 0, {}, hexLine(uint8_t(~initial[0x7F])), initial);
      else if (first == QLatin1String("EWEN"))
        row("wrong reply", {"--fault", "2:wrong"}, {}, "PROBE, EWEN, EWDS", 3,
            QStringLiteral("EWEN refusé par la carte (réponse EE)"), {}, initial);
      else  // the first byte of the reply turned over: A6 a block, A9 a detection
        row("wrong reply", {"--fault", "2:wrong"}, {}, "PROBE, " + first, 3,
            QStringLiteral("réponse inattendue de la carte (%1)").arg(detect ? "56" : "59"), {}, initial);
    }
  }

  void jobsOnEachRoute() {
    QFETCH(QStringList, command);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, cliOptions);
    QFETCH(QString, ops);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, chip);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), input));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, randomBytes(128, 901), boardOptions));
    const QByteArray initial = sim.chip();
    const CliRun run = runCli(cliOptions + QStringList{"-p", sim.ptyPath()} + withPaths(command), {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(opRuns(sim.frames()), ops);
    QVERIFY2(run.status == status, qPrintable(run.what()));
    if (line.isEmpty())
      QCOMPARE(run.err, QString());
    else
      QVERIFY2(run.errLines().contains(line), qPrintable(run.err));
    QCOMPARE(run.out, out);
    QCOMPARE(sim.chip(), chip);
    const bool saves = commandName(command) == QLatin1String("read") && status == 0;
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.bin"))), saves);
    if (saves) QCOMPARE(readFile(path(QStringLiteral("out.bin"))), initial);
  }

  // A write on a board that streams reads the chip first and sends the fewest write
  // cycles: the runs that differ, or ERAL and then the runs that are not FF when that is
  // fewer (never on a chip that is blank already, where ERAL would be one cycle more).
  void writePlans_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("erases");
    // A quarter of the bytes not FF: 32 of every 128.
    QByteArray quarter(2048, '\xFF');
    const QByteArray data = otherEverywhere(randomBytes(2048, 911));
    for (int a = 0; a < 2048; a += 128) quarter.replace(a, 32, data.mid(a, 32));
    const QByteArray full = otherEverywhere(randomBytes(2048, 912));
    QTest::newRow("9386 full of data, a quarter of the image not FF") << 4 << full << quarter << true;
    QTest::newRow("blank 9386, a quarter of the image not FF") << 4 << QByteArray(2048, '\xFF') << quarter << false;
    QTest::newRow("9386 differing in six bytes") << 4 << full << flipped(full, {0, 0x100, 0x101, 0x102, 0x103, 0x7FF})
                                                 << false;
    // Four bytes to program; the chip holds them, and 00 where the image is FF at five
    // or six addresses: ERAL and four writes against five or six writes.
    QByteArray four(128, '\xFF');
    four.replace(0, 4, QByteArray("\x11\x22\x33\x44", 4));
    const QByteArray five = [&] {
      QByteArray chip = four;
      for (int a : {0x20, 0x30, 0x40, 0x50, 0x60}) chip[a] = 0;
      return chip;
    }();
    QByteArray six = five;
    six[0x70] = 0;
    QTest::newRow("9346, ERAL saves a cycle") << 0 << six << four << true;
    QTest::newRow("9346, ERAL saves nothing") << 0 << five << four << false;
  }

  void writePlans() {
    QFETCH(int, type);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, image);
    QFETCH(bool, erases);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, initial));
    const CliRun run = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "write", path(QStringLiteral("in.bin"))});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(run.errLines(), QStringList{kVerifySucceeded});
    QCOMPARE(sim.chip(), image);
    const QString whole = QStringLiteral("STREAM-READ 000+%1").arg(chipSize(type));
    QStringList log{"PROBE", whole, "EWEN"};
    if (erases) log << "ERAL";
    for (const auto& [first, count] : changedRuns(erases ? QByteArray(image.size(), '\xFF') : initial, image))
      log << QStringLiteral("STREAM-WRITE %1+%2").arg(hex3(first)).arg(count);
    log << "EWDS" << whole;
    QCOMPARE(describeEvery(sim.frames()), log);
  }

  // A board that answers the probe EE gets the job's frames right after it: peek sends
  // its READ next, and prints the byte.
  void probeThenFramesOnAThreeByteBoard() {
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, randomBytes(128, 930), {"--three-byte-only"}));
    const QByteArray chip = sim.chip();
    const CliRun run = runCli({"-p", sim.ptyPath(), "peek", "5"});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(run.out, hexLine(uint8_t(chip[5])));
    QCOMPARE(run.err, QString());
    const std::vector<LoggedFrame> log = sim.frames();
    QCOMPARE(describeAll(log), (QStringList{"INVALID", "READ 005"}));
    QVERIFY(isProbe(log[0]));
    QCOMPARE(log[0].reply, std::optional<int>(0xEE));
    QCOMPARE(log[1].reply, std::optional<int>(uint8_t(chip[5])));
  }

  // --read-repeated: reads that disagree name exactly the flaky addresses and bits, write
  // no file and end with status 1; with the flaky bits gone, or below their clock
  // threshold, every read agrees and the file is the chip. A bit wrong in every read
  // cannot be seen so: the reads agree on it.
  void repeatedReads_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<QStringList>("unstable");  // "address:bit" of each line told, in order
    QTest::addColumn<QString>("wrongInFile");   // "address:bit" the file holds inverted, or empty
    QTest::addColumn<bool>("firmware");         // the emulated firmware's chip, or korvane-sim's
    QTest::newRow("9346, streamed") << 0 << QStringList{"--flaky", "07F:6:50"} << QStringList{}
                                    << QStringList{"07F:6"} << QString() << false;
    QTest::newRow("9386, streamed, two bits")
        << 4 << QStringList{"--flaky", "010:1:50", "--flaky", "7F3:6:50"} << QStringList{}
        << QStringList{"010:1", "7F3:6"} << QString() << false;
    QTest::newRow("9346, frames") << 0 << QStringList{"--flaky", "07F:6:50"} << kCompat << QStringList{"07F:6"}
                                  << QString() << false;
    QTest::newRow("9346, below the clock that upsets it")
        << 0 << QStringList{"--flaky", "07F:6:50:1000"} << QStringList{} << QStringList{} << QString() << false;
    QTest::newRow("9346, wrong in every read") << 0 << QStringList{"--flaky", "07F:6:100"} << QStringList{}
                                               << QStringList{} << QString("07F:6") << false;
    QTest::newRow("9346, no flaky bit") << 0 << QStringList{} << QStringList{} << QStringList{} << QString() << false;
    const QStringList fast{"-b", "115200"};
    QTest::newRow("firmware 9346, streamed")
        << 0 << QStringList{"--flaky", "07F:6:50"} << fast << QStringList{"07F:6"} << QString() << true;
    QTest::newRow("firmware 9386, two bits")
        << 4 << QStringList{"--flaky", "010:1:50", "--flaky", "7F3:6:50"} << fast << QStringList{"010:1", "7F3:6"}
        << QString() << true;
    QTest::newRow("firmware 9346, no flaky bit") << 0 << QStringList{} << fast << QStringList{} << QString() << true;
    // A contact that gives way above 100 kHz: at full speed and at 250 kHz the reads
    // disagree; --clock 50 or 10 reads the chip as it is, on either board.
    const QStringList above100{"--flaky", "07F:6:50:100"};
    const QStringList clock50{"--clock", "50"};
    QTest::newRow("above 100 kHz, full speed") << 0 << above100 << QStringList{} << QStringList{"07F:6"} << QString()
                                               << false;
    QTest::newRow("above 100 kHz, --clock 1000") << 0 << above100 << QStringList{"--clock", "1000"}
                                                 << QStringList{"07F:6"} << QString() << false;
    QTest::newRow("above 100 kHz, --clock 250") << 0 << above100 << QStringList{"--clock", "250"}
                                                << QStringList{"07F:6"} << QString() << false;
    QTest::newRow("above 100 kHz, --clock 50") << 0 << above100 << clock50 << QStringList{} << QString() << false;
    QTest::newRow("9386, above 100 kHz, --clock 10")
        << 4 << QStringList{"--flaky", "7F3:6:50:100"} << QStringList{"--clock", "10"} << QStringList{} << QString()
        << false;
    QTest::newRow("firmware, above 100 kHz, full speed")
        << 0 << above100 << fast << QStringList{"07F:6"} << QString() << true;
    QTest::newRow("firmware, above 100 kHz, --clock 50")
        << 0 << above100 << fast + clock50 << QStringList{} << QString() << true;
  }
  void repeatedReads() {
    QFETCH(int, type);
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, cliOptions);
    QFETCH(QStringList, unstable);
    QFETCH(QString, wrongInFile);
    QFETCH(bool, firmware);
    const QString avr = binDir() + QStringLiteral("/korvane-avr-board");
    if (firmware && !QFileInfo(avr).isExecutable()) QSKIP("korvane-avr-board not built");
    SimProcess sim;
    const QStringList board = boardOptions + QStringList{"--flaky-seed", "3"} +
                              (firmware ? QStringList{"--firmware", "115200"} : QStringList{});
    QVERIFY(startBoard(sim, type, randomBytes(korvane::protocol::chipSize(type), 950 + type), board,
                       firmware ? avr : SimProcess::defaultExecutable()));
    const QByteArray chip = sim.chip();
    QTemporaryDir dir;
    const QString file = dir.filePath("chip.bin");
    const CliRun run = runCli(QStringList{"-p", sim.ptyPath(), "-t", QString::number(9346 + 10 * type)} + cliOptions +
                              QStringList{"--read-repeated", "9", "read", file});
    QVERIFY2(run.finished, qPrintable(run.what()));
    if (unstable.isEmpty()) {
      QVERIFY2(run.status == 0, qPrintable(run.what()));
      QByteArray wanted = chip;
      if (!wrongInFile.isEmpty()) {
        const int at = wrongInFile.section(':', 0, 0).toInt(nullptr, 16);
        wanted[at] = char(uint8_t(wanted[at]) ^ (1 << wrongInFile.section(':', 1).toInt()));
      }
      QCOMPARE(readFile(file), wanted);
      return;
    }
    QCOMPARE(run.status, 1);
    QVERIFY(!QFileInfo::exists(file));
    const QStringList lines = run.errLines();
    QCOMPARE(lines.size(), unstable.size() + 1);
    for (qsizetype i = 0; i < unstable.size(); ++i) {
      const QString at = "0x" + unstable[i].section(':', 0, 0) + " : lu ";
      const QString bit = " (bit " + unstable[i].section(':', 1) + " instable)";
      QVERIFY2(lines[i].startsWith(at) && lines[i].endsWith(bit), qPrintable(lines[i]));
    }
    QCOMPARE(lines.last(), QString("9 lectures : %1 adresse%2 instable%2")
                               .arg(unstable.size())
                               .arg(unstable.size() > 1 ? "s" : ""));
  }

  // --clock with every command that reaches the chip: the clock request comes right after
  // the probe, before any access to the chip, and the command goes on as without it. A
  // board of version 1 (or one without the extension) gets the probe and nothing more:
  // status 3, and the next frame the board logs is the marker's READ.
  void clockBeforeEveryCommand_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("read") << QStringList{"read", "%O"} << QStringList{};
    QTest::newRow("read, --read-repeated 3") << QStringList{"read", "%O"} << QStringList{"--read-repeated", "3"};
    QTest::newRow("write") << QStringList{"write", "%I"} << QStringList{};
    QTest::newRow("write --changed-only") << QStringList{"write", "%I"} << QStringList{"--changed-only"};
    QTest::newRow("verify") << QStringList{"verify", "%I"} << QStringList{};
    QTest::newRow("dump") << QStringList{"dump"} << QStringList{};
    QTest::newRow("sum") << QStringList{"sum"} << QStringList{};
    QTest::newRow("blank") << QStringList{"blank"} << QStringList{};
    QTest::newRow("erase") << QStringList{"erase"} << QStringList{};
    QTest::newRow("fill") << QStringList{"fill", "A5"} << QStringList{};
    QTest::newRow("peek") << QStringList{"peek", "42"} << QStringList{};
    QTest::newRow("poke") << QStringList{"poke", "42", "3C"} << QStringList{};
    QTest::newRow("detect") << QStringList{"detect"} << QStringList{};
    QTest::newRow("-t auto read") << QStringList{"read", "%O"} << QStringList{"-t", "auto"};
    QTest::newRow("write --backup") << QStringList{"write", "%I"} << QStringList{"--backup", "%F"};
  }
  void clockBeforeEveryCommand() {
    QFETCH(QStringList, command);
    QFETCH(QStringList, options);
    const QByteArray initial = randomBytes(128, 960);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), otherEverywhere(initial)));
    QDir(dir_->path()).mkpath(QStringLiteral("not-a-port"));
    const bool blankOrVerify = commandName(command) == QLatin1String("blank") || commandName(command) == QLatin1String("verify");

    SimProcess v2;
    QVERIFY(startBoard(v2, 0, initial));
    const CliRun run = runCli(QStringList{"-p", v2.ptyPath(), "-q", "--clock", "50"} + withPaths(options + command));
    QVERIFY2(run.finished && run.status == (blankOrVerify ? 1 : 0), qPrintable(run.what()));
    const std::vector<LoggedFrame> log = v2.frames();
    QVERIFY(log.size() > 2);
    QCOMPARE(log[0].op, QStringLiteral("PROBE"));
    QCOMPARE(log[1].op, QStringLiteral("CLOCK"));
    QCOMPARE(log[1].json.value("khz").toInt(), 50);
    QCOMPARE(log[1].reply, std::optional<int>(korvane::protocol::ext::kReplyClock));
    for (size_t i = 2; i < log.size(); ++i) QVERIFY2(log[i].op != QLatin1String("CLOCK"), "a second clock request");

    for (const QStringList& board : {QStringList{"--extension-version", "1"}, QStringList{"--three-byte-only"}}) {
      SimProcess old;
      QVERIFY(startBoard(old, 0, initial, board));
      const CliRun refused = runCli(QStringList{"-p", old.ptyPath(), "-q", "--clock", "50"} + withPaths(options + command));
      QVERIFY2(refused.finished && refused.status == 3, qPrintable(refused.what()));
      QVERIFY2(refused.err.contains(QStringLiteral("horloge de 50 kHz impossible")) &&
                   refused.err.contains(QStringLiteral("rien n'est envoyé à la puce")),
               qPrintable(refused.err));
      QCOMPARE(old.chip(), initial);
      const CliRun marker = runCli({"-p", old.ptyPath(), "--compat", "peek", "7F"});
      QVERIFY2(marker.finished && marker.status == 0, qPrintable(marker.what()));
      const std::vector<LoggedFrame> seen = old.frames();
      QCOMPARE(seen.size(), size_t{2});
      QCOMPARE(seen[0].frame.toHex(), QByteArray("00014b"));
      QCOMPARE(seen[1].op, QStringLiteral("READ"));
      QCOMPARE(seen[1].addr, 0x7F);
    }
  }

  // The read a change stands on is read twice through the extension: when the two
  // disagree, no backup is kept and nothing that changes the chip is sent.
  void changeRefusedOnAnUnstableRead_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("--backup erase") << QStringList{"--backup", "%D", "erase"};
    QTest::newRow("--changed-only write") << QStringList{"--changed-only", "write", "%I"};
  }
  void changeRefusedOnAnUnstableRead() {
    QFETCH(QStringList, command);
    SimProcess sim;
    const QByteArray initial = randomBytes(128, 960);
    QVERIFY(startBoard(sim, 0, initial, {"--flaky", "07F:6:50", "--flaky-seed", "3"}));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.bin"), flipped(initial, {0x10})));
    QStringList arguments{"-p", sim.ptyPath(), "-t", "9346"};
    for (const QString& a : command)
      arguments << (a == "%D" ? dir.filePath("kept") : a == "%I" ? dir.filePath("in.bin") : a);
    const CliRun run = runCli(arguments);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 1);
    QCOMPARE(run.errLines().last(), QString("2 lectures : 1 adresse instable"));
    QVERIFY2(run.errLines().first().startsWith("0x07F : lu "), qPrintable(run.what()));
    QCOMPARE(opRuns(sim.frames()), QString("PROBE, STREAM-READ x2"));
    QCOMPARE(sim.chip(), initial);
    QVERIFY(!QFileInfo::exists(dir.filePath("kept")) || QDir(dir.filePath("kept")).isEmpty());
  }

  // SIGINT or SIGTERM stops the job at the next frame (or block) once the reply due has
  // come: a write then sends EWDS and tells the first address not written; a read leaves
  // no file. Exit status 130. Each board of a gang run stops so.
  void interruption_data() {
    QTest::addColumn<int>("boards");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("frames");  // logged by each board before the signal; 0: once its chip has changed
    QTest::addColumn<int>("signal");
    const QStringList paced{"--baud", "9600"};
    const QStringList slowWrites{"--write-time-ms", "2"};
    const QStringList write{"write", "%I"};
    QTest::newRow("--compat write 9386, SIGINT") << 1 << 4 << paced << kCompat << write << 40 << SIGINT;
    QTest::newRow("--compat write 9386, SIGTERM") << 1 << 4 << paced << kCompat << write << 40 << SIGTERM;
    QTest::newRow("streamed write 9366, SIGINT") << 1 << 2 << slowWrites << QStringList{} << write << 0 << SIGINT;
    QTest::newRow("--compat read 9386, SIGINT")
        << 1 << 4 << paced << kCompat << QStringList{"read", "%O"} << 40 << SIGINT;
    QTest::newRow("--compat read - 9386, SIGTERM")
        << 1 << 4 << paced << kCompat << QStringList{"read", "-"} << 40 << SIGTERM;
    QTest::newRow("gang --compat write of three 9366, SIGINT") << 3 << 2 << paced << kCompat << write << 20 << SIGINT;
    QTest::newRow("gang streamed write of two 9366, SIGINT") << 2 << 2 << slowWrites << QStringList{} << write << 0
                                                             << SIGINT;
  }

  void interruption() {
    QFETCH(int, boards);
    QFETCH(int, type);
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, cliOptions);
    QFETCH(QStringList, command);
    QFETCH(int, frames);
    QFETCH(int, signal);
    const int size = chipSize(type);
    const bool reads = commandName(command) == QLatin1String("read");
    const bool streamed = !cliOptions.contains(QStringLiteral("--compat"));
    const QByteArray initial = randomBytes(size, 940);
    const QByteArray image = otherEverywhere(initial);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList arguments = cliOptions + QStringList{"-t", chipName(type)};
    for (int i = 0; i < boards; ++i) {
      sims.push_back(std::make_unique<SimProcess>());
      QVERIFY(startBoard(*sims.back(), type, initial, boardOptions));
      arguments << "-p" << sims.back()->ptyPath();
    }
    const QStringList files = filesOfTheFolder();
    BackgroundCli cli;
    QVERIFY(cli.start(arguments + withPaths(command)));
    for (const auto& sim : sims) {
      if (frames > 0)
        QVERIFY(sim->waitForFrames(frames, 20000));
      else
        QVERIFY(waitUntil([&] { return sim->chip() != initial; }, 20000));
    }
    QVERIFY(cli.signal(signal));
    const CliRun run = cli.finish(30000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 130);
    QCOMPARE(run.out, QByteArray());
    // No file from the stopped read, not even a temporary one.
    QCOMPARE(filesOfTheFolder(), files);

    for (const auto& sim : sims) {
      const std::vector<LoggedFrame> log = sim->frames();
      QCOMPARE(unanswered(log), 0);
      int at = -1;  // the first address not done
      if (reads) {
        at = int(log.size());
        QCOMPARE(describeAll(log), readFrames(size).mid(0, at));
      } else if (!streamed) {
        // The last WRITE sent was answered; nothing but EWDS after it.
        at = int(log.size()) - 2;
        QCOMPARE(describeAll(log), QStringList{"EWEN"} + writeFrames(image.left(at)) + QStringList{"EWDS"});
      } else {
        const QString range = QStringLiteral(" 000+%1").arg(size);
        QCOMPARE(describeEvery(log), (QStringList{"PROBE", "STREAM-READ" + range, "EWEN", "STREAM-WRITE" + range, "EWDS"}));
        at = log[3].json.value("at").toInt(-1);
        QVERIFY2(at % 64 == 0, qPrintable(QString::number(at)));  // a block boundary
      }
      QVERIFY2(at > 0 && at < size, qPrintable(QString::number(at)));
      if (!reads) {
        QCOMPARE(log.back().op, QStringLiteral("EWDS"));
        QCOMPARE(log.back().reply, std::optional<int>(0x06));
      }
      const QString words = QStringLiteral("interrompu à l'adresse 0x") + hex3(at) +
                            (reads ? QStringLiteral(" : rien n'est gardé de la lecture")
                                   : QStringLiteral(" : la puce est partiellement écrite, écriture désactivée"));
      const QString wanted = boards > 1 ? sim->ptyPath() + QStringLiteral(" : échec : ") + words : words;
      QVERIFY2(run.errLines().contains(wanted), qPrintable(wanted + " in: " + run.err));
      if (reads) {
        QCOMPARE(sim->chip(), initial);
      } else {
        QCOMPARE(sim->chip().left(at), image.left(at));
        QCOMPARE(sim->chip().mid(at), initial.mid(at));
      }
    }
  }

  // A second SIGINT ends the program at once, even while a reply is still due: status
  // 130, and nothing more is sent (the next frame the board logs is a marker's).
  void secondSignalEndsAtOnce() {
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, {"--fault", "3:silent"}));
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), randomBytes(128, 950)));
    BackgroundCli cli;
    // The reply to the second WRITE never comes, and is waited for a minute.
    QVERIFY(cli.start({"--compat", "-p", sim.ptyPath(), "--timeout", "60000", "write", path(QStringLiteral("in.bin"))}));
    QVERIFY(sim.waitForFrames(3, 20000));
    QVERIFY(cli.signal(SIGINT));
    QVERIFY(waitUntil([&] { return cli.delivered(SIGINT); }, 10000));
    QVERIFY(cli.signal(SIGINT));
    const CliRun run = cli.finish(20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 130);
    const CliRun marker = runCli({"--compat", "-p", sim.ptyPath(), "peek", "5"});
    QVERIFY2(marker.status == 0, qPrintable(marker.what()));
    QCOMPARE(opRuns(sim.frames()), QStringLiteral("EWEN, WRITE x2, READ"));
  }

  // A streamed read whose end record comes before its last address: status 3, the
  // address the board stopped short of, no file, and nothing asked of the board but
  // the probe and the read.
  void streamedReadEndingEarly_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("blocks");  // sent before the end record
    QTest::newRow("read, the end record first") << QStringList{"read", "%O"} << 0;
    QTest::newRow("read, after one block of two") << QStringList{"read", "%O"} << 1;
    QTest::newRow("read -, after one block of two") << QStringList{"read", "-"} << 1;
    QTest::newRow("verify, after one block of two") << QStringList{"verify", "%I"} << 1;
  }

  void streamedReadEndingEarly() {
    QFETCH(QStringList, command);
    QFETCH(int, blocks);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), ShortReadBoard::chip(128)));
    ShortReadBoard board(blocks);
    QVERIFY(board.start());
    const QStringList files = filesOfTheFolder();
    const CliRun run = runCli(QStringList{"-p", board.ptyPath()} + withPaths(command), {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.errLines(), QStringList{QStringLiteral("la carte a fini la lecture avant l'adresse 0x%1 : rien "
                                                        "n'est gardé de cette lecture")
                                             .arg(hex3(64 * blocks))});
    QCOMPARE(filesOfTheFolder(), files);
    board.stop();
    QCOMPARE(board.received().toHex(' '),
             (extensionRequest('K') + extensionRequest('R', rangeParams(0, 0, 128))).toHex(' '));
  }
};

QTEST_GUILESS_MAIN(CliJobsTest)
#include "test_cli_jobs.moc"
