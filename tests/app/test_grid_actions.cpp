// What the grid offers besides showing the chip, on the real window against the simulated
// board: saving its bytes in three formats, comparing them with a file, copying a
// selection, the cells marked after a comparison or a failed verification, the backup
// folder shown, and programming the chip from Intel HEX and S-record files.
//
// The files the program writes are read back here by the tests' own reader, and the
// files it is given are written here by hand: never through the program's own image
// file code.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include "support/app_rig.h"
#include "support/image_records.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/srec_cat.h"
#include "imagefile/checksums.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(korvane::testing::ImageForm)
Q_DECLARE_METATYPE(korvane::testing::SrecCatForm)

namespace {

QString hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// --- The window ------------------------------------------------------------------------

// Makes the window the active one with the grid focused, so that its shortcuts and the
// grid's keys act as they do for a user.
bool focusGrid(AppRig& rig) {
  rig.form->activateWindow();
  if (!QTest::qWaitForWindowActive(rig.form.get())) return false;
  rig.form->StringGrid1->setFocus();
  return rig.form->StringGrid1->hasFocus();
}

// Selects the cells from one (column, row) to another as the mouse does: a click, then a
// click with Shift.
void selectCells(AppRig& rig, QPoint from, QPoint to) {
  auto& grid = *rig.form->StringGrid1;
  auto centre = [&](QPoint cell) { return grid.visualRect(grid.model()->index(cell.y(), cell.x())).center(); };
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre(from));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(to));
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

 public slots:
  // A program that opens folders, for the desktop's file: links.
  void openFolder(const QUrl& url) { opened_ << url; }

 private:
  QList<QUrl> opened_;

 private slots:
  // The grid's context menu, by the right button or the menu key: the three items, with
  // their shortcuts; saving and comparing greyed until the chip has been read.
  void contextMenu() {
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    QVERIFY(focusGrid(rig));
    auto& f = *rig.form;
    QList<QAction*> items = f.GridMenu->actions();
    QCOMPARE(std::count_if(items.begin(), items.end(), [](QAction* a) { return a->isSeparator(); }), 4);
    items.removeIf([](QAction* a) { return a->isSeparator(); });
    QCOMPARE(items, (QList<QAction*>{f.ActionSave, f.ActionCompare, f.ActionCopy, f.ActionChecksums, f.ActionUndo,
                                      f.ActionRedo, f.ActionPaste, f.ActionDropEdits, f.ActionLoadIntoGrid,
                                      f.ActionProgramChanges, f.ActionFastRead, f.ActionVerifiedRead, f.ActionDetect,
                                      f.ActionOrg16, f.ActionSlowClock,
                                      f.ActionViewBytes, f.ActionViewWordsHighFirst, f.ActionViewWordsLowFirst,
                                      f.ActionSwapFiles, f.ActionBackups}));
    // No two of the window's shortcuts are the same keys.
    QList<QKeySequence> keys;
    for (QAction* a : f.actions())
      if (!a->shortcut().isEmpty()) {
        QVERIFY2(!keys.contains(a->shortcut()), qPrintable(a->shortcut().toString()));
        keys << a->shortcut();
      }
    QCOMPARE(f.ActionProgramChanges->text(), QString("Programmer les modifications"));
    QCOMPARE(f.ActionDropEdits->text(), QString("Annuler les modifications"));
    QCOMPARE(f.ActionLoadIntoGrid->text(), QString("Charger un fichier dans la grille…"));
    QCOMPARE(f.ActionUndo->shortcut(), QKeySequence("Ctrl+Z"));
    QCOMPARE(f.ActionRedo->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    QVERIFY(f.ActionViewBytes->isChecked());
    QCOMPARE(f.ActionBackups->text(), QString("Ouvrir le dossier des sauvegardes"));
    QCOMPARE(f.ActionChecksums->text(), QString("Sommes de contrôle…"));
    QCOMPARE(f.ActionChecksums->shortcut(), QKeySequence("Ctrl+K"));
    QCOMPARE(f.ActionFastRead->text(), QString("Lecture rapide"));
    QCOMPARE(f.ActionVerifiedRead->text(), QString("Lecture vérifiée"));
    QCOMPARE(f.ActionDetect->text(), QString("Détecter la puce"));
    QCOMPARE(f.ActionOrg16->text(), QString("Puce organisée en mots de 16 bits (ORG à VCC)"));
    QVERIFY(f.ActionOrg16->isCheckable() && !f.ActionOrg16->isChecked());
    QCOMPARE(f.ActionSlowClock->text(), QString("Horloge lente (fils longs, pince)"));
    QVERIFY(f.ActionSlowClock->isCheckable() && !f.ActionSlowClock->isChecked());
    QCOMPARE(f.ActionSwapFiles->text(), QString("Fichiers en mots permutés"));
    QVERIFY(f.ActionSwapFiles->isCheckable() && !f.ActionSwapFiles->isChecked());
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
      QCOMPARE(f.ActionChecksums->isEnabled(), read);
      QVERIFY(f.ActionSwapFiles->isEnabled());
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

  void checksums_data() {
    QTest::addColumn<QPoint>("from");  // (column, row) of the cell clicked first
    QTest::addColumn<QPoint>("to");    // and of the one clicked with Shift
    QTest::addColumn<QString>("selection");  // what the box adds for the selection
    QTest::newRow("one cell: the chip's sums only") << QPoint(0, 1) << QPoint(0, 1) << QString();
    QTest::newRow("\"123456789\" selected")
        << QPoint(0, 1) << QPoint(8, 1) << "Sélection (9 octets, de 0x010 à 0x018) :\nCRC-32 : CBF43926\n";
  }

  // Ctrl+K shows the chip's checksums, and with several cells selected those of the
  // selected bytes too; "123456789" has the CRC-32 every implementation agrees on.
  void checksums() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, selection);
    QTemporaryDir dir;
    QByteArray chip = randomBytes(128, 70);
    chip.replace(0x10, 9, "123456789");
    QVERIFY(writeFile(dir.filePath("chip.bin"), chip));
    AppRig rig;
    QVERIFY(rig.start({"--init", "file:" + dir.filePath("chip.bin")}, 0));
    QVERIFY(rig.readAll());
    QVERIFY(focusGrid(rig));
    selectCells(rig, from, to);
    pressCtrl(rig, Qt::Key_K);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    const Shown box = rig.dialogs.shown.front();
    QCOMPARE(box.caption, QString("Sommes de contrôle"));
    const std::string whole = imagefile::checksumLines(
        imagefile::checksumsOf(reinterpret_cast<const uint8_t*>(chip.constData()), size_t(chip.size())));
    const QString head = "Puce telle que lue (128 octets) :\n" + QString::fromStdString(whole);
    QVERIFY2(box.text.startsWith(head.trimmed()), qPrintable(box.text));
    if (selection.isEmpty())
      QCOMPARE(box.text, head.trimmed());
    else
      QVERIFY2(box.text.mid(head.size()).startsWith("\n" + selection), qPrintable(box.text));
  }

  // With "Fichiers en mots permutés" checked, a saved file holds each pair of bytes
  // exchanged, and a comparison exchanges the file's pairs before comparing.
  void swappedFilesSavedAndCompared() {
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:71"}, 1));
    QVERIFY(rig.readAll());
    QVERIFY(focusGrid(rig));
    const QByteArray chip = rig.sim.chip();
    QByteArray swapped = chip;
    for (int i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    rig.form->ActionSwapFiles->trigger();
    QVERIFY(rig.form->ActionSwapFiles->isChecked());
    rig.dialogs.nextSave = std::pair{dir.filePath("swapped.bin"), 0};
    pressCtrl(rig, Qt::Key_S);
    QCOMPARE(readFile(dir.filePath("swapped.bin")), swapped);
    rig.dialogs.nextFile = dir.filePath("swapped.bin");
    pressCtrl(rig, Qt::Key_D);
    QVERIFY(writeFile(dir.filePath("plain.bin"), chip));
    rig.dialogs.nextFile = dir.filePath("plain.bin");
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(rig.dialogs.shown.size(), 2);
    QCOMPARE(rig.dialogs.shown[0], kIdentical);
    QVERIFY2(rig.dialogs.shown[1].text.contains("diffèrent du fichier"), qPrintable(rig.dialogs.shown[1].text));
  }

  // Before each instruction that changes the chip, the picture a read confirmed is kept in
  // $XDG_STATE_HOME/korvane/sauvegardes, once per content; the instruction goes out as
  // always, also when nothing can be kept there.
  void backupBeforeEachChange() {
    QTemporaryDir state;
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    const QString folder = state.filePath("korvane/sauvegardes");
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:72"}, 0));
    QVERIFY(rig.prepareForWriting());
    const QByteArray original = rig.sim.chip();
    QByteArray erased = original;
    erased[5] = '\xFF';
    auto& f = *rig.form;
    f.Edit3erase->setText("005");
    QList<int> counts;
    for (int i = 0; i < 3; ++i) {
      f.ButtonERASE->click();
      QVERIFY(rig.waitIdle());
      counts << QDir(folder).entryList(QDir::Files).size();
    }
    // The first ERASE keeps the chip as read, the second the chip it left; the third
    // finds those contents kept already.
    QCOMPARE(counts, (QList<int>{1, 2, 2}));
    QList<QByteArray> kept;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
      QVERIFY2(QRegularExpression("^\\d{8}-\\d{6}-9346-[0-9a-f]{8}\\.bin$").match(name).hasMatch(), qPrintable(name));
      kept << readFile(folder + "/" + name);
    }
    QVERIFY(kept.contains(original) && kept.contains(erased));
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});

    // A folder that cannot be made: the WRITE goes out and is acknowledged all the same.
    QVERIFY(writeFile(state.filePath("blocked"), "x"));
    qputenv("XDG_STATE_HOME", state.filePath("blocked").toLocal8Bit());
    const size_t sent = rig.sim.frames().size();
    f.Edit5write->setText("010");
    f.Edit4donneeWRITE->setText("5A");
    f.ButtonWRITE->click();
    QVERIFY(rig.waitIdle());
    const std::vector<LoggedFrame> frames = rig.framesAfter(sent);
    QCOMPARE(int(frames.size()), 1);
    QCOMPARE(frames[0].op, QString("WRITE"));
    QCOMPARE(rig.sim.chip()[0x10], '\x5A');
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    if (before.isNull())
      qunsetenv("XDG_STATE_HOME");
    else
      qputenv("XDG_STATE_HOME", before);
  }

  // "Ouvrir le dossier des sauvegardes" makes the folder and hands it to the program
  // that opens folders; where none does (the offscreen platform has none), a box tells
  // the folder's path.
  void backupFolderWithoutFileManager() {
    QTemporaryDir state;
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    const auto restore = qScopeGuard([&] {
      QDesktopServices::unsetUrlHandler("file");
      before.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", before);
    });
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    const QString folder = state.filePath("korvane/sauvegardes");
    AppRig rig;
    QVERIFY(rig.start({}, 0));
    rig.form->ActionBackups->trigger();
    QVERIFY(QFileInfo(folder).isDir());
    const Shown told{"box", "Sauvegardes",
                     "Aucun programme n'a ouvert le dossier des sauvegardes. Il se trouve ici :\n" + folder};
    QCOMPARE(rig.dialogs.shown, QList<Shown>{told});

    QDesktopServices::setUrlHandler("file", this, "openFolder");
    rig.form->ActionBackups->trigger();
    QCOMPARE(opened_, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(rig.dialogs.shown, QList<Shown>{told});  // nothing more
  }

  void savesInEachFormat_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<ImageForm>("format");
    const QHash<QString, ImageForm> forms{{"raw", kRawForm}, {"ihex", kIntelHexForm}, {"srec", kSRecordForm}};
    auto row = [&](const char* name, int type, const char* typed, int filter, const char* saved, const char* format) {
      QTest::newRow(name) << type << QString(typed) << filter << QString(saved) << forms.value(format);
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
    QFETCH(ImageForm, format);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(saved), "older contents\n"));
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
    const QByteArray file = readFile(dir.filePath(saved));
    const std::optional<QByteArray> image = format.read(file, chip.size());
    QVERIFY2(image.has_value(), file.left(200).constData());
    QCOMPARE(*image, chip);
    if (format.srecCatOption.isEmpty()) return;
    // The field's converter reads the same bytes.
    QString error;
    const std::optional<QByteArray> converted = bytesThroughSrecCat(dir.filePath(saved), format.srecCatOption, &error);
    QVERIFY2(converted, qPrintable(error));
    QCOMPARE(*converted, chip);
  }

  void failedSaveLeavesTheOldFile_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("there");  // holding the old file, not writable
    QTest::newRow("folder missing") << "missing" << false;
    QTest::newRow("folder not writable") << "locked" << true;
  }

  // A save that cannot be done says why in a box, and leaves the folder as it was: the
  // file already there untouched, no temporary file.
  void failedSaveLeavesTheOldFile() {
    QFETCH(QString, folder);
    QFETCH(bool, there);
    QTemporaryDir dir;
    const QString target = dir.filePath(folder + "/image.hex");
    if (there) {
      QVERIFY(QDir(dir.path()).mkdir(folder));
      QVERIFY(writeFile(target, ":0100000042BD\n:00000001FF\n"));
      // Reachable, not writable, for the user the save runs as.
      QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
      QCOMPARE(::chmod(QFile::encodeName(dir.filePath(folder)).constData(), 0555), 0);
    }
    const QMap<QString, QByteArray> before = snapshot(dir.path());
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
    QCOMPARE(snapshot(dir.path()), before);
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
        QVERIFY(rig.dialogs.offerFile(dir.filePath("program.bin"), randomBytes(128, 6)));
        f.ButtonWRITEfichier->click();
      }
      // What the board was sent has been answered.
      if (step == "read" || step == "ewen" || step == "write" || step == "program") QVERIFY(rig.waitIdle());
    }
    QCOMPARE(f.ActionSave->isEnabled(), offered);
    QCOMPARE(f.ActionCompare->isEnabled(), offered);
    QCOMPARE(f.ActionChecksums->isEnabled(), offered);

    QVERIFY(focusGrid(rig));
    rig.dialogs.asked.clear();
    rig.dialogs.shown.clear();
    const QString saved = dir.filePath("saved.bin");
    rig.dialogs.nextSave = std::pair{saved, 0};
    QVERIFY(rig.dialogs.offerFile(dir.filePath("compared.bin"), randomBytes(128 << f.RadioGroup1->itemIndex(), 2)));
    pressCtrl(rig, Qt::Key_S);
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(rig.dialogs.asked, (offered ? QStringList{"save", "open"} : QStringList{}));
    QCOMPARE(QFile::exists(saved), offered);
    QCOMPARE(rig.dialogs.shown.size(), offered ? 1 : 0);  // the comparison's verdict
    if (offered) QCOMPARE(readFile(saved), rig.sim.chip());
  }

  void comparesWithAFile_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<ImageForm>("format");
    QTest::addColumn<QList<int>>("differing");
    QTest::newRow("raw, identical") << 0 << kRawForm << QList<int>{};
    QTest::newRow("Intel HEX, identical") << 0 << kIntelHexForm << QList<int>{};
    QTest::newRow("S-record, three differ") << 0 << kSRecordForm << QList<int>{0x00, 0x41, 0x7F};
    QTest::newRow("raw, last address differs") << 0 << kRawForm << QList<int>{0x7F};
    QTest::newRow("Intel HEX, 9386, first and last differ") << 4 << kIntelHexForm << QList<int>{0x000, 0x7FF};
    QTest::newRow("S-record, 9386, last address differs") << 4 << kSRecordForm << QList<int>{0x7FF};
  }

  // Ctrl+D compares the grid with a file: the differing cells are marked, with both
  // bytes in their tooltips, and a box tells the outcome. The marks of an earlier
  // comparison go, and nothing is sent to the board.
  void comparesWithAFile() {
    QFETCH(int, type);
    QFETCH(ImageForm, format);
    QFETCH(QList<int>, differing);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", QString("random:%1").arg(60 + type)}, type));
    QVERIFY(rig.readAll());
    const size_t before = rig.sim.frames().size();
    const QByteArray chip = rig.sim.chip();
    QCOMPARE(chip.size(), 128 << type);
    QVERIFY(focusGrid(rig));

    // First a file that differs everywhere, then the row's file.
    QByteArray inverted = chip;
    for (char& b : inverted) b = char(~b);
    QVERIFY(rig.dialogs.offerFile(dir.filePath("inverted" + format.extension), format.write(inverted)));
    pressCtrl(rig, Qt::Key_D);
    QCOMPARE(marks(rig), expectedMarks(inverted, chip));

    QByteArray file = chip;
    for (int a : differing) file[a] = char(file[a] ^ 0x5A);
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image" + format.extension), format.write(file)));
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
    QTest::newRow("Intel HEX of a 9356") << "larger.hex" << intelHexFile(QByteArray(256, '\0'));
    QTest::newRow("S-record, wrong checksum")
        << "bad.srec" << withChecksumBroken(sRecordFile(QByteArray(128, '\0')), 1);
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
    QVERIFY(rig.dialogs.offerFile(dir.filePath(name), content));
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
    QByteArray image = randomBytes(128, 31);
    for (int a : stuck) image[a] = char(0x10 + a);  // never the FF the stuck cells keep
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(rig.start({"--init", "ff", "--stuck", "0,23,7f"}, 0));
    QVERIFY(rig.prepareForWriting());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("image.bin"), image));
    // The two ways the marks go: a whole-memory read, and closing the port.
    const std::function<bool(const QByteArray& chip)> unmarkings[] = {
        [&](const QByteArray& chip) { return rig.readAll() && rig.gridShows(chip); },
        [&](const QByteArray&) {
          rig.form->Button2->click();
          return true;
        }};
    for (const auto& unmark : unmarkings) {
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
      QVERIFY(unmark(chip));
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
    selectCells(rig, from, to);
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
    const QByteArray small = randomBytes(128, 91);
    const QByteArray larger = randomBytes(256, 92);
    QTest::newRow("Intel HEX, 9346") << 0 << "image.hex" << small << intelHexFile(small);
    QTest::newRow("Intel HEX, 16-byte records, 9356") << 1 << "image.hex" << larger << intelHexFile(larger, 16);
    QTest::newRow("S-record .srec, 9346") << 0 << "image.srec" << small << sRecordFile(small);
    QTest::newRow("S-record .s19, 9356") << 1 << "image.s19" << larger << sRecordFile(larger, 32);
  }

  // An Intel HEX or S-record file, by its extension, programs the chip, which the
  // read-back then finds holding the file's bytes.
  void programsFromTextFiles() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name), content));
    programsFromTheFile(type, dir.filePath(name), image);
  }

  void programsWhatOtherToolsWrite_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<SrecCatForm>("srecCat");  // the srec_cat form that writes the file; no options: raw
    const QList<NamedSrecCatForm> forms = srecCatForms();
    QTest::newRow(forms[2].name) << 0 << "image.s19" << forms[2].form;
    QTest::newRow(forms[1].name) << 1 << "image.hex" << forms[1].form;
    QTest::newRow("raw, named .hex") << 0 << "image.hex" << SrecCatForm{};
    QTest::newRow("raw, named .s19") << 1 << "image.s19" << SrecCatForm{};
  }

  // Files srec_cat writes program the chip, and so does a raw image of the chip's size
  // whatever its name says.
  void programsWhatOtherToolsWrite() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(SrecCatForm, srecCat);
    const QByteArray image = randomBytes(128 << type, 95 + type);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (srecCat.options.isEmpty())
      QVERIFY(writeFile(path, image));
    else
      QCOMPARE(writeWithSrecCat(path, image, srecCat), std::optional<QString>());
    programsFromTheFile(type, path, image);
  }

  void refusesUnusableTextFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Shown>("box");
    const QByteArray image = randomBytes(128, 93);
    const QByteArray badChecksum = withChecksumBroken(intelHexFile(image), 2);
    QByteArray notHex = sRecordFile(image);
    notHex[notHex.indexOf("S1") + 12] = 'G';
    // A malformed text file's box says what the reader found wrong, and where.
    const auto failedBecause = [](const QString& why) {
      return Shown{kFileFailed.kind, kFileFailed.caption, kFileFailed.text + QStringLiteral("\n") + why};
    };
    QTest::newRow("Intel HEX, wrong checksum")
        << "image.hex" << badChecksum << failedBecause(QStringLiteral("ligne 3 : somme de contrôle incorrecte"));
    QTest::newRow("S-record, not a hexadecimal digit")
        << "image.s19" << notHex << failedBecause(QStringLiteral("ligne 2 : caractère non hexadécimal en colonne 13"));
    QTest::newRow("Intel HEX, last record missing")
        << "image.hex" << intelHexFile(image.left(96)) << kWrongSize;
    QTest::newRow("S-record, one byte beyond the chip") << "image.srec" << sRecordFile(image + '\0') << kWrongSize;
    QByteArray partOnly = sRecordFile(image.left(96));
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
    QVERIFY(rig.dialogs.offerFile(dir.filePath(name), content));
    rig.form->ButtonWRITEfichier->click();
    QCOMPARE(rig.dialogs.shown, QList<Shown>{box});
    QVERIFY(rig.nothingSentSince(before));
    QCOMPARE(rig.sim.chip(), QByteArray(128, '\0'));
  }

 private:
  // The file at path programs a chip of this type, of 00s before, with verification:
  // the read-back finds the image on the chip, and the grid shows it.
  static void programsFromTheFile(int type, const QString& path, const QByteArray& image) {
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
};

QTEST_MAIN(GridActionsTest)
#include "test_grid_actions.moc"
