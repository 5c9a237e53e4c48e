// Start-up: the main window on an application object, until the window is closed.
#pragma once

#include <QStringList>
#include <functional>
#include <optional>

class QApplication;

namespace korvane::app {

class TForm1;

// Prints the help text or the version on standard output when the command line asks
// for it and returns 0; otherwise (also for a command line with mistakes, left to
// RunKorvane) returns nullopt. Needs no application object, hence no display.
// arguments are the command line, program name first.
std::optional<int> AnswerHelpOrVersion(const QStringList& arguments);

// Creates and shows the main window and runs the event loop until it is closed.
// arguments are the command line (program name first); "--port DEVICE" presets the
// serial port, --help and --version are answered as by AnswerHelpOrVersion, and a
// mistaken command line ends with status 2.
// `started`, if given, runs once the window is shown (tests use it).
// Returns 0 after a normal end, non-zero when the start failed.
int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started = {});

}  // namespace korvane::app
