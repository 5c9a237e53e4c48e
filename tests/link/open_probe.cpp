// Opens the port named on the command line with ComPort, from a process of its own, and
// prints "OPEN" or the EComPort message; the port tests use it to see that a port held by
// one program cannot be opened by another.
#include <QCoreApplication>
#include <QTextStream>

#include "link/com_port.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    QTextStream(stderr) << "usage: korvane_link_open_probe PORT\n";
    return 2;
  }
  korvane::link::ComPort port;
  korvane::link::PortSettings settings = port.settings();
  settings.port = args.at(1);
  port.setSettings(settings);
  QTextStream out(stdout);
  try {
    port.setConnected(true);
    out << "OPEN\n";
    port.setConnected(false);
  } catch (const korvane::link::EComPort& e) {
    out << e.what() << "\n";
  }
  return 0;
}
