// The production core without a board: the encodings against bytes worked out here
// another way, the job file as read, the image of a chip with its fields and checksum,
// the journal's place from its text, and the journal's numbers on a real SQLite file and
// a real PostgreSQL server: taken in order, never twice (from several connections at
// once too), still taken after a connection goes without recording, and none past the
// end of the range.
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "production/chip_image.h"
#include "production/job_file.h"
#include "production/journal.h"
#include "production/numbers.h"
#include "support/postgres_server.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane::production;
using namespace korvane::testing;

Q_DECLARE_METATYPE(Encoding)

namespace {

// The bytes of a number worked out from its digits as text: the hexadecimal digits of
// the binary, the decimal digits read as hexadecimal for BCD, the digits themselves for
// ASCII; then reversed for the low-first encodings.
QByteArray expectedBytes(uint64_t value, Encoding encoding, int length) {
  QByteArray bytes;
  switch (encoding) {
    case Encoding::BinBe:
    case Encoding::BinLe: bytes = QByteArray::fromHex(QByteArray::number(qulonglong(value), 16).rightJustified(2 * length, '0')); break;
    case Encoding::BcdBe:
    case Encoding::BcdLe: bytes = QByteArray::fromHex(QByteArray::number(qulonglong(value)).rightJustified(2 * length, '0')); break;
    case Encoding::AsciiDec: bytes = QByteArray::number(qulonglong(value)).rightJustified(length, '0'); break;
    case Encoding::AsciiHex: bytes = QByteArray::number(qulonglong(value), 16).toUpper().rightJustified(length, '0'); break;
  }
  if (encoding == Encoding::BinLe || encoding == Encoding::BcdLe) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

QString exampleJob(const QString& journal, const QString& extra = {}) {
  return QStringLiteral("[lot]\nnom = carte-reseau-2027-01\ntype = 9346\nimage = carte-reseau.bin          ; raw\n"
                        "journal = %1\nstation = poste-1\n\n"
                        "[serie]\nadresse = 0x10\nlongueur = 4\ncodage = bin-be\npremier = 1000\npas = 1\n"
                        "dernier = 9999\n\n"
                        "[mac]\nadresse = 0x00\nlongueur = 6\ncodage = bin-be\npremier = 00:11:22:00:00:00\n"
                        "dernier = 00:11:22:00:FF:FF\n\n"
                        "[somme]                            ; optional\nadresse = 0x7E\ndebut = 0x00\n"
                        "total = 0xBABA\nordre = le\n%2")
      .arg(journal, extra);
}

}  // namespace

class ProductionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  PostgresServer postgres_;
  int databases_ = 0;

  QString path(const QString& name) const { return dir_->filePath(name); }

  // The example job in the test's folder, on this journal, with a range of serials.
  ProductionJob job(const QString& journal, const QString& serials = QStringLiteral("dernier = 9999")) {
    if (!QFile::exists(path("carte-reseau.bin"))) writeFile(path("carte-reseau.bin"), randomBytes(128, 77));
    QString text = exampleJob(journal);
    text.replace(QStringLiteral("dernier = 9999"), serials);
    writeFile(path("lot.ini"), text.toUtf8());
    const JobFileResult read = readJobFile(path("lot.ini"));
    if (!read.job) qWarning("%s", qPrintable(read.refusal));
    return read.job.value_or(ProductionJob{});
  }

  // A journal for each test: a fresh SQLite file, or a fresh database on the server.
  QString journalText(bool postgresql) {
    if (!postgresql) return QStringLiteral("sqlite:journal-%1.db").arg(++databases_);
    const QString base = QStringLiteral("lot%1").arg(++databases_);
    QString why;
    ProductionJob admin = job(postgres_.uri());
    Journal journal(admin);
    if (!journal.open(&why)) qWarning("%s", qPrintable(why));
    return postgres_.uri(createDatabase(base) ? base : QStringLiteral("postgres"));
  }

  bool createDatabase(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
    db.setHostName(postgres_.socketFolder());
    db.setUserName(PostgresServer::user());
    db.setDatabaseName(QStringLiteral("postgres"));
    bool made = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return made;
  }

  void addJournalRows() {
    QTest::addColumn<bool>("postgresql");
    QTest::newRow("SQLite") << false;
    if (postgres_.running()) QTest::newRow("PostgreSQL") << true;
  }

 private slots:
  void initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("PGPASSFILE", QByteArray());
    QVERIFY2(postgres_.start(), qPrintable(postgres_.errorText()));
    qputenv("PGPASSFILE", QFile::encodeName(postgres_.passFile()));
  }
  void cleanupTestCase() { postgres_.stop(); }

  // Each encoding at each length from 1 to 8, with the smallest and largest numbers that
  // fit and one between; one more than the largest does not fit.
  void encodings_data() {
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint64>("value");
    const std::pair<const char*, Encoding> encodings[] = {
        {"bin-be", Encoding::BinBe}, {"bin-le", Encoding::BinLe},       {"bcd-be", Encoding::BcdBe},
        {"bcd-le", Encoding::BcdLe}, {"ascii-dec", Encoding::AsciiDec}, {"ascii-hex", Encoding::AsciiHex},
    };
    for (const auto& [name, encoding] : encodings) {
      for (int length = 1; length <= 8; ++length) {
        const uint64_t largest = largestFitting(encoding, length);
        for (uint64_t value : {uint64_t(0), largest / 3 + 1, largest})
          QTest::addRow("%s, %d byte(s), %llu", name, length, qulonglong(value)) << encoding << length << quint64(value);
      }
    }
  }
  void encodings() {
    QFETCH(Encoding, encoding);
    QFETCH(int, length);
    QFETCH(quint64, value);
    const std::optional<std::vector<uint8_t>> bytes = encodeNumber(value, encoding, length);
    QVERIFY(bytes);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes->data()), int(bytes->size())).toHex(' '),
             expectedBytes(value, encoding, length).toHex(' '));
    const uint64_t largest = largestFitting(encoding, length);
    if (largest < kLargestNumber) QVERIFY(!encodeNumber(largest + 1, encoding, length));
    QVERIFY(expectedBytes(largest + (largest < kLargestNumber), encoding, length).size() > length ||
            largest == kLargestNumber);
  }

  // Numbers as a job file writes them, and as they are shown again.
  void numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("shown");  // at six bytes
    QTest::newRow("decimal") << "1000" << true << quint64(1000) << "1000";
    QTest::newRow("hexadecimal") << "0x7e" << true << quint64(0x7E) << "0x00000000007E";
    QTest::newRow("MAC") << "00:11:22:00:FF:FF" << true << quint64(0x00112200FFFF) << "00:11:22:00:FF:FF";
    QTest::newRow("MAC, lower case") << "0a:0b:0c:0d:0e:0f" << true << quint64(0x0A0B0C0D0E0F) << "0A:0B:0C:0D:0E:0F";
    QTest::newRow("MAC, a short group") << "00:11:2:00:00:00" << false << quint64(0) << "";
    QTest::newRow("MAC, nine groups") << "01:02:03:04:05:06:07:08:09" << false << quint64(0) << "";
    QTest::newRow("beyond 63 bits") << "9223372036854775808" << false << quint64(0) << "";
    QTest::newRow("largest kept") << "9223372036854775807" << true << quint64(INT64_MAX) << "9223372036854775807";
    QTest::newRow("negative") << "-1" << false << quint64(0) << "";
    QTest::newRow("words") << "mille" << false << quint64(0) << "";
    QTest::newRow("0x alone") << "0x" << false << quint64(0) << "";
  }
  void numbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint64, value);
    QFETCH(QString, shown);
    const std::optional<WrittenNumber> n = parseNumber(text);
    QCOMPARE(bool(n), valid);
    if (!valid) return;
    QCOMPARE(quint64(n->value), value);
    QCOMPARE(formatNumber(n->value, n->notation, 6), shown);
  }

  // The example job file: every key as written, relative names from the file's folder.
  void exampleJobFile() {
    const ProductionJob j = job(QStringLiteral("sqlite:carte-reseau.db"));
    QCOMPARE(j.name, QStringLiteral("carte-reseau-2027-01"));
    QCOMPARE(j.part.type, 0);
    QCOMPARE(j.imageFile, path("carte-reseau.bin"));
    QCOMPARE(j.journal.sqliteFile, path("carte-reseau.db"));
    QCOMPARE(j.station, QStringLiteral("poste-1"));
    QCOMPARE(j.fields.size(), size_t(2));
    const Field& mac = j.fields[0].name == QLatin1String("mac") ? j.fields[0] : j.fields[1];
    const Field& serial = j.fields[0].name == QLatin1String("serie") ? j.fields[0] : j.fields[1];
    QCOMPARE(quint64(mac.first), quint64(0x001122000000));
    QCOMPARE(quint64(mac.last), quint64(0x00112200FFFF));
    QCOMPARE(mac.show(mac.first), QStringLiteral("00:11:22:00:00:00"));
    QCOMPARE(serial.address, 0x10);
    QCOMPARE(quint64(serial.first), quint64(1000));
    QCOMPARE(quint64(serial.last), quint64(9999));
    QVERIFY(j.checksum);
    QCOMPARE(j.checksum->address, 0x7E);
    QCOMPARE(j.checksum->total, uint16_t(0xBABA));
  }

  // The chip's image: the file's bytes, each field's at its address, and a checksum word
  // that makes the words from debut to it sum to total, in either byte order.
  void chipImageWithChecksum_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("start");
    QTest::newRow("le, from 0") << "le" << 0;
    QTest::newRow("be, from 0x20") << "be" << 0x20;
  }
  void chipImageWithChecksum() {
    QFETCH(QString, order);
    QFETCH(int, start);
    ProductionJob j = job(QStringLiteral("sqlite:x.db"));
    j.checksum->littleEndian = order == QLatin1String("le");
    j.checksum->start = start;
    std::vector<uint64_t> values;
    for (const Field& f : j.fields) values.push_back(f.name == QLatin1String("mac") ? 0x00112200ABCDu : 4321u);
    const std::vector<uint8_t> image = chipImage(j, values);
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()), int(image.size()));
    const QByteArray file = readFile(path("carte-reseau.bin"));
    QCOMPARE(bytes.mid(0, 6).toHex(), QByteArray("00112200abcd"));
    QCOMPARE(bytes.mid(0x10, 4).toHex(), QByteArray("000010e1"));
    QCOMPARE(bytes.mid(6, 10), file.mid(6, 10));
    QCOMPARE(bytes.mid(0x14, 0x7E - 0x14), file.mid(0x14, 0x7E - 0x14));
    unsigned sum = 0;
    for (int a = start; a < 0x80; a += 2) {
      const unsigned first = uint8_t(bytes[a]), second = uint8_t(bytes[a + 1]);
      sum += j.checksum->littleEndian ? (second << 8 | first) : (first << 8 | second);
    }
    QCOMPARE(sum % 65536, 0xBABAu);
  }

  // The journal's place: SQLite files from the job file's folder; a PostgreSQL URI split
  // into the parts the driver takes; no password, and no setting that is not libpq's.
  void journalPlaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parts");  // "host|port|user|base|options", or the refusal's start
    QTest::newRow("sqlite, relative") << "sqlite:lot.db" << "file:/lots/lot.db";
    QTest::newRow("sqlite, absolute") << "sqlite:/var/lib/lot.db" << "file:/var/lib/lot.db";
    QTest::newRow("server") << "postgresql://atelier@db.example:5433/production" << "db.example|5433|atelier|production|";
    QTest::newRow("Unix socket") << "postgresql:///production?host=/run/postgresql" << "/run/postgresql|-1||production|";
    QTest::newRow("escaped user, sslmode") << "postgres://ate%20lier@h/b?sslmode=require" << "h|-1|ate lier|b|sslmode=require";
    QTest::newRow("password in the URI") << "postgresql://a:secret@h/b" << "le mot de passe ne se met pas";
    QTest::newRow("password in the query") << "postgresql://a@h/b?password=secret" << "le mot de passe ne se met pas";
    QTest::newRow("a setting's value with a space") << "postgresql://a@h/b?sslmode=require%20x" << "paramètre PostgreSQL refusé";
    QTest::newRow("an unknown setting") << "postgresql://a@h/b?options=-c%20x" << "paramètre PostgreSQL refusé";
    QTest::newRow("mysql") << "mysql://a@h/b" << "journal inconnu";
    QTest::newRow("sqlite without a file") << "sqlite:" << "sqlite: attend";
  }
  void journalPlaces() {
    QFETCH(QString, text);
    QFETCH(QString, parts);
    QString why;
    const std::optional<JournalPlace> place = parseJournalPlace(text, QStringLiteral("/lots"), &why);
    if (!place) {
      QVERIFY2(why.startsWith(parts), qPrintable(why));
      return;
    }
    if (place->kind == JournalPlace::Kind::Sqlite) {
      QCOMPARE(QStringLiteral("file:") + place->sqliteFile, parts);
      return;
    }
    QCOMPARE(QStringList({place->host, QString::number(place->port), place->user, place->database,
                          place->options.join(QLatin1Char(';'))})
                 .join(QLatin1Char('|')),
             parts);
  }

  // Numbers in order from the first, by the step; a connection that goes without
  // recording its chip leaves the row "en cours" and its number taken; the range's end
  // stops the taking, and nothing is taken after it.
  void numbersTakenOnce_data() { addJournalRows(); }
  void numbersTakenOnce() {
    QFETCH(bool, postgresql);
    const ProductionJob j = job(journalText(postgresql), QStringLiteral("dernier = 1004\npas = 2"));
    const size_t serial = j.fields[0].name == QLatin1String("serie") ? 0 : 1;
    const auto digest = [](const std::vector<uint64_t>&) { return QStringLiteral("00"); };
    QString why;
    std::vector<uint64_t> serials;
    {
      Journal first(j);
      QVERIFY2(first.open(&why), qPrintable(why));
      const TakeResult taken = first.take(QStringLiteral("/dev/a"), digest);
      QVERIFY2(taken.taken, qPrintable(taken.error));
      serials.push_back(taken.taken->values[serial]);
    }  // gone without recording, as a killed process
    Journal second(j);
    QVERIFY2(second.open(&why), qPrintable(why));
    for (;;) {
      const TakeResult taken = second.take(QStringLiteral("/dev/b"), digest);
      QVERIFY2(taken.error.isEmpty(), qPrintable(taken.error));
      if (!taken.taken) {
        QCOMPARE(taken.usedUp, QStringLiteral("serie"));
        break;
      }
      serials.push_back(taken.taken->values[serial]);
      QVERIFY(second.record(taken.taken->row, {results::kProgrammed, {}, QStringLiteral("CAFEF00D"), {}, 12}, &why));
    }
    QCOMPARE(serials, (std::vector<uint64_t>{1000, 1002, 1004}));
    QVERIFY(!second.take(QStringLiteral("/dev/b"), digest).taken);
    const std::optional<std::vector<std::optional<uint64_t>>> next = second.nextNumbers(&why);
    QVERIFY(next);
    QVERIFY(!(*next)[serial]);
    QCOMPARE(quint64(*(*next)[1 - serial]), quint64(0x001122000003));
    const std::optional<std::vector<JournalRow>> rows = second.rows(&why);
    QVERIFY2(rows, qPrintable(why));
    QCOMPARE(rows->size(), size_t(3));
    QCOMPARE((*rows)[0].result, results::kRunning);
    QVERIFY((*rows)[0].endedAt.isEmpty());
    QCOMPARE((*rows)[0].port, QStringLiteral("/dev/a"));
    QCOMPARE((*rows)[1].result, results::kProgrammed);
    QCOMPARE((*rows)[1].readCrc32, QStringLiteral("CAFEF00D"));
    QCOMPARE(quint64(*(*rows)[2].values[serial]), quint64(1004));
  }

  // Connections taking numbers at the same time, each in its own thread: every number
  // once.
  void numbersFromConnectionsAtOnce_data() { addJournalRows(); }
  void numbersFromConnectionsAtOnce() {
    QFETCH(bool, postgresql);
    const ProductionJob j = job(journalText(postgresql));
    constexpr int kThreads = 4, kEach = 30;
    std::vector<std::vector<uint64_t>> taken(kThreads);
    std::vector<QString> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        Journal journal(j);
        if (!journal.open(&errors[size_t(t)])) return;
        for (int i = 0; i < kEach; ++i) {
          const TakeResult r = journal.take(QStringLiteral("/dev/%1").arg(t), [](const std::vector<uint64_t>&) { return QString(); });
          if (!r.taken) {
            errors[size_t(t)] = r.error + r.usedUp;
            return;
          }
          for (uint64_t v : r.taken->values) taken[size_t(t)].push_back(v);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    std::set<uint64_t> all;
    size_t count = 0;
    for (int t = 0; t < kThreads; ++t) {
      QVERIFY2(errors[size_t(t)].isEmpty(), qPrintable(errors[size_t(t)]));
      count += taken[size_t(t)].size();
      all.insert(taken[size_t(t)].begin(), taken[size_t(t)].end());
    }
    QCOMPARE(count, size_t(2 * kThreads * kEach));
    QCOMPARE(all.size(), count);
    QCOMPARE(*all.begin(), uint64_t(1000));
    QCOMPARE(*std::prev(all.lower_bound(0x001122000000)), uint64_t(1000 + kThreads * kEach - 1));
  }
};

QTEST_GUILESS_MAIN(ProductionTest)
#include "test_production.moc"
