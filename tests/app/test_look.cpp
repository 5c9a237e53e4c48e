// How the window is drawn: the grid's font, colours and scroll bars, texts that fit their
// cells and headers and captions that fit their controls. Also run at device pixel ratios
// 1.25, 1.5 and 2.
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QtTest>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "languages/languages.h"
#include "sequencing/session.h"
#include "support/app_rig.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

// Pure enough red for antialiased text on the light header face, and near black.
bool isRed(QRgb p) { return qRed(p) >= 160 && qGreen(p) <= 110 && qBlue(p) <= 110; }
bool isBlack(QRgb p) { return qRed(p) < 70 && qGreen(p) < 70 && qBlue(p) < 70; }

// The part of the grid that draws the headers or the corner.
QWidget* gridPart(const app::TForm1& form, const QString& part) {
  if (part == "column headers") return form.StringGrid1->horizontalHeader();
  if (part == "row headers") return form.StringGrid1->verticalHeader();
  return form.StringGrid1->findChild<QLabel*>("GridCorner");
}

// The width a caption needs inside its control, and the width it has there.
struct Room {
  int needed = 0;
  int available = 0;
};

Room captionRoom(QWidget* w) {
  const QFontMetrics metrics(w->font());
  QStyle* style = w->style();
  if (auto* label = qobject_cast<QLabel*>(w))
    return {metrics.horizontalAdvance(label->text()), label->contentsRect().width() - 2 * label->margin()};
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    // What is left beside the indicator and its spacing.
    return {metrics.horizontalAdvance(radio->text()),
            style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width()};
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // Inside the bevel's frame, less the margin the style keeps around a label.
    return {metrics.horizontalAdvance(button->text()),
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
                style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)};
  }
  if (auto* box = qobject_cast<QGroupBox*>(w)) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The title starts where the style puts it and must end inside the box.
    const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return {title.left() + metrics.horizontalAdvance(box->title()), box->width()};
  }
  return {};
}

// The box around the red ink of a picture, a grid cell's text; null when there is none.
QRect inkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) - std::max(qGreen(p), qBlue(p)) > 60) box |= QRect(x, y, 1, 1);
    }
  return box;
}

// How wide the ink of a text is when nothing cuts it, drawn in this font at this device
// pixel ratio.
int wholeInkWidth(const QFont& font, const QString& text, qreal ratio) {
  QImage image(qCeil(200 * ratio), qCeil(60 * ratio), QImage::Format_ARGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::red);
  painter.drawText(QRectF(10, 0, 180, 60), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.end();
  return inkBox(image).width();
}

// The device pixels wholly inside a rectangle of logical pixels.
QRect inDevicePixels(const QRect& r, qreal ratio) {
  return QRect(QPoint(qCeil(r.left() * ratio), qCeil(r.top() * ratio)),
               QPoint(qFloor((r.left() + r.width()) * ratio) - 1, qFloor((r.top() + r.height()) * ratio) - 1));
}

bool hasCaption(QWidget* w) {
  return qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w) ||
         qobject_cast<QGroupBox*>(w);
}

}  // namespace

class LookTest : public QObject {
  Q_OBJECT

 private slots:
  // The window's words in the locale's language: French under the suite's C.UTF-8, English
  // where a run sets an English locale.
  void initTestCase() { languages::install(*QCoreApplication::instance()); }

  void gridHeadersInGridFont_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("column headers") << "column headers";
    QTest::newRow("row headers") << "row headers";
    QTest::newRow("corner") << "corner";
  }

  // The header row, the header column and the "0x" corner are drawn like the data cells:
  // Arial (or its metric twin) bold 12 pixels, in red.
  void gridHeadersInGridFont() {
    QFETCH(QString, part);
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* w = gridPart(form, part);
    QVERIFY(w);

    const QFontInfo font(w->font());
    QVERIFY2(QStringList({"Arial", "Liberation Sans"}).contains(font.family()), qPrintable(font.family()));
    QVERIFY(font.bold());
    QCOMPARE(font.pixelSize(), 12);

    const QImage image = w->grab().toImage();
    int red = 0, black = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        red += isRed(p);
        black += isBlack(p);
      }
    QVERIFY2(red >= 10, qPrintable(QStringLiteral("%1 red pixels").arg(red)));
    QCOMPARE(black, 0);
  }

  // The 17 columns fit the grid's width: no horizontal scroll bar, the vertical one for
  // the 128 rows, and the rows drawn down to the grid's bottom edge.
  void gridScrollBars() {
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    app::MemoryGridView* grid = form.StringGrid1;
    for (int c = 0; c < app::MemoryGridModel::kColumns; ++c) QCOMPARE(grid->columnWidth(c), 24);  // 23 + line
    QCOMPARE(grid->rowHeight(0), 25);                                                             // 24 + line
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    QVERIFY(grid->verticalScrollBar()->isVisible());
    const int lastColumn = app::MemoryGridModel::kColumns - 1;
    QVERIFY(grid->columnViewportPosition(lastColumn) + grid->columnWidth(lastColumn) <= grid->viewport()->width());
    QCOMPARE(grid->viewport()->geometry().bottom(), grid->height() - grid->frameWidth() - 1);
    const int bottomRow = grid->rowAt(grid->viewport()->height() - 1);
    QVERIFY(bottomRow >= 0);
    QVERIFY(grid->rowViewportPosition(bottomRow) + grid->rowHeight(bottomRow) >= grid->viewport()->height());
  }

  void cellsShowTheirTexts_data() {
    QTest::addColumn<int>("byte");
    for (int byte : {0x00, 0x88, 0xFF, 0xDB, 0x4E}) QTest::addRow("%02X", byte) << byte;
  }

  // Every data cell in view shows its two digits whole at the screen's device pixel
  // ratio: some ink in each, none of it cut at the cell's edges.
  void cellsShowTheirTexts() {
    QFETCH(int, byte);
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.RadioGroup1->item(4)->click();
    form.session().SelectEepromType(4);
    form.session().EepromImage.fill(byte);
    form.StringGrid1->gridModel()->RefreshGrid();
    app::MemoryGridView* grid = form.StringGrid1;
    const QPixmap cells = grid->viewport()->grab();
    const qreal ratio = cells.devicePixelRatio();
    QCOMPARE(ratio, form.devicePixelRatioF());
    const QImage image = cells.toImage();
    const int whole = wholeInkWidth(grid->font(), grid->model()->index(0, 0).data().toString(), ratio);
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < app::MemoryGridModel::kColumns; ++column) {
        const QRect cell = inDevicePixels(grid->visualRect(grid->model()->index(row, column)), ratio);
        const QRect ink = inkBox(image.copy(cell));
        const QString where = QStringLiteral("cell %1,%2 at ratio %3").arg(column).arg(row).arg(ratio);
        QVERIFY2(!ink.isNull(), qPrintable(where + ": no text"));
        QVERIFY2(std::abs(ink.width() - whole) <= 1,
                 qPrintable(where + QStringLiteral(": %1 pixels of ink, %2 uncut").arg(ink.width()).arg(whole)));
      }
  }

  void headersShowTheirTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("view");
    const char* types[] = {"9346", "9356", "9366", "9376", "9386"};
    const char* views[] = {"bytes", "words high first", "words low first"};
    for (int type = 0; type < 5; ++type)
      for (int view = 0; view < 3; ++view) QTest::addRow("%s, %s", types[type], views[view]) << type << view;
  }

  // Every row and column header shows its whole text at the screen's device pixel ratio,
  // with the port open on each type and in each view: the style's room for the text fits
  // the section, and the ink drawn is as wide as the text drawn uncut. The rows are
  // scrolled into view a screenful at a time, down to "7F0".
  void headersShowTheirTexts() {
    QFETCH(int, type);
    QFETCH(int, view);
    AppRig rig;
    QVERIFY(rig.start({}, type));
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    QAction* viewAction[] = {rig.form->ActionViewBytes, rig.form->ActionViewWordsHighFirst,
                             rig.form->ActionViewWordsLowFirst};
    viewAction[view]->trigger();
    QVERIFY(viewAction[view]->isChecked());
    app::MemoryGridView* grid = rig.form->StringGrid1;
    const qreal ratio = grid->devicePixelRatioF();
    QStringList cut;
    int measured = 0;
    for (QHeaderView* header : {grid->horizontalHeader(), grid->verticalHeader()}) {
      const Qt::Orientation orientation = header->orientation();
      const QString kind = orientation == Qt::Horizontal ? QStringLiteral("column") : QStringLiteral("row");
      auto text = [&](int section) { return header->model()->headerData(section, orientation).toString(); };
      // The width the style asks for the text with its margins, and the section's.
      for (int section = 0; section < header->count(); ++section) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.orientation = orientation;
        option.section = section;
        option.text = text(section);
        option.textAlignment =
            Qt::Alignment(header->model()->headerData(section, orientation, Qt::TextAlignmentRole).toInt());
        const int needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
        const int room = orientation == Qt::Horizontal ? header->sectionSize(section) : header->width();
        if (needed > room)
          cut << QStringLiteral("%1 header %2 needs %3 pixels, has %4").arg(kind, option.text).arg(needed).arg(room);
      }
      // The ink of every section, each grabbed while wholly in view.
      const int extent = orientation == Qt::Horizontal ? header->width() : header->height();
      for (int first = 0; first < header->count();) {
        grid->scrollTo(orientation == Qt::Horizontal ? grid->model()->index(0, first) : grid->model()->index(first, 0),
                       QAbstractItemView::PositionAtTop);
        const QImage image = header->grab().toImage();
        const int before = first;
        for (; first < header->count(); ++first) {
          const int position = header->sectionViewportPosition(first);
          const int size = header->sectionSize(first);
          if (position < 0 || position + size > extent) break;
          // The section without the grid line after it.
          const QRect section = orientation == Qt::Horizontal ? QRect(position, 0, size - 1, header->height() - 1)
                                                              : QRect(0, position, header->width() - 1, size - 1);
          const QRect ink = inkBox(image.copy(inDevicePixels(section, ratio)));
          const int uncut = wholeInkWidth(header->font(), text(first), ratio);
          ++measured;
          if (ink.isNull() || std::abs(ink.width() - uncut) > 1)
            cut << QStringLiteral("%1 header %2 at ratio %3: %4 pixels of ink, %5 uncut")
                       .arg(kind, text(first)).arg(ratio).arg(ink.width()).arg(uncut);
        }
        QVERIFY2(first > before, qPrintable(QStringLiteral("%1 header %2 never wholly in view").arg(kind).arg(first)));
      }
    }
    QCOMPARE(measured, app::MemoryGridModel::kColumns / (view == 0 ? 1 : 2) + app::MemoryGridModel::kRows);
    // The count, and the first few in full.
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 cut, among them:\n").arg(cut.size()) +
                                       cut.mid(0, 12).join(QLatin1Char('\n'))));
  }

  void captionsFit_data() {
    QTest::addColumn<QString>("name");
    app::TForm1 form;
    for (QWidget* w : form.findChildren<QWidget*>())
      if (hasCaption(w)) QTest::newRow(qPrintable(w->objectName())) << w->objectName();
  }

  // Every label, button, group title and type item has room for its whole caption in
  // the control's own font.
  void captionsFit() {
    QFETCH(QString, name);
    app::TForm1 form;
    form.show();
    QWidget* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    const Room room = captionRoom(w);
    QVERIFY2(room.needed > 0, "no caption measured");
    QVERIFY2(room.needed <= room.available,
             qPrintable(QStringLiteral("needs %1 pixels, has %2").arg(room.needed).arg(room.available)));
  }
};

QTEST_MAIN(LookTest)
#include "test_look.moc"
