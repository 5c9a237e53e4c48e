// Starts Debian's ser2net for a test or the bench, serving a board's pseudo-terminal
// (SimProcess) on 127.0.0.1, three ways at once, each on a free port of its own:
// telnet with COM-PORT-OPTION (rfc2217://), raw TCP (socket://), and plain telnet that
// refuses COM-PORT-OPTION (a server that does not set the line). Each has no banner,
// kickolduser and chardelay off, as docs/remote.md sets a board up. ser2net opens the
// device only while a client is connected.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace korvane::testing {

class Ser2netProcess {
 public:
  // Serves device at baud (the speed ser2net sets the line to before a client sets it).
  // Waits until every port listens. Returns false (and leaves errorText()) when ser2net is
  // missing or did not start: the callers fail then, since scripts/install-deps.sh
  // installs it.
  bool start(const QString& device, int baud = 115200);
  // Stops ser2net (SIGTERM, then kill) and waits for it: its clients' connections go.
  void stop();
  ~Ser2netProcess();

  bool running() const { return process_.state() != QProcess::NotRunning; }
  QString errorText() const { return error_; }

  QString rfc2217Url() const { return url("rfc2217", rfc2217Port_); }
  QString socketUrl() const { return url("socket", socketPort_); }
  // rfc2217:// to the plain telnet accepter, which has no COM-PORT-OPTION.
  QString plainTelnetUrl() const { return url("rfc2217", telnetPort_); }

  // A TCP port of 127.0.0.1 that was free a moment ago (nothing listens there).
  static quint16 freePort();

 private:
  static QString url(const char* scheme, quint16 port);

  QTemporaryDir dir_;
  QProcess process_;
  QString error_;
  quint16 rfc2217Port_ = 0;
  quint16 socketPort_ = 0;
  quint16 telnetPort_ = 0;
};

}  // namespace korvane::testing
