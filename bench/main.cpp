// korvane-bench: what a user waits for. The program's whole-memory read and programming
// from a file, driven through the real main window on Qt's offscreen platform against
// korvane-sim, timed next to a minimal raw client on the same board; the same read and
// programming paced at 9600 baud against the line's own limit; the command line's board
// job and gang mode; korvane-cli on a board that answers its probe EE; the cost of one
// grid redraw; the memory the window takes while programming. Prints one markdown table
// on stdout, each run on stderr.
//
// The board's extension beside them: streamed reads at 115200 and 1000000 baud and a
// streamed write with the chip's write time, through the programmer core, next to the
// READ and WRITE frames at the same speed, on korvane-sim and on korvane-avr-board; and
// what korvane-cli's write spares on a blank chip, against the whole rewrite; three
// streamed reads voted on, against one read's line time; SK on the emulated AVR's chip
// pin at each clock the host may set; a read through ser2net on loopback against the
// pseudo-terminal.
//
//   korvane-bench [--runs N] [--slow-runs N]
//                 [--only read|program|baud|grid|cli|gang|changes|stream|probe|fewer|repeated|clock|production|
//                         remote]
//                 [--side both|program|raw]
#include <sys/resource.h>
#include <sys/utsname.h>

#include <QApplication>
#include <fstream>
#include <string>
#include <thread>

#include "measures.h"

using namespace korvane::bench;

namespace {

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
                   "[--only read|program|baud|grid|cli|gang|changes|stream|probe|fewer|repeated|clock|production|"
                   "remote] "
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
    if (ok && bench.wants("read")) ok = wholeMemoryRead(bench, program, board);
    if (ok && bench.wants("program")) ok = programming(bench, program, board);
  }
  if (ok && bench.wants("baud")) ok = paced(bench, program, options.slowRuns);
  if (ok && bench.wants("grid")) ok = gridCost(bench, program);
  if (ok && bench.wants("cli")) {
    Board board;
    ok = startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                            QStringLiteral("random:3")});
    if (ok) ok = commandLineRead(bench, board);
  }
  if (ok && bench.wants("gang")) ok = gangProgramming(bench);
  if (ok && bench.wants("changes")) ok = changes(bench, program);
  if (ok && bench.wants("stream")) ok = streamed(bench);
  if (ok && bench.wants("probe")) ok = probeAnsweredEE(bench);
  if (ok && bench.wants("fewer")) ok = fewerWrites(bench);
  if (ok && bench.wants("repeated")) ok = repeatedReads(bench);
  if (ok && bench.wants("clock")) ok = chipClocks(bench);
  if (ok && bench.wants("production")) ok = productionLoop(bench);
  if (ok && bench.wants("remote")) ok = networkPorts(bench);
  printMachine("end");

  std::printf("\n## Results\n\n");
  bench.printTable();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\nru_maxrss of the bench process over the whole run: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return ok && bench.ok() ? 0 : 1;
}
