// A private PostgreSQL server for the tests: initdb and pg_ctl from the machine's
// PostgreSQL (/usr/lib/postgresql/*/bin) in a temporary folder, listening on a Unix
// socket in that folder only (no TCP port), one user with a password that clients take
// from a pgpass file. Run as the unprivileged user nobody when the tests run as root (the
// server refuses to run as root), and stopped when the object goes, whatever the test's
// outcome.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace korvane::testing {

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer() { stop(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The folder of initdb and pg_ctl; empty when PostgreSQL is not installed.
  static QString binaries();

  // initdb, then pg_ctl start (waiting until the server accepts connections). False with
  // errorText() when anything failed.
  bool start();
  void stop();
  bool running() const { return running_; }
  QString errorText() const { return error_; }

  QString socketFolder() const;
  static QString user() { return QStringLiteral("korvane"); }
  // A pgpass file with the user's password (mode 0600), for PGPASSFILE.
  QString passFile() const;
  // The connection URI of a database on this server, as a job file gives it.
  QString uri(const QString& database = QStringLiteral("postgres")) const;

 private:
  // Runs one of the server's programs, as the unprivileged user when we are root.
  bool runTool(const QString& tool, const QStringList& arguments, int timeoutMs);

  std::unique_ptr<QTemporaryDir> dir_;
  bool running_ = false;
  QString error_;
};

}  // namespace korvane::testing
