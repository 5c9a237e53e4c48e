// The single-instruction commands against the simulated board: the frame each sends,
// its effect on the memory picture, the grid and the buttons, wrong replies, refused
// fields and a board that has gone.
#include "support/app_rig.h"
#include "support/qtest_printing.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

// Grid cells by address, as the grid shows them.
using Cells = QMap<int, QString>;

// Looks the button up by object name, so the command column must match it exactly: "READ" finds
// ButtonREAD. An unknown name gives null, which the tests dereference unchecked.
QPushButton* commandButton(app::TForm1& f, const QString& name) {
  return f.findChild<QPushButton*>("Button" + name);
}

// The entry fields a command reads, by object name: its address's and its data's, empty
// where it reads none.
const QHash<QString, std::pair<QString, QString>> kCommandFields{
    {"READ", {"Edit1read", ""}},
    {"WRITE", {"Edit5write", "Edit4donneeWRITE"}},
    {"ERASE", {"Edit3erase", ""}},
    {"WRAL", {"", "EditWRALdata"}},
};

// The empty name is handled before the search because findChild treats a null QString as matching
// any name: EWDS, which has no fields, would otherwise get the first QLineEdit of the form.
QLineEdit* lineEdit(app::TForm1& f, const QString& name) {
  return name.isEmpty() ? nullptr : f.findChild<QLineEdit*>(name);
}

}  // namespace

// Makes the map usable as a test data column. The macro has to stand outside the unnamed
// namespace, and the alias is needed because the comma in QMap<int, QString> would split the
// macro's arguments.
Q_DECLARE_METATYPE(Cells)

class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void frames_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("reply");  // -1: the chip's byte, shown in the READ data field
    auto row = [](const char* n, int t, const char* c, const char* a, const char* d, const char* f, int r) {
      QTest::newRow(n) << t << QString(c) << QString(a) << QString(d) << QByteArray(f) << r;
    };
    // A frame is right-aligned in three bytes: a start bit 1, two operation bits, then 7 + type
    // address bits. Here 0x37F is 1, 10, 1111111. Type 3 has ten address bits, so 3FF gives 1, 10,
    // 1111111111, which is 0x1BFF.
    row("READ 9346 07F", 0, "READ", "07F", "", "00 03 7F", -1);
    row("READ 9376 3FF", 3, "READ", "3FF", "", "00 1B FF", -1);
    // With data, the eight data bits take the last byte and the instruction moves up one byte:
    // address 080 on type 1 is 1, 01, 10000000, or 0x580, followed by 01.
    row("WRITE 9356 080 01", 1, "WRITE", "080", "01", "05 80 01", 4);
    row("WRITE 9366 123 5A", 2, "WRITE", "123", "5A", "0B 23 5A", 4);
    row("WRITE 9386 400 00", 4, "WRITE", "400", "00", "2C 00 00", 4);
    row("ERASE 9366 1FF", 2, "ERASE", "1FF", "", "00 0F FF", 2);
    row("ERASE 9386 7FF", 4, "ERASE", "7FF", "", "00 3F FF", 2);
    // EWDS, ERAL and WRAL share the operation bits 00 and are told apart by the top two address
    // bits: 00, 10 and 01. ERAL on type 2 is thus 1, 00, 100000000, or 0x900.
    row("EWDS 9386", 4, "EWDS", "", "", "00 20 00", 6);
    row("ERAL 9366", 2, "ERAL", "", "", "00 09 00", 3);
    row("WRAL 9376 A5", 3, "WRAL", "", "A5", "11 00 A5", 5);
    row("WRAL 9346 00", 0, "WRAL", "", "00", "02 20 00", 5);
  }

  // Each command sends exactly its one frame and ends silently on the right reply.
  void frames() {
    QFETCH(int, type);
    QFETCH(QString, command);
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(QByteArray, frame);
    QFETCH(int, reply);
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:3"}, type));
    QVERIFY(rig.prepareForWriting());
    // Counted after the preparation, so that the frames it sent stay out of the check for exactly
    // one frame.
    const size_t before = rig.sim.frames().size();
    // Indexed by type. One more address bit doubles the value from one type to the next: 0x260,
    // 0x4C0, 0x980, 0x1300, 0x2600.
    const QList<QByteArray> ewen{"00 02 60", "00 04 C0", "00 09 80", "00 13 00", "00 26 00"};
    QCOMPARE(frameHex(rig.sim.frames().back()), ewen[type]);
    auto& f = *rig.form;
    // A command absent from the table, such as ERAL, yields two null names, so both fields below
    // are null and nothing is typed.
    const auto [addressName, dataName] = kCommandFields.value(command);
    if (QLineEdit* field = lineEdit(f, addressName)) field->setText(address);
    if (QLineEdit* field = lineEdit(f, dataName)) field->setText(data);
    commandButton(f, command)->click();
    // Has to be checked before waitIdle: the group is disabled while the reply is awaited and
    // comes back with it.
    QVERIFY(!f.GroupBox1->isEnabled());
    QVERIFY(rig.waitIdle());
    const std::vector<LoggedFrame> sent = rig.framesAfter(before);
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(frameHex(sent[0]), frame);
    QCOMPARE(sent[0].op, command);
    if (reply >= 0) QCOMPARE(sent[0].reply, std::optional<int>(reply));
    // Computed for all rows but used for READ alone; an empty address converts to 0, which is
    // still a valid index. The cast keeps a byte above 7F from being sign-extended where char is
    // signed.
    const QString chipByte =
        QStringLiteral("%1").arg(uint8_t(rig.sim.chip()[address.toInt(nullptr, 16)]), 2, 16, QChar('0')).toUpper();
    QCOMPARE(f.Edit2donneeREAD->text(), reply < 0 ? chipByte : QString());
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // What each command does to the memory picture, the grid and the chip, before and
  // after the board's reply.
  void effects() {
    // One rig serves the whole sequence, and later steps rely on earlier ones: the READ expects
    // the byte the WRITE left. Checks placed before waitIdle see what the click itself did, those
    // after it what the board did.
    AppRig rig;
    QVERIFY(rig.start({"--init", "00"}, 0));
    QVERIFY(rig.readAll());
    QVERIFY(rig.gridShows(QByteArray(128, '\0')));
    auto& f = *rig.form;

    f.ButtonEWEN->click();
    // isEnabledTo ignores the group's own state. Plain isEnabled would be false here, since the
    // group is disabled until the board replies.
    QVERIFY(f.ButtonWRITE->isEnabledTo(f.GroupBox1));
    QVERIFY(f.ButtonWRITEfichier->isEnabledTo(f.GroupBox1));
    QVERIFY(rig.waitIdle());

    f.Edit5write->setText("010");
    f.Edit4donneeWRITE->setText("A5");
    f.ButtonWRITE->click();
    // cell takes column and row with the headings counted, so address a is at column a % 16 + 1,
    // row a / 16 + 1: 0x10 is (1, 2), and address 5 below is (6, 1).
    QCOMPARE(rig.cell(1, 2), QString("A5"));  // shown before the board answers
    QCOMPARE(rig.session().EepromImage[0x10], 0xA5);
    QVERIFY(rig.waitIdle());
    QCOMPARE(uint8_t(rig.sim.chip()[0x10]), uint8_t(0xA5));

    f.Edit1read->setText("010");
    f.ButtonREAD->click();
    // The picture already holds A5 at this address, so an empty field shows that READ waits for
    // the chip's byte instead of copying the picture.
    QVERIFY(f.Edit2donneeREAD->text().isEmpty());
    QVERIFY(rig.waitIdle());
    QCOMPARE(f.Edit2donneeREAD->text(), QString("A5"));

    f.Edit3erase->setText("005");
    f.ButtonERASE->click();
    QCOMPARE(rig.cell(6, 1), QString("FF"));
    QVERIFY(rig.waitIdle());
    QCOMPARE(uint8_t(rig.sim.chip()[5]), uint8_t(0xFF));

    rig.session().EepromImage[200] = 0x33;  // beyond the 9346: neither shown nor changed
    f.EditWRALdata->setText("5A");
    f.ButtonWRAL->click();
    for (int a = 0; a < 128; ++a) QCOMPARE(rig.session().EepromImage[a], 0x5A);
    QCOMPARE(rig.session().EepromImage[200], 0x33);
    QCOMPARE(rig.cellOf(127), QString("5A"));
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.sim.chip(), QByteArray(128, '\x5A'));

    f.ButtonERAL->click();
    QCOMPARE(rig.cellOf(0), QString("FF"));
    QCOMPARE(rig.session().EepromImage[200], 0x33);
    QVERIFY(rig.waitIdle());
    QCOMPARE(rig.sim.chip(), QByteArray(128, '\xFF'));
    QCOMPARE(rig.cellOf(128), QString("--"));

    f.ButtonEWDS->click();
    QVERIFY(!f.ButtonWRITE->isEnabledTo(f.GroupBox1));
    QVERIFY(rig.waitIdle());
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  void wrongAcknowledgement_data() {
    QTest::addColumn<QStringList>("commands");  // after the read; the last one gets the wrong code
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("writeEnabled");  // the write commands usable afterwards
    QTest::addColumn<Cells>("cells");        // some cells of the grid afterwards
    QTest::newRow("EWEN") << QStringList{"EWEN"} << "Erreur 29" << true << Cells{};
    // The write commands go off as soon as EWDS is clicked, and a wrong reply does not bring them
    // back. Likewise a wrong reply to EWEN leaves them on.
    QTest::newRow("EWDS") << QStringList{"EWEN", "EWDS"} << "Erreur 30" << false << Cells{};
    QTest::newRow("ERAL") << QStringList{"EWEN", "ERAL"} << "Erreur 31" << true << Cells{{0x00, "FF"}};
    QTest::newRow("WRITE") << QStringList{"EWEN", "WRITE"} << "Erreur 32" << true << Cells{{0x10, "A5"}};
    QTest::newRow("WRAL") << QStringList{"EWEN", "WRAL"} << "Erreur 33" << true << Cells{};
    // The test types no address for ERASE, so this row relies on the field's initial content
    // designating address 000. The chip starts at 00, hence FF can come only from the command.
    QTest::newRow("ERASE") << QStringList{"EWEN", "ERASE"} << "Erreur 34" << true << Cells{{0x00, "FF"}};
  }

  // A wrong code is reported, and the operation still ends: the group comes back, and
  // what the command showed stays.
  void wrongAcknowledgement() {
    QFETCH(QStringList, commands);
    QFETCH(QString, caption);
    QFETCH(bool, writeEnabled);
    QFETCH(Cells, cells);
    // 128 READs, then the commands.
    const int n = 128 + int(commands.size());
    AppRig rig;
    // Frames are counted from 1: a lone EWEN is frame 129, and the second command of a pair is
    // 130. Another frame sent before the commands would shift the fault onto the wrong one.
    QVERIFY(rig.start({"--init", "00", "--fault", QString("%1:wrong").arg(n)}, 0));
    QVERIFY(rig.readAll());
    auto& f = *rig.form;
    f.Edit5write->setText("010");
    f.Edit4donneeWRITE->setText("A5");
    for (const QString& command : commands) {
      commandButton(f, command)->click();
      // Needed between commands, because click does nothing on a button whose group is still
      // disabled.
      QVERIFY(rig.waitIdle());
    }
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{"box", caption, "Erreur d'exécution"}}));
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(f.GroupBox1->isEnabled());
    QCOMPARE(f.ButtonWRITE->isEnabledTo(f.GroupBox1), writeEnabled);
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) QCOMPARE(rig.cellOf(cell.key()), cell.value());
  }

  void refusedFields_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("emptied");
    const QString badAddress = "Adresse hexadécimale non valide !";
    const QString badLength = "Adresse hexadécimale non valide (3 chiffres) !";
    const QString badValue = "Valeur hexadécimale non valide !";
    const QString range = "L'adresse doit être comprise entre 000 et ";
    const QString eraseRange = "L'adresse Hex. doit être comprise entre 000 et ";
    auto row = [](const char* n, int t, const char* c, const QString& a, const QString& d, const char* k,
                  const QString& cap, const QString& txt, const char* emptied) {
      QTest::newRow(n) << t << QString(c) << a << d << QString(k) << cap << txt << QString(emptied);
    };
    // The number in the caption identifies the field and the defect. For READ, 04 is the length
    // and 05 to 07 the first, second and third digit; WRITE uses 09 to 12 for its address and 14
    // to 16 for its data, ERASE 18 to 21, WRAL 23 to 25.
    row("READ empty", 0, "READ", "", "", "box", "Erreur 04", badLength, "Edit1read");
    row("READ two digits", 0, "READ", "7F", "", "box", "Erreur 04", badLength, "Edit1read");
    row("READ four digits", 0, "READ", "0000", "", "box", "Erreur 04", badLength, "Edit1read");
    row("READ leading blank", 0, "READ", " 7F", "", "box", "Erreur 05", badAddress, "Edit1read");
    row("READ accented first", 0, "READ", "é7F", "", "box", "Erreur 05", badAddress, "Edit1read");
    // Four code units, e, U+0301, 7 and F, yet not a length error: the letter and its accent count
    // as one character, which is then refused as the first digit.
    row("READ combining accent", 0, "READ", QString("e\u03017F"), "", "box", "Erreur 05", badAddress, "Edit1read");
    // The colon directly follows 9 in ASCII. The @ and G used in the WRITE rows are the neighbours
    // of A and F, so a digit test off by one at either end would show.
    row("READ colon second", 0, "READ", "0:0", "", "box", "Erreur 06", badAddress, "Edit1read");
    row("READ lower case", 0, "READ", "07f", "", "box", "Erreur 07", badAddress, "Edit1read");
    // The highest address is (128 << type) - 1: 07F for type 0, 1FF for type 2, 7FF for type 4.
    // Here 080 is the first address refused. Range messages carry the program's name as caption
    // instead of an error number.
    row("READ beyond 9346", 0, "READ", "080", "", "plain", "test_commands", range + "07F", "Edit1read");
    row("READ beyond 9386", 4, "READ", "800", "", "plain", "test_commands", range + "7FF", "Edit1read");
    row("READ FFF on 9366", 2, "READ", "FFF", "", "plain", "test_commands", range + "1FF", "Edit1read");
    row("WRITE length", 0, "WRITE", "1", "00", "box", "Erreur 09", badLength, "Edit5write");
    row("WRITE first", 0, "WRITE", "G00", "00", "box", "Erreur 10", badAddress, "Edit5write");
    row("WRITE second", 0, "WRITE", "0@0", "00", "box", "Erreur 11", badAddress, "Edit5write");
    row("WRITE third", 0, "WRITE", "00g", "00", "box", "Erreur 12", badAddress, "Edit5write");
    row("WRITE beyond, bad data unexamined", 1, "WRITE", "100", "GG", "plain", "test_commands", range + "0FF",
        "Edit5write");
    row("WRITE data length", 0, "WRITE", "000", "0", "box", "Erreur 14", badValue, "Edit4donneeWRITE");
    row("WRITE data G0", 0, "WRITE", "000", "G0", "box", "Erreur 15", badValue, "Edit4donneeWRITE");
    row("WRITE data 0G", 0, "WRITE", "000", "0G", "box", "Erreur 16", badValue, "Edit4donneeWRITE");
    // Both digits are bad, and the first one decides: 15, not 16.
    row("WRITE data GG", 0, "WRITE", "000", "GG", "box", "Erreur 15", badValue, "Edit4donneeWRITE");
    row("ERASE length", 0, "ERASE", "00000", "", "box", "Erreur 18", badLength, "Edit3erase");
    row("ERASE first", 0, "ERASE", "x00", "", "box", "Erreur 19", badAddress, "Edit3erase");
    row("ERASE second", 0, "ERASE", "0ÿ0", "", "box", "Erreur 20", badAddress, "Edit3erase");
    row("ERASE third", 0, "ERASE", "00;", "", "box", "Erreur 21", badAddress, "Edit3erase");
    row("ERASE beyond", 3, "ERASE", "400", "", "plain", "test_commands", eraseRange + "3FF", "Edit3erase");
    row("WRAL length", 0, "WRAL", "", "FFF", "box", "Erreur 23", badValue, "EditWRALdata");
    row("WRAL lower case", 0, "WRAL", "", "ff", "box", "Erreur 24", badValue, "EditWRALdata");
    row("WRAL second", 0, "WRAL", "", "0?", "box", "Erreur 25", badValue, "EditWRALdata");
  }

  // One message for the first defect, the field emptied once it is closed, nothing
  // sent and nothing else changed.
  void refusedFields() {
    QFETCH(int, type);
    QFETCH(QString, command);
    QFETCH(QString, address);
    QFETCH(QString, data);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, emptied);
    AppRig rig;
    QVERIFY(rig.start({}, type));
    QVERIFY(rig.prepareForWriting());
    auto& f = *rig.form;
    const auto [addressName, dataName] = kCommandFields.value(command);
    QLineEdit* addressField = lineEdit(f, addressName);
    QLineEdit* dataField = lineEdit(f, dataName);
    if (addressField) addressField->setText(address);
    if (dataField) dataField->setText(data);
    auto* field = f.findChild<QLineEdit*>(emptied);
    const QString original = field->text();
    // A text no row enters. Starting from an empty string, "READ empty" would pass the comparison
    // below even if no message had appeared.
    QString textWhileShown = "(no message)";
    // Runs while the message is up. The second click below runs it again and overwrites the text,
    // so the comparison has to come before that click.
    rig.dialogs.whileShown = [&](const Shown&) { textWhileShown = field->text(); };
    const size_t before = rig.sim.frames().size();
    const auto image = rig.session().EepromImage;
    commandButton(f, command)->click();
    QCOMPARE(rig.dialogs.shown, (QList<Shown>{{kind, caption, text}}));
    QCOMPARE(textWhileShown, original);  // emptied only after the message was closed
    QVERIFY(field->text().isEmpty());
    // Only the field at fault is emptied; with a bad WRITE address, the data typed beside it
    // stays.
    if (addressField && field != addressField) QCOMPARE(addressField->text(), address);
    if (dataField && field != dataField) QCOMPARE(dataField->text(), data);
    QVERIFY(f.GroupBox1->isEnabled());
    QCOMPARE(rig.session().PendingCount(), 0);
    QVERIFY(rig.session().EepromImage == image);
    QVERIFY(rig.nothingSentSince(before));
    // Pressed again on the emptied field: the length message of the same field.
    rig.dialogs.shown.clear();
    commandButton(f, command)->click();
    QCOMPARE(rig.dialogs.shown.size(), 1);
    // Just the kind is compared, as the number depends on the field. The range rows change here
    // from "plain" to "box", since an empty field fails on length before its range is looked at.
    QCOMPARE(rig.dialogs.shown[0].kind, QString("box"));
  }

  // Type 4 is used because 7FF is valid on no smaller chip of these tests. The three texts are the
  // lowest address, the highest, and one mixing digits with a letter.
  void acceptedFields() {
    AppRig rig;
    QVERIFY(rig.start({}, 4));
    QVERIFY(rig.prepareForWriting());
    auto& f = *rig.form;
    for (const char* text : {"000", "7FF", "0A5"}) {
      f.Edit1read->setText(text);
      f.ButtonREAD->click();
      QVERIFY(rig.waitIdle());
      QCOMPARE(rig.sim.frames().back().addr, QString(text).toInt(nullptr, 16));
    }
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // The board hangs up after answering: the next command's write fails, the exception
  // is displayed, and what the command did before writing stays done.
  void failedWriteInACommand() {
    AppRig rig;
    // Frame 129 is the EWEN, after the 128 READs, so the board goes away just before the WRITE.
    QVERIFY(rig.start({"--init", "00", "--fault", "129:hangup-after"}, 0));
    QVERIFY(rig.readAll());
    auto& f = *rig.form;
    f.ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    // waitIdle returns once the reply is in, which may be before the simulator has ended. Without
    // this wait the WRITE could still find the port open at the other end.
    QVERIFY(waitUntil([&] { return !rig.sim.running(); }, 5000));
    f.Edit5write->setText("020");
    f.Edit4donneeWRITE->setText("C3");
    f.ButtonWRITE->click();
    // No waitIdle is needed: the write fails inside the click, and the exception is displayed
    // before click returns.
    QCOMPARE(rig.dialogs.shown.size(), 1);
    const Shown shown = rig.dialogs.shown[0];
    QCOMPARE(shown.kind, QString("exception"));
    QCOMPARE(shown.caption, QString("test_commands"));
    QVERIFY2(QRegularExpression(R"(^WriteFile function failed \(win error code: \d+\)$)").match(shown.text).hasMatch(),
             qPrintable(shown.text));
    // The flag set before the write stays set after the exception, although the group is usable
    // again. Closing the port below is what brings the pending count back to 0.
    QCOMPARE(rig.session().WritePending, 1);
    QVERIFY(f.GroupBox1->isEnabled());
    QCOMPARE(rig.session().EepromImage[0x20], 0xC3);
    QCOMPARE(rig.cellOf(0x20), QString("C3"));
    f.ButtonWRITE->click();  // its own flag is still set: nothing happens
    QCOMPARE(rig.dialogs.shown.size(), 1);
    // Closing the port still works with the board gone.
    f.Button2->click();
    QVERIFY(!f.ComPort1->connected());
    QVERIFY(f.Button1->isEnabled());
    QCOMPARE(rig.session().PendingCount(), 0);
  }
};

QTEST_MAIN(CommandsTest)
#include "test_commands.moc"
