/*
 * Supplies the default port, the time one character takes on the line and the device path for a
 * port name.
 */
#include "link/port_settings.h"

#include <QtGlobal>

namespace korvane::link {

QString PortSettings::defaultPortName() {
#ifdef Q_OS_WIN
  return QStringLiteral("COM1");
#else
  return QStringLiteral("/dev/ttyS0");
#endif
}

PortSettings PortSettings::defaults() {
  PortSettings settings;
  settings.port = defaultPortName();
  return settings;
}

qint64 PortSettings::characterMicroseconds() const {
  // Clamped to 1 so that a custom rate of zero or below cannot divide by zero.
  const qint64 baud = qMax<qint64>(1, effectiveBaud());
  const qint64 stop = stopBits == QSerialPort::OneStop ? 1 : 2;  // one and a half counts as two
  const qint64 bits = 1 + qint64(dataBits) + (parity == QSerialPort::NoParity ? 0 : 1) + stop;
  // Adding baud - 1 rounds up: 8N1 at 9600 has 10 bits, so 10009599 / 9600 gives 1042.
  return (bits * 1000000 + baud - 1) / baud;
}

QString systemLocation(const QString& port) {
#ifdef Q_OS_UNIX
  if (port.startsWith(QLatin1Char('/')) || port.startsWith(QLatin1String("./")) ||
      port.startsWith(QLatin1String("../")))
    return port;
  return QStringLiteral("/dev/") + port;
#else
  return port;
#endif
}

}  // namespace korvane::link
