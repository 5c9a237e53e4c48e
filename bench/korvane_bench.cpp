// korvane-bench: the program's whole-memory read and programming from a file, driven
// through the real main window on Qt's offscreen platform against korvane-sim, timed
// next to a minimal raw client on the same board; the same reads paced at 9600 baud
// against the line's own limit; the cost of one grid redraw; the memory the window
// takes while programming. Prints one markdown table on stdout, each run on stderr.
//
//   korvane-bench [--runs N] [--slow-runs N] [--only read|program|baud|baud9346|grid|cli|gang]
//                 [--side both|program|raw]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "cli/board_job.h"
#include "protocol/eeprom_types.h"
#include "raw_client.h"
#include "sequencing/messages.h"
#include "sequencing/pending.h"
#include "support/app_rig.h"
#include "support/event_pump.h"
#include "support/frame_for.h"
#include "support/random_bytes.h"
#include "support/recording_dialogs.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kType9346 = 0;
constexpr int kType9386 = 4;
constexpr double kBitsPerExchange = 40;  // 3 frame bytes + 1 reply byte, 10 bits each

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process (all its threads), in milliseconds.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Page faults of this process so far (minor: a page mapped in on first touch).
double pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt + usage.ru_majflt);
}

// Context switches of this process so far (all its threads): every time one of them went
// to sleep, or was put aside for another.
double contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_nvcsw + usage.ru_nivcsw);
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

// When the bar of a whole-memory read moved: it shows (k + 1) * 100 / MaxAddress after the
// reply for address k, so each change of value dates one reply.
struct Timeline {
  struct Step {
    int value;
    Clock::time_point at;
  };
  std::vector<Step> steps;
  Clock::time_point click, idle, drawn;
  // The process's CPU time (ms) at the click, at the first step, at the step to 100 and
  // when the grid is drawn; read twice only during the sequence, so as not to weigh on it.
  double cpuClickMs = 0, cpuFirstStepMs = -1, cpuLastStepMs = -1, cpuDrawnMs = 0;

  // The reply after which the bar first shows value.
  static int replyOf(int value, int maxAddress) { return (value * maxAddress + 99) / 100; }

  // Microseconds per exchange between the first and the last step, and what the start
  // (click to the first step) and the end (last step to the drawn grid) take beyond that
  // rate.
  struct Split {
    double perFrameUs = 0, startMs = 0, endMs = 0;
    // CPU from the click to the first step, per exchange between the first step and
    // the step to 100, and from there until the grid is drawn; cpuPerFrameUs < 0 when
    // not known.
    double cpuStartMs = 0, cpuPerFrameUs = -1, cpuEndMs = 0;
  };
  Split split(int maxAddress) const {
    Split r;
    if (steps.size() < 2) return r;
    const Step& first = steps.front();
    const Step& last = steps.back();
    const int a = replyOf(first.value, maxAddress), b = replyOf(last.value, maxAddress);
    auto us = [](Clock::time_point from, Clock::time_point to) {
      return std::chrono::duration<double, std::micro>(to - from).count();
    };
    r.perFrameUs = us(first.at, last.at) / (b - a);
    r.startMs = (us(click, first.at) - a * r.perFrameUs) / 1000;
    r.endMs = (us(last.at, drawn) - (maxAddress + 1 - b) * r.perFrameUs) / 1000;
    const int full = replyOf(100, maxAddress);
    if (cpuFirstStepMs >= 0 && cpuLastStepMs >= 0 && full > a) {
      r.cpuStartMs = cpuFirstStepMs - cpuClickMs;
      r.cpuPerFrameUs = (cpuLastStepMs - cpuFirstStepMs) * 1000 / (full - a);
      r.cpuEndMs = cpuDrawnMs - cpuLastStepMs;
    }
    return r;
  }
};

// The real main window, driven through its buttons.
class Program : public testing::WindowRig {
 public:
  double lastCpuMs = 0;     // CPU time of this process during the last timed read
  double lastSwitches = 0;  // and its context switches
  double lastFaults = 0;    // and its page faults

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
  [[gnu::noinline]] std::optional<double> timedRead(int timeoutMs, Timeline* timeline = nullptr) {
    QMetaObject::Connection steps;
    if (timeline) {
      *timeline = {};
      steps = QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [timeline](int value) {
        if (value <= 0) return;
        if (timeline->steps.empty()) timeline->cpuFirstStepMs = cpuMs();
        if (value == 100) timeline->cpuLastStepMs = cpuMs();
        timeline->steps.push_back({value, Clock::now()});
      });
    }
    const double cpuStart = cpuMs();
    const double faultsStart = pageFaults();
    const double switchesStart = contextSwitches();
    const auto start = Clock::now();
    form->Button3->click();
    const bool ended = waitIdle(timeoutMs);
    const auto idle = Clock::now();
    QCoreApplication::processEvents();  // the next turn of the loop draws the grid
    const auto drawn = Clock::now();
    lastCpuMs = cpuMs() - cpuStart;
    lastFaults = pageFaults() - faultsStart;
    lastSwitches = contextSwitches() - switchesStart;
    QObject::disconnect(steps);
    if (!ended) return std::nullopt;
    if (timeline) {
      timeline->cpuClickMs = cpuStart;
      timeline->cpuDrawnMs = cpuStart + lastCpuMs;
      timeline->click = start;
      timeline->idle = idle;
      timeline->drawn = drawn;
    }
    return std::chrono::duration<double, std::milli>(drawn - start).count();
  }

  // Read first, then EWEN: the write buttons are usable from then on (untimed).
  bool readyToProgram() { return prepareForWriting(60000) && form->ButtonWRITEfichier->isEnabled(); }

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
  int slowRuns = 5;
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
    // Two diagnostic legs: the window's read with the progress bar's painting switched
    // off (what its repaints during a run cost), and the leanest client that Qt's
    // event loop can drive (what waking through the loop costs, with no program around).
    Samples prog, raw, quietBar, loop, progCpu;
    QGroupBox* group = program.form->GroupBox2;  // the progress group
    for (int i = 0; i < options_.runs; ++i) {
      for (int step = 0; step < 4; ++step) {
        // Rotating which goes first shares any drift of the machine between the legs.
        const int leg = (i + step) % 4;
        if (leg == 1 || leg == 3) {
          if (!runRaw()) continue;
          std::vector<uint8_t> bytes;
          const std::optional<double> t =
              leg == 1 ? rawRead(board, kType9386, bytes) : loopRead(board, kType9386, bytes);
          if (!t || bytes != reference) return fail("raw client read other bytes");
          (leg == 1 ? raw : loop).add(*t);
          note("read 9386   %s run %d: %8.2f ms", leg == 1 ? "raw    " : "loop   ", i + 1, *t);
          continue;
        }
        if (!runProgram()) continue;
        group->setUpdatesEnabled(leg == 0);
        const std::optional<double> t = programRead(program, board, kType9386, reference, 60000);
        const double cpu = program.lastCpuMs;
        group->setUpdatesEnabled(true);
        if (!t) return false;
        (leg == 0 ? prog : quietBar).add(*t);
        if (leg == 0) progCpu.add(cpu * 1000 / 2048);
        note("read 9386   program run %d%s: %8.2f ms", i + 1, leg == 0 ? "" : " (group not painted)", *t);
      }
    }
    addComparison(QStringLiteral("1. Whole-memory read, 9386, 2048 READ, no added delay"), prog, raw, 2048);
    if (!progCpu.empty())
      rows_.back().program += QStringLiteral("; CPU of the window's process %1/frame").arg(us(progCpu.median()));
    if (!quietBar.empty())
      addComparison(QStringLiteral("1'. Diagnostic: the same, progress group not painted (updates of GroupBox2 disabled by the bench)"),
                    quietBar, raw, 2048);
    if (!loop.empty())
      addComparison(QStringLiteral("1''. Diagnostic: a bare client driven by Qt's event loop (read notifier on the "
                                   "raw descriptor, next frame written from it; no window, no QSerialPort)"),
                    loop, raw, 2048);
    return true;
  }

  // 2. Programming a 9386 from a file: 2048 WRITE, then the 2048-READ read-back.
  bool programming(Program& program, Board& board) {
    QTemporaryDir dir;
    Samples prog, raw;
    Memory before{}, during{};
    bool peakReset = false;
    for (int i = -1; i < options_.runs; ++i) {  // run -1 warms up and is not counted
      const QByteArray file = testing::randomBytes(2048, 1000 + static_cast<quint32>(i + 1));
      const std::vector<uint8_t> image(file.begin(), file.end());
      for (int leg = 0; leg < 2; ++leg) {
        if ((leg == 0) == (i % 2 == 0)) {
          if (!runProgram()) continue;
          const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(i + 1));
          if (!testing::writeFile(path, file)) return fail("cannot write the image file");
          if (!program.connect(board.ptyPath(), kType9386) || !program.readyToProgram())
            return fail("the window could not read and enable writing before programming");
          if (i == 0) {
            before = memoryNow();
            peakReset = resetPeak();
          }
          const std::optional<double> t = program.timedProgramming(path, 60000);
          if (i == 0) during = memoryNow();
          program.closePort();
          const testing::Shown success{QStringLiteral("box"), QString::fromUtf8(sequencing::text::kCaptionVerifySucceeded),
                                       QString::fromUtf8(sequencing::text::kVerifySucceeded)};
          if (!t) return fail("programming did not end");
          if (program.dialogs.shown != QList<testing::Shown>{success}) {
            note("boxes shown: %s", qPrintable(boxesShown(program.dialogs)));
            return fail("programming did not end with the success verdict");
          }
          if (!program.shows(image)) return fail("the grid does not show the programmed bytes");
          if (i < 0) continue;
          prog.add(*t);
          note("program 9386 program run %d: %8.2f ms", i + 1, *t);
        } else {
          if (!runRaw()) continue;
          bench::RawClient client;
          if (!client.open(board.ptyPath().toStdString()) || !client.enableWriting(kType9386))
            return fail("raw client: " + client.error());
          const auto start = Clock::now();
          std::vector<uint8_t> back;
          if (!client.writeAll(kType9386, image) || !client.readAll(kType9386, back))
            return fail("raw client: " + client.error());
          const double t = msSince(start);
          if (back != image) return fail("raw client read back other bytes than it wrote");
          if (i < 0) continue;
          raw.add(t);
          note("program 9386 raw     run %d: %8.2f ms", i + 1, t);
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
      memoryRow_ = Row{QStringLiteral("4c. Peak memory of the process hosting TForm1, 9386 programming run"), peak,
                       QString(), QString(), QStringLiteral("(no target)"), QString()};
    }
    return true;
  }

  // 5. The command line's whole-memory read of a 9386: its board job (port, session,
  // reply time limit) in this process, against the raw client; and the whole
  // korvane-cli process, start-up included, for information.
  bool commandLineRead(Board& board) {
    std::vector<uint8_t> reference;
    if (!rawRead(board, kType9386, reference)) return false;
    cli::Request request;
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
                          QStringLiteral("-q"), QStringLiteral("read"), QStringLiteral("-")});
          if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return fail("korvane-cli read failed");
          const double t = msSince(start);
          const QByteArray out = cli.readAllStandardOutput();
          if (std::vector<uint8_t>(out.begin(), out.end()) != reference) return fail("korvane-cli read other bytes");
          process.add(t);
          note("cli read 9386 process run %d: %8.2f ms", i + 1, t);
        }
      }
    }
    addComparison(QStringLiteral("5. Whole-memory read, 9386, through korvane-cli's board job (port, session, "
                                 "time limit), no added delay; from the port's opening to the job's end "
                                 "(closing included)"),
                  job, raw, 2048, 1.05);
    addComparison(QStringLiteral("5''. Information: the same board job, opening the port included"),
                  jobWithOpening, raw, 2048, 1.05);
    rows_.back().target = QStringLiteral("–");
    rows_.back().verdict = QString();
    addComparison(QStringLiteral("5'. Information: the whole korvane-cli process (start-up, opening the port, "
                                 "writing standard output)"),
                  process, raw, 2048, 1.05);
    rows_.back().target = QStringLiteral("–");
    rows_.back().verdict = QString();
    return true;
  }

  // 6. Gang mode: a 9356 programmed and verified (EWEN, 256 WRITE, EWDS, 256 READ) on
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
    addComparison(QStringLiteral("6. Gang mode: 9356 written and verified at 9600 baud on 4 boards at once "
                                 "(\"program\") against 1 board alone (\"raw\" column)"),
                  four, one, 2 * size + 2, 1.10);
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

  // 3. Reads paced by the board as a 9600-baud line would be.
  bool paced(Program& program, int type, int runs, bool diagnose) {
    const int frames = protocol::chipSize(type);
    const QString name = QString::fromLatin1(protocol::chipName(type).data(), 4);
    Board board;
    if (!startBoard(board, {QStringLiteral("--type"), name, QStringLiteral("--baud"), QStringLiteral("9600"),
                            QStringLiteral("--init"), QStringLiteral("random:%1").arg(7 + type)}))
      return fail("korvane-sim did not start");
    std::vector<uint8_t> reference;
    if (!rawRead(board, type, reference)) return false;
    // Legs: 0 the window, 1 the raw client; with diagnose also 2 the window with its
    // progress group not painted, 3 the bare event-loop client, and 4 the window dated by
    // its bar's steps. The bench's own watch on the bar (a slot run at each step) is on
    // leg 4 only: the window's CPU on leg 0, set against the raw client's, is the
    // window's own.
    const int legs = diagnose ? 5 : 2;
    Samples prog, raw, quietBar, loop, perFrame, startMs, endMs, progCpu, rawCpu, loopCpu, quietCpu, progSwitches,
        rawSwitches, quietSwitches, cpuStartMs, cpuPerFrame, cpuEndMs, timedCpu;
    // The window's CPU less the raw client's, run by run: the two legs of a run are
    // next to each other in time, so a slow phase of the machine weighs on both.
    Samples extraCpu;
    QGroupBox* group = program.form->GroupBox2;  // the progress group
    for (int i = 0; i < runs; ++i) {
      std::optional<double> progThisRun, rawThisRun;
      for (int step = 0; step < legs; ++step) {
        const int leg = (i + step) % legs;
        Timeline timeline;
        if (leg == 1 || leg == 3) {
          if (!runRaw()) continue;
          std::vector<uint8_t> bytes;
          const double cpuStart = cpuMs();
          const double faultsStart = pageFaults();
          const double switchesStart = contextSwitches();
          const std::optional<double> t = leg == 1 ? rawRead(board, type, bytes) : loopRead(board, type, bytes);
          if (!t || bytes != reference) return fail("raw client read other bytes");
          (leg == 1 ? raw : loop).add(*t);
          (leg == 1 ? rawCpu : loopCpu).add((cpuMs() - cpuStart) * 1000 / frames);
          if (leg == 1) rawThisRun = rawCpu.values.back();
          if (leg == 1) rawSwitches.add((contextSwitches() - switchesStart) / frames);
          note("9600 %s    %s run %d: %9.2f ms, CPU %6.1f µs/frame, %.0f page faults", qPrintable(name),
               leg == 1 ? "raw    " : "loop   ", i + 1, *t, (leg == 1 ? rawCpu : loopCpu).values.back(),
               pageFaults() - faultsStart);
          continue;
        }
        if (!runProgram()) continue;
        group->setUpdatesEnabled(leg != 2);
        const std::optional<double> t =
            programRead(program, board, type, reference, 120000, leg == 4 ? &timeline : nullptr);
        const double cpu = program.lastCpuMs;
        group->setUpdatesEnabled(true);
        if (!t) return false;
        if (leg != 4) (leg == 0 ? prog : quietBar).add(*t);
        if (leg == 2) {
          quietCpu.add(cpu * 1000 / frames);
          quietSwitches.add(program.lastSwitches / frames);
        }
        if (leg == 4) {
          const Timeline::Split split = timeline.split(frames - 1);
          perFrame.add(split.perFrameUs);
          startMs.add(split.startMs);
          endMs.add(split.endMs);
          if (split.cpuPerFrameUs >= 0) {
            cpuStartMs.add(split.cpuStartMs);
            cpuPerFrame.add(split.cpuPerFrameUs);
            cpuEndMs.add(split.cpuEndMs);
          }
          timedCpu.add(cpu * 1000 / frames);
        }
        if (leg == 0) {
          progCpu.add(cpu * 1000 / frames);
          progThisRun = progCpu.values.back();
          progSwitches.add(program.lastSwitches / frames);
        }
        note("9600 %s    program run %d%s: %9.2f ms, CPU %6.1f µs/frame, %.0f page faults", qPrintable(name), i + 1,
             leg == 0 ? "" : leg == 2 ? " (group not painted)" : " (dated by the bar)", *t, cpu * 1000 / frames,
             program.lastFaults);
      }
      if (progThisRun && rawThisRun) extraCpu.add(*progThisRun - *rawThisRun);
    }
    const double limit = frames * kBitsPerExchange / 9600.0 * 1000.0;
    auto over = [&](const Samples& s) {
      return QStringLiteral("%1%2 %").arg(s.median() >= limit ? "+" : "").arg((s.median() / limit - 1) * 100, 0, 'f', 2);
    };
    Row row;
    row.what = QStringLiteral("3. Whole-memory read at 9600 baud, %1 (%2 READ); line limit %3")
                   .arg(name)
                   .arg(frames)
                   .arg(ms(limit));
    row.program = prog.empty() ? QStringLiteral("–") : spread(prog);
    row.reference = raw.empty() ? QStringLiteral("–") : QStringLiteral("raw %1 (%2 of limit)").arg(spread(raw), over(raw));
    row.ratio = prog.empty() ? QStringLiteral("–") : QStringLiteral("%1 of limit").arg(over(prog));
    row.target = QStringLiteral("within 2 % of limit");
    row.verdict = prog.empty() ? QString() : std::abs(prog.median() / limit - 1) <= 0.02 ? "met" : "MISSED";
    rows_.push_back(row);
    if (!perFrame.empty())
      rows_.push_back({QStringLiteral("3°. Diagnostic: where the window's time goes at 9600 baud, %1 (dated by the "
                                      "bar's steps)").arg(name),
                       QStringLiteral("%1/exchange between first and last step (line: %2); start %3, end %4 beyond "
                                      "that rate; CPU of the window's process %5/frame%6")
                           .arg(us(perFrame.median()), us(kBitsPerExchange / 9600.0 * 1e6), ms(startMs.median()),
                                ms(endMs.median()), us(timedCpu.median()),
                                cpuPerFrame.empty()
                                    ? QString()
                                    : QStringLiteral(": %1 from the click to the first step, %2/exchange from "
                                                     "there to the step to 100, %3 from there to the drawn grid")
                                          .arg(ms(cpuStartMs.median()), us(cpuPerFrame.median()),
                                               ms(cpuEndMs.median()))),
                       raw.empty() ? QString() : QStringLiteral("raw %1/exchange overall").arg(us(raw.median() * 1000 / frames)),
                       QString(), QString(), QString()});
    if (!extraCpu.empty()) {
      // The verdict sets the least CPU of the window's runs against the least of the
      // raw client's. A virtual machine that does not account stolen time (the steal
      // column of /proc/stat stays 0, as on the guest of bench/RESULTS.md) charges the
      // time the host takes from a vCPU to whatever process was running there, and a
      // leg's CPU can grow tenfold within a minute, faster than two legs follow each
      // other. Interference of that kind only adds, so each side's least figure is its
      // least disturbed one. The median of the runs' paired differences is given beside
      // it.
      const double extra = progCpu.min() - rawCpu.min();
      rows_.push_back({QStringLiteral("3c. CPU per paced exchange at 9600 baud, %1: the window's process against the "
                                      "raw client's (same process, same board)")
                           .arg(name),
                       QStringLiteral("%1/frame, least of %2 runs (median %3); %4 more, least against least "
                                      "(median of the runs' differences %5, %6 to %7); %8 context switches/frame")
                           .arg(us(progCpu.min()))
                           .arg(progCpu.values.size())
                           .arg(us(progCpu.median()), us(extra), us(extraCpu.median()), us(extraCpu.min()),
                                us(extraCpu.max()))
                           .arg(progSwitches.median(), 0, 'f', 2),
                       QStringLiteral("raw %1/frame, least of %2 runs (median %3); %4 context switches/frame")
                           .arg(us(rawCpu.min()))
                           .arg(rawCpu.values.size())
                           .arg(us(rawCpu.median()))
                           .arg(rawSwitches.median(), 0, 'f', 2),
                       QString(),
                       QStringLiteral("≤ 50 µs more"), extra <= 50 ? "met" : "MISSED"});
    }
    if (!quietBar.empty())
      rows_.push_back({QStringLiteral("3'. Diagnostic: %1 at 9600 baud, progress group not painted").arg(name),
                       spread(quietBar) + (quietCpu.empty() ? QString()
                                                            : QStringLiteral("; CPU %1/frame; %2 context switches/frame")
                                                                  .arg(us(quietCpu.median()))
                                                                  .arg(quietSwitches.median(), 0, 'f', 2)),
                       QString(), QStringLiteral("%1 of limit").arg(over(quietBar)), QString(), QString()});
    if (!loop.empty())
      rows_.push_back({QStringLiteral("3''. Diagnostic: %1 at 9600 baud, bare event-loop client").arg(name),
                       spread(loop), QString(), QStringLiteral("%1 of limit").arg(over(loop)), QString(), QString()});
    return true;
  }

  // 4. One RefreshGrid of the shown window, alone and with the repaint it causes; one
  // step of the progress bar, which repaints at once.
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

    // One step with the bar's updates off, as between two of its paintings in a read,
    // after a sweep over 64 MiB that leaves little of it in the caches (as after the
    // wake-up for a reply): the window's held step against the stock setValue,
    // alternately, 100 of each.
    std::vector<char> sweep(size_t(64) << 20);
    Samples coldHeld, coldStock;
    bar->setUpdatesEnabled(false);
    for (int i = 0; i < 200; ++i) {
      for (size_t at = 0; at < sweep.size(); at += 64) ++sweep[at];
      const int value = i % 99 + 1;  // never the value before
      const auto start = Clock::now();
      if (i % 2 == 0)
        program.form->ProgressBar1->setHeldValue(value);
      else
        bar->setValue(value);
      (i % 2 == 0 ? coldHeld : coldStock).add(msSince(start) * 1000);
    }
    bar->setUpdatesEnabled(true);
    program.form->GroupBox2->setVisible(false);

    const QString size = QStringLiteral("%1×%2 px viewport").arg(viewport->width()).arg(viewport->height());
    auto row = [&](const QString& what, const Samples& s, const QString& note) {
      rows_.push_back({what,
                       QStringLiteral("%1 [%2–%3]").arg(us(s.median()), QString::number(s.min(), 'f', 1),
                                                         QString::number(s.max(), 'f', 1)),
                       note, QString(), QStringLiteral("(no target)"), QString()});
    };
    row(QStringLiteral("4a. RefreshGrid alone (all 2048 cells, one dataChanged), median of %1").arg(n), alone, size);
    row(QStringLiteral("4b. RefreshGrid + viewport()->repaint(), median of %1").arg(n), repaint, size);
    row(QStringLiteral("4b'. RefreshGrid + event loop until the viewport's paint, median of %1").arg(n), loop, size);
    row(QStringLiteral("4d. One step of the progress bar in the handler (TForm1::setProgressPosition, "
                       "painting left to the event loop), mean of 100, median of 5"),
        barStep, QStringLiteral("100 steps per sequence"));
    row(QStringLiteral("4e. One step of the bar with its updates off, caches emptied before it: the window's held "
                       "step (ProgressBar::setHeldValue), median of 100"),
        coldHeld, QStringLiteral("QProgressBar::setValue: %1 [%2–%3]")
                      .arg(us(coldStock.median()), QString::number(coldStock.min(), 'f', 1),
                           QString::number(coldStock.max(), 'f', 1)));
    return true;
  }

  void printTable() const {
    std::printf("| measurement | program (median [min–max]) | reference | ratio | target | verdict |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::vector<Row> all = rows_;
    if (memoryRow_) all.push_back(*memoryRow_);
    // By their number: "1." before "1'.", "4b." before "4b'." before "4c.".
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

  // The raw client's exchanges driven from Qt's event loop instead of blocking reads.
  std::optional<double> loopRead(Board& board, int type, std::vector<uint8_t>& bytes) {
    bench::RawClient client;
    if (!client.open(board.ptyPath().toStdString())) {
      fail("raw client: " + client.error());
      return std::nullopt;
    }
    const int fd = client.descriptor();
    const int size = protocol::chipSize(type);
    bytes.assign(static_cast<size_t>(size), 0);
    int address = 0;
    bool broken = false;
    auto send = [&] {
      const protocol::Frame f = testing::frameFor(protocol::Instruction::Read, type, address);
      broken = broken || ::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size());
    };
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
      uint8_t reply = 0;
      if (::read(fd, &reply, 1) != 1) {
        broken = true;
        return;
      }
      bytes[static_cast<size_t>(address)] = reply;
      if (++address < size) send();
    });
    const auto start = Clock::now();
    send();
    if (!testing::waitUntil([&] { return broken || address == size; }, 60000, kWakeEveryMs) || broken) {
      fail("the event-loop client did not finish");
      return std::nullopt;
    }
    return msSince(start);
  }

  std::optional<double> programRead(Program& program, Board& board, int type,
                                    const std::vector<uint8_t>& reference, int timeoutMs,
                                    Timeline* timeline = nullptr) {
    if (!program.connect(board.ptyPath(), type)) {
      fail("the window could not open the board's port");
      return std::nullopt;
    }
    program.dialogs.shown.clear();
    const std::optional<double> t = program.timedRead(timeoutMs, timeline);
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
                   "usage: korvane-bench [--runs N] [--slow-runs N] [--only read|program|baud|baud9346|grid|cli|gang] "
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
  if (ok && (bench.wants("baud") || bench.wants("baud9346")))
    ok = bench.paced(program, kType9346, options.slowRuns, true);
  if (ok && bench.wants("baud")) ok = bench.paced(program, kType9386, options.slowRuns, true);
  if (ok && bench.wants("grid")) ok = bench.gridCost(program);
  if (ok && bench.wants("cli")) {
    Board board;
    ok = startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                            QStringLiteral("random:3")});
    if (ok) ok = bench.commandLineRead(board);
  }
  if (ok && bench.wants("gang")) ok = bench.gangProgramming();
  printMachine("end");

  std::printf("\n## Results\n\n");
  bench.printTable();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\nru_maxrss of the bench process over the whole run: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return ok && bench.ok() ? 0 : 1;
}
