// Edits in the grid on the real window against the simulated board: typing, undo and
// redo, paste, dropping them, loading a file into the grid, the word views, the
// checksums with edits, and "Programmer les modifications" seen from the board's log.
// On a board without the extension: the probe answered EE, EWEN, the changed addresses
// only, in increasing order, EWDS, then the read-back. On a board with it: the probe,
// EWEN, one streamed write per run of consecutive changed addresses, EWDS, then a fast
// read as the read-back.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include "support/app_rig.h"
#include "support/image_records.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

Q_DECLARE_METATYPE(korvane::testing::ImageForm)

namespace {

QString hex2(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }
QString hex3(int value) { return QStringLiteral("%1").arg(value, 3, 16, QLatin1Char('0')).toUpper(); }

const Shown kSucceeded{"box", "Ecriture EEPROM", "Le test de vérification a réussi !"};
const Shown kFailed{"box", "Erreur 35", "Le test de vérification a échoué !"};

bool focusGrid(AppRig& rig) {
  rig.form->activateWindow();
  if (!QTest::qWaitForWindowActive(rig.form.get())) return false;
  rig.form->StringGrid1->setFocus();
  return rig.form->StringGrid1->hasFocus();
}

app::MemoryGridModel& model(AppRig& rig) { return *rig.form->StringGrid1->gridModel(); }

// Makes the cell of an address the only one selected and current, as a click does.
void selectAddress(AppRig& rig, int address) {
  auto& grid = *rig.form->StringGrid1;
  const QModelIndex cell = grid.gridModel()->indexOf(address);
  grid.scrollTo(cell);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
}

// Types text over the grid, key by key, as a user does.
void typeIntoGrid(AppRig& rig, const QString& text) {
  for (QChar c : text) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : rig.form->StringGrid1;
    QTest::keyClick(target, c.toLatin1());
  }
}

// The line open over a cell of the grid, if any.
QLineEdit* openLine(AppRig& rig) {
  for (QLineEdit* line : rig.form->StringGrid1->findChildren<QLineEdit*>())
    if (line->isVisible()) return line;
  return nullptr;
}

// Keys with modifiers pressed where the keyboard's focus is, as a user does.
void pressWhereFocused(AppRig& rig, const QKeySequence& keys) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : rig.form->StringGrid1;
  const QKeyCombination combination = keys[0];
  QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

void closeEditor(AppRig& rig) {
  if (QWidget* w = QApplication::focusWidget(); w && w != rig.form->StringGrid1) QTest::keyClick(w, Qt::Key_Escape);
}

// address → edited byte, as the model holds them.
QMap<int, int> editsOf(AppRig& rig) {
  QMap<int, int> out;
  for (const auto& [address, value] : model(rig).edits()) out[address] = value;
  return out;
}

QStringList opsAfter(const AppRig& rig, size_t skip) { return logSummary(rig.framesAfter(skip)); }

// How a board without the extension logs the probe: three bytes of no instruction.
const QString kProbeRefused = "INVALID 00 01 4B";

// The window on a board holding chip, read, with the grid focused.
bool readChip(AppRig& rig, QTemporaryDir& dir, const QByteArray& chip, int type, QStringList options = {}) {
  if (!writeFile(dir.filePath("chip.bin"), chip)) return false;
  options << "--init" << "file:" + dir.filePath("chip.bin");
  return rig.start(options, type) && rig.readAll() && focusGrid(rig);
}

}  // namespace

class GridEditsTest : public QObject {
  Q_OBJECT

 private slots:
  // Two digits typed over a cell edit its byte and move on to the next; the grid shows
  // the edit in its own colours with both bytes in the tooltip; the picture is not
  // touched and nothing is sent. Undo and redo take each byte back and forth.
  void typingUndoRedo() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 11);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    const size_t before = rig.sim.frames().size();
    selectAddress(rig, 0x0F);
    typeIntoGrid(rig, "a5c3");
    closeEditor(rig);
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x0F, 0xA5}, {0x10, 0xC3}}));
    QCOMPARE(rig.cellOf(0x0F), QString("A5"));
    QCOMPARE(rig.cellOf(0x10), QString("C3"));
    QCOMPARE(rig.session().EepromImage[0x0F], uint8_t(chip[0x0F]));
    const QModelIndex cell = model(rig).indexOf(0x0F);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QString("puce %1, modifié A5").arg(hex2(chip[0x0F])));
    QVERIFY(cell.data(Qt::BackgroundRole).value<QColor>().isValid());
    QVERIFY(cell.data(Qt::BackgroundRole).value<QColor>() != QColor(0xFF, 0xC0, 0xC0));  // not a difference's
    QVERIFY(!model(rig).indexOf(0x11).data(Qt::BackgroundRole).isValid());
    // One digit typed and left changes nothing.
    selectAddress(rig, 0x20);
    typeIntoGrid(rig, "7");
    closeEditor(rig);
    QCOMPARE(editsOf(rig).size(), 2);

    QTest::keyClick(rig.form->StringGrid1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x0F, 0xA5}}));
    QCOMPARE(rig.cellOf(0x10), hex2(chip[0x10]));
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(editsOf(rig).isEmpty());
    QCOMPARE(rig.cellOf(0x0F), hex2(chip[0x0F]));
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x0F, 0xA5}}));
    QVERIFY(rig.nothingSentSince(before));
    // The port opened again blanks the grid, edits included; a whole read draws the
    // picture again, under the edits it kept.
    rig.closePort();
    QVERIFY(rig.openPort());
    QCOMPARE(rig.cellOf(0x0F), QString());
    QVERIFY(!(model(rig).flags(model(rig).indexOf(0x0F)) & Qt::ItemIsEditable));
    QVERIFY(rig.readAll());
    QCOMPARE(rig.cellOf(0x0F), QString("A5"));
  }

  // Two digits typed edit the cell and select the next one, which keeps showing its byte:
  // no line is opened over it. The next digit typed opens it.
  void typingMovesOnWithoutALine() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 31);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    auto& grid = *rig.form->StringGrid1;
    selectAddress(rig, 0x1F);
    typeIntoGrid(rig, "ab");
    QCOMPARE(grid.currentIndex(), model(rig).indexOf(0x20));
    QCOMPARE(grid.selectionModel()->selectedIndexes(), QModelIndexList{model(rig).indexOf(0x20)});
    QCOMPARE(openLine(rig), nullptr);
    QCOMPARE(QApplication::focusWidget(), &grid);
    QCOMPARE(rig.cellOf(0x20), hex2(chip[0x20]));
    typeIntoGrid(rig, "c");
    QVERIFY(openLine(rig));
    QCOMPARE(grid.currentIndex(), model(rig).indexOf(0x20));
    typeIntoGrid(rig, "d");
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x1F, 0xAB}, {0x20, 0xCD}}));
    QCOMPARE(openLine(rig), nullptr);
    QCOMPARE(grid.currentIndex(), model(rig).indexOf(0x21));
  }

  void shortcutsAfterTyping_data() {
    // Digits typed, and shortcuts: ^Z Ctrl+Z, ^+Z Ctrl+Shift+Z, ^V Ctrl+V.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("edited");  // address, byte, address, byte ...
    QTest::newRow("two digits, undo") << "ab ^Z" << QList<int>{};
    QTest::newRow("four digits, undo") << "abcd ^Z" << QList<int>{0x10, 0xAB};
    QTest::newRow("three digits, undo") << "abc ^Z" << QList<int>{};
    QTest::newRow("two digits, paste") << "ab ^V" << QList<int>{0x10, 0xAB, 0x11, 1, 0x12, 2, 0x13, 3};
    QTest::newRow("three digits, paste") << "abc ^V" << QList<int>{0x10, 0xAB, 0x11, 1, 0x12, 2, 0x13, 3};
    QTest::newRow("undo, a digit, redo") << "ab ^Z 7 ^+Z" << QList<int>{0x10, 0xAB};
  }

  // A shortcut pressed after typing reaches the window's action, whether or not a line
  // is open over a cell (after an odd digit): undo takes the byte typed back, redo
  // brings it again, paste lays every byte of the clipboard from the selected cell on;
  // a digit left alone in a line is dropped, and no line stays open.
  void shortcutsAfterTyping() {
    QFETCH(QString, keys);
    QFETCH(QList<int>, edited);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 32);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    QApplication::clipboard()->setText("01 02 03");
    selectAddress(rig, 0x10);
    const QMap<QString, QKeySequence> shortcuts{{"^Z", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                                                {"^+Z", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                                                {"^V", QKeySequence(Qt::CTRL | Qt::Key_V)}};
    for (const QString& token : keys.split(' ')) {
      if (shortcuts.contains(token))
        pressWhereFocused(rig, shortcuts[token]);
      else
        typeIntoGrid(rig, token);
    }
    QMap<int, int> want;
    for (int i = 0; i + 1 < edited.size(); i += 2) want[edited[i]] = edited[i + 1];
    QCOMPARE(editsOf(rig), want);
    QCOMPARE(openLine(rig), nullptr);
    QCOMPARE(QApplication::focusWidget(), rig.form->StringGrid1);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    for (int a = 0x10; a < 0x14; ++a) QCOMPARE(rig.cellOf(a), want.contains(a) ? hex2(want[a]) : hex2(chip[a]));
  }

  void paste_data() {
    QTest::addColumn<int>("first");          // the cell selected first
    QTest::addColumn<int>("last");           // and the last one, with Shift
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QList<int>>("edited");  // address, byte, address, byte ...
    QTest::addColumn<bool>("refused");
    QTest::newRow("one cell: the bytes from it on") << 0x7D << 0x7D << "01 02\n03" << QList<int>{0x7D, 1, 0x7E, 2, 0x7F, 3} << false;
    QTest::newRow("a selection: its first cells") << 0x00 << 0x03 << "AABB" << QList<int>{0, 0xAA, 1, 0xBB} << false;
    QTest::newRow("past the chip's end") << 0x7E << 0x7E << "01 02 03" << QList<int>{} << true;
    QTest::newRow("more than the selection") << 0x00 << 0x01 << "01 02 03" << QList<int>{} << true;
    QTest::newRow("not hexadecimal") << 0x00 << 0x00 << "bonjour" << QList<int>{} << true;
  }

  // Ctrl+V lays hexadecimal text over the selection, in one step that undo takes back;
  // text that does not fit or is no bytes is refused with a box and changes nothing.
  void paste() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, clipboard);
    QFETCH(QList<int>, edited);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(readChip(rig, dir, randomBytes(128, 12), 0));
    selectAddress(rig, first);
    auto& grid = *rig.form->StringGrid1;
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.visualRect(model(rig).indexOf(last)).center());
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_V, Qt::ControlModifier);
    QMap<int, int> want;
    for (int i = 0; i + 1 < edited.size(); i += 2) want[edited[i]] = edited[i + 1];
    QCOMPARE(editsOf(rig), want);
    QCOMPARE(rig.dialogs.shown.size(), refused ? 1 : 0);
    if (refused) QVERIFY(rig.dialogs.shown[0].text.startsWith("Collage impossible"));
    QCOMPARE(rig.form->EditStack->count(), refused ? 0 : 1);
  }

  // "Coller" is offered only where a paste can land, from the first cell selected on:
  // not before the chip has been read, not over blank cells or cells beyond the chip,
  // and Ctrl+V does nothing where it is withdrawn.
  void pasteOfferedWhereItLands() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("chip.bin"), randomBytes(128, 34)));
    AppRig rig;
    QVERIFY(rig.start({"--init", "file:" + dir.filePath("chip.bin")}, 0));
    QVERIFY(focusGrid(rig));
    auto& grid = *rig.form->StringGrid1;
    QApplication::clipboard()->setText("01 02");
    const auto offeredAt = [&](int first, int last) {
      selectAddress(rig, first);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                        grid.visualRect(model(rig).indexOf(last)).center());
      return rig.form->ActionPaste->isEnabled();
    };
    QVERIFY(!offeredAt(0x10, 0x10));  // not read yet: blank
    QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QVERIFY(editsOf(rig).isEmpty());
    QVERIFY(!offeredAt(0x80, 0x80));  // beyond the chip
    QVERIFY(rig.readAll());
    QVERIFY(offeredAt(0x10, 0x10));
    QVERIFY(offeredAt(0x7F, 0x81));  // from the chip's last cell on
    QVERIFY(!offeredAt(0x80, 0x81));
    QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    grid.clearSelection();
    QVERIFY(!rig.form->ActionPaste->isEnabled());
    QVERIFY(offeredAt(0x10, 0x10));
    rig.form->ActionViewWordsHighFirst->trigger();  // the selection goes with the old view
    QVERIFY(!rig.form->ActionPaste->isEnabled());
    QVERIFY(offeredAt(0x7E, 0x7E));
    QVERIFY(!offeredAt(0x80, 0x80));
    rig.form->ActionViewBytes->trigger();
    QVERIFY(offeredAt(0x10, 0x10));
    QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x10, 1}, {0x11, 2}}));
    // The port opened again blanks the grid.
    rig.closePort();
    QVERIFY(rig.openPort());
    QVERIFY(!rig.form->ActionPaste->isEnabled());
  }

  void loadIntoGrid_data() {
    QTest::addColumn<ImageForm>("form");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("raw") << kRawForm << false;
    QTest::newRow("Intel HEX") << kIntelHexForm << false;
    QTest::newRow("S-record") << kSRecordForm << false;
    QTest::newRow("S-record, words swapped") << kSRecordForm << true;
  }

  // "Charger un fichier dans la grille" makes the edits exactly the bytes where the file
  // differs from the picture, replacing those there were; "Annuler les modifications"
  // drops them all, and undo brings them back.
  void loadIntoGrid() {
    QFETCH(ImageForm, form);
    QFETCH(bool, swapped);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(256, 13);
    QByteArray wanted = chip;
    for (int a : {0x00, 0x41, 0xFF}) wanted[a] = char(~wanted[a]);
    QByteArray file = wanted;
    if (swapped)
      for (int a = 0; a < file.size(); a += 2) std::swap(file[a], file[a + 1]);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 1));
    model(rig).changeEdits({{0x80, 0x12}}, "typed");  // an edit the file does not have
    QVERIFY(rig.dialogs.offerFile(dir.filePath("in" + form.extension), form.write(file)));
    rig.form->ActionSwapFiles->setChecked(swapped);
    rig.form->ActionLoadIntoGrid->trigger();
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x00, uint8_t(wanted[0])}, {0x41, uint8_t(wanted[0x41])}, {0xFF, uint8_t(wanted[0xFF])}}));
    QVERIFY(rig.gridShows(wanted));
    rig.form->ActionDropEdits->trigger();
    QVERIFY(editsOf(rig).isEmpty());
    QVERIFY(rig.gridShows(chip));
    rig.form->EditStack->undo();
    QCOMPARE(editsOf(rig).size(), 3);
  }

  // The word views show 8 words a row under the headers 0, 2 … E, each word's bytes in
  // the order chosen; four digits typed over a word edit both its bytes.
  void wordViews_data() {
    QTest::addColumn<int>("choice");   // 1: high byte first, 2: low byte first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("edited");  // the bytes at 0x7E and 0x7F
    QTest::newRow("high byte first") << 1 << "1234" << QList<int>{0x12, 0x34};
    QTest::newRow("low byte first") << 2 << "1234" << QList<int>{0x34, 0x12};
  }
  void wordViews() {
    QFETCH(int, choice);
    QFETCH(QString, typed);
    QFETCH(QList<int>, edited);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 14);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    (choice == 1 ? rig.form->ActionViewWordsHighFirst : rig.form->ActionViewWordsLowFirst)->trigger();
    auto& grid = *rig.form->StringGrid1;
    QCOMPARE(model(rig).columnCount(), 8);
    for (int c = 0; c < 8; ++c)
      QCOMPARE(model(rig).headerData(c, Qt::Horizontal).toString(), QString::number(2 * c, 16).toUpper());
    QCOMPARE(grid.horizontalHeader()->length(), 16 * (app::MemoryGridView::kCellWidth + 1));  // the same area
    auto word = [&](int a) {
      return choice == 1 ? hex2(chip[a]) + hex2(chip[a + 1]) : hex2(chip[a + 1]) + hex2(chip[a]);
    };
    QCOMPARE(model(rig).index(0, 0).data().toString(), word(0));
    QCOMPARE(model(rig).index(7, 7).data().toString(), word(0x7E));
    QCOMPARE(model(rig).index(8, 0).data().toString(), QString("----"));
    selectAddress(rig, 0x7E);
    typeIntoGrid(rig, typed);
    closeEditor(rig);
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x7E, edited[0]}, {0x7F, edited[1]}}));
    QCOMPARE(model(rig).index(7, 7).data().toString(), typed);
    rig.form->ActionViewBytes->trigger();
    QCOMPARE(model(rig).columnCount(), 16);
    QCOMPARE(rig.cellOf(0x7E), hex2(edited[0]));
  }

  // The checksums name what they sum: the chip as read, then the grid with its edits,
  // then the selection as the grid shows it: "123456789" typed over the chip has the
  // CRC-32 every implementation agrees on.
  void checksumsWithEdits() {
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(readChip(rig, dir, QByteArray(128, '\0'), 0));
    std::vector<app::EditChange> changes;
    for (int i = 0; i < 9; ++i) changes.push_back({0x20 + i, '1' + i});
    model(rig).changeEdits(changes, "typed");
    selectAddress(rig, 0x20);
    auto& grid = *rig.form->StringGrid1;
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, grid.visualRect(model(rig).indexOf(0x28)).center());
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QVERIFY2(rig.dialogs.shown[0].text.contains("Sélection (9 octets, de 0x020 à 0x028) :\nCRC-32 : CBF43926"),
             qPrintable(rig.dialogs.shown[0].text));
    QVERIFY2(!rig.dialogs.shown[0].text.startsWith("Contenu (128 octets) :\nCRC-32 : C2A8FA9D"),  // 128 zero bytes
             qPrintable(rig.dialogs.shown[0].text));
    // CRC-32 of the 128 zero bytes read, and of them with "123456789" at 0x20 (zlib's).
    const QStringList blocks = rig.dialogs.shown[0].text.split("\n\n");
    QCOMPARE(blocks.size(), 3);
    QVERIFY2(blocks[0].startsWith("Puce telle que lue (128 octets) :\nCRC-32 : C2A8FA9D\n"), qPrintable(blocks[0]));
    QVERIFY2(blocks[1].startsWith("Grille avec les modifications (128 octets) :\nCRC-32 : A1F9035E\n"),
             qPrintable(blocks[1]));
    QVERIFY2(blocks[2].startsWith("Sélection (9 octets, de 0x020 à 0x028) :\nCRC-32 : CBF43926\n"), qPrintable(blocks[2]));
    // Edits that change nothing leave the chip's sums alone.
    rig.dialogs.shown.clear();
    rig.form->ActionDropEdits->trigger();
    model(rig).changeEdits({{0x30, 0x00}}, "typed");
    grid.clearSelection();
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QVERIFY2(!rig.dialogs.shown[0].text.contains("\n\n"), qPrintable(rig.dialogs.shown[0].text));
    QVERIFY2(rig.dialogs.shown[0].text.startsWith("Puce telle que lue (128 octets) :\nCRC-32 : C2A8FA9D\n"),
             qPrintable(rig.dialogs.shown[0].text));
  }

  void fileProgrammingDropsEdits_data() {
    QTest::addColumn<QStringList>("options");  // the board's
    QTest::addColumn<bool>("verified");
    QTest::newRow("verified") << QStringList{} << true;
    QTest::newRow("a cell that keeps its byte") << QStringList{"--stuck", "40"} << false;
  }

  // A programming from a file whose verification succeeds replaced every byte the edits
  // were over: they are dropped, as one step that undo takes back. A failed verification
  // leaves them.
  void fileProgrammingDropsEdits() {
    QFETCH(QStringList, options);
    QFETCH(bool, verified);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 35);
    QByteArray file = randomBytes(128, 36);
    file[0x40] = char(~chip[0x40]);
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0, options));
    rig.form->ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    const QMap<int, int> edits{{0x05, uint8_t(~file[0x05])}, {0x40, uint8_t(~file[0x40])}};
    for (auto e = edits.begin(); e != edits.end(); ++e) model(rig).changeEdits({{e.key(), e.value()}}, "typed");
    const int steps = rig.form->EditStack->count();
    QVERIFY(rig.dialogs.offerFile(dir.filePath("prog.bin"), file));
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{verified ? kSucceeded : kFailed});
    if (!verified) {
      QCOMPARE(editsOf(rig), edits);
      QCOMPARE(rig.form->EditStack->count(), steps);
      return;
    }
    QVERIFY(editsOf(rig).isEmpty());
    QVERIFY(rig.gridShows(file));
    QCOMPARE(rig.form->EditStack->count(), steps + 1);
    QCOMPARE(rig.form->EditStack->undoText(), QString("Écriture à partir d'un fichier"));
    rig.form->EditStack->undo();
    QCOMPARE(editsOf(rig), edits);
    QCOMPARE(rig.cellOf(0x05), hex2(edits[0x05]));
  }

  // With edits in the grid, its menu also offers "Enregistrer la grille avec les
  // modifications sous…", right after "Enregistrer le contenu sous…", which still saves
  // the chip as read; each dialog says which. Without edits the item is not there and
  // its keys do nothing.
  void saveGridWithEdits() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 37);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    auto& f = *rig.form;
    QCOMPARE(f.ActionSaveGrid->text(), QString("Enregistrer la grille avec les modifications sous…"));
    QCOMPARE(f.ActionSaveGrid->shortcut(), QKeySequence("Ctrl+Shift+S"));
    QWidget* viewport = f.StringGrid1->viewport();
    const auto menuItems = [&] {
      const QPoint at = f.StringGrid1->visualRect(model(rig).indexOf(0x11)).center();
      QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &rightClick);
      const QList<QAction*> items = f.GridMenu->isVisible() ? f.GridMenu->actions() : QList<QAction*>{};
      f.GridMenu->hide();
      return items;
    };
    QList<QAction*> items = menuItems();
    QVERIFY(!items.isEmpty());
    QVERIFY(!items.contains(f.ActionSaveGrid));
    QVERIFY(!f.ActionSaveGrid->isEnabled());
    rig.dialogs.nextSave = std::pair{dir.filePath("nothing.bin"), 0};
    QTest::keyClick(f.StringGrid1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rig.dialogs.asked, QStringList{});

    QByteArray edited = chip;
    for (int a : {0x00, 0x11, 0x7F}) {
      edited[a] = char(~edited[a]);
      model(rig).changeEdits({{a, uint8_t(edited[a])}}, "typed");
    }
    items = menuItems();
    QCOMPARE(items.indexOf(f.ActionSaveGrid), items.indexOf(f.ActionSave) + 1);
    QVERIFY(f.ActionSaveGrid->isEnabled());
    rig.dialogs.nextSave = std::pair{dir.filePath("grid.bin"), 0};
    QTest::keyClick(f.StringGrid1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    rig.dialogs.nextSave = std::pair{dir.filePath("chip.bin"), 0};
    QTest::keyClick(f.StringGrid1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(rig.dialogs.saveTitles, (QStringList{"Enregistrer la grille avec les modifications sous",
                                                  "Enregistrer le contenu sous"}));
    QCOMPARE(readFile(dir.filePath("grid.bin")), edited);
    QCOMPARE(readFile(dir.filePath("chip.bin")), chip);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});

    f.ActionDropEdits->trigger();
    QVERIFY(!menuItems().contains(f.ActionSaveGrid));
    QVERIFY(!f.ActionSaveGrid->isEnabled());
  }

  void closingWithEdits_data() {
    QTest::addColumn<QList<int>>("changed");  // addresses edited to another byte
    QTest::addColumn<QList<int>>("same");     // and to the chip's own byte
    QTest::addColumn<bool>("portClosedFirst");
    QTest::addColumn<bool>("answerClose");
    QTest::newRow("no edits") << QList<int>{} << QList<int>{} << false << false;
    QTest::newRow("an edit equal to the chip's byte") << QList<int>{} << QList<int>{0x10} << false << false;
    QTest::newRow("edits, Cancel") << QList<int>{0x10, 0x7F} << QList<int>{0x20} << false << false;
    QTest::newRow("edits, Close") << QList<int>{0x10} << QList<int>{} << false << true;
    QTest::newRow("edits, the port closed first, Cancel") << QList<int>{0x10} << QList<int>{} << true << false;
  }

  // Closing the window with edits not programmed asks first, counting the bytes they
  // change, and Cancel keeps it open with its edits; without such edits it closes
  // without a word. Closing the port asks nothing and keeps them.
  void closingWithEdits() {
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, same);
    QFETCH(bool, portClosedFirst);
    QFETCH(bool, answerClose);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 38);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    for (int a : changed) model(rig).changeEdits({{a, uint8_t(~chip[a])}}, "typed");
    for (int a : same) model(rig).changeEdits({{a, uint8_t(chip[a])}}, "typed");
    const int asked = int(changed.size());
    const QMap<int, int> edits = editsOf(rig);
    if (portClosedFirst) rig.closePort();
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    rig.dialogs.closeAnswer = answerClose;
    const bool closed = rig.form->close();
    if (asked == 0) {
      QCOMPARE(rig.dialogs.shown, QList<Shown>{});
      QVERIFY(closed);
      QVERIFY(!rig.form->isVisible());
      return;
    }
    QCOMPARE(rig.dialogs.shown,
             (QList<Shown>{{"question", "Modifications",
                            QStringLiteral("Fermer la fenêtre sans programmer les modifications ?\n"
                                           "%1 octet(s) de la grille ne sont pas écrits dans la puce.")
                                .arg(asked)}}));
    QCOMPARE(closed, answerClose);
    QCOMPARE(rig.form->isVisible(), !answerClose);
    QCOMPARE(editsOf(rig), edits);
  }

  // The question is a real box with the buttons Close and Cancel, Cancel the default:
  // Escape keeps the window open, Close closes it.
  void closingAsksInARealBox() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 39);
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    model(rig).changeEdits({{0x10, uint8_t(~chip[0x10])}}, "typed");
    app::setDialogs(nullptr);
    QStringList seen;
    const auto answer = [&](bool close) {
      QTimer::singleShot(0, [&seen, close] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen << box->windowTitle() << box->text();
        const bool buttons = box->standardButtons() == (QMessageBox::Close | QMessageBox::Cancel) &&
                             box->defaultButton() == box->button(QMessageBox::Cancel) &&
                             box->icon() == QMessageBox::Question;
        seen << (buttons ? "Close, Cancel (default)" : "other buttons");
        if (close)
          box->button(QMessageBox::Close)->click();
        else
          QTest::keyClick(box, Qt::Key_Escape);
      });
    };
    answer(false);
    const bool closedAtEscape = rig.form->close();
    answer(true);
    const bool closedAtClose = rig.form->close();
    app::setDialogs(&rig.dialogs);
    const QString text = "Fermer la fenêtre sans programmer les modifications ?\n"
                         "1 octet(s) de la grille ne sont pas écrits dans la puce.";
    QCOMPARE(seen, (QStringList{"Modifications", text, "Close, Cancel (default)", "Modifications", text,
                                "Close, Cancel (default)"}));
    QVERIFY(!closedAtEscape);
    QVERIFY(closedAtClose);
    QVERIFY(!rig.form->isVisible());
  }

  // A type change drops the edits without a word, and undo brings them back.
  void typeChangeDropsEdits() {
    QTemporaryDir dir;
    AppRig rig;
    QVERIFY(readChip(rig, dir, randomBytes(128, 15), 0));
    model(rig).changeEdits({{0x05, 0x55}}, "typed");
    rig.closePort();
    QVERIFY(rig.selectType(2));
    QVERIFY(editsOf(rig).isEmpty());
    QCOMPARE(rig.dialogs.shown, QList<Shown>{});
    rig.form->EditStack->undo();
    QCOMPARE(editsOf(rig), (QMap<int, int>{{0x05, 0x55}}));
  }

  void programChanges_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("changed");  // addresses edited to another byte
    QTest::newRow("9346, first and last address") << 0 << QList<int>{0x000, 0x03A, 0x07F};
    QTest::newRow("9386, first and last address") << 4 << QList<int>{0x000, 0x100, 0x101, 0x7FF};
  }

  // "Programmer les modifications" on a board without the extension: after the probe,
  // which it answers EE, EWEN, a WRITE of each edited address whose byte differs from
  // the picture, in increasing order, EWDS, then the whole chip read back; the chip is
  // kept first; on success the edits are the picture. An edit equal to the chip's byte
  // is not written.
  void programChanges() {
    QFETCH(int, type);
    QFETCH(QList<int>, changed);
    QTemporaryDir dir;
    const int size = 128 << (type);
    const QByteArray chip = randomBytes(size, 16 + type);
    QByteArray wanted = chip;
    std::vector<app::EditChange> edits{{0x10, uint8_t(chip[0x10])}};  // the chip's own byte
    for (int a : changed) {
      wanted[a] = char(~wanted[a]);
      edits.push_back({a, uint8_t(wanted[a])});
    }
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    AppRig rig;
    rig.extensionAsked = true;  // the probe the changes begin with
    QVERIFY(readChip(rig, dir, chip, type, {"--three-byte-only"}));
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());
    std::reverse(edits.begin(), edits.end());  // the order of typing does not matter
    model(rig).changeEdits(edits, "typed");
    QVERIFY(rig.form->ActionProgramChanges->isEnabled());
    const size_t before = rig.sim.frames().size();
    QTest::keyClick(rig.form->StringGrid1, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!rig.form->GroupBox1->isEnabled());
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);

    QStringList want{kProbeRefused, "EWEN"};
    for (int a : changed) want << QStringLiteral("WRITE %1=%2").arg(hex3(a), hex2(wanted[a]));
    want << "EWDS";
    const QStringList ops = opsAfter(rig, before);
    QCOMPARE(ops.mid(0, want.size()), want);
    QCOMPARE(ops.size(), want.size() + size);
    const std::vector<LoggedFrame> readBack = rig.framesAfter(before + size_t(want.size()));
    for (int a = 0; a < size; ++a) QCOMPARE(readBack[size_t(a)].addr, a);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QCOMPARE(rig.sim.chip(), wanted);
    QVERIFY(editsOf(rig).isEmpty());
    QVERIFY(rig.gridShows(wanted));
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());
    // The chip as read before the run was kept.
    const QStringList kept = QDir(dir.filePath("state/korvane/sauvegardes")).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readFile(dir.filePath("state/korvane/sauvegardes/") + kept[0]), chip);
  }

  // On a board without the extension, a cell that keeps its byte fails the read-back:
  // the specified failure box, the cell marked with the byte wanted and the chip's, its
  // edit kept; the edits that were written match the picture now. A comparison with a
  // file afterwards marks its cells with the file's byte.
  void stuckCellFailsVerification() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 17);
    AppRig rig;
    rig.extensionAsked = true;  // the probe the changes begin with
    QVERIFY(readChip(rig, dir, chip, 0, {"--stuck", "21", "--three-byte-only"}));
    model(rig).changeEdits({{0x20, uint8_t(~chip[0x20])}, {0x21, uint8_t(~chip[0x21])}}, "typed");
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kFailed});
    const QModelIndex cell = model(rig).indexOf(0x21);
    QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xC0, 0xC0));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QString("voulu %1, puce %2").arg(hex2(~chip[0x21]), hex2(chip[0x21])));
    QCOMPARE(model(rig).edit(0x21), uint8_t(~chip[0x21]));
    QVERIFY(!model(rig).editShown(0x20));  // written: the picture has it now
    QVERIFY(rig.form->ActionProgramChanges->isEnabled());
    QByteArray file = rig.sim.chip();
    file[0x40] = char(~file[0x40]);
    QVERIFY(rig.dialogs.offerFile(dir.filePath("other.bin"), file));
    rig.form->ActionCompare->trigger();
    QCOMPARE(model(rig).indexOf(0x40).data(Qt::ToolTipRole).toString(),
             QString("fichier %1, puce %2").arg(hex2(file[0x40]), hex2(chip[0x40])));
  }

  // On a board without the extension, a refused acknowledgement stops the run with that
  // instruction's box: after the refused WRITE only EWDS is sent, which leaves the chip
  // write-disabled, and the group is usable again.
  void refusedWriteStopsTheRun() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 18);
    AppRig rig;
    rig.extensionAsked = true;  // the probe the changes begin with
    // Frames 1..128 are the read, 129 the probe, 130 EWEN, 131 and 132 the two WRITEs.
    QVERIFY(readChip(rig, dir, chip, 0, {"--fault", "131:wrong", "--three-byte-only"}));
    model(rig).changeEdits({{0x30, uint8_t(~chip[0x30])}, {0x31, uint8_t(~chip[0x31])}}, "typed");
    const size_t before = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown,
             (QList<Shown>{{"box", "Erreur 32", "Erreur d'exécution\nWRITE refusé par la carte à 0x030 (réponse EE)"}}));
    QCOMPARE(opsAfter(rig, before),
             (QStringList{kProbeRefused, "EWEN", QStringLiteral("WRITE 030=%1").arg(hex2(~chip[0x30])), "EWDS"}));
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QCOMPARE(editsOf(rig).size(), 2);
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());  // the picture is no longer confirmed
    QVERIFY(rig.nothingSentSince(before + 4));
  }

  void writeButtonsAfterTheRun_data() {
    QTest::addColumn<QStringList>("options");  // the board's
    QTest::addColumn<bool>("org16");
    QTest::addColumn<bool>("ewdsSent");       // the run ends with EWDS in the board's log
    QTest::addColumn<bool>("writeOffered");   // the five write buttons afterwards
    // Frames 1..128 are the read, 129 the EWEN of its button, 130 the probe, 131 the
    // run's EWEN, 132 and on its WRITEs.
    QTest::newRow("three-byte board") << QStringList{"--three-byte-only"} << false << true << false;
    QTest::newRow("streamed writes") << QStringList{} << false << true << false;
    QTest::newRow("three-byte board, a WRITE refused")
        << QStringList{"--three-byte-only", "--fault", "133:wrong"} << false << true << false;
    QTest::newRow("three-byte board, EWEN refused")
        << QStringList{"--three-byte-only", "--fault", "131:wrong"} << false << true << false;
    QTest::newRow("streamed writes, a cell refused")
        << QStringList{"--stuck", "21", "--gap-ms", QString::number(protocol::ext::kFrameGapMs)} << false << true
        << false;
    // Refused after the probe, before its EWEN: the chip's write enable is as it was.
    QTest::newRow("x16 on a three-byte board: nothing written")
        << QStringList{"--three-byte-only"} << true << false << true;
  }

  // After EWEN and "Programmer les modifications", the five write buttons show the
  // chip's write enable as the run left it: withdrawn once the run has sent EWDS, which
  // it does after its EWEN whether it succeeded or was refused mid-way; a WRITE pressed
  // then sends nothing. A run that never sent EWEN leaves them as they were.
  void writeButtonsAfterTheRun() {
    QFETCH(QStringList, options);
    QFETCH(bool, org16);
    QFETCH(bool, ewdsSent);
    QFETCH(bool, writeOffered);
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 33);
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    AppRig rig;
    rig.extensionAsked = true;  // the probe the changes begin with
    QVERIFY(readChip(rig, dir, chip, 0, options));
    auto& f = *rig.form;
    const QList<QPushButton*> writeButtons{f.ButtonWRITE, f.ButtonERASE, f.ButtonWRAL, f.ButtonERAL,
                                           f.ButtonWRITEfichier};
    f.ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    for (QPushButton* b : writeButtons) QVERIFY(b->isEnabled());
    f.ActionOrg16->setChecked(org16);
    model(rig).changeEdits({{0x20, uint8_t(~chip[0x20])}, {0x21, uint8_t(~chip[0x21])}, {0x22, uint8_t(~chip[0x22])}},
                           "typed");
    const size_t before = rig.sim.frames().size();
    f.ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QStringList enables;  // EWEN and EWDS the run sent, in order
    for (const QString& op : opsAfter(rig, before))
      if (op == "EWEN" || op == "EWDS") enables << op;
    QCOMPARE(enables, (ewdsSent ? QStringList{"EWEN", "EWDS"} : QStringList{}));
    for (QPushButton* b : writeButtons) QCOMPARE(b->isEnabled(), writeOffered);
    const size_t after = rig.sim.frames().size();
    f.Edit5write->setText("040");
    f.ButtonWRITE->click();
    QVERIFY(rig.waitIdle());
    if (writeOffered)
      QCOMPARE(opsAfter(rig, after), QStringList{QStringLiteral("WRITE 040=00")});
    else
      QVERIFY(rig.nothingSentSince(after));
  }

  void programChangesStreamed_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("changed");      // addresses edited to another byte
    QTest::addColumn<QStringList>("writes");      // the streamed writes the board logs
    QTest::newRow("9346, runs at both ends")
        << 0 << QList<int>{0x000, 0x001, 0x002, 0x03A, 0x07F}
        << QStringList{"STREAM-WRITE 000+3 00", "STREAM-WRITE 03A+1 00", "STREAM-WRITE 07F+1 00"};
    QList<int> long9386{0x000, 0x100, 0x101};
    for (int a = 0x200; a < 0x2A1; ++a) long9386 << a;  // three blocks, two in flight
    long9386 << 0x7FF;
    QTest::newRow("9386, a run of three blocks")
        << 4 << long9386
        << QStringList{"STREAM-WRITE 000+1 00", "STREAM-WRITE 100+2 00", "STREAM-WRITE 200+161 00",
                       "STREAM-WRITE 7FF+1 00"};
  }

  // On a board with the extension: the probe, EWEN, one streamed write of each run of
  // consecutive changed addresses, EWDS, then one fast read of the whole chip compared
  // with the edits; the chip kept first; on success the specified box, and the edits
  // are the picture.
  void programChangesStreamed() {
    QFETCH(int, type);
    QFETCH(QList<int>, changed);
    QFETCH(QStringList, writes);
    QTemporaryDir dir;
    const int size = 128 << type;
    const QByteArray chip = randomBytes(size, 26 + type);
    QByteArray wanted = chip;
    std::vector<app::EditChange> edits;
    for (int a : changed) {
      wanted[a] = char(~wanted[a]);
      edits.push_back({a, uint8_t(wanted[a])});
    }
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    AppRig rig;
    rig.extensionAsked = true;
    QVERIFY(readChip(rig, dir, chip, type));
    model(rig).changeEdits(edits, "typed");
    const size_t before = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(!rig.form->GroupBox1->isEnabled());
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());
    QVERIFY(!rig.form->ActionFastRead->isEnabled());
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);

    const QStringList want = QStringList{"PROBE 00 01 4B", "EWEN"} + writes +
                             QStringList{"EWDS", QStringLiteral("STREAM-READ 000+%1").arg(size)};
    QCOMPARE(opsAfter(rig, before), want);
    QCOMPARE(rig.dialogs.shown, QList<Shown>{kSucceeded});
    QCOMPARE(rig.sim.chip(), wanted);
    QVERIFY(editsOf(rig).isEmpty());
    QVERIFY(rig.gridShows(wanted));
    QVERIFY(rig.session().ImageConfirmed);
    QVERIFY(!rig.form->GroupBox2->isVisible());
    const QStringList kept = QDir(dir.filePath("state/korvane/sauvegardes")).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readFile(dir.filePath("state/korvane/sauvegardes/") + kept[0]), chip);
    // The board is known now: a second run does not probe it again.
    model(rig).changeEdits({{0x05, uint8_t(~wanted[0x05])}}, "typed");
    const size_t second = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(opsAfter(rig, second), (QStringList{"EWEN", "STREAM-WRITE 005+1 00", "EWDS",
                                                 QStringLiteral("STREAM-READ 000+%1").arg(size)}));
  }

  // A cell the chip does not take ends the streamed write there: EWDS still, no
  // read-back, a box with the address; the picture is no longer taken for the chip's,
  // the edits stay, and nothing more is sent.
  void streamedWriteRefusedAtACell() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 27);
    AppRig rig;
    rig.extensionAsked = true;
    // The board drops what follows a refusal until the line has been quiet for its gap,
    // the firmware's 60 ms; the window waits 100 ms before EWDS.
    QVERIFY(readChip(rig, dir, chip, 0, {"--stuck", "21", "--gap-ms", QString::number(protocol::ext::kFrameGapMs)}));
    model(rig).changeEdits({{0x20, uint8_t(~chip[0x20])}, {0x21, uint8_t(~chip[0x21])}, {0x22, uint8_t(~chip[0x22])}},
                           "typed");
    const size_t before = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown,
             (QList<Shown>{{"box", "Modifications",
                            "La programmation des modifications a échoué :\nLa puce n'a pas pris l'écriture à 0x021 (EA)"}}));
    QCOMPARE(opsAfter(rig, before), (QStringList{"PROBE 00 01 4B", "EWEN", "STREAM-WRITE 020+3 EA", "EWDS"}));
    QCOMPARE(rig.framesAfter(before)[2].json.value("at").toInt(), 0x21);
    QCOMPARE(uint8_t(rig.sim.chip()[0x20]), uint8_t(~chip[0x20]));
    QCOMPARE(rig.sim.chip().mid(0x21), chip.mid(0x21));
    QVERIFY(!rig.session().ImageConfirmed);
    QVERIFY(!rig.form->ActionProgramChanges->isEnabled());
    QVERIFY(!rig.form->GroupBox2->isVisible());
    QCOMPARE(editsOf(rig).size(), 3);
    QVERIFY(rig.nothingSentSince(before + 4));
  }

  // A read-back that fails is told as the changes run's, even after a fast read that the
  // closing of the port cut short: its box is the edits' and names the read-back.
  void failedReadBackAfterACutShortFastRead() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 28);
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    AppRig rig;
    rig.extensionAsked = true;
    // The board's log: the fast read's probe (unanswered), the whole-memory read's 128
    // READs, then the run's probe, EWEN, write and EWDS; its read-back's block is spoilt
    // twice.
    const QString readBack = QString::number(1 + 128 + 5);
    const QString again = QString::number(1 + 128 + 6);
    QVERIFY(writeFile(dir.filePath("chip.bin"), chip));
    QVERIFY(rig.start({"--init", "file:" + dir.filePath("chip.bin"), "--fault", "1:silent", "--fault",
                       readBack + ":corrupt:5", "--fault", again + ":corrupt:5"}));
    // The port closed once the board has the probe, before the probe's time limit can
    // pass: no event is served meanwhile.
    rig.form->ActionFastRead->trigger();
    QVERIFY(waitWithoutEvents([&] { return rig.sim.frames().size() == 1; }, 10000));
    rig.closePort();
    QVERIFY(rig.openPort());
    QVERIFY(rig.readAll());
    model(rig).changeEdits({{0x10, uint8_t(~chip[0x10])}}, "typed");
    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    qputenv("XDG_STATE_HOME", state);
    QCOMPARE(opsAfter(rig, 129), (QStringList{"PROBE 00 01 4B", "EWEN", "STREAM-WRITE 010+1 00", "EWDS",
                                              "STREAM-READ 000+128", "STREAM-READ 000+64"}));
    QCOMPARE(rig.dialogs.shown,
             (QList<Shown>{{"box", "Modifications",
                            "La relecture a échoué :\nBloc à 0x000 illisible deux fois de suite (CRC) : rien n'est "
                            "gardé de cette lecture"}}));
    QVERIFY(!rig.session().ImageConfirmed);
    QCOMPARE(editsOf(rig).size(), 1);
  }

  // Without a copy of the chip nothing is written: a box, and no frame, while every
  // button still does what it did.
  void refusedWithoutBackup() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 19);
    QVERIFY(writeFile(dir.filePath("blocked"), "x"));
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("blocked").toLocal8Bit());
    AppRig rig;
    QVERIFY(readChip(rig, dir, chip, 0));
    model(rig).changeEdits({{0x05, uint8_t(~chip[0x05])}}, "typed");
    const size_t before = rig.sim.frames().size();
    rig.form->ActionProgramChanges->trigger();
    qputenv("XDG_STATE_HOME", state);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QVERIFY2(rig.dialogs.shown[0].text.startsWith("Sauvegarde de la puce impossible, rien n'est écrit"),
             qPrintable(rig.dialogs.shown[0].text));
    QVERIFY(rig.idle());
    QVERIFY(rig.nothingSentSince(before));
    QCOMPARE(editsOf(rig).size(), 1);
  }
};

QTEST_MAIN(GridEditsTest)
#include "test_grid_edits.moc"
