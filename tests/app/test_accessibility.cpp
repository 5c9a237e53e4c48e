// What a screen reader gets from the window through Qt's accessibility interfaces: a
// distinct name for every control, the lamp's name following the port, and the address
// of each grid cell.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QLabel>

#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "link/widgets/com_led.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

QString accessibleName(QObject* object) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
  return a ? a->text(QAccessible::Name) : QString();
}

// The roles of the controls a user reaches and a screen reader announces.
bool isControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::ProgressBar:
      return true;
    default:
      return false;
  }
}

// The names of every control below a, in tree order (the grid's cells are not walked).
void collectControlNames(QAccessibleInterface* a, QStringList* names) {
  if (isControl(a->role())) names->append(a->text(QAccessible::Name));
  if (a->role() == QAccessible::Table) return;
  for (int i = 0; i < a->childCount(); ++i)
    if (QAccessibleInterface* child = a->child(i)) collectControlNames(child, names);
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void fieldNames_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::newRow("Edit1read") << "Edit1read" << "READ, adresse hex";
    QTest::newRow("Edit2donneeREAD") << "Edit2donneeREAD" << "READ, donnée hex";
    QTest::newRow("Edit5write") << "Edit5write" << "WRITE, adresse hex";
    QTest::newRow("Edit4donneeWRITE") << "Edit4donneeWRITE" << "WRITE, donnée hex";
    QTest::newRow("Edit3erase") << "Edit3erase" << "ERASE, adresse hex";
    QTest::newRow("Edit1") << "Edit1" << "ERASE, donnée hex";
    QTest::newRow("EditWRALdata") << "EditWRALdata" << "WRAL, donnée hex";
  }

  // Each entry field is named by its instruction and its column, and the name agrees
  // with where the field is: the button on its row and the heading above its column.
  void fieldNames() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    app::TForm1 form;
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QCOMPARE(accessibleName(edit), name);

    QString rowButton, columnHeading;
    for (auto* b : form.GroupBox1->findChildren<QPushButton*>())
      if (b->y() == edit->y()) rowButton = b->text();
    for (QLabel* l : {form.Label3, form.Label4})
      if (l->x() == edit->x()) columnHeading = l->text();
    QCOMPARE(name, rowButton + ", " + columnHeading.toLower());
  }

  // Every control of the window has a name, and no two share one.
  void controlNamesDistinct() {
    app::TForm1 form;
    form.show();
    QStringList names;
    collectControlNames(QAccessible::queryAccessibleInterface(&form), &names);
    QVERIFY(names.size() >= 7 + 13 + 5 + 1);  // fields, buttons, type items, grid
    for (const QString& n : names) {
      QVERIFY2(!n.isEmpty(), qPrintable(names.join(" | ")));
      QVERIFY2(names.count(n) == 1, qPrintable("named twice: " + n));
    }
    QCOMPARE(accessibleName(form.StringGrid1), QString("Contenu de l'EEPROM"));
  }

  // The lamp, read like a label, says whether the port is open. (The name-changed event that goes with it
  // reaches a screen reader only through a platform bridge, which the offscreen platform
  // lacks: the AT-SPI check listens for it.)
  void lampName() {
    AppRig rig;
    QVERIFY(rig.start({}, 0, false));
    link::ComLed* lamp = rig.form->ComLed1;
    QCOMPARE(accessibleName(lamp), QString("Port fermé"));
    QCOMPARE(QAccessible::queryAccessibleInterface(lamp)->role(), QAccessible::StaticText);
    rig.form->Button1->click();
    QCOMPARE(accessibleName(lamp), QString("Port ouvert"));
    rig.form->Button2->click();
    QCOMPARE(accessibleName(lamp), QString("Port fermé"));
  }

  void cellDescriptions_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("description");
    QTest::newRow("first") << 0x000 << "adresse 0x000";
    QTest::newRow("end of a row") << 0x07F << "adresse 0x07F";
    QTest::newRow("start of a row") << 0x100 << "adresse 0x100";
    QTest::newRow("last") << 0x7FF << "adresse 0x7FF";
  }

  // A data cell is described by its address, whatever it shows.
  void cellDescriptions() {
    QFETCH(int, address);
    QFETCH(QString, description);
    app::TForm1 form;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(form.StringGrid1);
    QVERIFY(grid && grid->tableInterface());
    QAccessibleInterface* cell = grid->tableInterface()->cellAt(address / 16, address % 16);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Description), description);
  }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
