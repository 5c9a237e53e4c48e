// Backups of a chip's contents in a real folder: what keepBackup does when the name it
// would give the backup, or the end of that name, is taken already.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include "imagefile/backup.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using korvane::imagefile::Backup;
using korvane::imagefile::keepBackup;
using korvane::testing::randomBytes;
using korvane::testing::readFile;
using korvane::testing::snapshot;
using korvane::testing::writeFile;

namespace {

// The name keepBackup gives the contents of a chip of this type, kept at that time:
// local date and time, type, the first four bytes of the SHA-256 in hex.
QString backupName(const QByteArray& contents, const QString& typeName, std::time_t when) {
  const QString stamp = QDateTime::fromSecsSinceEpoch(qint64(when)).toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QByteArray digest = QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex().left(8);
  return stamp + QLatin1Char('-') + typeName + QLatin1Char('-') + QString::fromLatin1(digest) + QStringLiteral(".bin");
}

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT

 private slots:
  void nameTaken_data() {
    QTest::addColumn<QByteArray>("occupant");  // the bytes at the name; empty: a folder
    QTest::addColumn<int>("secondsEarlier");   // how long before this backup the name was given
    QTest::addColumn<bool>("written");         // a new file was written beside it

    const QByteArray contents = randomBytes(128, 31);
    QByteArray oneByteOff = contents;
    oneByteOff[77] = char(oneByteOff[77] ^ 0x01);
    QTest::newRow("this name, other bytes of the same size") << oneByteOff << 0 << false;
    QTest::newRow("this name, a shorter file") << contents.left(64) << 0 << false;
    QTest::newRow("this name, a longer file") << contents + contents << 0 << false;
    QTest::newRow("this name, a folder") << QByteArray() << 0 << false;
    // The type and the start of the digest alike, kept at another time: a new file.
    QTest::newRow("an earlier name, other bytes") << oneByteOff << 3600 << true;
  }

  // What was at the name stays as it was; the result says whether the contents were kept,
  // and why not.
  void nameTaken() {
    QFETCH(QByteArray, occupant);
    QFETCH(int, secondsEarlier);
    QFETCH(bool, written);
    const QByteArray contents = randomBytes(128, 31);
    const std::time_t now = 1797500100;  // the names' date and time are local, as keepBackup's
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(folder));

    // The occupant takes this backup's name with the earlier time in it.
    const QString taken = folder + QLatin1Char('/') +
                          backupName(contents, QStringLiteral("9346"), now - secondsEarlier);
    if (occupant.isEmpty()) {
      QVERIFY(QDir().mkdir(taken));
      QVERIFY(writeFile(taken + QStringLiteral("/inside.bin"), contents));
    } else {
      QVERIFY(writeFile(taken, occupant));
    }
    const auto before = snapshot(folder);

    const Backup kept = keepBackup(folder.toStdString(), "9346", reinterpret_cast<const uint8_t*>(contents.constData()),
                                   std::size_t(contents.size()), now);

    const QString expectedPath = folder + QLatin1Char('/') + backupName(contents, QStringLiteral("9346"), now);
    QCOMPARE(QString::fromStdString(kept.path), expectedPath);
    QCOMPARE(kept.saved, written);
    QCOMPARE(kept.written, written);
    auto after = snapshot(folder);
    if (written) {
      QCOMPARE(QString::fromStdString(kept.error), QString());
      QCOMPARE(after.take(QDir(folder).relativeFilePath(expectedPath)), contents);
    } else {
      QCOMPARE(QString::fromStdString(kept.error),
               QStringLiteral("« %1 » existe déjà avec un autre contenu").arg(expectedPath));
    }
    // Nothing else touched, no temporary file left behind.
    QCOMPARE(after, before);
    if (!occupant.isEmpty()) QCOMPARE(readFile(taken), occupant);
  }
};

QTEST_GUILESS_MAIN(BackupTest)
#include "test_backup.moc"
