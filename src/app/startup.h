// Start-up: the main window on an application object, until the window is closed.
#pragma once

#include <QStringList>
#include <functional>
#include <optional>

class QApplication;

namespace korvane::app {

class TForm1;

// Answers a command line that needs no window: prints the help or the version on
// standard output and returns 0, or refuses a mistaken line (an unknown option, --port
// without its value, an unexpected argument) in French on standard error and returns 2.
// Otherwise returns nullopt. Qt's own options (-platform, -style...) are skipped with
// their values. Needs no application object, hence no display. arguments are the
// command line, program name first.
std::optional<int> AnswerWithoutWindow(const QStringList& arguments);

// Creates and shows the main window and runs the event loop until it is closed.
// arguments are the command line (program name first); "--port PORT" presets the
// serial port, and the line is first answered as by AnswerWithoutWindow (help, version,
// or a mistake ending with status 2).
// `started`, if given, runs once the window is shown (tests use it).
// Returns 0 after a normal end, non-zero when the start failed.
int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started = {});

}  // namespace korvane::app
