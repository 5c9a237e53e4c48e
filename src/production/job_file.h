// A production batch as its job file (INI, read with QSettings) describes it: the lot,
// the chip type, the image, the journal, the station, the numbered fields written into
// every chip and an optional 16-bit checksum word. Everything is checked when the file
// is read, before anything is sent to a board: a refusal names the file, the section and
// the key.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "production/numbers.h"
#include "protocol/eeprom_types.h"

namespace korvane::production {

// A field with its own counter: a section of the job file other than [lot] and [somme].
struct Field {
  QString name;  // the section's name
  int address = 0;
  int length = 0;
  Encoding encoding = Encoding::BinBe;
  uint64_t first = 0;
  uint64_t step = 1;
  uint64_t last = 0;
  Notation notation = Notation::Decimal;  // how premier was written, and how values are shown

  QString show(uint64_t value) const { return formatNumber(value, notation, length); }
};

// [somme]: the word at address makes the words from start up to it (included) sum to
// total, modulo 65536; each word low byte first (littleEndian) or high byte first.
struct Checksum {
  int address = 0;
  int start = 0;
  uint16_t total = 0;
  bool littleEndian = true;
};

// Where the journal is: an SQLite file, or a PostgreSQL server.
struct JournalPlace {
  enum class Kind { Sqlite, Postgresql } kind = Kind::Sqlite;
  QString sqliteFile;  // absolute, relative names taken from the job file's folder
  // PostgreSQL, from the connection URI: empty or -1 when not given (libpq's defaults).
  QString host;
  int port = -1;
  QString user;
  QString database;
  QStringList options;  // libpq's key=value settings allowed in the URI's query
  QString written;      // the job file's text, without secrets (there are none)
};

struct ProductionJob {
  QString file;  // the job file, absolute
  QString name;  // [lot] nom
  protocol::Part part;
  QString imageFile;  // absolute
  std::vector<uint8_t> image;
  JournalPlace journal;
  QString station;
  std::vector<Field> fields;  // in the file's order of sections
  std::optional<Checksum> checksum;
};

struct JobFileResult {
  std::optional<ProductionJob> job;
  QString refusal;  // one line, in the user's language
};

// Reads and checks the job file; the image is loaded for the job's chip type.
JobFileResult readJobFile(const QString& path);

// Reads the journal's place from its text (sqlite:FILE or a postgresql:// URI); relative
// SQLite files are taken from folder. The reason in the user's words when refused.
std::optional<JournalPlace> parseJournalPlace(const QString& text, const QString& folder, QString* why);

}  // namespace korvane::production
