/*
 * Turns an INI job file into a ProductionJob and stops at the first thing it cannot accept.
 * readJobFile runs a Reader, whose helpers throw Refused from whatever depth they are at; it
 * catches that and returns the one-line refusal. Each section is copied into a Section, which
 * remembers the keys asked for, so noUnknownKey has to follow the last optional key. [lot] is read
 * before the other sections because its chip type gives the size that bounds their addresses and
 * lengths. parseJournalPlace throws no Refused and reports through why instead.
 */
#include "production/job_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <set>

#include "imagefile/image_file.h"

namespace korvane::production {

namespace {

// Looks the text up in the same "production" context that QT_TRANSLATE_NOOP marks at the call
// sites; without a translation Qt returns the French source.
QString said(const char* source) { return QCoreApplication::translate("production", source); }

QString quoted(const QString& text) { return said(QT_TRANSLATE_NOOP("production", "« %1 »")).arg(text); }

// An address as the job file would write it: 0x and two upper-case digits at least.
QString hexAddress(int address) {
  // Only the digits go through toUpper, so the prefix keeps its small x: 5 gives 0x05 and 300
  // gives 0x12C.
  return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0')).toUpper();
}

// The settings libpq may be given from the URI's query beside host and port; their
// values are plain words (the driver joins them into its connection string).
const std::set<QString> kPostgresqlOptions = {
    QStringLiteral("sslmode"),     QStringLiteral("connect_timeout"), QStringLiteral("application_name"),
    QStringLiteral("sslrootcert"), QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
    QStringLiteral("passfile"),    QStringLiteral("target_session_attrs"),
};

// One section of the file: its keys as text, and which of them were read.
class Section {
 public:
  // Copies the section's keys at once, between beginGroup and endGroup, so settings is back at its
  // top level when the constructor ends.
  Section(QSettings& settings, const QString& name) : name_(name) {
    settings.beginGroup(name);
    for (const QString& key : settings.childKeys()) {
      const QVariant value = settings.value(key);
      // QSettings cuts a value at its commas; the file meant the text as written.
      values_.push_back({key, value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                       : value.toString()});
    }
    settings.endGroup();
  }
  const QString& name() const { return name_; }
  // Marks the key as read even when it is absent, which does not affect unknownKey, since that
  // walks only the keys present. nullopt means the key is missing; an empty string means it is
  // there without a value.
  std::optional<QString> value(const QString& key) {
    read_.insert(key);
    for (const auto& [k, v] : values_)
      if (k == key) return v.trimmed();
    return std::nullopt;
  }
  // A key the section does not know, once every known key has been read.
  std::optional<QString> unknownKey() const {
    for (const auto& [k, v] : values_)
      if (!read_.count(k)) return k;
    return std::nullopt;
  }

 private:
  QString name_;
  std::vector<std::pair<QString, QString>> values_;
  std::set<QString> read_;
};

// Thrown by Reader to abandon the reading; line is the finished message, not a code to translate
// later.
struct Refused {
  QString line;
};

class Reader {
 public:
  explicit Reader(const QString& path) : path_(path) {}

  // The refusal of a key of a section, in one line.
  [[noreturn]] void refuse(const QString& section, const QString& key, const QString& reason) const {
    // This form of arg() fills the four places in one pass, so a "%1" inside the path or the
    // reason is not taken for a placeholder.
    throw Refused{said(QT_TRANSLATE_NOOP("production", "%1 : [%2] %3 : %4")).arg(path_, section, key, reason)};
  }

  // Tells a missing key from an empty one, so the user knows whether to add a line or complete it.
  QString required(Section& section, const QString& key) const {
    const std::optional<QString> value = section.value(key);
    if (!value) refuse(section.name(), key, said(QT_TRANSLATE_NOOP("production", "clé manquante")));
    if (value->isEmpty()) refuse(section.name(), key, said(QT_TRANSLATE_NOOP("production", "valeur vide")));
    return *value;
  }

  // Takes the text apart from the key because optional values have already been fetched by the
  // caller; the key serves only to word the refusal.
  WrittenNumber number(Section& section, const QString& key, const QString& text) const {
    const std::optional<WrittenNumber> n = parseNumber(text);
    if (!n)
      refuse(section.name(), key,
             said(QT_TRANSLATE_NOOP("production", "%1 n'est pas un nombre (décimal, 0x hexadécimal ou adresse MAC comme 00:11:22:33:44:55)"))
                 .arg(quoted(text)));
    return *n;
  }

  int address(Section& section, const QString& key, int size) const {
    const QString text = required(section, key);
    const WrittenNumber n = number(section, key, text);
    // Compared in 64 bits before the narrowing to int, so a huge number cannot wrap into a small
    // address. For a chip of 128 bytes 127 passes, while 128 is refused with 0x7F given as the
    // upper bound.
    if (n.value >= uint64_t(size))
      refuse(section.name(), key,
             said(QT_TRANSLATE_NOOP("production", "%1 n'est pas une adresse de la puce (0x00 à %2)")).arg(quoted(text), hexAddress(size - 1)));
    return int(n.value);
  }

  // Without this, a misspelt optional key such as "dernier" or "pas" would go unnoticed and the
  // default would be used.
  void noUnknownKey(const Section& section) const {
    if (const std::optional<QString> key = section.unknownKey()) refuse(section.name(), *key, said(QT_TRANSLATE_NOOP("production", "clé inconnue")));
  }

  // The order matters: the length is checked against the address, the largest value follows from
  // encoding and length, and only then can "premier" and "dernier" be judged.
  Field field(Section& section, int size) const {
    Field f;
    f.name = section.name();
    f.address = address(section, QStringLiteral("adresse"), size);
    const QString length = required(section, QStringLiteral("longueur"));
    bool ok = false;
    f.length = length.toInt(&ok);
    // Eight bytes is the width of the uint64_t that carries a field's number.
    if (!ok || f.length < 1 || f.length > 8)
      refuse(f.name, QStringLiteral("longueur"), said(QT_TRANSLATE_NOOP("production", "%1 n'est pas une longueur de 1 à 8 octets")).arg(quoted(length)));
    // The sum cannot overflow, as address is below size and length is at most 8. On 128 bytes,
    // address 0x7E takes a length of 2 (126 + 2 = 128) but not of 3.
    if (f.address + f.length > size)
      refuse(f.name, QStringLiteral("longueur"),
             said(QT_TRANSLATE_NOOP("production", "%1 octet(s) à partir de %2 dépassent la puce (%3 octets)"))
                 .arg(f.length)
                 .arg(hexAddress(f.address))
                 .arg(size));
    const QString encoding = required(section, QStringLiteral("codage"));
    const std::optional<Encoding> e = parseEncoding(encoding);
    if (!e)
      refuse(f.name, QStringLiteral("codage"),
             said(QT_TRANSLATE_NOOP("production", "codage inconnu %1 (bin-be, bin-le, bcd-be, bcd-le, ascii-dec ou ascii-hex)")).arg(quoted(encoding)));
    f.encoding = *e;
    const uint64_t largest = largestFitting(f.encoding, f.length);
    // Shared by "premier" and "dernier", so both ends of the range are held to the same limit and
    // refused in the same words.
    const auto fitting = [&](const QString& key, const QString& text) {
      const WrittenNumber n = number(section, key, text);
      if (n.value > largest)
        refuse(f.name, key,
               said(QT_TRANSLATE_NOOP("production", "%1 ne tient pas dans %2 octet(s) en %3 (au plus %4)"))
                   .arg(quoted(text))
                   .arg(f.length)
                   .arg(encoding, QString::number(largest)));
      return n;
    };
    const WrittenNumber first = fitting(QStringLiteral("premier"), required(section, QStringLiteral("premier")));
    f.first = first.value;
    f.notation = first.notation;
    // Without "dernier" the counter may run up to the largest number the encoding can write in
    // this length.
    f.last = largest;
    if (const std::optional<QString> last = section.value(QStringLiteral("dernier"))) {
      f.last = fitting(QStringLiteral("dernier"), *last).value;
      // An end equal to the start is accepted and makes a range of a single number.
      if (f.last < f.first)
        refuse(f.name, QStringLiteral("dernier"),
               said(QT_TRANSLATE_NOOP("production", "la fin %1 est avant le début %2")).arg(quoted(*last), quoted(f.show(f.first))));
    }
    if (const std::optional<QString> step = section.value(QStringLiteral("pas"))) {
      // The step is not held to the field's limit: one larger than the range simply leaves the
      // counter past last after its first number.
      f.step = number(section, QStringLiteral("pas"), *step).value;
      // With a step of 0 the counter would never move, and every chip would be offered the same
      // number.
      if (f.step == 0) refuse(f.name, QStringLiteral("pas"), said(QT_TRANSLATE_NOOP("production", "le pas doit valoir au moins 1")));
    }
    noUnknownKey(section);
    return f;
  }

  Checksum checksum(Section& section, int size) const {
    Checksum c;
    const QString name = section.name();
    c.address = address(section, QStringLiteral("adresse"), size);
    // address() has only shown that the first byte of the word is on the chip; the second must be
    // too, so 126 is the highest address on 128 bytes.
    if (c.address + 2 > size)
      refuse(name, QStringLiteral("adresse"), said(QT_TRANSLATE_NOOP("production", "le mot de la somme dépasse la puce (%1 octets)")).arg(size));
    c.start = address(section, QStringLiteral("debut"), size);
    // With the word at 0x7E, a start of 0 covers 63 words, while a start of 1 leaves 125 bytes and
    // is refused. A start equal to the address passes: nothing is summed and the stored word is
    // total itself.
    if (c.start > c.address || (c.address - c.start) % 2 != 0)
      refuse(name, QStringLiteral("debut"),
             said(QT_TRANSLATE_NOOP("production", "la somme porte sur des mots de deux octets : debut doit précéder adresse d'un nombre pair "
                  "d'octets")));
    const QString total = required(section, QStringLiteral("total"));
    const WrittenNumber t = number(section, QStringLiteral("total"), total);
    if (t.value > 0xFFFF) refuse(name, QStringLiteral("total"), said(QT_TRANSLATE_NOOP("production", "%1 n'est pas un mot de 16 bits")).arg(quoted(total)));
    c.total = uint16_t(t.value);
    const QString order = required(section, QStringLiteral("ordre"));
    if (order != QLatin1String("le") && order != QLatin1String("be"))
      refuse(name, QStringLiteral("ordre"), said(QT_TRANSLATE_NOOP("production", "ordre inconnu %1 (le ou be)")).arg(quoted(order)));
    c.littleEndian = order == QLatin1String("le");
    noUnknownKey(section);
    return c;
  }

  ProductionJob read() {
    ProductionJob job;
    const QFileInfo info(path_);
    // Checked first because QSettings takes a file that does not exist for an empty one and
    // reports no error.
    if (!info.isFile() || !info.isReadable()) throw Refused{said(QT_TRANSLATE_NOOP("production", "%1 : fichier de lot illisible")).arg(path_)};
    job.file = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    QSettings settings(path_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
      throw Refused{said(QT_TRANSLATE_NOOP("production", "%1 : ce n'est pas un fichier INI lisible")).arg(path_)};
    // QSettings also lists the keys of a [General] section as top-level ones, so these are refused
    // here too. refuse() throws, so the loop ends at the first key it meets.
    for (const QString& key : settings.childKeys()) refuse(QString(), key, said(QT_TRANSLATE_NOOP("production", "clé hors de toute section")));
    const QStringList groups = settings.childGroups();
    const QString lotName = QStringLiteral("lot");
    if (!groups.contains(lotName)) refuse(lotName, QStringLiteral("nom"), said(QT_TRANSLATE_NOOP("production", "section manquante")));

    Section lot(settings, lotName);
    job.name = required(lot, QStringLiteral("nom"));
    const QString type = required(lot, QStringLiteral("type"));
    const std::optional<protocol::Part> part = protocol::parsePart(type.toStdString());
    if (!part)
      refuse(lotName, QStringLiteral("type"),
             said(QT_TRANSLATE_NOOP("production", "type de puce inconnu %1 (9346, 9356, 9366, 9376, 9386, x16 après le type)")).arg(quoted(type)));
    job.part = *part;
    const int size = job.part.bytes();
    const QString image = required(lot, QStringLiteral("image"));
    // A relative image name is taken from the job file's folder, not from the working directory;
    // an absolute one stays as it is.
    job.imageFile = QDir(folder).absoluteFilePath(image);
    const std::string encoded = QFile::encodeName(job.imageFile).toStdString();
    imagefile::LoadResult loaded =
        imagefile::loadImageFile(encoded, imagefile::formatFromExtension(encoded), size);
    if (loaded.status != imagefile::LoadStatus::Loaded)
      refuse(lotName, QStringLiteral("image"),
             said(QT_TRANSLATE_NOOP("production", "%1 : %2")).arg(job.imageFile, QString::fromStdString(loaded.reason)));
    job.image = std::move(loaded.bytes);
    QString why;
    // why is filled only when the place is refused, which is the only case that reads it.
    const std::optional<JournalPlace> place =
        parseJournalPlace(required(lot, QStringLiteral("journal")), folder, &why);
    if (!place) refuse(lotName, QStringLiteral("journal"), why);
    job.journal = *place;
    // A missing key falls back to the machine's host name, but a key left empty is refused by the
    // next line instead of being replaced.
    job.station = lot.value(QStringLiteral("station")).value_or(QSysInfo::machineHostName());
    if (job.station.isEmpty()) refuse(lotName, QStringLiteral("station"), said(QT_TRANSLATE_NOOP("production", "valeur vide")));
    noUnknownKey(lot);

    // The bytes each field or the checksum takes, by address: no two may share one.
    std::vector<QString> owner(static_cast<size_t>(size));
    // Callers claim only ranges that field() or checksum() has already found to lie on the chip,
    // so the index stays within owner. A field at 0x10 of 4 bytes followed by one at 0x12 is
    // refused at 0x12, naming the first.
    const auto claim = [&](const QString& section, int from, int count) {
      for (int a = from; a < from + count; ++a) {
        if (!owner[size_t(a)].isEmpty())
          refuse(section, QStringLiteral("adresse"),
                 said(QT_TRANSLATE_NOOP("production", "chevauche [%1] à l'adresse %2")).arg(owner[size_t(a)], hexAddress(a)));
        owner[size_t(a)] = section;
      }
    };
    for (const QString& group : groups) {
      if (group == lotName) continue;
      Section section(settings, group);
      // Only this exact name makes a checksum; a section with another name, apart from [lot], is
      // read as a numbered field.
      if (group == QLatin1String("somme")) {
        job.checksum = checksum(section, size);
        claim(group, job.checksum->address, 2);
      } else {
        job.fields.push_back(field(section, size));
        claim(group, job.fields.back().address, job.fields.back().length);
      }
    }
    return job;
  }

 private:
  QString path_;
};

}  // namespace

// why is written without a null check on each refusal, so the caller must pass a valid pointer; on
// success it is left alone.
std::optional<JournalPlace> parseJournalPlace(const QString& text, const QString& folder, QString* why) {
  JournalPlace place;
  place.written = text;
  if (text.startsWith(QLatin1String("sqlite:"))) {
    // Skips the seven characters of "sqlite:", so sqlite:lots.db names lots.db in folder.
    const QString file = text.mid(7);
    if (file.isEmpty()) {
      *why = said(QT_TRANSLATE_NOOP("production", "sqlite: attend un nom de fichier"));
      return std::nullopt;
    }
    place.sqliteFile = QDir(folder).absoluteFilePath(file);
    return place;
  }
  if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://"))) {
    *why = said(QT_TRANSLATE_NOOP("production", "journal inconnu %1 (sqlite:FICHIER ou postgresql://utilisateur@hôte:port/base)")).arg(quoted(text));
    return std::nullopt;
  }
  place.kind = JournalPlace::Kind::Postgresql;
  // StrictMode makes a malformed URI invalid, where the default mode would try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) {
    *why = said(QT_TRANSLATE_NOOP("production", "adresse PostgreSQL incorrecte %1")).arg(quoted(text));
    return std::nullopt;
  }
  // Journal shows the written text in its messages, so a password accepted in the URI would be
  // displayed there.
  const auto noPassword = [why] {
    *why = said(QT_TRANSLATE_NOOP("production", "le mot de passe ne se met pas dans le fichier de lot : ~/.pgpass ou PGPASSFILE le donnent"));
    return std::nullopt;
  };
  // For user:@host the password is empty, so the colon is looked for as well.
  if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) return noPassword();
  place.user = url.userName(QUrl::FullyDecoded);
  place.host = url.host(QUrl::FullyDecoded);
  place.port = url.port(-1);
  // Drops the leading slash: /lots gives lots. Without a path the name stays empty and libpq
  // applies its default.
  place.database = url.path(QUrl::FullyDecoded).mid(1);
  if (place.database.contains(QLatin1Char('/'))) {
    *why = said(QT_TRANSLATE_NOOP("production", "adresse PostgreSQL incorrecte %1")).arg(quoted(text));
    return std::nullopt;
  }
  // Journal::open joins the options with ';', so a value holding ';' could otherwise bring in a
  // setting that is not in kPostgresqlOptions.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("password")) return noPassword();
    if (key == QLatin1String("host")) {
      place.host = value;
    } else if (key == QLatin1String("port")) {
      bool ok = false;
      place.port = value.toInt(&ok);
      // Zero and negative ports are refused here because -1 in JournalPlace means that none was
      // given.
      if (!ok || place.port <= 0 || place.port > 65535) {
        *why = said(QT_TRANSLATE_NOOP("production", "port PostgreSQL incorrect %1")).arg(quoted(value));
        return std::nullopt;
      }
    } else if (key == QLatin1String("user")) {
      place.user = value;
    } else if (key == QLatin1String("dbname")) {
      place.database = value;
    } else if (kPostgresqlOptions.count(key) && plain.match(value).hasMatch()) {
      place.options << key + QLatin1Char('=') + value;
    } else {
      *why = said(QT_TRANSLATE_NOOP("production", "paramètre PostgreSQL refusé %1")).arg(quoted(key + QLatin1Char('=') + value));
      return std::nullopt;
    }
  }
  return place;
}

JobFileResult readJobFile(const QString& path) {
  JobFileResult result;
  // Exactly one of job and refusal is set: a throw from read() leaves job empty.
  try {
    result.job = Reader(path).read();
  } catch (const Refused& refused) {
    result.refusal = refused.line;
  }
  return result;
}

}  // namespace korvane::production
