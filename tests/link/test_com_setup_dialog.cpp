// The serial settings dialog on the offscreen platform: its lists, what it shows on
// opening, and what OK and Cancel do to the port's settings.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "link/com_port.h"
#include "link/widgets/com_setup_dialog.h"

using korvane::link::ComPort;
using korvane::link::ComSetupDialog;
using korvane::link::DtrControl;
using korvane::link::PortSettings;
using korvane::link::RtsControl;

// Checks ComSetupDialog along two paths. Tests that only look build the dialog straight from a
// PortSettings and read its widgets by object name. Tests of OK and Cancel set up a ComPort and
// hand it to runDialog, which opens the modal dialog and works it from inside; they then compare
// the port's settings with an expected copy. Slots ending in _data fill the rows that the slot of
// the same name fetches, and the metatype declaration lets those rows hold a PortSettings.
Q_DECLARE_METATYPE(PortSettings)

namespace {

// Keeps the order of the list, so comparing the result checks the order of the choices as well as
// their texts.
QStringList itemsOf(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Searches the dialog's whole widget tree and gives null when no combo box has that object name,
// so the names set in the dialog are part of what these tests depend on.
QComboBox* list(QWidget* dialog, const char* name) {
  return dialog->findChild<QComboBox*>(QLatin1String(name));
}

// Runs the port's settings dialog; act gets the open dialog and closes it somehow.
bool runDialog(ComPort& port, const std::function<void(QDialog*)>& act) {
  bool acted = false;
  // Queued before the dialog opens, because ShowSetupDialog returns only once the dialog is
  // closed. The timer fires in the dialog's own event loop, when it is already the active modal
  // widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Without a modal dialog act is not called and acted stays false, which is what leads to the
    // warning below.
    if (!dialog) return;
    acted = true;
    act(dialog);
  });
  const bool accepted = korvane::link::ShowSetupDialog(port);
  if (!acted) qWarning("the settings dialog did not come up as the active modal window");
  return accepted;
}

// A starting point with DSR flow and DTR set explicitly, so comparing whole settings also covers
// fields that none of the dialog's lists shows by itself.
PortSettings customised() {
  PortSettings s = PortSettings::defaults();
  s.flowControl.outDsrFlow = true;
  s.flowControl.controlDtr = DtrControl::Enable;
  return s;
}

}  // namespace

class ComSetupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void looksAsDesigned() {
    ComSetupDialog dialog(PortSettings::defaults());
    dialog.show();
    // The geometry is read only after the window is exposed, since its position and frame may not
    // be settled before that.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // the border cannot be dragged
    const QPoint screenCentre = dialog.screen()->availableGeometry().center();
    // manhattanLength adds the distances on both axes, which leaves room for rounding when sizes
    // are halved: one pixel off each way gives 2 and passes, two and one give 3 and fail.
    QVERIFY((dialog.frameGeometry().center() - screenCentre).manhattanLength() <= 2);

    const auto groups = dialog.findChildren<QGroupBox*>();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0]->title(), QStringLiteral(" Settings "));
    QStringList labels;
    for (const QLabel* label : groups[0]->findChildren<QLabel*>()) labels << label->text();
    // Compared as one list, so a missing, extra or reordered label fails as well as a misspelt
    // one.
    QCOMPARE(labels, (QStringList{"Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                                  "Flow control"}));
    const auto combos = groups[0]->findChildren<QComboBox*>();
    QCOMPARE(combos.size(), 6);
    // Only the port can be typed (a network port beside the devices listed).
    for (const QComboBox* combo : combos)
      QCOMPARE(combo->isEditable(), combo->objectName() == QLatin1String("ComboPort"));

    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("ButtonCancel"));
    // QVERIFY leaves the test here if a button is missing, so the lines below can use both
    // pointers.
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(ok->isDefault());
    QVERIFY(!cancel->isDefault());
  }

  void listsOfferTheirChoices_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("choices");
    // "Custom" comes first and the rates follow in rising order, so index 1 is "110";
    // cancelChangesNothing picks entries by index and relies on this.
    QTest::newRow("baud rate") << "ComboBaudRate"
                               << QStringList{"Custom", "110",    "300",    "600",    "1200",   "2400",
                                              "4800",   "9600",   "14400",  "19200",  "38400",  "56000",
                                              "57600",  "115200", "128000", "250000", "256000", "500000",
                                              "1000000"};
    QTest::newRow("data bits") << "ComboDataBits" << QStringList{"5", "6", "7", "8"};
    QTest::newRow("stop bits") << "ComboStopBits" << QStringList{"1", "1.5", "2"};
    QTest::newRow("parity") << "ComboParity" << QStringList{"None", "Odd", "Even", "Mark", "Space"};
    QTest::newRow("flow control") << "ComboFlowControl"
                                  << QStringList{"Hardware", "Software", "None", "Custom"};
  }

  void listsOfferTheirChoices() {
    QFETCH(QString, list);
    QFETCH(QStringList, choices);
    ComSetupDialog dialog(PortSettings::defaults());
    // QFETCH has declared a local string called list, which hides the helper function; the leading
    // :: reaches the function again.
    const QComboBox* combo = ::list(&dialog, qPrintable(list));
    QVERIFY(combo);
    QCOMPARE(itemsOf(combo), choices);
  }

  void portListHasTheSystemPortsAndTheCurrentOne() {
    PortSettings settings = PortSettings::defaults();
    settings.port = QStringLiteral("/dev/pts/korvane-test");  // a pty no system list has
    ComSetupDialog dialog(settings);
    const QComboBox* ports = list(&dialog, "ComboPort");
    QVERIFY(ports);
    const QStringList items = itemsOf(ports);
    QCOMPARE(ports->currentText(), settings.port);
    // Exactly one entry: the current port must be neither missing nor listed twice.
    QCOMPARE(items.count(settings.port), 1);
    const auto system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : system)
      QVERIFY2(items.contains(info.systemLocation()), qPrintable(info.systemLocation()));
    // The current port is not a system one, so it adds exactly one entry. With two system ports
    // the list has three, which also rules out blank or repeated entries.
    QCOMPARE(items.size(), system.size() + 1);
  }

  void okTakesTheChosenPort() {
    ComPort port;
    PortSettings before = PortSettings::defaults();
    before.port = QStringLiteral("/dev/pts/korvane-test");
    port.setSettings(before);
    QString chosen;
    const bool accepted = runDialog(port, [&](QDialog* dialog) {
      // Takes the first listed port that differs from the current one; the loop ends as soon as
      // chosen is filled.
      auto* ports = list(dialog, "ComboPort");
      for (int i = 0; i < ports->count() && chosen.isEmpty(); ++i)
        if (ports->itemText(i) != before.port) chosen = ports->itemText(i);
      if (!chosen.isEmpty()) ports->setCurrentIndex(ports->findText(chosen));
      // OK is clicked even when there was nothing else to choose, because runDialog returns only
      // after the dialog closes. The skip comes later, outside the dialog.
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK")),
                        Qt::LeftButton);
    });
    QVERIFY(accepted);
    if (chosen.isEmpty()) QSKIP("the system lists no serial port to choose instead");
    // A copy with only the port replaced, so OK changing another field by the way would fail the
    // comparison.
    PortSettings after = before;
    after.port = chosen;
    QVERIFY(port.settings() == after);
  }

  // A network port typed into the port's field is the port after OK; a blank field
  // leaves the port as it was; Cancel keeps the old one whatever was typed.
  void okTakesATypedPort_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("port");
    QTest::newRow("rfc2217") << "rfc2217://bench-pi.local:3000" << true << "rfc2217://bench-pi.local:3000";
    // The spaces around the name must be gone from the stored port, while the name itself is kept
    // as typed.
    QTest::newRow("socket, spaces around") << "  socket://127.0.0.1:4001 " << true << "socket://127.0.0.1:4001";
    QTest::newRow("blank") << "" << true << "/dev/pts/korvane-test";
    QTest::newRow("cancelled") << "rfc2217://bench-pi.local:3000" << false << "/dev/pts/korvane-test";
  }

  void okTakesATypedPort() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, port);
    ComPort component;
    PortSettings before = PortSettings::defaults();
    before.port = QStringLiteral("/dev/pts/korvane-test");
    component.setSettings(before);
    // Filled while the dialog is open, so the length of the list can be compared with that of a
    // second dialog at the end.
    int listed = -1;
    const bool accepted = runDialog(component, [&](QDialog* dialog) {
      auto* ports = list(dialog, "ComboPort");
      listed = ports->count();
      // With the whole text selected, the first key typed replaces the current port instead of
      // being added to it.
      ports->lineEdit()->selectAll();
      QTest::keyClicks(ports->lineEdit(), typed);
      // An empty string sends no keys and would leave the old port standing, so Delete removes the
      // selected text for the blank row.
      if (typed.isEmpty()) QTest::keyClick(ports->lineEdit(), Qt::Key_Delete);
      const QString button = ok ? QStringLiteral("ButtonOK") : QStringLiteral("ButtonCancel");
      QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    });
    QCOMPARE(accepted, ok);
    PortSettings after = before;
    after.port = port;
    // The port is compared alone first because QCOMPARE prints both strings on a failure, whereas
    // the QVERIFY after it only says that something differs.
    QCOMPARE(component.settings().port, after.port);
    QVERIFY(component.settings() == after);
    // Shown again, the port is the current one, in the old one's place beside the system's.
    ComSetupDialog again(component.settings());
    QCOMPARE(list(&again, "ComboPort")->currentText(), port);
    // An equal count shows that the typed port replaced the old extra entry rather than joining
    // it.
    QCOMPARE(list(&again, "ComboPort")->count(), listed);
  }

  void showsTheCurrentSettings_data() {
    QTest::addColumn<PortSettings>("settings");
    QTest::addColumn<QStringList>("shown");  // baud, data bits, stop bits, parity, flow

    QTest::newRow("defaults") << PortSettings::defaults()
                              << QStringList{"9600", "8", "1", "None", "None"};

    PortSettings custom = PortSettings::defaults();
    // The flag alone decides what is shown: baudRate still holds the default 9600, yet the list
    // must say "Custom".
    custom.customBaud = true;
    custom.dataBits = QSerialPort::Data7;
    custom.stopBits = QSerialPort::TwoStop;
    custom.parity = QSerialPort::EvenParity;
    // Handshake on RTS together with output waiting for CTS is the pair shown as "Hardware".
    custom.flowControl.controlRts = RtsControl::Handshake;
    custom.flowControl.outCtsFlow = true;
    QTest::newRow("custom rate, 7E2, hardware flow")
        << custom << QStringList{"Custom", "7", "2", "Even", "Hardware"};

    PortSettings software = PortSettings::defaults();
    software.baudRate = 115200;
    software.stopBits = QSerialPort::OneAndHalfStop;
    software.parity = QSerialPort::SpaceParity;
    // Both directions are needed for "Software"; the row after this one sets only xonXoffIn and
    // must show "Custom".
    software.flowControl.xonXoffIn = software.flowControl.xonXoffOut = true;
    software.flowControl.outDsrFlow = true;  // DSR and DTR are no part of the three patterns
    software.flowControl.controlDtr = DtrControl::Handshake;
    QTest::newRow("115200, 1.5 stop bits, space parity, software flow")
        << software << QStringList{"115200", "8", "1.5", "Space", "Software"};

    PortSettings halfSoftware = PortSettings::defaults();
    halfSoftware.flowControl.xonXoffIn = true;
    QTest::newRow("XON/XOFF one way only") << halfSoftware
                                           << QStringList{"9600", "8", "1", "None", "Custom"};

    PortSettings rtsOn = PortSettings::defaults();
    // RTS merely held on, with no CTS flow, fits none of the named patterns and so falls to
    // "Custom".
    rtsOn.flowControl.controlRts = RtsControl::Enable;
    QTest::newRow("RTS held on") << rtsOn << QStringList{"9600", "8", "1", "None", "Custom"};
  }

  void showsTheCurrentSettings() {
    QFETCH(PortSettings, settings);
    QFETCH(QStringList, shown);
    ComSetupDialog dialog(settings);
    QStringList texts;
    // The names run in the order of the shown column, which the list comparison depends on.
    for (const char* name :
         {"ComboBaudRate", "ComboDataBits", "ComboStopBits", "ComboParity", "ComboFlowControl"})
      texts << list(&dialog, name)->currentText();
    QCOMPARE(texts, shown);
    QCOMPARE(list(&dialog, "ComboPort")->currentText(), settings.port);
  }

  void okAppliesAllChoices_data() {
    QTest::addColumn<PortSettings>("before");
    QTest::addColumn<QStringList>("choices");  // baud, data bits, stop bits, parity, flow
    QTest::addColumn<PortSettings>("after");

    // DSR flow and DTR are set in every row: no choice may touch them.
    PortSettings hardware = customised();
    hardware.baudRate = 19200;
    hardware.dataBits = QSerialPort::Data7;
    hardware.stopBits = QSerialPort::TwoStop;
    hardware.parity = QSerialPort::OddParity;
    hardware.flowControl.controlRts = RtsControl::Handshake;
    hardware.flowControl.outCtsFlow = true;
    QTest::newRow("19200 7O2, hardware flow")
        << customised() << QStringList{"19200", "7", "2", "Odd", "Hardware"} << hardware;

    PortSettings software = customised();
    // Only the flag is set in the expected result: choosing "Custom" must leave baudRate at its
    // earlier value.
    software.customBaud = true;
    software.dataBits = QSerialPort::Data5;
    software.stopBits = QSerialPort::OneAndHalfStop;
    software.parity = QSerialPort::MarkParity;
    software.flowControl.xonXoffIn = software.flowControl.xonXoffOut = true;
    QTest::newRow("custom rate, 5M1.5, software flow")
        << customised() << QStringList{"Custom", "5", "1.5", "Mark", "Software"} << software;

    // Starts with hardware flow plus XON/XOFF on output. Choosing "9600" has to clear customBaud,
    // and "None" has to clear the RTS, CTS and XON/XOFF parts together, which leads back to
    // customised().
    PortSettings wasHardware = customised();
    wasHardware.customBaud = true;
    wasHardware.flowControl.controlRts = RtsControl::Handshake;
    wasHardware.flowControl.outCtsFlow = true;
    wasHardware.flowControl.xonXoffOut = true;
    QTest::newRow("listed rate again, no flow control")
        << wasHardware << QStringList{"9600", "8", "1", "None", "None"} << customised();

    PortSettings odd = customised();
    // Toggle on RTS with one-way XON/XOFF is a mix that no named choice can express. With "Custom"
    // chosen both must survive OK, and only the baud rate moves to 4800.
    odd.flowControl.controlRts = RtsControl::Toggle;
    odd.flowControl.xonXoffOut = true;
    PortSettings oddAfter = odd;
    oddAfter.baudRate = 4800;
    QTest::newRow("custom flow control is left as it was")
        << odd << QStringList{"4800", "8", "1", "None", "Custom"} << oddAfter;
  }

  void okAppliesAllChoices() {
    QFETCH(PortSettings, before);
    QFETCH(QStringList, choices);
    QFETCH(PortSettings, after);
    ComPort port;
    port.setSettings(before);
    // Must stay in the order of the choices column, since the loop pairs the two by index.
    const char* names[] = {"ComboBaudRate", "ComboDataBits", "ComboStopBits", "ComboParity",
                           "ComboFlowControl"};
    const bool accepted = runDialog(port, [&](QDialog* dialog) {
      for (int i = 0; i < 5; ++i) {
        auto* combo = list(dialog, names[i]);
        // findText gives -1 for a text that is not in the list, and index -1 clears the selection,
        // so a misspelt choice in a row selects nothing.
        combo->setCurrentIndex(combo->findText(choices[i]));
      }
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK")),
                        Qt::LeftButton);
    });
    QVERIFY(accepted);
    QVERIFY(port.settings() == after);
  }

  void cancelChangesNothing_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Cancel") << false;
    QTest::newRow("window closed") << true;
  }

  // Both ways out must make runDialog return false and leave the port's settings equal to what
  // they were.
  void cancelChangesNothing() {
    QFETCH(bool, byClosing);
    ComPort port;
    const PortSettings before = customised();
    port.setSettings(before);
    const bool accepted = runDialog(port, [&](QDialog* dialog) {
      // By the order of the lists, indexes 1, 2 and 0 are "110", "Even" and "Hardware". The dialog
      // opens on "9600", "None" and "None", so each of the three lists really changes before the
      // dialog is dismissed.
      list(dialog, "ComboBaudRate")->setCurrentIndex(1);
      list(dialog, "ComboParity")->setCurrentIndex(2);
      list(dialog, "ComboFlowControl")->setCurrentIndex(0);
      if (byClosing)
        dialog->close();
      else
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ButtonCancel")),
                          Qt::LeftButton);
    });
    QVERIFY(!accepted);
    QVERIFY(port.settings() == before);
  }
};

// Widgets need a QApplication, which this main creates. The moc include has to follow the class
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ComSetupDialogTest)
#include "test_com_setup_dialog.moc"
