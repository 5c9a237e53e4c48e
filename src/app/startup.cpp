#include "app/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/user_dialogs.h"
#include "link/com_port.h"
#include "version.h"

namespace korvane::app {

namespace {

// The window's command line. The help text is written out here rather than generated
// by QCommandLineParser, which takes the program's name from the application object.
struct CommandLine {
  QCommandLineParser parser;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};
  QCommandLineOption port{QStringLiteral("port"), QString(), QStringLiteral("DEVICE")};

  CommandLine() {
    for (const QCommandLineOption& o : {help, version, port}) parser.addOption(o);
  }
};

constexpr char kHelp[] = R"(Usage: korvane [--port DEVICE]
Korvane: front end of the serial-port programmer board for Microwire 93x6 EEPROMs.

Options:
  --port DEVICE   serial port of the programmer board, e.g. /dev/ttyUSB0 or the
                  pseudo-terminal of korvane-sim
  -h, --help      show this text and exit
  -v, --version   show the version and exit

Choosing the port: --port DEVICE presets it; without it the port is /dev/ttyS0.
Either way it can be changed with "Configuration" in the window while the port is
closed. Opening a serial port needs membership of the dialout group
(sudo usermod -aG dialout $USER), then a new login.
)";

}  // namespace

std::optional<int> AnswerHelpOrVersion(const QStringList& arguments) {
  CommandLine line;
  if (!line.parser.parse(arguments)) return std::nullopt;
  if (line.parser.isSet(line.help)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (line.parser.isSet(line.version)) {
    std::fputs("Korvane " KORVANE_VERSION "\n", stdout);
    return 0;
  }
  return std::nullopt;
}

int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started) {
  CommandLine line;
  if (!line.parser.parse(arguments)) {
    std::fprintf(stderr, "korvane: %s (korvane --help)\n", qPrintable(line.parser.errorText()));
    return 2;
  }
  if (const std::optional<int> answered = AnswerHelpOrVersion(arguments)) return *answered;

  try {
    TForm1 window;
    if (line.parser.isSet(line.port)) {
      link::PortSettings settings = window.ComPort1->settings();
      settings.port = line.parser.value(line.port);
      window.ComPort1->setSettings(settings);
    }
    window.show();
    if (started) QTimer::singleShot(0, &window, [&window, &started] { started(window); });
    const int code = application.exec();
    return code;
  } catch (...) {
    showEscapedException(nullptr, std::current_exception());
    return 1;
  }
}

}  // namespace korvane::app
