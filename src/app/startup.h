// Start-up: the main window on an application object, until the window is closed.
#pragma once

#include <QStringList>
#include <functional>

class QApplication;

namespace korvane::app {

class TForm1;

// Creates and shows the main window and runs the event loop until it is closed.
// arguments are the command line (program name first); "--port DEVICE" presets the
// serial port. `started`, if given, runs once the window is shown (tests use it).
// Returns 0 after a normal end, non-zero when the start failed.
int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started = {});

}  // namespace korvane::app
