// korvane-bench: what a user waits for. The program's whole-memory read and programming
// from a file, driven through the real main window on Qt's offscreen platform against
// korvane-sim, timed next to a minimal raw client on the same board; the same read and
// programming paced at 9600 baud against the line's own limit; the command line's board
// job and gang mode; the cost of one grid redraw; the memory the window takes while
// programming. Prints one markdown table on stdout, each run on stderr.
//
// The board's extension beside them: streamed reads at 115200 and 1000000 baud and a
// streamed write with the chip's write time, through the programmer core, next to the
// READ and WRITE frames at the same speed, on korvane-sim and on korvane-avr-board.
//
//   korvane-bench [--runs N] [--slow-runs N]
//                 [--only read|program|baud|grid|cli|gang|changes|stream]
//                 [--side both|program|raw]
#include <sys/resource.h>
#include <sys/utsname.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "board_link.h"
#include "cli/board_job.h"
#include "link/com_port.h"
#include "protocol/eeprom_types.h"
#include "raw_client.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "support/app_rig.h"
#include "support/event_pump.h"
#include "support/random_bytes.h"
#include "support/recording_dialogs.h"
#include "support/sim_process.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kType9386 = 4;
constexpr double kBitsPerExchange = 40;  // 3 frame bytes + 1 reply byte, 10 bits each

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void note(const char* format, auto... args) {
  std::fprintf(stderr, format, args...);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

struct Samples {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  bool empty() const { return values.empty(); }
  double median() const {
    if (values.empty()) return 0;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// korvane-sim as a child process.
using Board = testing::SimProcess;

// Starts korvane-sim from the bench's own folder. No frame log and no dump: the board
// then does no file I/O per frame, and what is timed is the exchange itself. Its
// complaints go to our standard error.
bool startBoard(Board& board, const QStringList& options) {
  board.setRecording(false);
  board.setForwardedErrors(true);
  if (board.start(options, QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-sim"))) return true;
  note("%s", qPrintable(board.errorText()));
  return false;
}

// The boxes the window showed, for a note.
QString boxesShown(const testing::RecordingDialogs& dialogs) {
  QStringList all;
  for (const testing::Shown& s : dialogs.shown) all << testing::describe(s);
  return all.join(QStringLiteral(" | "));
}

// How often the bench's waits wake to look at their deadline: seldom, so that the timer
// costs the timed runs next to nothing.
constexpr int kWakeEveryMs = 250;

QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

std::vector<uint8_t> randomImage(int size, quint32 seed) {
  const QByteArray bytes = testing::randomBytes(size, seed);
  return {bytes.begin(), bytes.end()};
}

bool writeImageFile(const QString& path, const std::vector<uint8_t>& image) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) == qint64(image.size());
}

// The real main window, driven through its buttons.
class Program : public testing::WindowRig {
 public:
  Program() {
    wakeEveryMs = kWakeEveryMs;
    showWindow();
    QCoreApplication::processEvents();
  }

  bool connect(const QString& pty, int type) {
    closePort();
    if (!selectType(type)) {
      note("the type chooser did not select type %d", type);
      return false;
    }
    usePort(pty);
    if (openPort()) {
      // The window shows the opened port before the timed read starts, as it has long
      // done when a person clicks READ: what the opening changed is not painted on the
      // read's time.
      QCoreApplication::processEvents();
      return true;
    }
    note("the window could not open %s", qPrintable(pty));
    return false;
  }

  // A whole-memory read through its button; milliseconds until the grid is drawn, or
  // nothing if it did not end.
  std::optional<double> timedRead(int timeoutMs) {
    const auto start = Clock::now();
    form->Button3->click();
    if (!waitIdle(timeoutMs)) return std::nullopt;
    QCoreApplication::processEvents();  // the next turn of the loop draws the grid
    return msSince(start);
  }

  // EWEN after a read: the write buttons are usable from then on (untimed).
  bool enableWriting() {
    form->ButtonEWEN->click();
    return waitIdle() && form->ButtonWRITEfichier->isEnabled();
  }

  // Read first, then EWEN (untimed).
  bool readyToProgram(int timeoutMs) { return prepareForWriting(timeoutMs) && form->ButtonWRITEfichier->isEnabled(); }

  // Programming from a file through its button, until the verdict and the drawn grid.
  std::optional<double> timedProgramming(const QString& path, int timeoutMs) {
    dialogs.nextFile = path;
    dialogs.shown.clear();
    const auto start = Clock::now();
    form->ButtonWRITEfichier->click();
    if (!waitIdle(timeoutMs)) return std::nullopt;
    QCoreApplication::processEvents();
    return msSince(start);
  }

  // The memory picture and the grid both hold these bytes.
  bool shows(const std::vector<uint8_t>& bytes) const {
    const app::MemoryGridModel* model = form->StringGrid1->gridModel();
    for (size_t a = 0; a < bytes.size(); ++a) {
      const int x = static_cast<int>(a % 16) + 1, y = static_cast<int>(a / 16) + 1;
      if (form->session().EepromImage[a] != bytes[a] || model->cellText(x, y) != hex2(bytes[a])) {
        note("address %zu: picture %02X, grid '%s', expected %02X", a, unsigned(form->session().EepromImage[a]),
             qPrintable(model->cellText(x, y)), unsigned(bytes[a]));
        return false;
      }
    }
    return true;
  }
};

struct Memory {
  long rssKb = -1;
  long peakKb = -1;
};

Memory memoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peakKb = std::stol(line.substr(6));
  }
  return m;
}

// Starts a new peak-RSS period (VmHWM back to the current RSS).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

struct Options {
  int runs = 7;
  int slowRuns = 3;
  QString only;
  QString side = QStringLiteral("both");
};

// One row of the result table.
struct Row {
  QString what;
  QString program;
  QString reference;
  QString ratio;
  QString target;
  QString verdict;
};

QString ms(double v) { return QString::number(v, 'f', v < 100 ? 2 : 1) + QStringLiteral(" ms"); }
QString us(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" µs"); }
QString spread(const Samples& s) {
  return QStringLiteral("%1 [%2–%3]")
      .arg(ms(s.median()), QString::number(s.min(), 'f', 1), QString::number(s.max(), 'f', 1));
}

const testing::Shown& verifySucceeded() {
  static const testing::Shown success{QStringLiteral("box"),
                                      QString::fromUtf8(sequencing::text::kCaptionVerifySucceeded),
                                      QString::fromUtf8(sequencing::text::kVerifySucceeded)};
  return success;
}


// The programmer core on a port of its own, with no front end: what both front ends
// drive, timed from the request to its end.
class CoreRig : public sequencing::WindowSurface {
 public:
  link::ComPort port;
  sequencing::Session session{port, *this};
  std::vector<sequencing::ExtensionReport> reports;
  QStringList boxes;

  CoreRig() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { session.WakeUp(); });
    port.setOnRxChar([this](link::ComPort&, int count) { session.ComPort1RxChar(count); });
  }
  bool open(const QString& pty, int baud, int type) {
    link::PortSettings settings = link::PortSettings::defaults();
    settings.port = pty;
    settings.baudRate = baud;
    port.setSettings(settings);
    try {
      port.setConnected(true);
    } catch (const std::exception& e) {
      note("cannot open %s: %s", qPrintable(pty), e.what());
      return false;
    }
    session.PortOpened();
    session.SelectEepromType(type);
    return true;
  }
  void close() {
    session.PortClosed();
    port.setConnected(false);
  }
  // Runs what start() begins until the session is idle again; milliseconds, or none.
  template <class Start>
  std::optional<double> timed(Start start, int timeoutMs) {
    reports.clear();
    boxes.clear();
    const auto begin = Clock::now();
    start();
    if (!testing::waitUntil([&] { return !session.ExtensionRunning() && session.PendingCount() == 0; }, timeoutMs,
                            kWakeEveryMs))
      return std::nullopt;
    return msSince(begin);
  }
  bool allDone() const {
    return boxes.isEmpty() && std::all_of(reports.begin(), reports.end(), [](const auto& r) {
             return r.outcome == sequencing::ExtensionReport::Outcome::Done;
           });
  }

 private:
  void reportExtension(const sequencing::ExtensionReport& r) override {
    reports.push_back(r);
    if (r.outcome != sequencing::ExtensionReport::Outcome::Done) note("extension: %s", r.message.c_str());
  }
  void scheduleWakeUp(int ms) override {
    if (ms < 0)
      timer_.stop();
    else
      timer_.start(ms);
  }
  void reportMessage(const std::string& caption, const std::string& text) override {
    boxes << QString::fromStdString(caption + ": " + text);
  }
  QTimer timer_;
};

class Bench {
 public:
  explicit Bench(const Options& options) : options_(options) {}

  bool wants(const QString& section) const { return options_.only.isEmpty() || options_.only == section; }
  bool runProgram() const { return options_.side != QLatin1String("raw"); }
  bool runRaw() const { return options_.side != QLatin1String("program"); }

  // 1. Whole-memory read of a 9386, no added delay.
  bool wholeMemoryRead(Program& program, Board& board) {
    std::vector<uint8_t> reference;
    if (!rawRead(board, kType9386, reference)) return false;  // also warms the board up
    if (runProgram() && !programRead(program, board, kType9386, reference, 60000)) return false;
    Samples prog, raw;
    for (int i = 0; i < options_.runs; ++i) {
      for (int step = 0; step < 2; ++step) {
        // Alternating which goes first shares any drift of the machine between the legs.
        if ((i + step) % 2 == 1) {
          if (!runRaw()) continue;
          std::vector<uint8_t> bytes;
          const std::optional<double> t = rawRead(board, kType9386, bytes);
          if (!t || bytes != reference) return fail("raw client read other bytes");
          raw.add(*t);
          note("read 9386   raw     run %d: %8.2f ms", i + 1, *t);
          continue;
        }
        if (!runProgram()) continue;
        const std::optional<double> t = programRead(program, board, kType9386, reference, 60000);
        if (!t) return false;
        prog.add(*t);
        note("read 9386   program run %d: %8.2f ms", i + 1, *t);
      }
    }
    addComparison(QStringLiteral("1. Whole-memory read, 9386, 2048 READ, no added delay"), prog, raw, 2048);
    return true;
  }

  // 2. Programming a 9386 from a file: 2048 WRITE, then the 2048-READ read-back; and the
  // peak memory of the process during the first counted run.
  bool programming(Program& program, Board& board) {
    QTemporaryDir dir;
    Samples prog, raw;
    Memory before{}, during{};
    bool peakReset = false;
    for (int i = -1; i < options_.runs; ++i) {  // run -1 warms up and is not counted
      const std::vector<uint8_t> image = randomImage(2048, 1000 + static_cast<quint32>(i + 1));
      for (int leg = 0; leg < 2; ++leg) {
        if ((leg == 0) == (i % 2 == 0)) {
          if (!runProgram()) continue;
          if (!program.connect(board.ptyPath(), kType9386) || !program.readyToProgram(60000))
            return fail("the window could not read and enable writing before programming");
          if (i == 0) {
            before = memoryNow();
            peakReset = resetPeak();
          }
          const std::optional<double> t = programFile(program, dir, image, i + 1, 60000);
          if (i == 0) during = memoryNow();
          if (!t) return false;
          if (i < 0) continue;
          prog.add(*t);
          note("program 9386 program run %d: %8.2f ms", i + 1, *t);
        } else {
          if (!runRaw()) continue;
          const std::optional<double> t = rawProgramming(board, kType9386, image);
          if (!t) return false;
          if (i < 0) continue;
          raw.add(*t);
          note("program 9386 raw     run %d: %8.2f ms", i + 1, *t);
        }
      }
    }
    addComparison(QStringLiteral("2. Programming a 9386 from a file: 2048 WRITE + 2048 READ, verdict"), prog, raw,
                  4096);
    if (runProgram()) {
      const Memory end = memoryNow();
      const QString peak =
          peakReset ? QStringLiteral("VmHWM %1 MiB during the first counted programming run (peak reset just before); "
                                     "VmRSS before %2 MiB: growth %3 KiB; VmRSS after all runs %4 MiB")
                          .arg(during.peakKb / 1024.0, 0, 'f', 1)
                          .arg(before.rssKb / 1024.0, 0, 'f', 1)
                          .arg(during.peakKb - before.rssKb)
                          .arg(end.rssKb / 1024.0, 0, 'f', 1)
                    : QStringLiteral("VmHWM %1 MiB (peak of the whole bench process; clear_refs refused)")
                          .arg(end.peakKb / 1024.0, 0, 'f', 1);
      memoryRow_ = Row{QStringLiteral("6. Peak memory of the process hosting TForm1, 9386 programming run"), peak,
                       QString(), QString(), QStringLiteral("(no target)"), QString()};
    }
    return true;
  }

  // 3. and 4. The whole-memory read and the programming of a 9386 with the board paced as
  // a 9600-baud line would be, against the line's own limit. Each run of the window reads
  // (timed), enables writing (untimed) and programs another image (timed) on one opening
  // of the port; the raw client does the same, and shows the board's own pace.
  bool paced(Program& program, int runs) {
    const int type = kType9386;
    const int size = protocol::chipSize(type);
    Board board;
    if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                            QStringLiteral("9600"), QStringLiteral("--init"), QStringLiteral("random:11")}))
      return fail("korvane-sim did not start");
    std::vector<uint8_t> chip;  // what the board holds: each run reads it, then programs another image
    if (!rawRead(board, type, chip)) return false;
    QTemporaryDir dir;
    Samples progRead, rawReadTimes, progWrite, rawWrite;
    for (int i = 0; i < runs; ++i) {
      const std::vector<uint8_t> image = randomImage(size, 2000 + static_cast<quint32>(i));
      for (int step = 0; step < 2; ++step) {
        if ((i + step) % 2 == 1) {
          if (!runRaw()) continue;
          std::vector<uint8_t> bytes;
          const std::optional<double> r = rawRead(board, type, bytes);
          if (!r || bytes != chip) return fail("raw client read other bytes");
          rawReadTimes.add(*r);
          const std::optional<double> w = rawProgramming(board, type, image);
          if (!w) return false;
          rawWrite.add(*w);
          chip = image;
          note("9600 9386    raw     run %d: read %9.2f ms, programming %9.2f ms", i + 1, *r, *w);
          continue;
        }
        if (!runProgram()) continue;
        if (!program.connect(board.ptyPath(), type)) return fail("the window could not open the board's port");
        program.dialogs.shown.clear();
        const std::optional<double> r = program.timedRead(120000);
        if (!r || !program.dialogs.shown.isEmpty() || !program.shows(chip))
          return fail("the window's paced read did not end with the board's bytes");
        if (!program.enableWriting()) return fail("the window did not enable writing");
        const std::optional<double> w = programFile(program, dir, image, i + 100, 120000);
        if (!w) return false;
        progRead.add(*r);
        progWrite.add(*w);
        chip = image;
        note("9600 9386    program run %d: read %9.2f ms, programming %9.2f ms", i + 1, *r, *w);
      }
    }
    addPaced(QStringLiteral("3. Whole-memory read at 9600 baud, 9386 (2048 READ)"), progRead, rawReadTimes, size);
    addPaced(QStringLiteral("4. Programming at 9600 baud, 9386 (2048 WRITE + 2048 READ, verdict)"), progWrite,
             rawWrite, 2 * size);
    return true;
  }

  // 7. The command line's whole-memory read of a 9386: its board job (port, session,
  // reply time limit) in this process, against the raw client; and the whole
  // korvane-cli process, start-up included, for information.
  bool commandLineRead(Board& board) {
    std::vector<uint8_t> reference;
    if (!rawRead(board, kType9386, reference)) return false;
    cli::Request request;
    request.compat = true;  // the three-byte frames, as the raw client and the window send them
    request.command = cli::Command::Read;
    request.type = kType9386;
    request.file = QStringLiteral("-");
    request.ports = {board.ptyPath()};
    Samples job, jobWithOpening, raw, process;
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-cli");
    for (int i = 0; i < options_.runs; ++i) {
      for (int step = 0; step < 3; ++step) {
        const int leg = (i + step) % 3;
        if (leg == 1) {
          std::vector<uint8_t> bytes;
          const std::optional<double> t = rawRead(board, kType9386, bytes);
          if (!t || bytes != reference) return fail("raw client read other bytes");
          raw.add(*t);
          note("cli read 9386 raw     run %d: %8.2f ms", i + 1, *t);
        } else if (leg == 0) {
          std::vector<uint8_t> bytes;
          double fromOpened = 0;
          const std::optional<double> t = runJobs(request, {board.ptyPath()}, {}, &bytes, &fromOpened);
          if (!t) return false;
          if (bytes != reference) return fail("korvane-cli's board job read other bytes");
          job.add(fromOpened);
          jobWithOpening.add(*t);
          note("cli read 9386 job     run %d: %8.2f ms (%8.2f ms with opening the port)", i + 1, fromOpened, *t);
        } else {
          QProcess cli;
          const auto start = Clock::now();
          cli.start(exe, {QStringLiteral("-p"), board.ptyPath(), QStringLiteral("-t"), QStringLiteral("9386"),
                          QStringLiteral("-q"), QStringLiteral("--compat"), QStringLiteral("read"),
                          QStringLiteral("-")});
          if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return fail("korvane-cli read failed");
          const double t = msSince(start);
          const QByteArray out = cli.readAllStandardOutput();
          if (std::vector<uint8_t>(out.begin(), out.end()) != reference) return fail("korvane-cli read other bytes");
          process.add(t);
          note("cli read 9386 process run %d: %8.2f ms", i + 1, t);
        }
      }
    }
    addComparison(QStringLiteral("7. Whole-memory read, 9386, through korvane-cli's board job (port, session, "
                                 "time limit), no added delay; from the port's opening to the job's end "
                                 "(closing included)"),
                  job, raw, 2048, 1.05);
    addComparison(QStringLiteral("7''. Information: the same board job, opening the port included"),
                  jobWithOpening, raw, 2048, 1.05);
    rows_.back().target = QStringLiteral("–");
    rows_.back().verdict = QString();
    addComparison(QStringLiteral("7'. Information: the whole korvane-cli process (start-up, opening the port, "
                                 "writing standard output)"),
                  process, raw, 2048, 1.05);
    rows_.back().target = QStringLiteral("–");
    rows_.back().verdict = QString();
    return true;
  }

  // 8. Gang mode: a 9356 programmed and verified (EWEN, 256 WRITE, EWDS, 256 READ) on
  // four boards at once, against one board alone, every board paced at 9600 baud.
  bool gangProgramming() {
    const int type = 1;
    const int size = protocol::chipSize(type);
    std::vector<std::unique_ptr<Board>> boards;
    for (int b = 0; b < 4; ++b) {
      boards.push_back(std::make_unique<Board>());
      if (!startBoard(*boards.back(), {QStringLiteral("--type"), QStringLiteral("9356"), QStringLiteral("--baud"),
                                       QStringLiteral("9600")}))
        return fail("korvane-sim did not start");
    }
    cli::Request request;
    request.compat = true;  // the three-byte frames, as the raw client and the window send them
    request.command = cli::Command::Write;
    request.type = type;
    Samples one, four;
    for (int i = 0; i < options_.slowRuns; ++i) {
      const std::vector<uint8_t> image = randomImage(size, 500 + i);
      for (int step = 0; step < 2; ++step) {
        const bool gang = (i + step) % 2 == 1;
        QStringList ports;
        for (int b = 0; b < (gang ? 4 : 1); ++b) ports << boards[b]->ptyPath();
        const std::optional<double> t = runJobs(request, ports, image, nullptr);
        if (!t) return false;
        (gang ? four : one).add(*t);
        note("gang 9356 9600 %s run %d: %9.2f ms", gang ? "4 boards" : "1 board ", i + 1, *t);
      }
    }
    addComparison(QStringLiteral("8. Gang mode: 9356 written and verified at 9600 baud on 4 boards at once "
                                 "(\"program\") against 1 board alone (\"raw\" column)"),
                  four, one, 2 * size + 2, 1.10);
    return true;
  }

  // 9. A few bytes changed on a 9386 at 9600 baud with 5 ms write cycles: 16 addresses
  // differ from the new image. The window's "Programmer les modifications" (EWEN, 16
  // WRITE, EWDS, then 2048 READ and the verdict) after a read; korvane-cli's write
  // --changed-only (2048 READ, EWEN, 16 WRITE, EWDS, 2048 READ). Each against its line
  // limit: the exchanges at 9600 baud plus 16 write cycles.
  bool changes(Program& program) {
    const int type = kType9386;
    const int size = protocol::chipSize(type);
    constexpr int kChanged = 16;
    constexpr double kWriteMs = 5;
    Board board;
    // A board without the extension: these rows are the WRITE frames' figures.
    if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                            QStringLiteral("9600"), QStringLiteral("--write-time-ms"), QStringLiteral("5"),
                            QStringLiteral("--init"), QStringLiteral("random:21"), QStringLiteral("--three-byte-only")}))
      return fail("korvane-sim did not start");
    std::vector<uint8_t> chip;
    if (!rawRead(board, type, chip)) return false;
    // The window keeps the chip before it writes: in a folder of the bench's own.
    QTemporaryDir state;
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    struct Restore {
      QByteArray value;
      ~Restore() { qputenv("XDG_STATE_HOME", value); }
    } restore{stateBefore};
    cli::Request request;
    request.compat = true;  // the three-byte frames, as the raw client and the window send them
    request.command = cli::Command::Write;
    request.type = type;
    request.changedOnly = true;
    Samples window, commandLine;
    for (int i = 0; i < options_.slowRuns; ++i) {
      for (int leg = 0; leg < 2; ++leg) {
        // 16 addresses spread over the chip, the first and the last among them.
        std::vector<uint8_t> image = chip;
        for (int k = 0; k < kChanged; ++k) {
          const int a = k == kChanged - 1 ? size - 1 : (k * 131 + i * 7 + leg * 3) % size;
          image[static_cast<size_t>(a)] = static_cast<uint8_t>(~image[static_cast<size_t>(a)]);
        }
        if (leg == 0) {
          if (!program.connect(board.ptyPath(), type) || !program.readAll(120000))
            return fail("the window did not read the board");
          std::vector<app::EditChange> edits;
          for (int a = 0; a < size; ++a)
            if (image[static_cast<size_t>(a)] != chip[static_cast<size_t>(a)]) edits.push_back({a, image[static_cast<size_t>(a)]});
          program.form->StringGrid1->gridModel()->changeEdits(edits, QStringLiteral("bench"));
          program.dialogs.shown.clear();
          const auto start = Clock::now();
          program.form->ActionProgramChanges->trigger();
          if (!program.waitIdle(120000)) return fail("the window's changes run did not end");
          QCoreApplication::processEvents();
          const double t = msSince(start);
          if (program.dialogs.shown != QList<testing::Shown>{verifySucceeded()} || !program.shows(image))
            return fail("the window's changes run did not end with the new image verified");
          window.add(t);
          note("changes 9386 9600 window run %d: %9.2f ms", i + 1, t);
          program.closePort();  // the port is the command line's next
        } else {
          const std::optional<double> t = runJobs(request, {board.ptyPath()}, image, nullptr);
          if (!t) return false;
          commandLine.add(*t);
          note("changes 9386 9600 cli    run %d: %9.2f ms", i + 1, *t);
        }
        chip = image;
      }
    }
    const double whole = (2 * size * kBitsPerExchange / 9600.0 * 1000.0 + size * kWriteMs) / 1000.0;
    addPaced(QStringLiteral("9. Programmer les modifications, 9386 at 9600 baud, 5 ms writes, 16 bytes changed "
                            "(EWEN, 16 WRITE, EWDS, 2048 READ, verdict; the whole file would take %1 s)")
                 .arg(whole, 0, 'f', 1),
             window, {}, kChanged + 2 + size, 1.10, kChanged * kWriteMs);
    addPaced(QStringLiteral("9'. korvane-cli write --changed-only, the same (2048 READ, EWEN, 16 WRITE, EWDS, "
                            "2048 READ)"),
             commandLine, {}, 2 * size + kChanged + 2, 1.10, kChanged * kWriteMs);
    return true;
  }

  // 10 to 13. The board's extension against the line's own limit, with the READ and
  // WRITE frames at the same speed beside: a 9386 read at 115200 baud on korvane-sim and
  // on korvane-avr-board (the firmware in real time), at 1000000 baud on korvane-sim,
  // and a 9386 written with 5 ms write cycles at 115200 baud.
  bool streamed() {
    const int type = kType9386;
    const int size = protocol::chipSize(type);
    // What the line carries for a streamed read of the whole chip: the request, each
    // block's six bytes around its data, the end record; ten bit times a byte.
    const int blocks = (size + BOARD_EXT_BLOCK_BYTES - 1) / BOARD_EXT_BLOCK_BYTES;
    auto lineMs = [](double bytes, double baud) { return bytes * 10 / baud * 1000; };
    const double readBytes = 2048 + 6.0 * blocks + 2;
    struct Leg {
      QString row;
      QString executable;
      QStringList options;
      int baud;
      double limitMs;   // the figure for the row
      double target;
      bool reportOnly;
    };
    const QString sim = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-sim");
    const QString avr = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-avr-board");
    const std::vector<Leg> legs{
        {QStringLiteral("10. Fast read (one streamed read), 9386 at 115200 baud, korvane-sim paced"), sim,
         {QStringLiteral("--baud"), QStringLiteral("115200")}, 115200, lineMs(2048, 115200), 1.3, false},
        {QStringLiteral("11. The same on korvane-avr-board (firmware built for 115200, real time)"), avr,
         {QStringLiteral("--firmware"), QStringLiteral("115200"), QStringLiteral("--realtime")}, 115200,
         lineMs(2048, 115200), 1.3, true},
        {QStringLiteral("12. Fast read, 9386 at 1000000 baud, korvane-sim paced"), sim,
         {QStringLiteral("--baud"), QStringLiteral("1000000")}, 1000000, lineMs(2048, 1000000), 1.5, false},
    };
    for (const Leg& leg : legs) {
      if (!QFile::exists(leg.executable)) {
        note("%s is not built: row skipped", qPrintable(leg.executable));
        continue;
      }
      Board board;
      board.setRecording(false);
      board.setForwardedErrors(true);
      if (!board.start(leg.options + QStringList{QStringLiteral("--type"), QStringLiteral("9386"),
                                                  QStringLiteral("--init"), QStringLiteral("random:31")},
                       leg.executable))
        return fail("board did not start: " + board.errorText().toStdString());
      std::vector<uint8_t> reference;
      Samples fast, frames;
      CoreRig rig;
      if (!rig.open(board.ptyPath(), leg.baud, type)) return fail("cannot open the board's port");
      // The probe once, untimed, as a program does once per port.
      rig.session.ProbeBoard();
      if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000) ||
          rig.session.Board() != sequencing::Session::BoardKind::Extended)
        return fail("the board did not answer the probe");
      for (int i = 0; i < options_.runs; ++i) {
        const std::optional<double> f = rig.timed([&] { rig.session.StartFastRead(false, true); }, 60000);
        if (!f || !rig.allDone()) return fail("fast read did not end well");
        if (reference.empty()) reference = rig.session.ChipBytes();
        if (rig.session.ChipBytes() != reference) return fail("fast read read other bytes");
        fast.add(*f);
        const std::optional<double> t = rig.timed([&] { rig.session.StartReadAll(); }, 120000);
        if (!t || !rig.allDone() || rig.session.ChipBytes() != reference) return fail("READ frames read other bytes");
        frames.add(*t);
        note("%s run %d: fast %8.2f ms, READ frames %8.2f ms", qPrintable(leg.row.section(' ', 0, 0)), i + 1, *f, *t);
      }
      rig.close();
      // korvane-cli's board job on the same board: its probe, the fast read, closing.
      Samples job;
      if (!leg.reportOnly) {
        cli::Request request;
        request.command = cli::Command::Read;
        request.type = type;
        request.file = QStringLiteral("-");
        request.baud = leg.baud;
        for (int i = 0; i < options_.runs; ++i) {
          std::vector<uint8_t> bytes;
          double fromOpened = 0;
          const std::optional<double> t = runJobs(request, {board.ptyPath()}, {}, &bytes, &fromOpened);
          if (!t || bytes != reference) return fail("korvane-cli's fast read read other bytes");
          job.add(fromOpened);
          note("%s korvane-cli run %d: %8.2f ms", qPrintable(leg.row.section(' ', 0, 0)), i + 1, fromOpened);
        }
      }
      Row row;
      row.what = QStringLiteral("%1; 2048 bytes take %2 on the line (%3 with the blocks' framing)")
                     .arg(leg.row, ms(leg.limitMs), ms(lineMs(readBytes, leg.baud)));
      row.program = spread(fast);
      row.reference = QStringLiteral("READ frames %1 (%2 × faster)")
                          .arg(spread(frames))
                          .arg(frames.median() / fast.median(), 0, 'f', 1);
      if (!job.empty())
        row.reference += QStringLiteral("; korvane-cli read, probe and closing included: %1 (%2 × limit)")
                             .arg(spread(job))
                             .arg(job.median() / leg.limitMs, 0, 'f', 2);
      const double ratio = fast.median() / leg.limitMs;
      row.ratio = QStringLiteral("%1 × limit").arg(ratio, 0, 'f', 2);
      row.target = leg.reportOnly ? QStringLiteral("reported") : QStringLiteral("≤ %1 × limit").arg(leg.target);
      row.verdict = leg.reportOnly ? QString() : ratio <= leg.target ? "met" : "MISSED";
      rows_.push_back(row);
    }

    // 13. The whole 9386 written through the extension, 5 ms a byte, at 115200 baud,
    // against 2048 write cycles plus the line's time; WRITE frames beside.
    Board board;
    if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                            QStringLiteral("115200"), QStringLiteral("--write-time-ms"), QStringLiteral("5")}))
      return fail("korvane-sim did not start");
    CoreRig rig;
    if (!rig.open(board.ptyPath(), 115200, type)) return fail("cannot open the board's port");
    rig.session.ProbeBoard();
    if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000)) return fail("no probe answer");
    Samples streamedWrite, frameWrite;
    for (int i = 0; i < options_.slowRuns; ++i) {
      const std::vector<uint8_t> image = randomImage(size, 700 + static_cast<quint32>(i));
      const std::optional<double> w =
          rig.timed([&] { rig.session.StartStreamedProgramming(image.data(), false, false); }, 120000);
      if (!w || !rig.allDone()) return fail("the streamed write did not end well");
      const std::optional<double> back = rig.timed([&] { rig.session.StartFastRead(); }, 60000);
      if (!back || rig.session.ChipBytes() != image) return fail("the streamed write left other bytes");
      streamedWrite.add(*w);
      const std::vector<uint8_t> other = randomImage(size, 800 + static_cast<quint32>(i));
      const std::optional<double> t = rig.timed(
          [&] {
            rig.session.AllowExtension(false);
            rig.session.Ewen();
          },
          5000);
      const std::optional<double> f = rig.timed([&] { rig.session.ProgramImage(other.data(), false); }, 120000);
      rig.timed([&] { rig.session.Ewds(); }, 5000);
      rig.session.AllowExtension(true);
      if (!t || !f || !rig.allDone()) return fail("the WRITE frames did not end well");
      frameWrite.add(*f);
      note("13. run %d: streamed write %9.2f ms, WRITE frames %9.2f ms", i + 1, *w, *f);
    }
    rig.close();
    const double writeBytes = 9 + 2048 + 3.0 * blocks;
    const double limit = 2048 * 5 + lineMs(writeBytes, 115200);
    Row row;
    row.what = QStringLiteral("13. Streamed write, 9386 at 115200 baud, 5 ms write cycles; limit 2048 × 5 ms + "
                              "%1 on the line = %2")
                   .arg(ms(lineMs(writeBytes, 115200)), ms(limit));
    row.program = spread(streamedWrite);
    row.reference = QStringLiteral("WRITE frames %1 (%2 × limit)")
                        .arg(spread(frameWrite))
                        .arg(frameWrite.median() / limit, 0, 'f', 2);
    const double ratio = streamedWrite.median() / limit;
    row.ratio = QStringLiteral("%1 × limit").arg(ratio, 0, 'f', 3);
    row.target = QStringLiteral("≤ 1.10 × limit");
    row.verdict = ratio <= 1.10 ? "met" : "MISSED";
    rows_.push_back(row);
    return true;
  }

  // Runs korvane-cli's board jobs for these ports in this event loop until all have
  // ended; the time from the first start to the last end. Every job must succeed.
  // fromOpened: the time from the last port's opening (the first frame follows at once)
  // to the last end.
  std::optional<double> runJobs(const cli::Request& base, const QStringList& ports, const std::vector<uint8_t>& image,
                                std::vector<uint8_t>* bytes, double* fromOpened = nullptr) {
    cli::Request request = base;
    request.ports = ports;
    request.quiet = true;
    std::vector<std::unique_ptr<cli::BoardJob>> jobs;
    for (const QString& port : ports) jobs.push_back(std::make_unique<cli::BoardJob>(request, port, image));
    const auto start = Clock::now();
    auto opened = start;
    for (auto& job : jobs)
      QObject::connect(&job->port(), &link::ComPort::connectionChanged, [&opened](bool open) {
        if (open) opened = Clock::now();
      });
    for (auto& job : jobs) job->start();
    const bool ended = testing::waitUntil(
        [&] {
          for (auto& job : jobs)
            if (!job->done()) return false;
          return true;
        },
        120000, kWakeEveryMs);
    const double t = msSince(start);
    if (fromOpened) *fromOpened = msSince(opened);
    if (!ended) {
      fail("korvane-cli's board jobs did not end");
      return std::nullopt;
    }
    for (auto& job : jobs) {
      if (job->exitStatus() != cli::kExitSuccess) {
        note("%s: %s", qPrintable(job->device()), qPrintable(job->report().join(QStringLiteral(" | "))));
        fail("a board job failed");
        return std::nullopt;
      }
    }
    if (bytes) *bytes = jobs.front()->chipBytes();
    return t;
  }

  // 5. One RefreshGrid of the shown window, alone and with the repaint it causes; one
  // step of the progress bar through the window's handler.
  bool gridCost(Program& program) {
    program.closePort();
    program.selectType(kType9386);
    const std::vector<uint8_t> bytes = randomImage(2048, 99);
    for (int a = 0; a < 2048; ++a) program.form->session().EepromImage[a] = bytes[a];
    app::MemoryGridView* view = program.form->StringGrid1;
    app::MemoryGridModel* model = view->gridModel();
    QWidget* viewport = view->viewport();

    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    viewport->installEventFilter(&counter);

    const int n = 200;
    Samples alone, repaint, loop;
    for (int i = 0; i < n + 10; ++i) {
      QCoreApplication::processEvents();
      auto start = Clock::now();
      model->RefreshGrid();
      const double a = msSince(start);
      QCoreApplication::processEvents();  // its repaint, untimed

      start = Clock::now();
      model->RefreshGrid();
      viewport->repaint();
      const double r = msSince(start);
      QCoreApplication::processEvents();

      const int paintsBefore = counter.paints;
      start = Clock::now();
      model->RefreshGrid();
      while (counter.paints == paintsBefore) QCoreApplication::processEvents();
      const double l = msSince(start);
      if (i < 10) continue;  // warm-up
      alone.add(a * 1000);
      repaint.add(r * 1000);
      loop.add(l * 1000);
    }
    viewport->removeEventFilter(&counter);
    if (!program.shows(bytes)) return fail("the grid does not show the picture after RefreshGrid");

    // The progress bar during a sequence: 100 changes of value per run, set by the
    // window's handler, which leaves the painting to the event loop.
    program.form->GroupBox2->setVisible(true);
    QProgressBar* bar = program.form->ProgressBar1;
    QCoreApplication::processEvents();
    Samples barStep;
    for (int round = 0; round < 5; ++round) {
      bar->setValue(0);
      QCoreApplication::processEvents();
      const auto start = Clock::now();
      for (int v = 1; v <= 100; ++v) program.form->reportProgress({.position = v});
      barStep.add(msSince(start) * 1000 / 100);
    }
    program.form->GroupBox2->setVisible(false);

    const QString size = QStringLiteral("%1×%2 px viewport").arg(viewport->width()).arg(viewport->height());
    auto row = [&](const QString& what, const Samples& s, const QString& note) {
      rows_.push_back({what,
                       QStringLiteral("%1 [%2–%3]").arg(us(s.median()), QString::number(s.min(), 'f', 1),
                                                         QString::number(s.max(), 'f', 1)),
                       note, QString(), QStringLiteral("(no target)"), QString()});
    };
    row(QStringLiteral("5a. RefreshGrid alone (all 2048 cells, one dataChanged), median of %1").arg(n), alone, size);
    row(QStringLiteral("5b. RefreshGrid + viewport()->repaint(), median of %1").arg(n), repaint, size);
    row(QStringLiteral("5c. RefreshGrid + event loop until the viewport's paint, median of %1").arg(n), loop, size);
    row(QStringLiteral("5d. One step of the progress bar in the handler (TForm1::setProgressPosition, "
                       "painting left to the event loop), mean of 100, median of 5"),
        barStep, QStringLiteral("100 steps per sequence"));
    return true;
  }

  void printTable() const {
    std::printf("| measurement | program (median [min–max]) | reference | ratio | target | verdict |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::vector<Row> all = rows_;
    if (memoryRow_) all.push_back(*memoryRow_);
    // By their number: "7." before "7'." before "7''.".
    auto key = [](const Row& r) { return r.what.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('.')); };
    std::stable_sort(all.begin(), all.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
    for (const Row& r : all)
      std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(r.what), qPrintable(r.program),
                  qPrintable(r.reference), qPrintable(r.ratio), qPrintable(r.target), qPrintable(r.verdict));
  }

  bool ok() const { return ok_; }

 private:
  bool fail(const std::string& what) {
    note("FAILED: %s", what.c_str());
    ok_ = false;
    return false;
  }
  bool fail(const char* what) { return fail(std::string(what)); }

  // The raw client's whole-memory read: milliseconds from the first frame to the last
  // byte (opening the port is not counted).
  std::optional<double> rawRead(Board& board, int type, std::vector<uint8_t>& bytes) {
    bench::RawClient client;
    if (!client.open(board.ptyPath().toStdString())) {
      fail("raw client: " + client.error());
      return std::nullopt;
    }
    const auto start = Clock::now();
    if (!client.readAll(type, bytes)) {
      fail("raw client: " + client.error());
      return std::nullopt;
    }
    return msSince(start);
  }

  // The window programs this image from a file through its button (writing enabled
  // already); milliseconds until the verdict and the drawn grid, checked.
  std::optional<double> programFile(Program& program, QTemporaryDir& dir, const std::vector<uint8_t>& image, int n,
                                    int timeoutMs) {
    const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(n));
    if (!writeImageFile(path, image)) return failed("cannot write the image file");
    const std::optional<double> t = program.timedProgramming(path, timeoutMs);
    program.closePort();
    if (!t) return failed("programming did not end");
    if (program.dialogs.shown != QList<testing::Shown>{verifySucceeded()}) {
      note("boxes shown: %s", qPrintable(boxesShown(program.dialogs)));
      return failed("programming did not end with the success verdict");
    }
    if (!program.shows(image)) return failed("the grid does not show the programmed bytes");
    return t;
  }

  // The raw client's EWEN (untimed), then its WRITE of every byte and READ of every
  // address; milliseconds, the read-back checked.
  std::optional<double> rawProgramming(Board& board, int type, const std::vector<uint8_t>& image) {
    bench::RawClient client;
    if (!client.open(board.ptyPath().toStdString()) || !client.enableWriting(type))
      return failed("raw client: " + client.error());
    const auto start = Clock::now();
    std::vector<uint8_t> back;
    if (!client.writeAll(type, image) || !client.readAll(type, back)) return failed("raw client: " + client.error());
    const double t = msSince(start);
    if (back != image) return failed("raw client read back other bytes than it wrote");
    return t;
  }

  std::optional<double> failed(const std::string& what) {
    fail(what);
    return std::nullopt;
  }

  std::optional<double> programRead(Program& program, Board& board, int type,
                                    const std::vector<uint8_t>& reference, int timeoutMs) {
    if (!program.connect(board.ptyPath(), type)) {
      fail("the window could not open the board's port");
      return std::nullopt;
    }
    program.dialogs.shown.clear();
    const std::optional<double> t = program.timedRead(timeoutMs);
    program.closePort();
    if (!t) {
      fail("the whole-memory read did not end");
      return std::nullopt;
    }
    if (!program.dialogs.shown.isEmpty()) {
      note("boxes shown: %s", qPrintable(boxesShown(program.dialogs)));
      fail("the whole-memory read showed a box");
      return std::nullopt;
    }
    if (!program.shows(reference)) {
      fail("the window read other bytes than the raw client");
      return std::nullopt;
    }
    return t;
  }

  void addComparison(const QString& what, const Samples& prog, const Samples& raw, int frames,
                     double target = 1.10) {
    Row row;
    row.what = what;
    row.program = prog.empty() ? QStringLiteral("–")
                               : QStringLiteral("%1, %2/frame").arg(spread(prog), us(prog.median() * 1000 / frames));
    row.reference = raw.empty() ? QStringLiteral("–")
                                : QStringLiteral("raw %1, %2/frame").arg(spread(raw), us(raw.median() * 1000 / frames));
    const bool both = !prog.empty() && !raw.empty();
    const double ratio = both ? prog.median() / raw.median() : 0;
    row.ratio = both ? QStringLiteral("%1 ×").arg(ratio, 0, 'f', 2) : QStringLiteral("–");
    row.target = QStringLiteral("≤ %1 ×").arg(target, 0, 'f', 2);
    row.verdict = both ? (ratio <= target ? "met" : "MISSED") : "";
    rows_.push_back(row);
  }

  // A paced row: the window's median against the line's limit (exchanges of 40 bits at
  // 9600 baud), the raw client's beside it.
  // extraMs: what the chip itself takes beyond the line (write cycles).
  void addPaced(const QString& what, const Samples& prog, const Samples& raw, int exchanges,
                double target = 1.03, double extraMs = 0) {
    const double limit = exchanges * kBitsPerExchange / 9600.0 * 1000.0 + extraMs;
    auto ofLimit = [&](const Samples& s) { return QStringLiteral("%1 × limit").arg(s.median() / limit, 0, 'f', 3); };
    Row row;
    row.what = QStringLiteral("%1; line limit %2").arg(what, ms(limit));
    row.program = prog.empty() ? QStringLiteral("–") : spread(prog);
    row.reference = raw.empty() ? QStringLiteral("–") : QStringLiteral("raw %1 (%2)").arg(spread(raw), ofLimit(raw));
    row.ratio = prog.empty() ? QStringLiteral("–") : ofLimit(prog);
    row.target = QStringLiteral("≤ %1 × limit").arg(target, 0, 'f', 2);
    row.verdict = prog.empty() ? QString() : prog.median() / limit <= target ? "met" : "MISSED";
    rows_.push_back(row);
  }

  Options options_;
  std::vector<Row> rows_;
  std::optional<Row> memoryRow_;
  bool ok_ = true;
};

std::string firstLine(const char* path, const char* key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!key || line.rfind(key, 0) == 0) return key ? line.substr(line.find(':') + 2) : line;
  return "?";
}

void printMachine(const char* when) {
  utsname u{};
  uname(&u);
  std::printf("- %s: load average %s\n", when, firstLine("/proc/loadavg", nullptr).c_str());
  if (std::string(when) != "start") return;
  std::printf("- CPU: %s, %u logical cores\n", firstLine("/proc/cpuinfo", "model name").c_str(),
              std::thread::hardware_concurrency());
  std::printf("- kernel: %s %s %s\n", u.sysname, u.release, u.machine);
  std::printf("- Qt %s, platform %s\n", qVersion(), qPrintable(QGuiApplication::platformName()));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  Options options;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const QString value = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == QLatin1String("--runs")) options.runs = value.toInt(), ++i;
    else if (a == QLatin1String("--slow-runs")) options.slowRuns = value.toInt(), ++i;
    else if (a == QLatin1String("--only")) options.only = value, ++i;
    else if (a == QLatin1String("--side")) options.side = value, ++i;
    else {
      std::fprintf(stderr,
                   "usage: korvane-bench [--runs N] [--slow-runs N] "
                   "[--only read|program|baud|grid|cli|gang|changes|stream] "
                   "[--side both|program|raw]\n");
      return 2;
    }
  }

  std::printf("## Machine\n\n");
  printMachine("start");
  std::fflush(stdout);

  Bench bench(options);
  Program program;
  bool ok = true;
  if (bench.wants("read") || bench.wants("program")) {
    Board board;
    ok = startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                            QStringLiteral("random:1")});
    if (ok && bench.wants("read")) ok = bench.wholeMemoryRead(program, board);
    if (ok && bench.wants("program")) ok = bench.programming(program, board);
  }
  if (ok && bench.wants("baud")) ok = bench.paced(program, options.slowRuns);
  if (ok && bench.wants("grid")) ok = bench.gridCost(program);
  if (ok && bench.wants("cli")) {
    Board board;
    ok = startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                            QStringLiteral("random:3")});
    if (ok) ok = bench.commandLineRead(board);
  }
  if (ok && bench.wants("gang")) ok = bench.gangProgramming();
  if (ok && bench.wants("changes")) ok = bench.changes(program);
  if (ok && bench.wants("stream")) ok = bench.streamed();
  printMachine("end");

  std::printf("\n## Results\n\n");
  bench.printTable();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\nru_maxrss of the bench process over the whole run: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return ok && bench.ok() ? 0 : 1;
}
