#include "app/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/user_dialogs.h"
#include "link/com_port.h"

namespace korvane::app {

int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Korvane: Microwire EEPROM programmer front end"));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption portOption(
      QStringLiteral("port"),
      QStringLiteral("Serial port of the programmer board, e.g. /dev/ttyUSB0 or the simulator's pseudo-terminal."),
      QStringLiteral("DEVICE"));
  parser.addOption(portOption);
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(helpOption)) {
    std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
    return 0;
  }

  try {
    TForm1 window;
    if (parser.isSet(portOption)) {
      link::PortSettings settings = window.ComPort1->settings();
      settings.port = parser.value(portOption);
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
