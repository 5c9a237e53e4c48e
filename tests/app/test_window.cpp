// The main window at start-up, its port control, the enabled state of its controls and
// what the greyed ones say.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolTip>

#include "app/startup.h"
#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/ser2net_process.h"
#include "link/widgets/com_led.h"
#include "version.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

// The controls a user can operate right now, in a fixed order.
QStringList usable(const app::TForm1& f) {
  QStringList out;
  auto check = [&](QWidget* w, const char* name) {
    if (w->isEnabled() && w->isVisible()) out << name;  // isEnabled includes the parent
  };
  check(f.Button1, "Button1");
  check(f.Button2, "Button2");
  check(f.Button9, "Button9");
  check(f.RadioGroup1, "RadioGroup1");
  check(f.Button3, "Button3");
  check(f.ButtonREAD, "ButtonREAD");
  check(f.ButtonEWEN, "ButtonEWEN");
  check(f.ButtonEWDS, "ButtonEWDS");
  check(f.ButtonWRITE, "ButtonWRITE");
  check(f.ButtonERASE, "ButtonERASE");
  check(f.ButtonWRAL, "ButtonWRAL");
  check(f.ButtonERAL, "ButtonERAL");
  check(f.ButtonWRITEfichier, "ButtonWRITEfichier");
  check(f.Edit1read, "fields");
  return out;
}

const QStringList kClosed{"Button1", "Button9", "RadioGroup1"};
const QStringList kOpenNoRead{"Button2", "Button3", "fields"};
const QStringList kBusy{"Button2"};
const QStringList kReadWritingOff{"Button2", "Button3", "ButtonREAD", "ButtonEWEN", "ButtonEWDS", "fields"};
const QStringList kReadWritingOn{"Button2",     "Button3",     "ButtonREAD", "ButtonEWEN",
                                 "ButtonEWDS",  "ButtonWRITE", "ButtonERASE", "ButtonWRAL",
                                 "ButtonERAL",  "ButtonWRITEfichier", "fields"};

// Records the bar's value at each of its paint events.
class PaintValues : public QObject {
 public:
  explicit PaintValues(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  QList<int> values;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Paint) values << bar_->value();
    return false;
  }

 private:
  QProgressBar* bar_;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    auto row = [](const char* n, const char* p, QRect g, const QString& t, bool e) {
      QTest::newRow(n) << QString(n) << QString(p) << g << t << e;
    };
    row("Label5", "Form1", {48, 432, 308, 20}, "korvane.example.org", true);
    row("Button1", "Form1", {8, 192, 105, 25}, "Ouverture du port", true);
    row("Button2", "Form1", {8, 224, 105, 25}, "Fermeture du port", false);
    row("Button9", "Form1", {8, 112, 105, 33}, "Configuration", true);
    row("ComLed1", "Form1", {48, 160, 25, 25}, "", true);
    row("GroupBox1", "Form1", {136, 0, 305, 257}, "Instructions", false);
    row("Label3", "GroupBox1", {80, 16, 60, 13}, "Adresse Hex", true);
    row("Label4", "GroupBox1", {152, 16, 60, 13}, "Donnée Hex", true);
    row("ButtonREAD", "GroupBox1", {8, 32, 65, 25}, "READ", false);
    row("ButtonEWEN", "GroupBox1", {80, 160, 65, 25}, "EWEN", false);
    row("ButtonERASE", "GroupBox1", {8, 96, 65, 25}, "ERASE", false);
    row("ButtonWRITE", "GroupBox1", {8, 64, 65, 25}, "WRITE", false);
    row("ButtonERAL", "GroupBox1", {8, 160, 65, 25}, "ERAL", false);
    row("ButtonWRAL", "GroupBox1", {8, 128, 65, 25}, "WRAL", false);
    row("ButtonEWDS", "GroupBox1", {152, 160, 65, 25}, "EWDS", false);
    row("Edit1read", "GroupBox1", {80, 32, 65, 21}, "000", true);
    row("Edit3erase", "GroupBox1", {80, 96, 65, 21}, "000", true);
    row("Edit5write", "GroupBox1", {80, 64, 64, 21}, "000", true);
    row("Edit2donneeREAD", "GroupBox1", {152, 32, 65, 21}, "", false);
    row("Edit4donneeWRITE", "GroupBox1", {152, 64, 65, 21}, "00", true);
    row("Button3", "GroupBox1", {8, 192, 257, 25}, "READ : lecture de toute la mémoire", true);
    row("EditWRALdata", "GroupBox1", {152, 128, 65, 21}, "00", true);
    row("ButtonWRITEfichier", "GroupBox1", {8, 224, 257, 25},
        "WRITE : écriture à partir des données d'un fichier", false);
    row("Edit1", "GroupBox1", {152, 96, 65, 21}, "FF", false);
    row("StringGrid1", "Form1", {0, 256, 433, 129}, "", true);
    row("RadioGroup1", "Form1", {0, 0, 129, 105}, "Type d'eeprom", true);
    row("GroupBox2", "Form1", {0, 384, 433, 49}, "Progression", true);
    row("ProgressBar1", "GroupBox2", {8, 16, 417, 25}, "", true);
  }

  // Every control where the window's layout puts it, with its text and initial state.
  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    app::TForm1 form;
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden(), name == "GroupBox2");
    QCOMPARE(w->isEnabledTo(w->parentWidget()), enabled);
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
    if (auto* r = qobject_cast<app::RadioGroup*>(w)) shown = r->box()->title();
    QCOMPARE(shown, text);
  }

  void startUpState() {
    app::TForm1 form;
    form.show();
    QCOMPARE(form.windowTitle(), QString("Korvane " KORVANE_VERSION));
    QCOMPARE(form.size(), QSize(441, 452));  // the client area fits the controls
    QCOMPARE(form.RadioGroup1->itemIndex(), 0);
    QStringList items;
    for (int i = 0; i < 5; ++i) items << form.RadioGroup1->item(i)->text();
    QCOMPARE(items, (QStringList{"9346 (128 x 8 bits)", "9356 (256 x 8 bits)", "9366 (512 x 8 bits)",
                                 "9376 (1024 x 8 bits)", "9386 (2048 x 8 bits)"}));
    QCOMPARE(form.session().AddressBitCount, 7);
    QCOMPARE(form.session().MaxAddress, 127);
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QVERIFY(!form.ComLed1->isLit());
    QCOMPARE(usable(form), kClosed);
    // Grid headers written, every data cell blank.
    auto* grid = form.StringGrid1->gridModel();
    QCOMPARE(grid->cellText(0, 0), QString("0x"));
    QCOMPARE(grid->cellText(1, 0), QString("0"));
    QCOMPARE(grid->cellText(16, 0), QString("F"));
    QCOMPARE(grid->cellText(0, 1), QString("000"));
    QCOMPARE(grid->cellText(0, 2), QString("010"));
    QCOMPARE(grid->cellText(0, 128), QString("7F0"));
    for (int y = 1; y <= 128; ++y)
      for (int x = 1; x <= 16; ++x) QVERIFY(grid->cellText(x, y).isEmpty());
    QCOMPARE(form.findChild<QLabel*>("GridCorner")->text(), QString("0x"));
    QVERIFY(!(grid->flags(grid->index(0, 0)) & Qt::ItemIsEditable));
  }

  // The bar takes every value at once but is not repainted at every step of a fast
  // sequence: at most once per 100 ms, and its last painting shows its latest value.
  void progressBarPaintsItsLatestValue() {
    app::TForm1 form;
    form.show();
    form.GroupBox2->setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);  // the first painting of the shown group is over
    PaintValues painted(form.ProgressBar1);

    QElapsedTimer elapsed;
    elapsed.start();
    for (int v = 1; v <= 100; ++v) {
      form.reportProgress({.stage = sequencing::Stage::Reading, .done = v, .total = 100});
      QCOMPARE(form.ProgressBar1->value(), v);
      QTest::qWait(5);  // a reply every 5 ms or so: the whole run lasts several holds
    }
    const qint64 loopMs = elapsed.elapsed();
    const qsizetype duringLoop = painted.values.size();
    QVERIFY2(duringLoop <= loopMs / 100 + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(duringLoop).arg(loopMs)));
    QVERIFY(waitUntil([&] { return !painted.values.isEmpty() && painted.values.last() == 100; }, 2000));
  }

  // Through a read paced like a 9600-baud line, the bar is painted now and then, but
  // never while a reply is handled: that would hold back the next frame.
  void noPaintOfTheBarInsideTheReplyHandler() {
    AppRig rig;
    QVERIFY(rig.start({"--baud", "9600"}, 0));
    auto& f = *rig.form;
    PaintValues painted(f.ProgressBar1);
    int inHandler = 0;
    int replies = 0;
    f.ComPort1->setOnRxChar([&](link::ComPort&, int count) {
      const qsizetype before = painted.values.size();
      f.ComPort1RxChar(count);
      inHandler += int(painted.values.size() - before);
      ++replies;
    });
    f.Button3->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(replies, 128);
    QCOMPARE(inHandler, 0);
    QVERIFY2(painted.values.size() >= 2, qPrintable(QStringLiteral("%1 paints").arg(painted.values.size())));
  }

  // Selecting a type applies it at once and changes nothing visible until the port
  // opens; the next opening clears the grid for the new size.
  void typeSelection() {
    AppRig rig;
    QVERIFY(rig.start({}, 0, false));
    rig.form->RadioGroup1->item(4)->click();
    QCOMPARE(rig.session().AddressBitCount, 11);
    QCOMPARE(rig.session().MaxAddress, 2047);
    QVERIFY(rig.cellOf(2047).isEmpty());
    rig.form->RadioGroup1->item(0)->click();
    QCOMPARE(rig.session().AddressBitCount, 7);
    QCOMPARE(rig.session().MaxAddress, 127);
    rig.form->Button1->click();
    QVERIFY(rig.cellOf(127).isEmpty());
    QCOMPARE(rig.cellOf(128), QString("--"));
    QCOMPARE(rig.cellOf(2047), QString("--"));
    QVERIFY(rig.readAll());
    rig.form->Button2->click();
    rig.form->RadioGroup1->item(4)->click();
    QCOMPARE(rig.cellOf(128), QString("--"));  // marks of the previous type stay
    rig.form->Button1->click();
    for (int a : {0, 128, 2047}) QVERIFY(rig.cellOf(a).isEmpty());
  }

  // The usable controls through open, read, EWEN, EWDS, close and reopen.
  void enabledStates() {
    AppRig rig;
    QVERIFY(rig.start({"--delay-ms", "0"}, 0, false));
    QCOMPARE(usable(*rig.form), kClosed);
    rig.form->Edit1read->setText("zz");
    rig.form->EditWRALdata->setText("q");
    rig.form->Edit2donneeREAD->setText("5A");
    rig.form->Button1->click();
    QVERIFY(rig.form->ComLed1->isLit());
    QCOMPARE(usable(*rig.form), kOpenNoRead);
    QCOMPARE(rig.form->Edit1read->text(), QString("000"));
    QCOMPARE(rig.form->EditWRALdata->text(), QString("00"));
    QCOMPARE(rig.form->Edit2donneeREAD->text(), QString("5A"));  // kept
    rig.form->Button3->click();
    QCOMPARE(usable(*rig.form), kBusy);
    QVERIFY(rig.waitIdle());
    QCOMPARE(usable(*rig.form), kReadWritingOff);
    rig.form->ButtonEWEN->click();
    QCOMPARE(usable(*rig.form), kBusy);
    QVERIFY(rig.form->ButtonWRITE->isEnabledTo(rig.form->GroupBox1));  // switched before the reply
    QVERIFY(rig.waitIdle());
    QCOMPARE(usable(*rig.form), kReadWritingOn);
    QVERIFY(rig.readAll());  // a later read keeps writing on
    QCOMPARE(usable(*rig.form), kReadWritingOn);
    rig.form->ButtonEWDS->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(usable(*rig.form), kReadWritingOff);
    rig.form->ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    rig.form->Button2->click();
    QVERIFY(!rig.form->ComLed1->isLit());
    QCOMPARE(usable(*rig.form), kClosed);
    rig.form->Button1->click();
    QCOMPARE(usable(*rig.form), kOpenNoRead);
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  void greyedControlsExplainThemselves_data() {
    QTest::addColumn<QString>("name");   // a button or an entry of the grid's menu
    QTest::addColumn<QString>("state");  // one where it is greyed: port closed, open, or the chip read
    QTest::addColumn<QString>("tip");
    const QString writing = "EWEN d'abord : il autorise l'écriture de la puce, EWDS l'interdit.";
    const QString read = "« READ : lecture de toute la mémoire » d'abord.";
    const QString picture = "Offert quand la grille montre toute la puce lue et que rien n'est en cours.";
    const QString board = "Offert quand le port est ouvert et que rien n'est en cours.";
    auto row = [](const char* name, const char* state, const QString& tip) {
      QTest::newRow(name) << QString(name) << QString(state) << tip;
    };
    for (const char* b : {"ButtonWRITE", "ButtonERASE", "ButtonWRAL", "ButtonERAL", "ButtonWRITEfichier"})
      row(b, "read", writing);
    for (const char* b : {"ButtonREAD", "ButtonEWEN", "ButtonEWDS"}) row(b, "open", read);
    for (const char* a : {"ActionSave", "ActionCompare", "ActionChecksums", "ActionLoadIntoGrid"}) row(a, "open", picture);
    row("ActionUndo", "read", "Offert après une modification de la grille.");
    row("ActionRedo", "read", "Offert après une modification annulée.");
    row("ActionDropEdits", "read", "Offert quand la grille a des modifications.");
    row("ActionPaste", "open", "Offert quand des cellules de la puce lue sont sélectionnées.");
    row("ActionProgramChanges", "read",
        "Offert quand une modification diffère de la puce lue, le port ouvert et rien en cours.");
    row("ActionFastRead", "closed", board);
    row("ActionVerifiedRead", "closed", board);
    row("ActionDetect", "closed", board);
  }

  // A greyed button or entry of the grid's menu says what offers it: its tooltip,
  // shown over the greyed button or entry when the mouse rests there (the help event
  // that the resting mouse brings).
  void greyedControlsExplainThemselves() {
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, tip);
    AppRig rig;
    QVERIFY(rig.start({}, 0, state != "closed"));
    if (state == "read") QVERIFY(rig.readAll());
    app::TForm1& form = *rig.form;
    QWidget* under = nullptr;
    QPoint at;
    if (auto* button = form.findChild<QPushButton*>(name)) {
      QVERIFY(!button->isEnabled());
      under = button;
      at = button->rect().center();
    } else {
      auto* action = form.findChild<QAction*>(name);
      QVERIFY(action);
      QVERIFY(!action->isEnabled());
      form.GridMenu->popup(form.StringGrid1->mapToGlobal(QPoint(40, 40)));
      QVERIFY(QTest::qWaitForWindowExposed(form.GridMenu));
      under = form.GridMenu;
      at = form.GridMenu->actionGeometry(action).center();
    }
    QToolTip::hideText();
    QHelpEvent rest(QEvent::ToolTip, at, under->mapToGlobal(at));
    QApplication::sendEvent(under, &rest);
    QCOMPARE(QToolTip::text(), tip);
    QToolTip::hideText();
    form.GridMenu->close();
  }

  // A port that cannot be opened: the exception display, and nothing changes.
  void refusedOpening() {
    AppRig rig;
    QVERIFY(rig.start({}, 0, false));
    link::PortSettings settings = rig.form->ComPort1->settings();
    settings.port = "/dev/korvane-no-such-port";
    rig.form->ComPort1->setSettings(settings);
    rig.form->Button1->click();
    QCOMPARE(rig.dialogs.shown.size(), 1);
    const Shown& shown = rig.dialogs.shown.first();
    QCOMPARE(shown.kind, QString("exception"));
    QCOMPARE(shown.caption, QString("test_window"));
    // The component's text, then what it means for that port in the command line's words.
    QCOMPARE(shown.text, QString("Unable to open com port (win error code: 2)\nport /dev/korvane-no-such-port introuvable"));
    QCOMPARE(usable(*rig.form), kClosed);
    QVERIFY(!rig.form->ComLed1->isLit());
    QVERIFY(rig.cellOf(200).isEmpty());
  }

  // A second opening of a port already open elsewhere is refused the same way.
  void portAlreadyInUse() {
    AppRig rig;
    QVERIFY(rig.start({}, 0, false));
    link::ComPort other;
    other.setSettings(rig.form->ComPort1->settings());
    other.setConnected(true);
    rig.form->Button1->click();
    QCOMPARE(rig.dialogs.shown.size(), 1);
    QVERIFY(rig.dialogs.shown.first().text.startsWith("Unable to open com port (win error code: "));
    QCOMPARE(usable(*rig.form), kClosed);
  }

  // The settings dialog lists the current port even when the system does not, and
  // applies a choice only with OK.
  void settingsDialogChoosesThePort() {
    AppRig rig;
    QVERIFY(rig.start({}, 0, false));
    const QString simPort = rig.form->ComPort1->settings().port;
    // Answers the dialog once it is shown: picks the port and confirms or cancels.
    auto answerDialog = [](const QString& port, bool ok, QStringList* listed) {
      QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (auto* combo = dialog->findChild<QComboBox*>("ComboPort")) {
          for (int i = 0; i < combo->count(); ++i) *listed << combo->itemText(i);
          combo->setCurrentIndex(combo->findText(port));
        }
        ok ? dialog->accept() : dialog->reject();
      });
    };
    QStringList listed;
    answerDialog("/dev/korvane-elsewhere", true, &listed);  // not listed: nothing chosen
    rig.form->Button9->click();
    QVERIFY(listed.contains(simPort));
    QCOMPARE(rig.form->ComPort1->settings().port, simPort);

    link::PortSettings settings = rig.form->ComPort1->settings();
    settings.port = "/dev/korvane-no-such-port";
    rig.form->ComPort1->setSettings(settings);
    listed.clear();
    answerDialog(simPort, false, &listed);  // the board's port is not listed now
    rig.form->Button9->click();
    QVERIFY(listed.contains("/dev/korvane-no-such-port"));
    QCOMPARE(rig.form->ComPort1->settings().port, QString("/dev/korvane-no-such-port"));

    settings.port = simPort;
    rig.form->ComPort1->setSettings(settings);
    listed.clear();
    answerDialog(simPort, false, &listed);
    rig.form->Button9->click();  // Cancel: unchanged
    rig.form->Button1->click();
    QVERIFY(rig.form->ComPort1->connected());
    QVERIFY(rig.dialogs.shown.isEmpty());
  }

  // Start-up through the program's own entry: a normal end exits 0, a refused command
  // line 2. Qt's X11 options, which other platforms leave in the arguments, are skipped.
  void startUpExitCodes() {
    const QStringList arguments{"korvane", "-geometry", "10x10", "--port", "/dev/ttyS9", "-name", "k"};
    const int normal = app::RunKorvane(*qApp, arguments, [](app::TForm1& window) {
      QCOMPARE(window.ComPort1->settings().port, QString("/dev/ttyS9"));
      QVERIFY(window.isVisible());
      window.close();
    });
    QCOMPARE(normal, 0);
    QCOMPARE(app::RunKorvane(*qApp, {"korvane", "--no-such-option"}), 2);
  }

  // A board on another machine: --port rfc2217://HOST:PORT (a real ser2net serving the
  // board's pseudo-terminal), the port opened and the chip read through the buttons; the
  // grid is the one the same board gives on its local port.
  void remotePortGivenOnTheCommandLine() {
    SimProcess sim;
    QVERIFY2(sim.start({"--type", "9386", "--init", "random:17"}), qPrintable(sim.errorText()));
    Ser2netProcess server;
    QVERIFY2(server.start(sim.ptyPath()), qPrintable(server.errorText()));
    const auto gridOf = [](const app::TForm1& window) {
      QStringList cells;
      for (int a = 0; a < 2048; ++a)
        cells << window.StringGrid1->gridModel()->cellText(a % 16 + 1, a / 16 + 1);
      return cells;
    };
    const auto readChip = [](app::TForm1& window) {
      window.RadioGroup1->item(4)->click();
      window.Button1->click();
      QVERIFY(window.ComPort1->connected());
      window.Button3->click();
      QVERIFY(waitUntil([&] { return window.session().PendingCount() == 0 && window.GroupBox1->isEnabled(); }, 20000));
    };
    WindowRig rig;  // records the message boxes
    QStringList remoteGrid;
    const int status = app::RunKorvane(*qApp, {"korvane", "--port", server.rfc2217Url()}, [&](app::TForm1& window) {
      QCOMPARE(window.ComPort1->settings().port, server.rfc2217Url());
      readChip(window);
      remoteGrid = gridOf(window);
      window.close();
    });
    QCOMPARE(status, 0);
    QVERIFY(rig.dialogs.shown.isEmpty());
    // ser2net holds the device while its client is connected, and the first window may
    // let go of its connection only once it is deleted; a second reader of the
    // pseudo-terminal would take replies away: the server goes first.
    server.stop();
    rig.showWindow();
    rig.usePort(sim.ptyPath());
    readChip(*rig.form);
    QVERIFY(rig.gridShows(sim.chip()));
    QCOMPARE(remoteGrid, gridOf(*rig.form));
  }
};

QTEST_MAIN(WindowTest)
#include "test_window.moc"
