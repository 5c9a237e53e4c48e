// What the grid offers besides showing the chip, on the real window against the simulated
// board: saving its bytes in three formats, comparing them with a file, copying a
// selection, the cells marked after a comparison or a failed verification, and
// programming the chip from Intel HEX and S-record files.
//
// The files the program writes are read back here by a reader of this test's own, and
// the files it is given are written here by hand: never through the program's own
// image file code.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/srec_cat.h"

using namespace korvane;
using namespace korvane::testing;

Q_DECLARE_METATYPE(Shown)

namespace {

QByteArray randomImage(int size, quint32 seed) {
  QByteArray bytes(size, '\0');
  QRandomGenerator generator(seed);
  for (char& b : bytes) b = char(generator.bounded(256));
  return bytes;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QString hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// --- Image files written and read by the test itself --------------------------------

QByteArray hexRecord(const QByteArray& body) {
  QByteArray line;
  for (char c : body) line += hex2(uint8_t(c)).toLatin1();
  return line;
}

// Intel HEX: type 00 records of perRecord bytes at 16-bit addresses, then the end record.
QByteArray intelHex(const QByteArray& bytes, int perRecord = 32) {
  QByteArray text;
  for (int at = 0; at < bytes.size(); at += perRecord) {
    const QByteArray data = bytes.mid(at, perRecord);
    QByteArray body;
    body += char(data.size());
    body += char(at >> 8);
    body += char(at & 0xFF);
    body += char(0x00);
    body += data;
    int sum = 0;
    for (char c : body) sum += uint8_t(c);
    body += char(-sum & 0xFF);
    text += ':' + hexRecord(body) + '\n';
  }
  return text + ":00000001FF\n";
}

QByteArray sRecordLine(char type, const QByteArray& addressAndData) {
  QByteArray body;
  body += char(addressAndData.size() + 1);
  body += addressAndData;
  int sum = 0;
  for (char c : body) sum += uint8_t(c);
  body += char(0xFF - (sum & 0xFF));
  return QByteArray("S") + type + hexRecord(body) + '\n';
}

// Motorola S-record: an S0 header, S1 records of perRecord bytes, the S9 end.
QByteArray sRecord(const QByteArray& bytes, int perRecord = 24) {
  QByteArray text = sRecordLine('0', QByteArray(2, '\0') + "test");
  for (int at = 0; at < bytes.size(); at += perRecord) {
    QByteArray record;
    record += char(at >> 8);
    record += char(at & 0xFF);
    text += sRecordLine('1', record + bytes.mid(at, perRecord));
  }
  return text + sRecordLine('9', QByteArray(2, '\0'));
}

// The bytes of a string of upper-case hexadecimal digit pairs; nothing if it is not one.
std::optional<QByteArray> digitPairs(const QByteArray& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return QByteArray::fromHex(text);
}

// Collects the bytes of data records into an image of `size` bytes, every address given
// exactly once and none beyond.
class Coverage {
 public:
  explicit Coverage(int size) : bytes_(size, '\0'), seen_(size, false) {}
  bool put(int address, const QByteArray& data) {
    for (int i = 0; i < data.size(); ++i) {
      const int a = address + i;
      if (a >= bytes_.size() || seen_[a]) return false;
      seen_[a] = true;
      bytes_[a] = data[i];
    }
    return true;
  }
  std::optional<QByteArray> image() const {
    if (std::find(seen_.begin(), seen_.end(), false) != seen_.end()) return std::nullopt;
    return bytes_;
  }

 private:
  QByteArray bytes_;
  std::vector<bool> seen_;
};

// Reads an Intel HEX file as the program writes it: 00 records with correct checksums,
// the 01 record last, every line ended by "\n".
std::optional<QByteArray> readIntelHex(const QByteArray& text, int size) {
  if (!text.endsWith('\n')) return std::nullopt;
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  Coverage coverage(size);
  for (int n = 0; n < lines.size(); ++n) {
    if (!lines[n].startsWith(':')) return std::nullopt;
    const std::optional<QByteArray> b = digitPairs(lines[n].mid(1));
    if (!b || b->size() < 5 || b->size() != uint8_t(b->at(0)) + 5) return std::nullopt;
    int sum = 0;
    for (char c : *b) sum += uint8_t(c);
    if (sum % 256 != 0) return std::nullopt;
    const int type = b->at(3);
    const bool last = n == lines.size() - 1;
    if (type == 0x01) {
      if (!last || b->at(0) != 0) return std::nullopt;
      return coverage.image();
    }
    if (type != 0x00 || last) return std::nullopt;
    if (!coverage.put(uint8_t(b->at(1)) << 8 | uint8_t(b->at(2)), b->mid(4, b->size() - 5))) return std::nullopt;
  }
  return std::nullopt;
}

// Reads an S-record file as the program writes it: an optional S0 header, S1 records,
// an S5 count that matches them, the S9 end last, correct checksums, "\n" line ends.
std::optional<QByteArray> readSRecord(const QByteArray& text, int size) {
  if (!text.endsWith('\n')) return std::nullopt;
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  Coverage coverage(size);
  int dataRecords = 0;
  bool counted = false;
  for (int n = 0; n < lines.size(); ++n) {
    if (lines[n].size() < 2 || lines[n][0] != 'S') return std::nullopt;
    const char type = lines[n][1];
    const std::optional<QByteArray> b = digitPairs(lines[n].mid(2));
    if (!b || b->size() < 4 || b->size() != uint8_t(b->at(0)) + 1) return std::nullopt;
    int sum = 0;
    for (char c : *b) sum += uint8_t(c);
    if (sum % 256 != 0xFF) return std::nullopt;
    const int address = uint8_t(b->at(1)) << 8 | uint8_t(b->at(2));
    const bool last = n == lines.size() - 1;
    if (type == '9') return last ? coverage.image() : std::nullopt;
    if (last) return std::nullopt;
    if (type == '0') {
      if (n != 0) return std::nullopt;
    } else if (type == '1') {
      if (counted || !coverage.put(address, b->mid(3, b->size() - 4))) return std::nullopt;
      ++dataRecords;
    } else if (type == '5') {
      if (counted || address != dataRecords) return std::nullopt;
      counted = true;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The image in a file the program saved, read by the reader of its format.
std::optional<QByteArray> readSaved(const QString& path, const QString& format, int size) {
  const QByteArray content = fileBytes(path);
  if (format == "raw") return content.size() == size ? std::optional(content) : std::nullopt;
  if (format == "ihex") return readIntelHex(content, size);
  if (format == "srec") return readSRecord(content, size);
  return std::nullopt;
}

// The text with the last hexadecimal digit of one line (0-based) changed: its checksum
// no longer matches.
QByteArray withChecksumBroken(QByteArray text, int line) {
  int end = -1;
  for (int n = 0; n <= line; ++n) end = text.indexOf('\n', end + 1);
  const QByteArray digits = "0123456789ABCDEF";
  text[end - 1] = digits[(digits.indexOf(text[end - 1]) + 1) % 16];
  return text;
}

QByteArray imageFile(const QByteArray& bytes, const QString& format) {
  if (format == "ihex") return intelHex(bytes);
  if (format == "srec") return sRecord(bytes);
  return bytes;
}

// --- The window ------------------------------------------------------------------------

// Makes the window the active one with the grid focused, so that its shortcuts and the
// grid's keys act as they do for a user.
bool focusGrid(AppRig& rig) {
  rig.form->activateWindow();
  if (!QTest::qWaitForWindowActive(rig.form.get())) return false;
  rig.form->StringGrid1->setFocus();
  return rig.form->StringGrid1->hasFocus();
}

void pressCtrl(AppRig& rig, Qt::Key key) { QTest::keyClick(rig.form->StringGrid1, key, Qt::ControlModifier); }

// The marked cells, address → tooltip, from the grid's data roles: a marked cell has
// both a background colour and a tooltip, the others neither.
QMap<int, QString> marks(const AppRig& rig) {
  const app::MemoryGridModel* model = rig.form->StringGrid1->gridModel();
  QMap<int, QString> out;
  for (int a = 0; a < 2048; ++a) {
    const QModelIndex index = model->index(a / 16, a % 16);
    const QVariant background = index.data(Qt::BackgroundRole);
    const QVariant tip = index.data(Qt::ToolTipRole);
    if (!background.isValid() && !tip.isValid()) continue;
    const bool coloured = background.metaType() == QMetaType::fromType<QBrush>()
                              ? background.value<QBrush>().style() != Qt::NoBrush
                              : background.value<QColor>().isValid();
    if (!coloured)
      out[a] = "(no background colour) " + tip.toString();
    else if (!tip.isValid())
      out[a] = "(no tooltip)";
    else
      out[a] = tip.toString();
  }
  return out;
}

QMap<int, QString> expectedMarks(const QByteArray& file, const QByteArray& chip) {
  QMap<int, QString> out;
  for (int a = 0; a < chip.size(); ++a)
    if (file[a] != chip[a])
      out[a] = QStringLiteral("fichier %1, puce %2").arg(hex2(uint8_t(file[a])), hex2(uint8_t(chip[a])));
  return out;
}

const Shown kSucceeded{"box", "Ecriture EEPROM", "Le test de vérification a réussi !"};
const Shown kFailed{"box", "Erreur 35", "Le test de vérification a échoué !"};
const Shown kWrongSize{"box", "Erreur 27", "La taille du fichier est incorrecte !"};
const Shown kFileFailed{"box", "Erreur 28",
                        "Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer."};
const Shown kIdentical{"box", "Comparaison", "Le contenu est identique au fichier."};

Shown differingBox(const QMap<int, QString>& differences) {
  return {"box", "Comparaison",
          QStringLiteral("%1 octet(s) diffèrent du fichier ; le premier à l'adresse %2.")
              .arg(differences.size())
              .arg(QStringLiteral("%1").arg(differences.firstKey(), 3, 16, QLatin1Char('0')).toUpper())};
}

}  // namespace

class GridActionsTest : public QObject {
  Q_OBJECT

 private slots:
  // The grid's context menu, by the right button or the menu key: the three items, with
  // their shortcuts; saving and comparing greyed until the chip has been read.
  void contextMenu() {
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(focusGrid(rig));
    auto& f = *rig.form;
    const QList<QAction*> items = f.GridMenu->actions();
    QCOMPARE(items, (QList<QAction*>{f.ActionSave, f.ActionCompare, f.ActionCopy}));
    QCOMPARE(f.ActionSave->text(), QString("Enregistrer le contenu sous…"));
    QCOMPARE(f.ActionCompare->text(), QString("Comparer avec un fichier…"));
    QCOMPARE(f.ActionCopy->text(), QString("Copier"));
    QCOMPARE(f.ActionSave->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(f.ActionCompare->shortcut(), QKeySequence("Ctrl+D"));
    QCOMPARE(f.ActionCopy->shortcut(), QKeySequence("Ctrl+C"));

    QWidget* viewport = f.StringGrid1->viewport();
    const QPoint cell = f.StringGrid1->visualRect(f.StringGrid1->model()->index(1, 2)).center();
    for (bool read : {false, true}) {
      if (read) QVERIFY(rig.readAll());
      // What the window system makes of a right click.
      QContextMenuEvent rightClick(QContextMenuEvent::Mouse, cell, viewport->mapToGlobal(cell));
      QApplication::sendEvent(viewport, &rightClick);
      QVERIFY(f.GridMenu->isVisible());
      QCOMPARE(f.ActionSave->isEnabled(), read);
      QCOMPARE(f.ActionCompare->isEnabled(), read);
      QVERIFY(f.ActionCopy->isEnabled());
      f.GridMenu->hide();
    }
    QVERIFY(!f.GridMenu->isVisible());
    // And of the menu key.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, cell, viewport->mapToGlobal(cell));
    QApplication::sendEvent(viewport, &menuKey);
    QVERIFY(f.GridMenu->isVisible());
    f.GridMenu->hide();
  }

  // From the moment a read starts to its end, saving and comparing are withdrawn, even
  // after an earlier read confirmed the picture: seen at each reply the read takes.
  void withdrawnThroughoutARead() {
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:4"}, 0));
    auto& f = *rig.form;
    QVERIFY(rig.readAll());
    QVERIFY(f.ActionSave->isEnabled() && f.ActionCompare->isEnabled());
    int replies = 0;
    QList<int> offeredAt;  // the replies at which either was enabled
    f.ComPort1->setOnRxChar([&](link::ComPort&, int count) {
      if (f.ActionSave->isEnabled() || f.ActionCompare->isEnabled()) offeredAt << replies;
      ++replies;
      f.ComPort1RxChar(count);
    });
    f.Button3->click();
    QVERIFY(!f.ActionSave->isEnabled());
    QVERIFY(!f.ActionCompare->isEnabled());
    QVERIFY(rig.waitIdle());
    QCOMPARE(replies, 128);
    QCOMPARE(offeredAt, QList<int>{});
    QVERIFY(f.ActionSave->isEnabled() && f.ActionCompare->isEnabled());
  }

  void savesInEachFormat_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("format");
    auto row = [](const char* name, int type, const char* typed, int filter, const char* saved, const char* format) {
      QTest::newRow(name) << type << QString(typed) << filter << QString(saved) << QString(format);
    };
    // Filters: 0 raw, 1 Intel HEX, 2 S-record.
    row("no extension, raw filter", 0, "image", 0, "image.bin", "raw");
    row("no extension, Intel HEX filter", 0, "image", 1, "image.hex", "ihex");
    row("no extension, S-record filter", 0, "image", 2, "image.srec", "srec");
    row("other extension, Intel HEX filter", 0, "image.txt", 1, "image.txt.hex", "ihex");
    row(".bin typed, Intel HEX filter", 0, "image.bin", 1, "image.bin", "raw");
    row(".hex typed, raw filter", 0, "image.hex", 0, "image.hex", "ihex");
    row(".srec typed, raw filter", 0, "image.srec", 0, "image.srec", "srec");
    row(".s19 typed, Intel HEX filter", 0, "image.s19", 1, "image.s19", "srec");
    row(".mot typed, raw filter", 0, "image.mot", 0, "image.mot", "srec");
    row("9386, raw", 4, "image", 0, "image.bin", "raw");
    row("9386, Intel HEX", 4, "image.hex", 1, "image.hex", "ihex");
    row("9386, S-record", 4, "image", 2, "image.srec", "srec");
  }

  // After a whole-memory read, Ctrl+S asks for a name and writes every byte of the chip
  // in the format of the typed extension, or of the chosen filter, whose extension is
  // then added. An existing file of that name is replaced; nothing else is left behind.
  void savesInEachFormat() {
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, saved);
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(saved), "older contents\n") != "");
    AppRig rig;
    QVERIFY(rig.start({"--init", QString("random:%1").arg(40 + type)}, type));
    QVERIFY(rig.readAll());
    QVERIFY(focusGrid(rig));
    rig.dialogs.nextSave = std::pair{dir.filePath(typed), filter};
    pressCtrl(rig, Qt::Key_S);
    QCOMPARE(rig.dialogs.asked, QStringList{"save"});
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{saved});
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.size(), 128 << type);
    const std::optional<QByteArray> image = readSaved(dir.filePath(saved), format, chip.size());
    QVERIFY2(image.has_value(), fileBytes(dir.filePath(saved)).left(200).constData());
    QCOMPARE(*image, chip);
    if (format == "raw") return;
    // The field's converter reads the same bytes.
    QString error;
    const std::optional<QByteArray> converted =
        bytesThroughSrecCat(dir.filePath(saved), format == "ihex" ? "-intel" : "-motorola", &error);
    QVERIFY2(converted, qPrintable(error));
    QCOMPARE(*converted, chip);
  }

  void failedSaveLeavesTheOldFile_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("folder not writable") << "locked";
  }

  // A save that cannot be done says why in a box, and leaves the folder as it was: the
  // file already there untouched, no temporary file.
  void failedSaveLeavesTheOldFile() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString target = dir.filePath(folder + "/image.hex");
    const QByteArray old = ":0100000042BD\n:00000001FF\n";
    if (folder == "locked") {
      QVERIFY(QDir(dir.path()).mkdir(folder));
      QVERIFY(writeFile(target, old) != "");
      // Reachable, not writable, for the user the save runs as.
      QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
      QCOMPARE(::chmod(QFile::encodeName(dir.filePath(folder)).constData(), 0555), 0);
    }
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:3"}, 0));
    QVERIFY(rig.readAll());
    QVERIFY(focusGrid(rig));
    rig.dialogs.nextSave = std::pair{target, 0};
    // Root writes anywhere; save as another user.
    const bool dropped = ::geteuid() == 0 && ::seteuid(65534) == 0;
    pressCtrl(rig, Qt::Key_S);
    if (dropped) QCOMPARE(::seteuid(0), 0);
    QCOMPARE(rig.dialogs.asked, QStringList{"save"});
    QCOMPARE(rig.dialogs.shown.size(), 1);
    const Shown box = rig.dialogs.shown[0];
    QCOMPARE(box.caption, QString("Enregistrement"));
    QVERIFY2(box.text.startsWith("Impossible d'enregistrer le contenu :\n") && box.text.contains(folder),
             qPrintable(box.text));
    if (folder == "locked") {
      QCOMPARE(QDir(dir.filePath(folder)).entryList(QDir::Files | QDir::Hidden), QStringList{"image.hex"});
      QCOMPARE(fileBytes(target), old);
    } else {
      QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
  }

  void offeredOnlyAfterAConfirmedRead_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("offered");
    auto row = [](const char* name, const QStringList& options, const QString& steps, bool offered) {
      QTest::newRow(name) << options << steps.split(' ', Qt::SkipEmptyParts) << offered;
    };
    // 128 READs, then the EWEN (frame 129), then the next command (130); a programming
    // run after them starts at 130.
    row("port never opened", {}, "", false);
    row("port opened, chip not read", {}, "open", false);
    row("chip read", {}, "open read", true);
    row("chip read, port closed", {}, "open read close", true);
    row("chip read, type changed", {}, "open read close type", false);
    row("chip read, port opened again", {}, "open read close open", false);
    row("chip read, EWEN refused", {"--fault", "129:wrong"}, "open read ewen", false);
    row("chip read, WRITE refused", {"--fault", "130:wrong"}, "open read ewen write", false);
    row("chip read, WRITE acknowledged", {}, "open read ewen write", true);
    row("EWEN refused, chip read again", {"--fault", "129:wrong"}, "open read ewen read", true);
    row("programming refused", {"--fault", "135:wrong"}, "open read ewen program", false);
    row("WRITE refused, then programmed and read back", {"--fault", "130:wrong"}, "open read ewen write program",
        true);
  }

  // Saving and comparing are offered only while the grid holds a whole-memory read (or
  // a programming read-back) made since the port was opened, for the type selected, with
  // no command refused since. When they are not, their items are greyed and their
  // shortcuts ask for no file.
  void offeredOnlyAfterAConfirmedRead() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, steps);
    QFETCH(bool, offered);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start(options << "--init" << "random:8", 0, false));
    auto& f = *rig.form;
    for (const QString& step : steps) {
      if (step == "open") f.Button1->click();
      if (step == "close") f.Button2->click();
      if (step == "type") f.RadioGroup1->item(1)->click();
      if (step == "read") f.Button3->click();
      if (step == "ewen") f.ButtonEWEN->click();
      if (step == "write") f.ButtonWRITE->click();
      if (step == "program") {
        rig.dialogs.nextFile = writeFile(dir.filePath("program.bin"), randomImage(128, 6));
        f.ButtonWRITEfichier->click();
      }
      // What the board was sent has been answered.
      if (step == "read" || step == "ewen" || step == "write" || step == "program") QVERIFY(rig.waitIdle());
    }
    QCOMPARE(f.ActionSave->isEnabled(), offered);
    QCOMPARE(f.ActionCompare->isEnabled(), offered);

    QVERIFY(focusGrid(rig));
    rig.dialogs.asked.clear();
    rig.dialogs.shown.clear();
    const QString saved = dir.filePath("saved.bin");
    rig.dialogs.nextSave = std::pair{saved, 0};
    rig.dialogs.nextFile = writeFile(dir.filePath("compared.bin"), randomImage(128 << f.RadioGroup1->itemIndex(), 2));
    pressCtrl(rig, Qt::Key_S);
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(rig.dialogs.asked, (offered ? QStringList{"save", "open"} : QStringList{}));
    QCOMPARE(QFile::exists(saved), offered);
    QCOMPARE(rig.dialogs.shown.size(), offered ? 1 : 0);  // the comparison's verdict
    if (offered) QCOMPARE(fileBytes(saved), rig.sim.chip());
  }

  void comparesWithAFile_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<int>>("differing");
    QTest::newRow("raw, identical") << 0 << "raw" << QList<int>{};
    QTest::newRow("Intel HEX, identical") << 0 << "ihex" << QList<int>{};
    QTest::newRow("S-record, three differ") << 0 << "srec" << QList<int>{0x00, 0x41, 0x7F};
    QTest::newRow("raw, last address differs") << 0 << "raw" << QList<int>{0x7F};
    QTest::newRow("Intel HEX, 9386, first and last differ") << 4 << "ihex" << QList<int>{0x000, 0x7FF};
    QTest::newRow("S-record, 9386, last address differs") << 4 << "srec" << QList<int>{0x7FF};
  }

  // Ctrl+D compares the grid with a file: the differing cells are marked, with both
  // bytes in their tooltips, and a box tells the outcome. The marks of an earlier
  // comparison go, and nothing is sent to the board.
  void comparesWithAFile() {
    QFETCH(int, type);
    QFETCH(QString, format);
    QFETCH(QList<int>, differing);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", QString("random:%1").arg(60 + type)}, type));
    QVERIFY(rig.readAll());
    const size_t before = rig.sim.frames().size();
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.size(), 128 << type);
    const QString extension = format == "raw" ? ".bin" : format == "ihex" ? ".hex" : ".srec";
    QVERIFY(focusGrid(rig));

    // First a file that differs everywhere, then the row's file.
    QByteArray inverted = chip;
    for (char& b : inverted) b = char(~b);
    rig.dialogs.nextFile = writeFile(dir.filePath("inverted" + extension), imageFile(inverted, format));
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(marks(rig), expectedMarks(inverted, chip));

    QByteArray file = chip;
    for (int a : differing) file[a] = char(file[a] ^ 0x5A);
    rig.dialogs.nextFile = writeFile(dir.filePath("image" + extension), imageFile(file, format));
    rig.dialogs.shown.clear();
    pressCtrl(rig, Qt::Key_D);
    const QMap<int, QString> want = expectedMarks(file, chip);
    QCOMPARE(want.keys(), differing);
    QCOMPARE(marks(rig), want);
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{differing.isEmpty() ? kIdentical : differingBox(want)}));
    QCOMPARE(rig.dialogs.asked, (QStringList{"open", "open"}));
    QVERIFY(rig.gridShows(chip));
    QVERIFY(rig.nothingSentSince(before));
  }

  void compareRefusesAFileNotCoveringTheChip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("raw, one byte short") << "short.bin" << QByteArray(127, '\0');
    QTest::newRow("Intel HEX of a 9356") << "larger.hex" << intelHex(QByteArray(256, '\0'));
    QTest::newRow("S-record, wrong checksum") << "bad.srec" << withChecksumBroken(sRecord(QByteArray(128, '\0')), 1);
  }

  // A file that does not give exactly the chip's bytes is refused in a box: no marks,
  // nothing sent.
  void compareRefusesAFileNotCoveringTheChip() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, 0));
    QVERIFY(rig.readAll());
    const size_t before = rig.sim.frames().size();
    QVERIFY(focusGrid(rig));
    rig.dialogs.nextFile = writeFile(dir.filePath(name), content);
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QCOMPARE(rig.dialogs.shown[0].caption, QString("Comparaison"));
    QVERIFY2(rig.dialogs.shown[0].text.startsWith("Comparaison impossible"), qPrintable(rig.dialogs.shown[0].text));
    QCOMPARE(marks(rig), (QMap<int, QString>{}));
    QVERIFY(rig.nothingSentSince(before));
  }

  // Programming onto cells that never change: the failed verification marks exactly
  // them, each with the file's byte and the chip's; the next whole-memory read takes the
  // marks away, and so does closing the port.
  void marksAfterAFailedVerification() {
    const QList<int> stuck{0x00, 0x23, 0x7F};
    QByteArray image = randomImage(128, 31);
    for (int a : stuck) image[a] = char(0x10 + a);  // never the FF the stuck cells keep
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "ff", "--stuck", "0,23,7f"}, 0));
    QVERIFY(rig.prepareForWriting());
    rig.dialogs.nextFile = writeFile(dir.filePath("image.bin"), image);
    for (const char* after : {"read", "close"}) {
      rig.dialogs.shown.clear();
      rig.form->ButtonWRITEfichier->click();
      QVERIFY(rig.waitIdle(60000));
      QCOMPARE(rig.dialogs.shown, QList<Shown>{kFailed});
      const QByteArray chip = rig.sim.chip();
      QVERIFY(rig.gridShows(chip));
      const QMap<int, QString> want = expectedMarks(image, chip);
      QCOMPARE(want.keys(), stuck);
      QCOMPARE(marks(rig), want);
      QCOMPARE(want[0x23], QString("fichier 33, puce FF"));
      if (QString(after) == "read") {
        QVERIFY(rig.readAll());
        QVERIFY(rig.gridShows(chip));
      } else {
        rig.form->Button2->click();
      }
      QCOMPARE(marks(rig), (QMap<int, QString>{}));
    }
  }

  void copiesTheSelection_data() {
    QTest::addColumn<QPoint>("from");  // (column, row) of the cell clicked first
    QTest::addColumn<QPoint>("to");    // and of the one clicked with Shift
    QTest::newRow("one cell") << QPoint(5, 1) << QPoint(5, 1);
    QTest::newRow("part of a row") << QPoint(3, 0) << QPoint(9, 0);
    QTest::newRow("block over three rows, dragged up and left") << QPoint(14, 2) << QPoint(2, 0);
    QTest::newRow("whole rows") << QPoint(0, 0) << QPoint(15, 2);
  }

  // Cells selected with the mouse, then Ctrl+C: their bytes in hexadecimal, one grid row
  // per line, separated by spaces.
  void copiesTheSelection() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:12"}, 0));
    QVERIFY(rig.readAll());
    QVERIFY(focusGrid(rig));
    auto& grid = *rig.form->StringGrid1;
    auto centre = [&](QPoint cell) { return grid.visualRect(grid.model()->index(cell.y(), cell.x())).center(); };
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre(from));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(to));
    QApplication::clipboard()->setText("(not copied)");
    pressCtrl(rig, Qt::Key_C);

    const QByteArray chip = rig.sim.chip();
    QStringList lines;
    for (int row = std::min(from.y(), to.y()); row <= std::max(from.y(), to.y()); ++row) {
      QStringList bytes;
      for (int column = std::min(from.x(), to.x()); column <= std::max(from.x(), to.x()); ++column)
        bytes << hex2(uint8_t(chip[row * 16 + column]));
      lines << bytes.join(' ');
    }
    QCOMPARE(QApplication::clipboard()->text(), lines.join('\n'));
  }

  void programsFromTextFiles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("content");
    const QByteArray small = randomImage(128, 91);
    const QByteArray larger = randomImage(256, 92);
    QTest::newRow("Intel HEX, 9346") << 0 << "image.hex" << small << intelHex(small);
    QTest::newRow("Intel HEX, 16-byte records, 9356") << 1 << "image.hex" << larger << intelHex(larger, 16);
    QTest::newRow("S-record .srec, 9346") << 0 << "image.srec" << small << sRecord(small);
    QTest::newRow("S-record .s19, 9356") << 1 << "image.s19" << larger << sRecord(larger, 32);
  }

  // An Intel HEX or S-record file, by its extension, programs the chip, which the
  // read-back then finds holding the file's bytes.
  void programsFromTextFiles() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, type));
    QVERIFY(rig.prepareForWriting());
    rig.dialogs.nextFile = writeFile(dir.filePath(name), content);
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle(60000));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QCOMPARE(rig.sim.chip(), image);
    QVERIFY(rig.gridShows(image));
  }

  void programsWhatOtherToolsWrite_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("srecCat");  // the srec_cat form that writes the file; none: raw
    const QList<NamedSrecCatForm> forms = srecCatForms();
    QTest::newRow(forms[2].name) << 0 << "image.s19" << forms[2].name;
    QTest::newRow(forms[1].name) << 1 << "image.hex" << forms[1].name;
    QTest::newRow("raw, named .hex") << 0 << "image.hex" << QString();
    QTest::newRow("raw, named .s19") << 1 << "image.s19" << QString();
  }

  // Files srec_cat writes program the chip, and so does a raw image of the chip's size
  // whatever its name says.
  void programsWhatOtherToolsWrite() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, srecCat);
    const QByteArray image = randomImage(128 << type, 95 + type);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (srecCat.isEmpty()) {
      QVERIFY(!writeFile(path, image).isEmpty());
    } else {
      for (const NamedSrecCatForm& form : srecCatForms())
        if (srecCat == form.name) QCOMPARE(writeWithSrecCat(path, image, form.form), std::optional<QString>());
    }
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, type));
    QVERIFY(rig.prepareForWriting());
    rig.dialogs.nextFile = path;
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle(60000));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QCOMPARE(rig.sim.chip(), image);
    QVERIFY(rig.gridShows(image));
  }

  void refusesUnusableTextFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Shown>("box");
    const QByteArray image = randomImage(128, 93);
    const QByteArray badChecksum = withChecksumBroken(intelHex(image), 2);
    QByteArray notHex = sRecord(image);
    notHex[notHex.indexOf("S1") + 12] = 'G';
    QTest::newRow("Intel HEX, wrong checksum") << "image.hex" << badChecksum << kFileFailed;
    QTest::newRow("S-record, not a hexadecimal digit") << "image.s19" << notHex << kFileFailed;
    QTest::newRow("Intel HEX, last record missing")
        << "image.hex" << intelHex(image.left(96)) << kWrongSize;
    QTest::newRow("S-record, one byte beyond the chip") << "image.srec" << sRecord(image + '\0') << kWrongSize;
    QByteArray partOnly = sRecord(image.left(96));
    partOnly.truncate(partOnly.lastIndexOf("S9"));
    QTest::newRow("S-record without end record, part of the chip") << "image.s19" << partOnly << kWrongSize;
  }

  // A malformed file, or one not covering exactly the chip, is refused with its box and
  // nothing is sent.
  void refusesUnusableTextFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(Shown, box);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, 0));
    QVERIFY(rig.prepareForWriting());
    const size_t before = rig.sim.frames().size();
    rig.dialogs.nextFile = writeFile(dir.filePath(name), content);
    rig.form->ButtonWRITEfichier->click();
    QCOMPARE(rig.dialogs.shown, QList<Shown>{box});
    QVERIFY(rig.nothingSentSince(before));
    QCOMPARE(rig.sim.chip(), QByteArray(128, '\0'));
  }
};

QTEST_MAIN(GridActionsTest)
#include "test_grid_actions.moc"
