/*
 * Keeps the production journal in an SQL database, giving each chip its numbers and noting how it
 * ended. open() comes first: it connects and creates or checks the schema. take() then reserves
 * one number per field and adds a chip row marked as running, all in one transaction, and the id
 * of that row goes to record(), which fills in the result. nextNumbers() and rows() only read.
 * Database errors travel inside as DatabaseFailure and become error text before a public method
 * returns. SQLite and PostgreSQL share most statements but differ in locking, id type and
 * connection options.
 */
#include "production/journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <map>

namespace korvane::production {

namespace {

QString said(const char* source) { return QCoreApplication::translate("production", source); }

// How long a station waits for another to finish taking its numbers (SQLite).
constexpr int kBusyTimeoutMs = 30000;
// Marks a counter past the largest number the journal keeps.
constexpr qlonglong kPastTheEnd = -1;

// Leaves the try block of a transaction at the failing statement, so the handler can roll back
// once for all of them.
struct DatabaseFailure {
  QString text;
};

// A prepared statement with its values bound in order; a failure throws the database's
// words.
QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
  QSqlQuery query(db);
  // Results are walked once from start to end, so the driver need not keep the rows already
  // passed; callers can use next() but not go back.
  query.setForwardOnly(true);
  if (!query.prepare(sql)) throw DatabaseFailure{query.lastError().text()};
  for (const QVariant& value : values) query.addBindValue(value);
  if (!query.exec()) throw DatabaseFailure{query.lastError().text()};
  return query;
}

// A statement of the program's own, with no value in it (PostgreSQL prepares no CREATE).
void runFixed(QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  if (!query.exec(sql)) throw DatabaseFailure{query.lastError().text()};
}

// UTC in one fixed format, so times from stations in different zones compare, and sort, as plain
// text.
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

QString text(const QSqlQuery& query, int column) {
  const QVariant v = query.value(column);
  // A NULL column, such as ended_at of a chip still running, comes back as a null string.
  return v.isNull() ? QString() : v.toString();
}

}  // namespace

Journal::Journal(const ProductionJob& job) : job_(job) {
  // Qt keeps connections in a registry by name, and adding a name again replaces the earlier
  // connection. The counter gives each Journal of the process its own: korvane-journal-1, then 2.
  static std::atomic<int> made{0};
  connection_ = QStringLiteral("korvane-journal-%1").arg(++made);
}

Journal::~Journal() {
  if (db_.isValid()) {
    db_.close();
    // Our handle has to be dropped before removeDatabase, because Qt expects no QSqlDatabase to
    // refer to a connection it removes. db_ is not valid when open() never got as far as
    // addDatabase, and then there is nothing to remove.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
  }
}

QString Journal::placeName() const {
  const JournalPlace& p = job_.journal;
  if (p.kind == JournalPlace::Kind::Sqlite) return p.sqliteFile;
  return p.written;
}

QString Journal::failed(const QString& what) const {
  // Driver messages can end with a line break; trimming keeps the error on one line.
  return said(QT_TRANSLATE_NOOP("production", "journal %1 : %2")).arg(placeName(), what.trimmed());
}

bool Journal::open(QString* error) {
  const JournalPlace& p = job_.journal;
  const QString driver = sqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
  // Asked beforehand so that the user is told which package to install; Qt's own error would only
  // say that the driver is not loaded.
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    *error = failed(sqlite() ? said(QT_TRANSLATE_NOOP("production", "le pilote SQLite de Qt manque (paquet libqt6sql6-sqlite)"))
                             : said(QT_TRANSLATE_NOOP("production", "le pilote PostgreSQL de Qt manque (paquet libqt6sql6-psql)")));
    return false;
  }
  db_ = QSqlDatabase::addDatabase(driver, connection_);
  if (sqlite()) {
    db_.setDatabaseName(p.sqliteFile);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  } else {
    // Every part goes to the driver apart, which quotes it for libpq; the password is
    // libpq's own business (~/.pgpass, PGPASSFILE).
    if (!p.host.isEmpty()) db_.setHostName(p.host);
    if (p.port > 0) db_.setPort(p.port);
    if (!p.user.isEmpty()) db_.setUserName(p.user);
    if (!p.database.isEmpty()) db_.setDatabaseName(p.database);
    QStringList options = p.options;
    // Ten seconds unless the job file sets its own, so a server that does not answer cannot hold
    // the station for long.
    if (!std::any_of(options.begin(), options.end(), [](const QString& o) { return o.startsWith("connect_timeout="); }))
      options << QStringLiteral("connect_timeout=10");
    db_.setConnectOptions(options.join(QLatin1Char(';')));
  }
  if (!db_.open()) {
    *error = failed(db_.lastError().text());
    return false;
  }
  // Runs before begin(), outside the schema transaction, so a failure here needs no rollback.
  try {
    // The server's notices (a table already there) are no news for the user.
    if (!sqlite()) runFixed(db_, QStringLiteral("SET client_min_messages TO WARNING"));
  } catch (const DatabaseFailure& failure) {
    *error = failed(failure.text);
    return false;
  }
  if (!begin(error)) return false;
  // The advisory lock is released by the COMMIT or ROLLBACK that ends this transaction. SQLite
  // needs none, as BEGIN IMMEDIATE already holds the write lock.
  try {
    // Stations that start together create the schema one after the other.
    if (!sqlite()) run(db_, QStringLiteral("SELECT pg_advisory_xact_lock(934693469)"));
    const QString id = sqlite() ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("BIGSERIAL PRIMARY KEY");
    runFixed(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS korvane_journal_version (version INTEGER NOT NULL)"));
    // The primary key (lot, field) is also what ON CONFLICT in take() relies on to leave an
    // existing counter alone.
    runFixed(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS korvane_counters (lot TEXT NOT NULL, field TEXT NOT NULL, "
                            "next_value BIGINT NOT NULL, PRIMARY KEY (lot, field))"));
    runFixed(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS korvane_chips (id %1, started_at TEXT NOT NULL, ended_at TEXT, "
                            "station TEXT NOT NULL, port TEXT NOT NULL, lot TEXT NOT NULL, chip_type TEXT NOT NULL, "
                            "image_sha256 TEXT, read_crc32 TEXT, result TEXT NOT NULL, detail TEXT, backup TEXT, "
                            "duration_ms BIGINT)")
                 .arg(id));
    // UNIQUE (lot, field, value) backs up the counters: a number given twice in a lot makes the
    // insert fail, and take() rolls back.
    runFixed(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS korvane_chip_numbers (chip_id BIGINT NOT NULL REFERENCES "
                            "korvane_chips (id), lot TEXT NOT NULL, field TEXT NOT NULL, value BIGINT NOT NULL, "
                            "PRIMARY KEY (chip_id, field), UNIQUE (lot, field, value))"));
    QSqlQuery version = run(db_, QStringLiteral("SELECT MAX(version) FROM korvane_journal_version"));
    // MAX returns one row even from an empty table, holding NULL; that is how a journal just
    // created is told from an existing one.
    const QVariant found = version.next() ? version.value(0) : QVariant();
    version.finish();
    if (found.isNull())
      run(db_, QStringLiteral("INSERT INTO korvane_journal_version (version) VALUES (?)"), {kJournalVersion});
    else if (found.toInt() != kJournalVersion) {
      // Also undoes the tables this call may have created, so a journal of another version is left
      // as it was found.
      rollback();
      *error = failed(said(QT_TRANSLATE_NOOP("production", "journal de version %1 ; ce programme connaît la version %2"))
                          .arg(found.toInt())
                          .arg(kJournalVersion));
      return false;
    }
  } catch (const DatabaseFailure& failure) {
    rollback();
    *error = failed(failure.text);
    return false;
  }
  return commit(error);
}

bool Journal::begin(QString* error) {
  // SQLite: the write lock at once, so that two stations never read the same counter.
  QSqlQuery query(db_);
  // Sent as text because QSqlDatabase::transaction() would not ask SQLite for IMMEDIATE.
  // PostgreSQL locks nothing here; take() locks its counter rows with FOR UPDATE.
  if (query.exec(sqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) return true;
  *error = failed(query.lastError().text());
  return false;
}

// The result is ignored, as callers already hold the error or the outcome they will report.
void Journal::rollback() {
  QSqlQuery query(db_);
  query.exec(QStringLiteral("ROLLBACK"));
}

bool Journal::commit(QString* error) {
  QSqlQuery query(db_);
  if (query.exec(QStringLiteral("COMMIT"))) return true;
  *error = failed(query.lastError().text());
  // Ends a transaction that a failed COMMIT may have left open, so that the next begin() can start
  // a new one.
  rollback();
  return false;
}

// Ends in one of three ways: taken is set, usedUp names the field that ran out, or error is
// filled. digest is called with the numbers while the transaction holds its locks, so a slow one
// keeps other stations waiting.
TakeResult Journal::take(const QString& port, const std::function<QString(const std::vector<uint64_t>&)>& digest) {
  TakeResult result;
  if (!begin(&result.error)) return result;
  Taken taken;
  try {
    // SQLite has no FOR UPDATE clause; its write lock already covers the whole database.
    const QString lock = sqlite() ? QString() : QStringLiteral(" FOR UPDATE");
    for (const Field& f : job_.fields) {
      // Seeds the counter on the first take of a lot and does nothing afterwards, so the SELECT
      // that follows finds a row in both cases.
      run(db_, QStringLiteral("INSERT INTO korvane_counters (lot, field, next_value) VALUES (?, ?, ?) "
                              "ON CONFLICT (lot, field) DO NOTHING"),
          {job_.name, f.name, qlonglong(f.first)});
      QSqlQuery counter =
          run(db_, QStringLiteral("SELECT next_value FROM korvane_counters WHERE lot = ? AND field = ?") + lock,
              {job_.name, f.name});
      if (!counter.next()) throw DatabaseFailure{said(QT_TRANSLATE_NOOP("production", "compteur introuvable"))};
      // With 1200 stored, a first number of 1500 gives 1500, and one of 1000 still gives 1200. The
      // marker -1 is raised to 0 only for that comparison; next itself is tested below.
      const qlonglong next = counter.value(0).toLongLong();
      counter.finish();
      // A job file whose first number was raised since starts there; one lowered never
      // goes back below what was taken.
      const uint64_t value = std::max(uint64_t(std::max<qlonglong>(next, 0)), f.first);
      if (next == kPastTheEnd || value > f.last) {
        // Gives back the numbers that earlier fields in this loop had advanced past, so one
        // exhausted field uses up nothing in the others.
        rollback();
        result.usedUp = f.name;
        return result;
      }
      // Compares with a subtraction so that value + step cannot overflow. With last at 9999 and a
      // step of 1, taking 9999 stores 10000, and the next take finds it above last.
      const qlonglong after = f.step > kLargestNumber - value ? kPastTheEnd : qlonglong(value + f.step);
      run(db_, QStringLiteral("UPDATE korvane_counters SET next_value = ? WHERE lot = ? AND field = ?"),
          {after, job_.name, f.name});
      taken.values.push_back(value);
    }
    // RETURNING hands back the new id from the same statement on both databases. If the program
    // stops before record(), the row stays marked as running.
    QSqlQuery row = run(db_,
                        QStringLiteral("INSERT INTO korvane_chips (started_at, station, port, lot, chip_type, "
                                       "image_sha256, result) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"),
                        {now(), job_.station, port, job_.name, QString::fromStdString(job_.part.name()),
                         digest(taken.values), results::kRunning});
    if (!row.next()) throw DatabaseFailure{said(QT_TRANSLATE_NOOP("production", "ligne de la puce introuvable"))};
    taken.row = row.value(0).toLongLong();
    row.finish();
    // values was filled in the order of job_.fields, so one index serves both.
    for (size_t i = 0; i < job_.fields.size(); ++i)
      run(db_, QStringLiteral("INSERT INTO korvane_chip_numbers (chip_id, lot, field, value) VALUES (?, ?, ?, ?)"),
          {qlonglong(taken.row), job_.name, job_.fields[i].name, qlonglong(taken.values[i])});
  } catch (const DatabaseFailure& failure) {
    rollback();
    result.error = failed(failure.text);
    return result;
  }
  // The numbers are handed over only once COMMIT has succeeded; otherwise a chip could carry
  // numbers the journal does not hold.
  if (commit(&result.error)) result.taken = std::move(taken);
  return result;
}

// Touches only the chip's row: the counters and numbers stay as take() left them, so a chip that
// fails does not give its numbers back.
bool Journal::record(int64_t row, const ChipRecord& record, QString* error) {
  try {
    // Runs without begin(), so this single UPDATE commits by itself. Empty texts are stored as
    // NULL, to mean that there is no such value.
    run(db_,
        QStringLiteral("UPDATE korvane_chips SET ended_at = ?, result = ?, detail = ?, read_crc32 = ?, backup = ?, "
                       "duration_ms = ? WHERE id = ?"),
        {now(), record.result, record.detail.isEmpty() ? QVariant() : record.detail,
         record.readCrc32.isEmpty() ? QVariant() : record.readCrc32,
         record.backup.isEmpty() ? QVariant() : record.backup, qlonglong(record.durationMs), qlonglong(row)});
  } catch (const DatabaseFailure& failure) {
    *error = failed(failure.text);
    return false;
  }
  return true;
}

// A preview that reserves nothing, so another station may take these numbers first. An empty
// result means the database failed; an empty element means that field has run out.
std::optional<std::vector<std::optional<uint64_t>>> Journal::nextNumbers(QString* error) {
  std::map<QString, qlonglong> counters;
  try {
    QSqlQuery query = run(db_, QStringLiteral("SELECT field, next_value FROM korvane_counters WHERE lot = ?"), {job_.name});
    while (query.next()) counters[query.value(0).toString()] = query.value(1).toLongLong();
  } catch (const DatabaseFailure& failure) {
    *error = failed(failure.text);
    return std::nullopt;
  }
  std::vector<std::optional<uint64_t>> next;
  for (const Field& f : job_.fields) {
    const auto found = counters.find(f.name);
    // Tested before the cast below, which would turn -1 into the largest uint64_t.
    if (found != counters.end() && found->second == kPastTheEnd) {
      next.emplace_back();
      continue;
    }
    // Follows the same rule as take(); a field without a counter has had no number taken and
    // starts at first.
    const uint64_t value = found == counters.end() ? f.first : std::max(uint64_t(found->second), f.first);
    next.push_back(value > f.last ? std::nullopt : std::optional<uint64_t>(value));
  }
  return next;
}

std::optional<std::vector<JournalRow>> Journal::rows(QString* error) {
  std::vector<JournalRow> rows;
  // Maps a chip's id to its index in rows; an index stays right when push_back moves the elements,
  // where a pointer would not.
  std::map<int64_t, size_t> byId;
  try {
    QSqlQuery chips = run(db_,
                          QStringLiteral("SELECT id, started_at, ended_at, station, port, lot, chip_type, image_sha256, "
                                         "read_crc32, result, detail, backup, duration_ms FROM korvane_chips "
                                         "WHERE lot = ? ORDER BY id"),
                          {job_.name});
    while (chips.next()) {
      JournalRow r;
      r.id = chips.value(0).toLongLong();
      r.startedAt = text(chips, 1);
      r.endedAt = text(chips, 2);
      r.station = text(chips, 3);
      r.port = text(chips, 4);
      r.lot = text(chips, 5);
      r.chipType = text(chips, 6);
      r.imageSha256 = text(chips, 7);
      r.readCrc32 = text(chips, 8);
      r.result = text(chips, 9);
      r.detail = text(chips, 10);
      r.backup = text(chips, 11);
      // duration_ms is NULL until record() fills it in, and durationMs then keeps its initial
      // value.
      if (!chips.value(12).isNull()) r.durationMs = chips.value(12).toLongLong();
      // One place per field of the job, in its order, so that numbers can be put in by index
      // below.
      r.values.resize(job_.fields.size());
      byId[r.id] = rows.size();
      rows.push_back(std::move(r));
    }
    chips.finish();
    QSqlQuery numbers =
        run(db_, QStringLiteral("SELECT chip_id, field, value FROM korvane_chip_numbers WHERE lot = ?"), {job_.name});
    while (numbers.next()) {
      const auto row = byId.find(numbers.value(0).toLongLong());
      // The two SELECTs share no transaction, so a chip added by another station in between has
      // numbers here but no row, and is passed over.
      if (row == byId.end()) continue;
      // A number whose field is no longer in the job file matches no name and is left out.
      for (size_t i = 0; i < job_.fields.size(); ++i)
        if (job_.fields[i].name == numbers.value(1).toString())
          rows[row->second].values[i] = uint64_t(numbers.value(2).toLongLong());
    }
  } catch (const DatabaseFailure& failure) {
    *error = failed(failure.text);
    return std::nullopt;
  }
  return rows;
}

}  // namespace korvane::production
