/*
 * Runs one ser2net process that offers a serial device on three loopback ports, and reports
 * success once all three listen. start() ends an earlier run, picks the ports, writes the
 * configuration into the object's temporary folder, launches the program and polls the kernel's
 * socket table. The port members filled there are what the URL getters use, so the URLs are
 * meaningful after a successful start().
 */
#include "support/ser2net_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <initializer_list>

namespace korvane::testing {

namespace {

// Whether something listens on 127.0.0.1:port, from the kernel's table: connecting to
// find out would have ser2net open the device and count as a client.
bool listening(quint16 port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QByteArray wanted = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : table.readAll().split('\n')) {
    // The columns are padded with spaces; simplified() makes the indexes dependable: 1 is the
    // local address, 3 the state. The size check drops the empty piece after the last newline.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

}  // namespace

// The port is released when server goes out of scope, so nothing reserves it for the caller. 0
// means none could be had.
quint16 Ser2netProcess::freePort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

QString Ser2netProcess::url(const char* scheme, quint16 port) {
  return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
}

bool Ser2netProcess::start(const QString& device, int baud) {
  stop();
  error_.clear();
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"), {"/usr/sbin", "/usr/bin"});
  if (program.isEmpty()) {
    error_ = QStringLiteral("ser2net is not installed (scripts/install-deps.sh installs it)");
    return false;
  }
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
    return false;
  }
  // Three free ports at once, so that they differ.
  {
    // All three sockets stay open until the ports are noted, so the system cannot give one port
    // twice; the block's end closes them for ser2net to bind.
    QTcpServer a, b, c;
    if (!a.listen(QHostAddress::LocalHost) || !b.listen(QHostAddress::LocalHost) ||
        !c.listen(QHostAddress::LocalHost)) {
      error_ = QStringLiteral("no free TCP port on 127.0.0.1");
      return false;
    }
    rfc2217Port_ = a.serverPort();
    socketPort_ = b.serverPort();
    telnetPort_ = c.serverPort();
  }
  QString config;
  const auto serve = [&](const char* name, const QString& accepter) {
    // With /dev/pts/3 at 115200 the connector reads serialdev,/dev/pts/3,115200n81,local: no
    // parity, 8 data bits, 1 stop bit.
    config += QStringLiteral(
                  "connection: &%1\n"
                  "  accepter: %2\n"
                  "  connector: serialdev,%3,%4n81,local\n"
                  "  options:\n"
                  "    kickolduser: true\n"
                  "    chardelay: false\n")
                  .arg(QLatin1String(name), accepter, device)
                  .arg(baud);
  };
  serve("rfc2217", QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(rfc2217Port_));
  serve("socket", QStringLiteral("tcp,127.0.0.1,%1").arg(socketPort_));
  serve("telnet", QStringLiteral("telnet,tcp,127.0.0.1,%1").arg(telnetPort_));
  const QString configPath = dir_.filePath(QStringLiteral("ser2net.yaml"));
  QFile file(configPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
    error_ = QStringLiteral("cannot write %1").arg(configPath);
    return false;
  }
  file.close();

  // -n: in the foreground; -d: messages to standard error; its own pid file.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(program, {"-n", "-d", "-c", configPath, "-P", dir_.filePath(QStringLiteral("ser2net.pid"))});
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("ser2net did not start: %1").arg(process_.errorString());
    return false;
  }
  const QDeadlineTimer deadline(10000);
  for (;;) {
    bool all = true;
    for (quint16 port : {rfc2217Port_, socketPort_, telnetPort_}) all = all && listening(port);
    if (all) return true;
    if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) break;
    // Doubles as the pause between polls, and returns early if ser2net exits, which the state
    // check then sees on the next round.
    process_.waitForFinished(5);
  }
  error_ = QStringLiteral("ser2net does not listen: %1").arg(QString::fromLocal8Bit(process_.readAll()).trimmed());
  stop();
  return false;
}

void Ser2netProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// The body runs before the members are destroyed, so ser2net gets its SIGTERM while its
// configuration folder still exists.
Ser2netProcess::~Ser2netProcess() { stop(); }

}  // namespace korvane::testing
