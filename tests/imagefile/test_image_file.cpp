// Image files: format choice, the text written, round trips through real files for
// every chip size, hand-written Intel HEX and S-record files, every kind of refusal,
// saves that fail without harming what was there, swapped byte pairs and checksums.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QtTest>

#include "imagefile/checksums.h"
#include "imagefile/image_file.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane::imagefile;

// QTest::addColumn and QFETCH keep table cells by Qt meta-type, so the types used as columns are
// declared to that system. The macro specialises a Qt template and therefore stands outside the
// namespaces.
Q_DECLARE_METATYPE(Format)
Q_DECLARE_METATYPE(LoadStatus)
Q_DECLARE_METATYPE(korvane::testing::Placed)

namespace {

using korvane::testing::Placed;
using korvane::testing::randomBytes;
using korvane::testing::readFile;
using korvane::testing::snapshot;
using korvane::testing::writeFile;

// Copies the vector so that QCOMPARE can show both sides as hex when they differ. An empty vector
// gives an empty array, which equals QByteArray(), as the empty row of swappedBytePairs needs.
QByteArray toBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// A string literal passed here converts to QByteArray and stops at its first zero byte, so callers
// whose bytes include zero give the length as well.
Checksums checksumsOfBytes(const QByteArray& bytes) {
  return checksumsOf(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

// Gives 64 upper-case digits, the form in which the expected digests in knownDigests are written.
QString hexOf(const std::array<uint8_t, 32>& digest) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex().toUpper());
}

// Fills byte i with the low eight bits of byte(i). The parameter is a plain function pointer, so
// only lambdas without captures can be passed.
QByteArray pattern(int size, int (*byte)(int)) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(byte(i));
  return bytes;
}

// A 16-byte chip's worth of records, 00..0F, for the refusal table.
const QByteArray kHexData = ":10000000000102030405060708090A0B0C0D0E0F78\n";
// An Intel HEX checksum is the two's complement of the sum of the record's bytes: here 00+00+00+01
// = 01, hence FF. In the data record above, 10 plus 78 (the sum of 00..0F) gives 88, hence 78.
const QByteArray kHexEnd = ":00000001FF\n";
// An S-record checksum is the one's complement instead, and the count byte covers address, data
// and checksum: 2+16+1 = 19 = 13 hex. The sum 13+78 = 8B gives 74.
const QByteArray kSrecData = "S1130000000102030405060708090A0B0C0D0E0F74\n";
// Count 3 is a two-byte address and the checksum, with no data; the complement of 03 is FC.
const QByteArray kSrecEnd = "S9030000FC\n";

}  // namespace

// Qt runs each private slot as a test, and a slot named x_data fills the table for x, which then
// runs once per row. The class has no fields: rows share nothing, and a test that needs files
// makes its own temporary folder.
class ImageFileTest : public QObject {
  Q_OBJECT

 private slots:
  // In the rows with known false, the format is only a filler for the column; formatNames compares
  // it only for known names.
  void formatNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<Format>("format");
    QTest::newRow("bin") << "bin" << true << Format::Raw;
    QTest::newRow("ihex") << "ihex" << true << Format::IntelHex;
    QTest::newRow("srec") << "srec" << true << Format::SRecord;
    // Names are matched exactly, case included, unlike file extensions, where HEX and Eep are
    // accepted below.
    QTest::newRow("upper case") << "IHEX" << false << Format::Raw;
    // Names and extensions are separate sets: hex is an extension of Intel HEX files, yet the
    // format's name is ihex alone.
    QTest::newRow("extension, not a name") << "hex" << false << Format::Raw;
    QTest::newRow("empty") << "" << false << Format::Raw;
  }
  void formatNames() {
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(Format, format);
    const std::optional<Format> found = formatFromName(name.toStdString());
    QCOMPARE(found.has_value(), known);
    if (known) QCOMPARE(*found, format);
  }

  void formatFromExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Format>("format");
    // Extensions count in any mix of case. Each one doubles as the row's name, so a failure shows
    // which was misread.
    for (const char* e : {"hex", "ihx", "ihex", "eep", "HEX", "Eep"})
      QTest::newRow(e) << QString("dump.%1").arg(e) << Format::IntelHex;
    for (const char* e : {"srec", "s19", "s28", "s37", "mot", "S19", "SREC"})
      QTest::newRow(e) << QString("/tmp/dump.%1").arg(e) << Format::SRecord;
    QTest::newRow("bin") << "dump.bin" << Format::Raw;
    QTest::newRow("no extension") << "dump" << Format::Raw;
    // Only the last component of the path may be searched for a dot; looking for the last dot in
    // the whole path would find "hex/dump" here.
    QTest::newRow("dot in the folder only") << "/tmp/x.hex/dump" << Format::Raw;
    QTest::newRow("extension as part of a longer one") << "dump.hexa" << Format::Raw;
    QTest::newRow("two extensions, last counts") << "dump.hex.bin" << Format::Raw;
    // A name made of a dot and an extension still counts as having that extension.
    // std::filesystem::path::extension returns nothing for such a name, so it could not be used
    // alone to pass this row.
    QTest::newRow("hidden file") << ".s19" << Format::SRecord;
  }
  void formatFromExtension() {
    QFETCH(QString, path);
    QFETCH(Format, format);
    // The full qualification is needed: inside the class, the plain name finds this slot, which
    // hides the function under test.
    QCOMPARE(korvane::imagefile::formatFromExtension(path.toStdString()), format);
  }

  // The exact text of the first and last records, worked out by hand, for the smallest
  // and the largest chip with bytes 00, 01, 02...
  void writtenText_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<int>("size");
    // Sixteen data bytes go in each record, so 128 bytes take 8 records and 2048 take 128. Intel
    // HEX adds one end record (9 and 129 lines); S-record adds header, count and end (11 and 131).
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("ihex 128") << Format::IntelHex << 128 << 9
                              << QStringList{":10000000000102030405060708090A0B0C0D0E0F78"}
                              << QStringList{":10007000707172737475767778797A7B7C7D7E7F08", ":00000001FF"};
    // The last record starts at 2048-16 = 07F0. Its bytes F0..FF add up to 78 in the low eight
    // bits, and 10+07+F0+78 leaves 7F, whose two's complement is 81.
    QTest::newRow("ihex 2048") << Format::IntelHex << 2048 << 129
                               << QStringList{":10000000000102030405060708090A0B0C0D0E0F78"}
                               << QStringList{":1007F000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF81", ":00000001FF"};
    // The S5 line carries the number of data records in its address field, 0008 here and 0080 for
    // 2048 bytes. It does not count the S0 header.
    QTest::newRow("srec 128") << Format::SRecord << 128 << 11
                              << QStringList{"S00A00006B6F7276616E65FF", "S1130000000102030405060708090A0B0C0D0E0F74"}
                              << QStringList{"S1130070707172737475767778797A7B7C7D7E7F04", "S5030008F4", "S9030000FC"};
    QTest::newRow("srec 2048") << Format::SRecord << 2048 << 131
                               << QStringList{"S00A00006B6F7276616E65FF", "S1130000000102030405060708090A0B0C0D0E0F74"}
                               << QStringList{"S11307F0F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF7D", "S50300807C", "S9030000FC"};
  }
  void writtenText() {
    QFETCH(Format, format);
    QFETCH(int, size);
    QFETCH(int, lineCount);
    QFETCH(QStringList, head);
    QFETCH(QStringList, tail);
    const QByteArray bytes = pattern(size, [](int i) { return i & 0xFF; });
    const QString text = QString::fromStdString(
        formatImage(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(size), format));
    // Checked before the split: chopped(1) then removes just the final newline, and no empty last
    // line gets into the count.
    QVERIFY(text.endsWith('\n'));
    QCOMPARE(text, text.toUpper());
    const QStringList lines = text.chopped(1).split('\n');
    QCOMPARE(lines.size(), lineCount);
    QCOMPARE(lines.mid(0, head.size()), head);
    QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
  }

  // saveImageFile then loadImageFile, in every format for every chip; the save goes over
  // an earlier file and leaves nothing else in the folder.
  void roundTrip_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<int>("size");
    for (Format format : {Format::Raw, Format::IntelHex, Format::SRecord})
      for (int size : {128, 256, 512, 1024, 2048})
        QTest::addRow("%s %d", format == Format::Raw ? "raw" : format == Format::IntelHex ? "ihex" : "srec", size)
            << format << size;
  }
  void roundTrip() {
    QFETCH(Format, format);
    QFETCH(int, size);
    // The seed comes from the row's size and format alone, so a failing row asks for the same
    // bytes when it is run again.
    const QByteArray random = randomBytes(size, static_cast<quint32>(size) * 3 + static_cast<quint32>(format));
    std::vector<uint8_t> bytes(random.begin(), random.end());
    bytes.front() = 0xA5;  // distinct ends, so that a shifted image cannot match
    bytes.back() = 0x5A;
    QTemporaryDir dir;
    const std::string path = dir.filePath("image").toStdString();
    // Same size as the real image but all FF: if the second save left the first file in place, the
    // load would succeed and the final comparison would fail.
    const std::vector<uint8_t> earlier(bytes.size(), 0xFF);
    std::string error;
    QVERIFY2(saveImageFile(path, format, earlier.data(), earlier.size(), &error), error.c_str());
    QVERIFY2(saveImageFile(path, format, bytes.data(), bytes.size(), &error), error.c_str());
    QCOMPARE(snapshot(dir.path()).keys(), QStringList{"image"});
    struct stat info {};
    QCOMPARE(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. A temporary file made with mkstemp has mode 0600, so a
    // save that renamed one into place without changing its mode would fail here.
    QCOMPARE(info.st_mode & 0777, mode_t{0644});

    // The status is tested with QVERIFY2 and not QCOMPARE so that a failure prints the loader's
    // own reason.
    const LoadResult loaded = loadImageFile(path, format, size);
    QVERIFY2(loaded.status == LoadStatus::Loaded, loaded.reason.c_str());
    QVERIFY(loaded.reason.empty());
    QCOMPARE(toBytes(loaded.bytes), toBytes(bytes));
  }

  // Files as other tools write them: every kind of address record, mixed record
  // lengths, a repeated range with the same values, lower-case digits, CR LF, trailing
  // spaces and blank lines.
  void handMadeFiles_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    // The data covers 00..1F, 20..27, 28 and 29..7F, that is 32+8+1+87 = 128 bytes. The record at
    // 0010 then repeats four bytes with equal values (16*7+3 = 73 hex), which must be accepted.
    // The start address record must not count as data.
    QTest::newRow("ihex linear address, 32/8/1/87-byte records, start address, repeat")
        << Format::IntelHex
        << QByteArray(":020000040000FA\n"
                      ":20000000030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dcf0\r\n"
                      "\n"
                      ":08002000E3EAF1F8FF060D14FC  \t\n"
                      ":0400000300000000F9\n"
                      ":010028001BBC\n"
                      ":57002900222930373E454C535A61686F767D848B9299A0A7AEB5BCC3CAD1D8DFE6EDF4FB020910171E252C"
                      "333A41484F565D646B727980878E959CA3AAB1B8BFC6CDD4DBE2E9F0F7FE050C131A21282F363D444B5259"
                      "60676E757CA7\n"
                      ":04001000737A8188F6\n"
                      ":00000001FF\r\n"
                      "\n\n")
        << pattern(128, [](int i) { return (i * 7 + 3) & 0xFF; });
    // Segment 0008 is multiplied by 16, giving base 80 hex, so the two 64-byte records at 0000 and
    // 0040 land at 80 and C0. Read without the base, they would clash with the first four records.
    // The end record has no newline after it.
    QTest::newRow("ihex segment address, 32 and 64-byte records, start linear address")
        << Format::IntelHex
        << QByteArray(":20000000FFFEFDFCFBFAF9F8F7F6F5F4F3F2F1F0EFEEEDECEBEAE9E8E7E6E5E4E3E2E1E0F0\n"
                      ":20002000DFDEDDDCDBDAD9D8D7D6D5D4D3D2D1D0CFCECDCCCBCAC9C8C7C6C5C4C3C2C1C0D0\n"
                      ":20004000BFBEBDBCBBBAB9B8B7B6B5B4B3B2B1B0AFAEADACABAAA9A8A7A6A5A4A3A2A1A0B0\n"
                      ":200060009F9E9D9C9B9A999897969594939291908F8E8D8C8B8A8988878685848382818090\n"
                      ":020000020008F4\n"
                      ":400000007F7E7D7C7B7A797877767574737271706F6E6D6C6B6A696867666564636261605F5E5D5C5B5A5958"
                      "57565554535251504F4E4D4C4B4A49484746454443424140E0\n"
                      ":400040003F3E3D3C3B3A393837363534333231302F2E2D2C2B2A292827262524232221201F1E1D1C1B1A1918"
                      "17161514131211100F0E0D0C0B0A09080706050403020100A0\n"
                      ":0400000500000000F7\n"
                      ":00000001FF")
        << pattern(256, [](int i) { return 255 - i; });
    // S2 addresses take three bytes and S3 addresses four, so equal data lengths have different
    // counts: 48 bytes give 34 hex (3+48+1) in S2 and 35 hex (4+48+1) in S3. The five data records
    // hold 16+48+64+80+48 = 256 bytes, and S5 states 5.
    QTest::newRow("srec S2 and S3 records, S5 count, S8 end")
        << Format::SRecord
        << QByteArray("S00A000066697874757265EE\n"
                      "S2140000005A5B58595E5F5C5D525350515657545573\n"
                      "S2340000104a4b48494e4f4c4d42434041464744457a7b78797e7f7c7d72737071767774756a6b68696e6f6c"
                      "6d626360616667646553\r\n"
                      "S2440000401A1B18191E1F1C1D12131011161714150A0B08090E0F0C0D02030001060704053A3B38393E3F3C"
                      "3D32333031363734352A2B28292E2F2C2D22232021262724259B\n"
                      "\n"
                      "S35500000080DADBD8D9DEDFDCDDD2D3D0D1D6D7D4D5CACBC8C9CECFCCCDC2C3C0C1C6C7C4C5FAFBF8F9FEFF"
                      "FCFDF2F3F0F1F6F7F4F5EAEBE8E9EEEFECEDE2E3E0E1E6E7E4E59A9B98999E9F9C9D9293909196979495D2\n"
                      "S335000000D08A8B88898E8F8C8D8283808186878485BABBB8B9BEBFBCBDB2B3B0B1B6B7B4B5AAABA8A9AEAF"
                      "ACADA2A3A0A1A6A7A4A592 \n"
                      "S5030005F7\n"
                      "S804000000FB\n")
        << pattern(256, [](int i) { return i ^ 0x5A; });
    // Count 43 hex is 67: two address bytes, 64 data bytes and the checksum. Two such records fill
    // the chip, so neither the S0 header nor the S5 count may be required.
    QTest::newRow("srec 64-byte S1 records, no header, no count, S9 end")
        << Format::SRecord
        << QByteArray("S143000000010409101924314051647990A9C4E10021446990B9E4114071A4D9104984C1004184C91059A4"
                      "F14091E43990E944A10061C42990F964D140B12499108904815C\n"
                      "S143004000810489109924B140D164F99029C46100A144E99039E49140F1A45910C9844100C1844910D9A4"
                      "714011E4B99069442100E1C4A99079645140312419100904011C\n"
                      "S9030000FC\n")
        << pattern(128, [](int i) { return (i * i) & 0xFF; });
  }
  // Converters leave the end record out when no start address was given.
  void withoutEndRecord_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ihex") << Format::IntelHex << kHexData;
    QTest::newRow("srec, no count") << Format::SRecord << kSrecData;
    // The count record is still checked when no end record follows; refused_data has the same text
    // with a wrong count.
    QTest::newRow("srec, S5 count") << Format::SRecord << kSrecData + "S5030001FB\n";
  }
  void withoutEndRecord() {
    QFETCH(Format, format);
    QFETCH(QByteArray, text);
    // The length is passed along with the pointer, so the view does not depend on a terminating
    // zero. The chip is 16 bytes, which the one data record fills exactly.
    const LoadResult loaded = parseImage(std::string_view(text.constData(), text.size()), format, 16);
    QVERIFY2(loaded.status == LoadStatus::Loaded, loaded.reason.c_str());
    QCOMPARE(toBytes(loaded.bytes), pattern(16, [](int i) { return i; }));
  }

  // Its table is handMadeFiles_data, above withoutEndRecord; Qt pairs the two by name, not by
  // position. The chip size is taken from the expected bytes, so each fixture must cover its chip
  // completely.
  void handMadeFiles() {
    QFETCH(Format, format);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fixture"), text));
    const LoadResult loaded = loadImageFile(dir.filePath("fixture").toStdString(), format, expected.size());
    QVERIFY2(loaded.status == LoadStatus::Loaded, loaded.reason.c_str());
    QCOMPARE(toBytes(loaded.bytes), expected);
  }

  // Contents refused, as bytes and as a file: the status, and the reason naming the
  // fault. Chips of 16 bytes keep the texts short.
  void refused_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LoadStatus>("status");
    QTest::addColumn<QString>("reason");
    // Fixes the format and the 16-byte chip for the rows below. Reasons are decoded as UTF-8
    // because they hold accents and guillemets, and each may be just a fragment, since refused
    // looks for it inside the full reason.
    const auto ihex = [](const char* name, QByteArray text, LoadStatus status, const char* reason) {
      QTest::newRow(name) << Format::IntelHex << 16 << text << status << QString::fromUtf8(reason);
    };
    const auto srec = [](const char* name, QByteArray text, LoadStatus status, const char* reason) {
      QTest::newRow(name) << Format::SRecord << 16 << text << status << QString::fromUtf8(reason);
    };
    const LoadStatus bad = LoadStatus::Malformed;
    // Malformed is for text that breaks the format's rules or contradicts itself; WrongCoverage is
    // for readable contents that miss an address of the chip or go beyond it.
    const LoadStatus coverage = LoadStatus::WrongCoverage;
    ihex("ihex bad checksum", ":10000000000102030405060708090A0B0C0D0E0F79\n" + kHexEnd, bad,
         "ligne 1 : somme de contrôle incorrecte");
    // Columns count from 1 and include the colon: nine characters of colon, count, address and
    // type, then twenty digits for 00..09, put the G in column 30. The S-record prefix is one
    // character shorter, hence column 29 in its row.
    ihex("ihex bad hex digit", ":1000000000010203040506070809GA0B0C0D0E0F78\n" + kHexEnd, bad,
         "ligne 1 : caractère non hexadécimal en colonne 30");
    ihex("ihex odd digit count", ":10000000000102030405060708090A0B0C0D0E0F780\n" + kHexEnd, bad,
         "ligne 1 : nombre impair");
    // Checksum 79 is right for a count of 0F (0F+78 = 87), so the length is the record's only
    // fault.
    ihex("ihex byte count too small", ":0F000000000102030405060708090A0B0C0D0E0F79\n" + kHexEnd, bad,
         "ligne 1 : l'enregistrement annonce 15 octets de données mais en contient 16");
    ihex("ihex no colon", "10000000000102030405060708090A0B0C0D0E0F78\n" + kHexEnd, bad, "ligne 1 : « : » attendu");
    // The absence of an end record is no fault in itself, as withoutEndRecord shows. What is
    // reported is the address the 15 bytes leave out, and so the status is WrongCoverage.
    ihex("ihex no end record, last address missing", ":0F000000000102030405060708090A0B0C0D0E88\n", coverage,
         "adresse 0x00F absente du fichier");
    ihex("ihex data after end", kHexData + kHexEnd + "\n" + kHexData, bad, "ligne 4 : données après");
    ihex("ihex unknown type", kHexData + ":00000006FA\n" + kHexEnd, bad, "ligne 2 : type d'enregistrement 06 inconnu");
    // The checksum is valid here (01+01 = 02, hence FE), as in the next row, so that only the
    // length of the record can cause the refusal.
    ihex("ihex end record with data", kHexData + ":0100000100FE\n", bad,
         "ligne 2 : longueur incorrecte pour un enregistrement de type 01");
    ihex("ihex short linear address", kHexData + ":0100000400FB\n" + kHexEnd, bad,
         "ligne 2 : longueur incorrecte pour un enregistrement de type 04");
    // The first record already gave 0F at address 00F and this one gives 0E. Repeating a value is
    // accepted, as in handMadeFiles; a conflict is Malformed and is reported on the later line.
    ihex("ihex address repeated with another value", kHexData + ":01000F000EE2\n" + kHexEnd, bad,
         "ligne 2 : adresse 0x00F déjà donnée avec une autre valeur");
    srec("srec bad checksum", "S1130000000102030405060708090A0B0C0D0E0F75\n" + kSrecEnd, bad,
         "ligne 1 : somme de contrôle incorrecte");
    srec("srec bad hex digit", "S113000000010203040506070809ZA0B0C0D0E0F74\n" + kSrecEnd, bad,
         "ligne 1 : caractère non hexadécimal en colonne 29");
    // With count 12 the checksum would have to be 75, so the 74 left here is wrong too. The reason
    // must still name the count, which means that the length is checked before the checksum.
    srec("srec byte count too small", "S1120000000102030405060708090A0B0C0D0E0F74\n" + kSrecEnd, bad,
         "ligne 1 : l'enregistrement annonce 18 octets mais en contient 19");
    srec("srec no end record, count wrong", kSrecData + "S5030002FA\n", bad,
         "ligne 2 : l'enregistrement S5 compte 2 enregistrements de données au lieu de 1");
    srec("srec no end record, last address missing", "S1120000000102030405060708090A0B0C0D0E84\nS5030001FB\n",
         coverage, "adresse 0x00F absente du fichier");
    srec("srec data after end", kSrecData + kSrecEnd + kSrecData, bad, "ligne 3 : données après");
    srec("srec S4", kSrecData + "S4030000FC\n" + kSrecEnd, bad, "ligne 2 : type d'enregistrement inconnu");
    srec("srec not a record", kSrecData + "X9030000FC\n", bad, "ligne 2 : « S » attendu");
    srec("srec count mismatch", kSrecData + "S5030002FA\n" + kSrecEnd, bad,
         "ligne 2 : l'enregistrement S5 compte 2 enregistrements de données au lieu de 1");
    // An S9 record holds a two-byte address and a checksum, count 03. This one has an extra byte
    // and a checksum valid for it (04 gives FB).
    srec("srec end record with data", kSrecData + "S904000000FB\n", bad,
         "ligne 2 : longueur incorrecte pour un enregistrement S9");

    ihex("ihex last address missing", ":0F000000000102030405060708090A0B0C0D0E88\n" + kHexEnd, coverage,
         "adresse 0x00F absente du fichier");
    // The reason gives the first missing address and, when more than one is missing, the total.
    ihex("ihex nothing but the end", kHexEnd, coverage, "adresse 0x000 absente du fichier (16 adresses absentes en tout)");
    // A 16-byte chip ends at 00F, so 010 is the first address outside it. The record is well
    // formed, which makes this a matter of coverage.
    ihex("ihex first address past the chip", kHexData + ":01001000559A\n" + kHexEnd, coverage,
         "ligne 2 : adresse 0x010 hors de la puce");
    ihex("ihex linear address past the chip", kHexData + ":020000040001F9\n:0100000055AA\n" + kHexEnd, coverage,
         "ligne 3 : adresse 0x10000 hors de la puce");
    srec("srec last address missing", "S1120000000102030405060708090A0B0C0D0E84\n" + kSrecEnd, coverage,
         "adresse 0x00F absente du fichier");
    srec("srec first address past the chip", kSrecData + "S10400105596\n" + kSrecEnd, coverage,
         "ligne 2 : adresse 0x010 hors de la puce");
    // The S3 address is read in full: keeping only its low 16 bits would give 0000 and report a
    // conflicting value instead.
    srec("srec S3 address past the chip", kSrecData + "S3060001000055A3\n" + kSrecEnd, coverage,
         "ligne 2 : adresse 0x10000 hors de la puce");
    // A raw file has no addresses, so its size must equal the chip's exactly; it is neither padded
    // nor cut.
    QTest::newRow("raw one byte short") << Format::Raw << 128 << QByteArray(127, '\x01') << coverage
                                        << "la taille du fichier est incorrecte : 127 octets, la puce en a 128";
    QTest::newRow("raw one byte long") << Format::Raw << 2048 << QByteArray(2049, '\x01') << coverage
                                       << "la taille du fichier est incorrecte : 2049 octets, la puce en a 2048";
    QTest::newRow("raw empty") << Format::Raw << 128 << QByteArray() << coverage
                               << "la taille du fichier est incorrecte : 0 octets, la puce en a 128";
  }
  void refused() {
    QFETCH(Format, format);
    QFETCH(int, size);
    QFETCH(QByteArray, text);
    QFETCH(LoadStatus, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("image"), text));
    const LoadResult fromMemory = parseImage(std::string_view(text.constData(), text.size()), format, size);
    const LoadResult fromFile = loadImageFile(dir.filePath("image").toStdString(), format, size);
    // Parsing from memory and loading from a file must agree on the status and on the wording. The
    // reason must fit on one line, and no partly filled image may come out of a refusal.
    for (const LoadResult* result : {&fromMemory, &fromFile}) {
      QCOMPARE(result->status, status);
      QVERIFY2(QString::fromStdString(result->reason).contains(reason), result->reason.c_str());
      QVERIFY(!QString::fromStdString(result->reason).contains('\n'));
      QVERIFY(result->bytes.empty());
    }
  }

  // Names that are no regular file, or one too large to be an image, give Unusable
  // without hanging (a FIFO with no writer) and without reading.
  void unusable_data() {
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("name");  // in a folder of the test's own, or absolute
    QTest::addColumn<Placed>("placed");
    QTest::addColumn<int>("size");
    // One byte past the limit, and made of newlines: read as text it would be blank lines and end
    // as WrongCoverage, so Unusable shows that the size was what counted.
    const Placed huge = Placed::file(QByteArray(static_cast<qsizetype>(kMaxTextFileSize) + 1, '\n'));
    QTest::newRow("missing file") << Format::IntelHex << "missing" << Placed::nothing() << 128;
    QTest::newRow("directory, raw") << Format::Raw << "directory" << Placed::folder() << 128;
    QTest::newRow("directory, srec") << Format::SRecord << "directory" << Placed::folder() << 128;
    QTest::newRow("fifo, raw") << Format::Raw << "fifo" << Placed::fifo() << 128;
    QTest::newRow("fifo, ihex") << Format::IntelHex << "fifo" << Placed::fifo() << 2048;
    // QDir::filePath returns an absolute name unchanged, so this row reaches the real device and
    // not a file in the temporary folder.
    QTest::newRow("character device") << Format::Raw << "/dev/null" << Placed::alreadyThere() << 128;
    QTest::newRow("text file over the limit") << Format::SRecord << "huge" << huge << 128;
    // An empty raw file would match a chip of zero bytes, so the refusal has to come from a check
    // of the chip size itself.
    QTest::newRow("chip size zero") << Format::Raw << "empty" << Placed::file({}) << 0;
    QTest::newRow("chip size over the limit") << Format::IntelHex << "empty" << Placed::file({}) << kMaxImageSize + 1;
  }
  void unusable() {
    QFETCH(Format, format);
    QFETCH(QString, name);
    QFETCH(Placed, placed);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    QVERIFY(place(path, placed));
    const LoadResult result = loadImageFile(path.toStdString(), format, size);
    QCOMPARE(result.status, LoadStatus::Unusable);
    QVERIFY(!result.reason.empty());
    QVERIFY(result.bytes.empty());
  }

  // A failed save leaves the folder as it was: the old file's contents, no temporary.
  void saveFailures_data() {
    QTest::addColumn<QString>("target");      // in the folder below
    QTest::addColumn<int>("size");            // of the image saved
    QTest::addColumn<int>("fileSizeLimit");   // on the process while it saves; 0: none
    QTest::addColumn<QString>("reason");
    // No folder named none is created, so the save fails before there is a file to write to.
    QTest::newRow("folder missing") << "none/image.hex" << 2048 << 0 << "impossible de créer un fichier dans le dossier";
    // The folder holds a file, so it cannot be replaced by a rename. The failure comes at the
    // replacement step, when the new contents may already be in a temporary file that must then be
    // removed.
    QTest::newRow("target is a folder") << "folder" << 2048 << 0 << "remplacement de";
    // As Intel HEX, 2048 bytes become 128 lines of 44 characters and an end line of 12, 5644 bytes
    // in all, so a limit of 100 bytes stops the write partway.
    QTest::newRow("write cut short by the file size limit") << "image.hex" << 2048 << 100 << "écriture de";
    QTest::newRow("image of no bytes") << "image.hex" << 0 << 0 << "image de taille invalide (0 octets)";
  }
  void saveFailures() {
    QFETCH(QString, target);
    QFETCH(int, size);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("image.hex"), "old contents\n"));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(writeFile(dir.filePath("folder/inside"), "kept\n"));
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const std::string path = dir.filePath(target).toStdString();
    const std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 0x42);
    std::string error;
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again afterwards.
    if (fileSizeLimit > 0) limited.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
    // By default SIGXFSZ kills the process. Once it is ignored, a write past the limit fails with
    // EFBIG, and saveImageFile can report it. This must come before the limit is set.
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the handler are put back before the result is checked: a failed QVERIFY
    // returns from the function at once, and the limit would then stay on for the tests that
    // follow.
    const bool saved = saveImageFile(path, Format::IntelHex, bytes.data(), bytes.size(), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    QVERIFY(!saved);
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    QVERIFY(!QString::fromStdString(error).contains('\n'));
    // The snapshot was taken before the call, so a changed image.hex, a lost file in the folder or
    // a leftover temporary would show as a difference.
    QCOMPARE(snapshot(dir.path()), before);
  }

  // Each pair of bytes exchanged; a lone last byte left alone.
  void swappedBytePairs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("swapped");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one byte") << QByteArray("\x01") << QByteArray("\x01");
    QTest::newRow("one word") << QByteArray("\x01\x02") << QByteArray("\x02\x01");
    QTest::newRow("odd size") << QByteArray("\x01\x02\x03") << QByteArray("\x02\x01\x03");
    QTest::newRow("two words") << QByteArray("\x12\x34\x56\x78") << QByteArray("\x34\x12\x78\x56");
    // Flipping the lowest bit of an index gives its partner in the pair: 0 and 1 trade places,
    // then 2 and 3. As each byte here equals its index, the swapped image is simply i ^ 1.
    QTest::newRow("9346, 00..7F") << pattern(128, [](int i) { return i; })
                                  << pattern(128, [](int i) { return i ^ 1; });
  }
  void swappedBytePairs() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, swapped);
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    // Swaps in place, so the vector is a copy of the row's bytes and the fetched array stays as it
    // was.
    swapBytePairs(image);
    QCOMPARE(toBytes(image), swapped);
  }

  // CRC-32 and SHA-256 against the published check values.
  void knownDigests_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("crc32");
    QTest::addColumn<QString>("sha256");
    QTest::newRow("empty") << QByteArray() << "00000000"
                           << "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    QTest::newRow("123456789") << QByteArray("123456789") << "CBF43926"
                               << "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225";
    QTest::newRow("abc") << QByteArray("abc") << "352441C2"
                         << "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  }
  void knownDigests() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, crc32);
    QFETCH(QString, sha256);
    const Checksums sums = checksumsOfBytes(bytes);
    // Width 8 with zero fill keeps leading zeros, without which the empty row would read "0"
    // instead of "00000000".
    QCOMPARE(QStringLiteral("%1").arg(sums.crc32, 8, 16, QLatin1Char('0')).toUpper(), crc32);
    QCOMPARE(hexOf(sums.sha256), sha256);
  }

  // The 8-bit sum and the 16-bit sums in both byte orders, carries dropped.
  void sums_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum8");
    QTest::addColumn<int>("highFirst");
    QTest::addColumn<int>("lowFirst");
    QTest::newRow("empty") << QByteArray() << 0x00 << 0x0000 << 0x0000;
    QTest::newRow("one word") << QByteArray("\x12\x34") << 0x46 << 0x1234 << 0x3412;
    // High byte first: 1234+5678 = 68AC. Low byte first: 3412+7856 = AC68. The byte sum is 114
    // hex, of which 14 is kept.
    QTest::newRow("two words") << QByteArray("\x12\x34\x56\x78") << 0x14 << 0x68AC << 0xAC68;
    // FFFF+FFFF+0100 = 200FE, kept as 00FE; with the low byte first the last word is 0001 and the
    // total 1FFFF is kept as FFFF. The carry is not added back in. The length 6 is given because a
    // literal would stop at the final zero byte.
    QTest::newRow("carries") << QByteArray("\xFF\xFF\xFF\xFF\x01\x00", 6) << 0xFD << 0x00FE << 0xFFFF;
    // The lone 03 is followed by a zero byte: it is 0300 with the high byte first (0102+0300 =
    // 0402) and 0003 with the low byte first (0201+0003 = 0204).
    QTest::newRow("odd size, last byte padded") << QByteArray("\x01\x02\x03") << 0x06 << 0x0402 << 0x0204;
    // The 64 words of FFFF each count as -1 modulo 65536, so the sum is -64, or FFC0. All bytes
    // are alike, so the order makes no difference.
    QTest::newRow("blank 9346") << QByteArray(128, '\xFF') << 0x80 << 0xFFC0 << 0xFFC0;
    // Even bytes add up to 3F80 and odd ones to 4000. High byte first, 3F80*100+4000 keeps C000;
    // low byte first, 4000*100 drops out and 3F80 remains (all hex).
    QTest::newRow("00..FF") << pattern(256, [](int i) { return i; }) << 0x80 << 0xC000 << 0x3F80;
  }
  void sums() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum8);
    QFETCH(int, highFirst);
    QFETCH(int, lowFirst);
    const Checksums sums = checksumsOfBytes(bytes);
    // QCOMPARE wants the same type on both sides, and as int the sums print as numbers.
    QCOMPARE(int(sums.sum8), sum8);
    QCOMPARE(int(sums.sum16HighFirst), highFirst);
    QCOMPARE(int(sums.sum16LowFirst), lowFirst);
  }

  // The text the window and the command line show: every field, zero-padded, upper case.
  void checksumText() {
    // Nine characters make an odd size, so the last one, 39, is padded: 3132+3334+3536+3738+3900 =
    // 109D4, shown as 09D4. The comparison covers the whole text, including the order of the lines
    // and the final newline.
    QCOMPARE(QString::fromStdString(checksumLines(checksumsOfBytes("123456789"))),
             QStringLiteral("CRC-32 : CBF43926\n"
                            "SHA-256 : 15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225\n"
                            "Somme 8 bits : DD\n"
                            "Somme 16 bits (poids fort d'abord) : 09D4\n"
                            "Somme 16 bits (poids faible d'abord) : D509\n"));
    // Every field with leading zeros.
    QCOMPARE(QString::fromStdString(checksumLines(checksumsOfBytes(QByteArray("\x07\x00", 2)))),
             QStringLiteral("CRC-32 : 0E988438\n"
                            "SHA-256 : 0A6361B3A802F55CD5AE06101C88A1E216320FE11CC0CFE1D791EED08A1200FD\n"
                            "Somme 8 bits : 07\n"
                            "Somme 16 bits (poids fort d'abord) : 0700\n"
                            "Somme 16 bits (poids faible d'abord) : 0007\n"));
  }
};

// This main creates no application object, so the tests here must not rely on an event loop. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(ImageFileTest)
#include "test_image_file.moc"
