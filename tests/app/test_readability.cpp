// The window's texts stay readable whatever the desktop's colours: under a dark style and
// under a dark application palette, every enabled caption, field text and grid cell
// stands out from its own background at least as well as under the default light look
// (or by 4.5:1, whichever is less), measured on a grab of the window. The fields that
// are never enabled and the type group, disabled while the port is open, read at 4.5:1
// under every desktop.
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>
#include <cmath>
#include <functional>
#include <map>

#include "support/app_rig.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(QRgb c) {
  // Undoes the sRGB curve for one channel, 0 to 255 in and 0 to 1 out. The dark palette's window
  // grey 0x2B is 43/255 = 0.169, which comes out as about 0.024, so darkDesktops' limit of 0.1
  // accepts it.
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the arguments doesn't matter. Results run from 1 for equal colours to 1.05 / 0.05 =
// 21 for black with white; the added 0.05 also keeps the divisor above zero.
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of a text and of its background within a rectangle of the grab: the
// background is the commonest colour there, the text the colour that stands out most.
struct Ink {
  QRgb text = 0;
  QRgb background = 0;
  bool operator==(const Ink&) const = default;
};

Ink inkOf(const QImage& grab, const QRect& rect) {
  std::map<QRgb, int> counts;
  const QRect inside = rect.intersected(grab.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[grab.pixel(x, y) | 0xFF000000u];
  if (counts.empty()) return {};
  Ink ink;
  ink.background = counts.begin()->first;
  for (const auto& [colour, n] : counts)
    if (n > counts[ink.background]) ink.background = colour;
  ink.text = ink.background;
  for (const auto& [colour, n] : counts)
    if (contrast(colour, ink.background) > contrast(ink.text, ink.background)) ink.text = colour;
  return ink;
}

double textContrast(const QImage& grab, const QRect& rect) {
  const Ink ink = inkOf(grab, rect);
  return ink.text == ink.background && ink.text == 0 ? 0 : contrast(ink.text, ink.background);
}

// A rectangle of a widget in the window's coordinates.
QRect inWindow(app::TForm1& form, QWidget* w, const QRect& r) { return QRect(w->mapTo(&form, r.topLeft()), r.size()); }

// Where the text of each control that `measured` accepts lies, in the window's
// coordinates.
std::map<QString, QRect> textPlaces(app::TForm1& form, const std::function<bool(QWidget*)>& measured) {
  std::map<QString, QRect> places;
  auto at = [&](QWidget* w, const QRect& r) { return inWindow(form, w, r); };
  auto textRect = [](QWidget* w, const QString& text, const QRect& within, int alignment) {
    const QFontMetrics metrics(w->font());
    return QStyle::alignedRect(Qt::LeftToRight, Qt::Alignment(alignment),
                               QSize(metrics.horizontalAdvance(text) + 2, metrics.height()), within)
        .intersected(within);
  };
  for (QGroupBox* box : form.findChildren<QGroupBox*>()) {
    if (!measured(box) || !box->isVisible() || box->title().isEmpty()) continue;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = box->alignment();
    places["title " + box->title()] =
        at(box, box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box));
  }
  for (QLabel* label : form.findChildren<QLabel*>())
    if (measured(label) && label->isVisible() && label->objectName() != "GridCorner")
      places["label " + label->text()] = at(label, textRect(label, label->text(), label->contentsRect(), label->alignment()));
  for (QPushButton* button : form.findChildren<QPushButton*>())
    if (measured(button) && button->isVisible())
      places["button " + button->text()] = at(button, textRect(button, button->text(), button->rect(), Qt::AlignCenter));
  for (QRadioButton* radio : form.findChildren<QRadioButton*>()) {
    if (!measured(radio) || !radio->isVisible()) continue;
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    const QRect contents = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    places["radio " + radio->text()] = at(radio, textRect(radio, radio->text(), contents, Qt::AlignLeft | Qt::AlignVCenter));
  }
  for (QLineEdit* field : form.findChildren<QLineEdit*>()) {
    if (!measured(field) || !field->isVisible() || field->text().isEmpty()) continue;
    places["field " + field->objectName()] =
        at(field, field->rect().adjusted(2, 2, -2, -2).intersected(
                      textRect(field, field->text(), field->rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter)
                          .adjusted(0, 0, 4, 0)));
  }
  return places;
}

// Where the texts of a few of the grid's cells and headers lie, in the window's
// coordinates.
std::map<QString, QRect> gridTextPlaces(app::TForm1& form) {
  std::map<QString, QRect> places;
  auto at = [&](QWidget* w, const QRect& r) { return inWindow(form, w, r); };
  QTableView* grid = form.StringGrid1;
  for (int column : {0, 7, 15})
    for (int row : {0, 1, 3}) {
      const QRect cell = grid->visualRect(grid->model()->index(row, column)).adjusted(0, 0, -1, -1);
      places[QStringLiteral("cell %1,%2").arg(column).arg(row)] = at(grid->viewport(), cell);
    }
  QHeaderView* columns = grid->horizontalHeader();
  QHeaderView* rows = grid->verticalHeader();
  for (int section : {0, 10}) {
    places[QStringLiteral("column header %1").arg(section)] =
        at(columns, QRect(columns->sectionViewportPosition(section), 0, columns->sectionSize(section) - 1,
                          columns->height() - 1));
    places[QStringLiteral("row header %1").arg(section)] =
        at(rows, QRect(0, rows->sectionViewportPosition(section), rows->width() - 1, rows->sectionSize(section) - 1));
  }
  return places;
}

// The contrast of every text, in two states: port closed, then port open with the chip
// read and writing enabled (every instruction button enabled).
std::map<QString, double> contrasts() {
  std::map<QString, double> found;
  AppRig rig;
  if (!rig.start({"--init", "random:9"}, 0, false)) return {};
  auto measure = [&](const QString& state) {
    QApplication::processEvents();
    const QImage grab = rig.form->grab().toImage();
    std::map<QString, QRect> places = textPlaces(*rig.form, [](QWidget* w) { return w->isEnabled(); });
    places.merge(gridTextPlaces(*rig.form));
    for (const auto& [name, rect] : places) found[state + ", " + name] = textContrast(grab, rect);
  };
  measure("closed");
  if (!rig.openPort() || !rig.prepareForWriting()) return {};
  measure("open");
  return found;
}

// The text grey 0xEE on the window grey 0x2B gives about 12:1, well over the 4.5 that darkDesktops
// asks for at most.
QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2B, 0x2B, 0x2B), base(0x1E, 0x1E, 0x1E), text(0xEE, 0xEE, 0xEE);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
  p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
  p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // Has to follow the calls above: setColor() without a group sets all groups, so it would
  // overwrite these disabled colours.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  return p;
}

// The desktop's look for the windows made next: the style named, with its own palette
// or the dark one; false when the style is not installed.
bool useDesktop(const QString& style, bool darkPalette) {
  QStyle* desktop = QStyleFactory::create(style);
  if (!desktop) return false;
  QApplication::setStyle(desktop);
  QApplication::setPalette(darkPalette ? ::darkPalette() : desktop->standardPalette());
  return true;
}

// The fields that are never enabled, and the type group with its items.
bool isDisplayControl(app::TForm1& form, QWidget* w) {
  return w == form.Edit2donneeREAD || w == form.Edit1 || form.RadioGroup1->isAncestorOf(w);
}

QString hexColour(QRgb c) { return QColor(c).name(); }

}  // namespace

class ReadabilityTest : public QObject {
  Q_OBJECT

 private:
  // The reference ratios, keyed by state and place. They are filled once in initTestCase, which Qt
  // Test runs before the other tests, and each dark row is compared with them.
  std::map<QString, double> light_;

 private slots:
  void initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    light_ = contrasts();
    // Also rejects the empty map of a failed run. For the check below, pure red has luminance
    // 0.2126, so on white it gives 1.05 / 0.2626 = 4.0.
    QVERIFY(light_.size() > 40);
    // The specified red on white.
    QVERIFY(std::abs(light_["open, cell 7,1"] - 4.0) < 0.1);
  }

  void darkDesktops_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("darkPalette");  // set by the test, or the style's own
    QTest::newRow("Adwaita-Dark style") << "Adwaita-Dark" << false;
    QTest::newRow("dark application palette") << "Fusion" << true;
  }

  void darkDesktops() {
    QFETCH(QString, style);
    QFETCH(bool, darkPalette);
    QVERIFY2(useDesktop(style, darkPalette), qPrintable(style + " not installed (package adwaita-qt6)"));
    // The desktop really is dark.
    QVERIFY(luminance(QApplication::palette().color(QPalette::Window).rgb()) < 0.1);
    const std::map<QString, double> dark = contrasts();
    QCOMPARE(dark.size(), light_.size());
    QStringList unreadable;
    for (const auto& [name, ratio] : light_) {
      const double wanted = std::min(4.5, ratio) - 0.05;
      const auto found = dark.find(name);
      if (found == dark.end() || found->second < wanted)
        unreadable << QStringLiteral("%1: %2 (light %3)")
                          .arg(name)
                          .arg(found == dark.end() ? 0 : found->second, 0, 'f', 2)
                          .arg(ratio, 0, 'f', 2);
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("\n")));
  }

  void displayControlsReadable_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("darkPalette");
    QTest::newRow("light style") << "Fusion" << false;
    QTest::newRow("Adwaita-Dark style") << "Adwaita-Dark" << false;
    QTest::newRow("dark application palette") << "Fusion" << true;
  }

  // The fields that are never enabled (the READ result and the byte ERASE leaves) and
  // the type group, disabled while the port is open, stay readable on a 9386 after a
  // READ of 7F3: each text at 4.5:1 at least against its background. They still look
  // unlike the controls that can be used: the READ result's colours are not those of
  // the enabled field beside WRITE, nor are the chosen type's those it had while the
  // port was closed.
  void displayControlsReadable() {
    QFETCH(QString, style);
    QFETCH(bool, darkPalette);
    QVERIFY2(useDesktop(style, darkPalette), qPrintable(style + " not installed (package adwaita-qt6)"));
    AppRig rig;
    QVERIFY(rig.start({"--init", "random:9"}, 4, false));
    app::TForm1& form = *rig.form;
    const auto display = [&form](QWidget* w) { return isDisplayControl(form, w); };
    const QString chosen = "radio " + form.RadioGroup1->item(4)->text();
    QApplication::processEvents();
    const Ink closedType = inkOf(form.grab().toImage(), textPlaces(form, display).at(chosen));

    QVERIFY(rig.openPort());
    QVERIFY(rig.readAll());
    form.Edit1read->setText("7F3");
    form.ButtonREAD->click();
    QVERIFY(rig.waitIdle());
    QCOMPARE(form.Edit2donneeREAD->text(), rig.cellOf(0x7F3));
    for (QWidget* w : std::initializer_list<QWidget*>{form.Edit2donneeREAD, form.Edit1, form.RadioGroup1})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QApplication::processEvents();
    const QImage grab = form.grab().toImage();
    const std::map<QString, QRect> places = textPlaces(form, display);
    QCOMPARE(places.size(), size_t(2 + 1 + 5));  // the two fields, the group's title, its items
    QStringList unreadable;
    for (const auto& [name, rect] : places) {
      const Ink ink = inkOf(grab, rect);
      if (contrast(ink.text, ink.background) < 4.5)
        unreadable << QStringLiteral("%1: %2 on %3, %4:1")
                          .arg(name, hexColour(ink.text), hexColour(ink.background))
                          .arg(contrast(ink.text, ink.background), 0, 'f', 2);
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("\n")));

    const Ink result = inkOf(grab, places.at("field Edit2donneeREAD"));
    const Ink writable = inkOf(grab, textPlaces(form, [&form](QWidget* w) { return w == form.Edit4donneeWRITE; })
                                         .at("field Edit4donneeWRITE"));
    QVERIFY2(!(result == writable), qPrintable(hexColour(result.text) + " on " + hexColour(result.background)));
    const Ink openType = inkOf(grab, places.at(chosen));
    QVERIFY2(!(openType == closedType), qPrintable(hexColour(openType.text) + " on " + hexColour(openType.background)));
  }
};

QTEST_MAIN(ReadabilityTest)
#include "test_readability.moc"
