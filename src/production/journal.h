// The journal of a batch: a real database (an SQLite file, or a PostgreSQL server shared
// by a line of stations) holding each field's counter and one row per chip.
//
// The invariant: a number is handed out once. It is taken, with the chip's row, in one
// transaction before the chip is written (SQLite: BEGIN IMMEDIATE, which one writer at a
// time gets, waiting for the others up to a time limit; PostgreSQL: the counter rows
// locked with SELECT ... FOR UPDATE), and never handed out again whatever becomes of the
// chip: programmed, failed, interrupted, or the process killed, whose row stays "en
// cours" with no end. The numbers table refuses a second row with the same lot, field
// and value, whatever the counters say.
//
// Schema, version 1 (created when missing, in one transaction):
//   korvane_journal_version (version)
//   korvane_counters (lot, field, next_value)            next number; -1 once past the
//                                                       largest the journal keeps
//   korvane_chips (id, started_at, ended_at, station, port, lot, chip_type,
//                  image_sha256, read_crc32, result, detail, backup, duration_ms)
//   korvane_chip_numbers (chip_id, lot, field, value)  unique (lot, field, value)
// Times are UTC, ISO 8601 with milliseconds; results are the words below, the same in
// every language (they are data).
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "production/job_file.h"

namespace korvane::production {

inline constexpr int kJournalVersion = 1;

// A chip's result as the journal keeps it.
namespace results {
inline const QString kRunning = QStringLiteral("en cours");
inline const QString kProgrammed = QStringLiteral("programmée");
inline const QString kVerifyFailed = QStringLiteral("vérification échouée");
inline const QString kFailed = QStringLiteral("échec");
inline const QString kInterrupted = QStringLiteral("interrompue");
}  // namespace results

// The numbers taken for one chip, and its row.
struct Taken {
  int64_t row = 0;
  std::vector<uint64_t> values;  // one per field of the job, in its order
};

struct TakeResult {
  std::optional<Taken> taken;
  QString usedUp;  // nothing taken: this field's range is used up
  QString error;   // nothing taken: the database failed (in the user's words)
};

// What became of a chip.
struct ChipRecord {
  QString result;
  QString detail;     // the failure, in the user's words at the time
  QString readCrc32;  // of the chip read back, eight upper-case digits; empty if none
  QString backup;     // the backup's file, if one was kept
  int64_t durationMs = 0;
};

struct JournalRow {
  int64_t id = 0;
  QString startedAt, endedAt, station, port, lot, chipType, imageSha256, readCrc32, result, detail, backup;
  std::optional<int64_t> durationMs;
  std::vector<std::optional<uint64_t>> values;  // one per field of the job
};

class Journal {
 public:
  explicit Journal(const ProductionJob& job);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Connects and creates the schema when it is missing; false with the reason.
  bool open(QString* error);

  // Takes the next number of every field and inserts the chip's row, "en cours", in one
  // transaction; digest gives the SHA-256 of the image that the numbers make.
  TakeResult take(const QString& port, const std::function<QString(const std::vector<uint64_t>&)>& digest);
  // The chip's row gets its result (the same row, once).
  bool record(int64_t row, const ChipRecord& record, QString* error);
  // Each field's next number; none once its range is used up.
  std::optional<std::vector<std::optional<uint64_t>>> nextNumbers(QString* error);
  // The lot's rows, in the order they were taken.
  std::optional<std::vector<JournalRow>> rows(QString* error);

  // How the journal is named in messages (its file, or its server and base).
  QString placeName() const;

 private:
  bool sqlite() const { return job_.journal.kind == JournalPlace::Kind::Sqlite; }
  bool begin(QString* error);
  void rollback();
  bool commit(QString* error);
  QString failed(const QString& what) const;

  const ProductionJob& job_;
  QString connection_;
  QSqlDatabase db_;
};

}  // namespace korvane::production
