// srec_cat, the field's own converter between image file formats (package srecord), as
// the reference that the program's Intel HEX and S-record files are checked against in
// both directions.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/test_files.h"

namespace korvane::testing {

// One form srec_cat writes: its output options and the extension a user gives the file.
struct SrecCatForm {
  QStringList options;  // e.g. {"-motorola", "-address-length=3"}
  QString extension;    // e.g. "s28"
};

// The forms users meet: Intel HEX with 16- and 32-bit addresses, S19, S28 and S37 with
// and without an execution start address (without one, srec_cat ends the file with its
// S5 count and writes no S7, S8 or S9), 16 and 32 bytes a line.
struct NamedSrecCatForm {
  const char* name;
  SrecCatForm form;
};

inline QList<NamedSrecCatForm> srecCatForms() {
  const QString start = QStringLiteral("-execution-start-address=0");
  const QString lines16 = QStringLiteral("-output-block-size=16");
  const QString lines32 = QStringLiteral("-output-block-size=32");
  auto intel = [](const char* length, const QString& lines) {
    return SrecCatForm{{QStringLiteral("-intel"), QString::fromLatin1(length), lines}, QStringLiteral("hex")};
  };
  auto motorola = [](const char* length, const QString& lines, const char* extension, const QString& more = {}) {
    QStringList options{QStringLiteral("-motorola"), QString::fromLatin1(length), lines};
    if (!more.isEmpty()) options << more;
    return SrecCatForm{options, QString::fromLatin1(extension)};
  };
  return {
      {"Intel HEX, 16-bit addresses, 16 bytes a line", intel("-address-length=2", lines16)},
      {"Intel HEX, 32-bit addresses, 32 bytes a line", intel("-address-length=4", lines32)},
      {"S19, no start address", motorola("-address-length=2", lines16, "s19")},
      {"S19, start address", motorola("-address-length=2", lines32, "s19", start)},
      {"S28, no start address", motorola("-address-length=3", lines32, "s28")},
      {"S28, start address", motorola("-address-length=3", lines16, "s28", start)},
      {"S37, no start address", motorola("-address-length=4", lines16, "s37")},
      {"S37, start address", motorola("-address-length=4", lines32, "s37", start)},
  };
}

// The same file with its data records in the reverse order: records that come before the
// first data record (a header, an address record) stay first, the rest stays last.
inline QByteArray withDataRecordsReversed(const QByteArray& text) {
  auto isData = [](const QByteArray& line) {
    return line.startsWith("S1") || line.startsWith("S2") || line.startsWith("S3") ||
           (line.startsWith(':') && line.mid(7, 2) == "00");
  };
  QList<QByteArray> before, data, after;
  for (const QByteArray& line : text.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    if (isData(line)) data.prepend(line);
    else (data.isEmpty() ? before : after).append(line);
  }
  QByteArray out;
  for (const QList<QByteArray>* part : {&before, &data, &after})
    for (const QByteArray& line : *part) out += line + '\n';
  return out;
}

// Runs srec_cat with these arguments; nullopt when it succeeded, otherwise why not.
inline std::optional<QString> runSrecCat(const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
  if (program.isEmpty()) return QStringLiteral("srec_cat not found (package srecord)");
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QStringLiteral("srec_cat %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                 QString::fromLocal8Bit(process.readAllStandardError()));
  return std::nullopt;
}

// Writes `bytes` (a raw image from address 0) to `path` in srec_cat's form.
inline std::optional<QString> writeWithSrecCat(const QString& path, const QByteArray& bytes,
                                               const SrecCatForm& form) {
  const QString raw = path + QStringLiteral(".source.bin");
  if (!writeFile(raw, bytes)) return QStringLiteral("cannot write ") + raw;
  const std::optional<QString> failed =
      runSrecCat(QStringList{raw, QStringLiteral("-binary"), QStringLiteral("-o"), path} + form.options);
  QFile::remove(raw);
  return failed;
}

// The bytes srec_cat reads from an Intel HEX ("-intel") or S-record ("-motorola") file,
// as a raw image from address 0; nullopt (with *error set) when it refuses the file.
inline std::optional<QByteArray> bytesThroughSrecCat(const QString& path, const QString& inputFormat,
                                                     QString* error) {
  const QString raw = path + QStringLiteral(".back.bin");
  if (const std::optional<QString> failed =
          runSrecCat({path, inputFormat, QStringLiteral("-o"), raw, QStringLiteral("-binary")})) {
    if (error) *error = *failed;
    return std::nullopt;
  }
  QFile file(raw);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  file.close();
  QFile::remove(raw);
  return bytes;
}

}  // namespace korvane::testing
