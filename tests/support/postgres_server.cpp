/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder and drives it through the installed
 * command-line tools. start() makes the folder, writes the password once for initdb and once for
 * the clients, creates the cluster, starts the server and leaves a detached shell watching this
 * process. The tools run through runTool(), which needs the folder start() made and keeps a
 * failing tool's output as the error text. running_ ties start() to stop(): it is set once pg_ctl
 * reports success, and stop() does nothing without it.
 */
#include "support/postgres_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace korvane::testing {

namespace {

constexpr const char* kPassword = "mot-de-passe-du-poste";

// The unprivileged user the server runs as when we are root.
const passwd* serverUser() { return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr; }

// write() gives -1 on an error, so comparing it with the size catches a failed write as well as a
// short one.
bool writeText(const QString& path, const QByteArray& text, QFile::Permissions permissions) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) return false;
  file.close();
  return file.setPermissions(permissions);
}

// A null user means there is no one to hand the path to, which counts as success.
bool giveTo(const passwd* user, const QString& path) {
  return !user || ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0;
}

}  // namespace

QString PostgresServer::binaries() {
  const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Backwards through the names in text order: with 15 and 16 installed, 16 is tried first. A
  // version folder lacking either tool is passed over.
  for (qsizetype i = versions.size() - 1; i >= 0; --i) {
    const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions[i]);
    if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl"))) return bin;
  }
  return {};
}

QString PostgresServer::socketFolder() const { return dir_ ? dir_->filePath(QStringLiteral("socket")) : QString(); }
QString PostgresServer::passFile() const { return dir_ ? dir_->filePath(QStringLiteral("client/pgpass")) : QString(); }

// The host before the slash stays empty and the query names a folder instead, which makes libpq
// use the Unix socket in it.
QString PostgresServer::uri(const QString& database) const {
  return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user(), database, socketFolder());
}

bool PostgresServer::runTool(const QString& tool, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // The unprivileged user may be unable to enter the caller's current folder; start() has given it
  // this one.
  process.setWorkingDirectory(dir_->path());
  const QString program = binaries() + QLatin1Char('/') + tool;
  if (const passwd* user = serverUser())
    process.start(QStringLiteral("runuser"), QStringList{"-u", QString::fromLocal8Bit(user->pw_name), "--", program} + arguments);
  else
    process.start(program, arguments);
  if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // A tool that timed out is still running here and has to be killed for the next wait to end
    // soon.
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(5000);
    error_ = tool + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
    return false;
  }
  return true;
}

bool PostgresServer::start() {
  if (binaries().isEmpty()) {
    error_ = QStringLiteral("no PostgreSQL server in /usr/lib/postgresql (package postgresql)");
    return false;
  }
  // A short path: the socket's name must fit sun_path.
  dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/korvane-pg-XXXXXX"));
  const passwd* owner = serverUser();
  // QTemporaryDir opens its folder to the owner alone, so the server's user must own it to get in.
  // The client folder is not handed over.
  if (!dir_->isValid() || !QDir(dir_->path()).mkpath(QStringLiteral("socket")) ||
      !QDir(dir_->path()).mkpath(QStringLiteral("client")) || !giveTo(owner, dir_->path()) ||
      !giveTo(owner, socketFolder())) {
    error_ = QStringLiteral("cannot prepare the server's folder");
    return false;
  }
  const QString pwfile = dir_->filePath(QStringLiteral("pwfile"));
  // The pgpass fields are host, port, database, user and password; the three stars let one line
  // serve every database.
  const QByteArray line = QByteArray("*:*:*:") + user().toUtf8() + ':' + kPassword + '\n';
  // initdb reads pwfile as the server's user, so that file changes owner; the pgpass file stays
  // with the user running the tests, whose clients read it.
  if (!writeText(pwfile, kPassword, QFile::ReadOwner | QFile::WriteOwner) || !giveTo(owner, pwfile) ||
      !writeText(passFile(), line, QFile::ReadOwner | QFile::WriteOwner)) {
    error_ = QStringLiteral("cannot write the password files");
    return false;
  }
  const QString data = dir_->filePath(QStringLiteral("data"));
  if (!runTool(QStringLiteral("initdb"),
               QStringList{"-D", data, "-U", user(), "--pwfile", pwfile, "--auth", "scram-sha-256", "-E", "UTF8",
                           "--locale", "C", "--no-sync"},
               120000))
    return false;
  // No TCP at all; durability is not what the tests are about.
  const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c synchronous_commit=off "
                                         "-c full_page_writes=off -c max_connections=50")
                              .arg(socketFolder());
  // pg_ctl gives up after 60 s, within runTool's 90 s, so its own message can reach the error
  // text.
  if (!runTool(QStringLiteral("pg_ctl"),
               {"-D", data, "-l", dir_->filePath(QStringLiteral("server.log")), "-o", options, "-w", "-t", "60", "start"},
               90000))
    return false;
  running_ = true;
  // A test that crashes never runs the destructor: a watcher stops the server and removes
  // its folder once this process is gone.
  const passwd* runner = serverUser();
  const QString stop = QStringLiteral("%1%2/pg_ctl -D '%3' -m immediate -w stop")
                           .arg(runner ? QStringLiteral("runuser -u %1 -- ").arg(QString::fromLocal8Bit(runner->pw_name))
                                       : QString(),
                                binaries(), data);
  // kill -0 sends no signal, it just tests once a second that the process exists. After an orderly
  // stop postmaster.pid is gone and pg_ctl is skipped.
  QProcess::startDetached(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                          "if [ -f '%2/postmaster.pid' ]; then %3; fi >/dev/null 2>&1; rm -rf '%4'")
                               .arg(::getpid())
                               .arg(data, stop, dir_->path())});
  return true;
}

// Clearing the flag first makes a second call harmless, such as the destructor's after an explicit
// stop. The destructor's body runs before dir_ goes, so the server is stopped before its folder is
// removed.
void PostgresServer::stop() {
  if (!running_) return;
  running_ = false;
  runTool(QStringLiteral("pg_ctl"), {"-D", dir_->filePath(QStringLiteral("data")), "-m", "immediate", "-w", "stop"},
          60000);
}

}  // namespace korvane::testing
