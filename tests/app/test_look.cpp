// How the window is drawn: the grid's font, colours and scroll bars, and captions that
// fit their controls.
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>

#include "app/grid_cells.h"
#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/kept_style.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

using namespace korvane;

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

// The window's pixels in a widget's rectangle as the screen shows them; and the same
// after the widget's repaint, shown and hidden widgets settled first.
QImage screenPixels(QWidget* widget) {
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, QPoint(0, 0));
  return window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
}

QImage shownPixels(QWidget* widget) {
  QCoreApplication::processEvents();
  widget->repaint();
  return screenPixels(widget);
}

// The grid's cells as the window shows them.
QImage shownCells(app::TForm1& form) { return shownPixels(form.StringGrid1->viewport()); }

// Shows the window with the chip type `type` picked (0, the 9346, is picked at start) and
// the picture holding byte(a) at each address a; false when the window was not exposed.
bool showWithPicture(app::TForm1& form, int type, int (*byte)(int)) {
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  if (type != 0) form.RadioGroup1->item(type)->click();
  for (int a = 0; a < 2048; ++a) form.session().EepromImage[a] = byte(a);
  return true;
}

// The same, every cell drawn by the style through a plain delegate.
QImage cellsAsTheStyleDrawsThem(app::TForm1& form) {
  app::MemoryGridView* grid = form.StringGrid1;
  QStyledItemDelegate plain;
  grid->setItemDelegate(&plain);
  const QImage image = shownCells(form);
  grid->setItemDelegate(grid->cellPainter());
  return image;
}

// How many pixels differ from the top left one, the background of a cell.
int inkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != image.pixel(0, 0);
  return inked;
}

// The window's controls that draw through the kept style.
QList<QWidget*> keptStyled(const app::TForm1& form) {
  QList<QWidget*> styled;
  for (QWidget* w : form.findChildren<QWidget*>())
    if (qobject_cast<app::KeptStyle*>(w->style())) styled.append(w);
  return styled;
}

// What `show` returns with those controls on the application's style itself; their own
// style is put back afterwards.
template <class Show>
auto withApplicationStyle(const app::TForm1& form, Show show) {
  const QList<QWidget*> styled = keptStyled(form);
  QStyle* kept = styled.isEmpty() ? nullptr : styled.front()->style();
  for (QWidget* w : styled) w->setStyle(QApplication::style());
  auto shown = show();
  for (QWidget* w : styled) w->setStyle(kept);
  return shown;
}

// Where the two pictures first differ, for the failure message.
QString firstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return QStringLiteral("sizes differ");
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QStringLiteral("pixel (%1, %2): %3 against the style's %4")
            .arg(x)
            .arg(y)
            .arg(a.pixel(x, y), 8, 16)
            .arg(b.pixel(x, y), 8, 16);
  return {};
}

// A cell painter of another kind: every cell red.
class RedCells : public QStyledItemDelegate {
 public:
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    painter->fillRect(option.rect, Qt::red);
  }
};

bool hasCaption(QWidget* w) {
  return qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w) ||
         qobject_cast<QGroupBox*>(w);
}

}  // namespace

class LookTest : public QObject {
  Q_OBJECT

 private slots:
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

  void gridCellsDrawnAsTheStyleDrawsThem_data() {
    QTest::addColumn<QString>("scene");
    for (const char* scene : {"every byte value", "blank cells", "beyond the chip", "a selected range",
                              "marked differences", "the current cell with focus", "another palette",
                              "another font"})
      QTest::newRow(scene) << scene;
  }

  // The grid draws most cells from what it learnt of the style's drawing; every pixel
  // must be the one the style itself draws, whatever the cells hold and whatever their
  // state, also after the grid's palette or font changed.
  void gridCellsDrawnAsTheStyleDrawsThem() {
    QFETCH(QString, scene);
    app::TForm1 form;
    const int type = scene == "beyond the chip" ? 0 : 4;  // 9346, else 9386
    QVERIFY(showWithPicture(form, type, [](int a) { return a & 0xFF; }));
    app::MemoryGridView* grid = form.StringGrid1;
    app::MemoryGridModel* model = grid->gridModel();
    QCOMPARE(form.session().EepromType, type);
    if (scene == "blank cells")
      model->ClearGrid();
    else
      model->RefreshGrid();

    std::vector<int> topRows = {0};
    if (scene == "every byte value")
      for (int row = 4; row < 16; row += 4) topRows.push_back(row);  // 64 values a screen
    if (scene == "beyond the chip") topRows = {6};                     // the last bytes, then "--"
    if (scene == "a selected range")
      grid->selectionModel()->select(QItemSelection(model->index(1, 2), model->index(2, 9)),
                                     QItemSelectionModel::ClearAndSelect);
    if (scene == "marked differences") model->markDifferences({{0x11, 0x00, 0x11}, {0x2F, 0xAA, 0x2F}});
    if (scene == "the current cell with focus") {
      QApplication::setActiveWindow(&form);
      grid->setFocus();
      grid->setCurrentIndex(model->index(1, 3));
      QVERIFY(grid->hasFocus());
    }
    if (scene == "another palette" || scene == "another font") {
      shownCells(form);  // the looks of the old palette or font are learnt
      if (scene == "another palette") {
        QPalette palette = grid->palette();
        palette.setColor(QPalette::Text, Qt::darkBlue);
        grid->setPalette(palette);
      } else {
        QFont font = grid->font();
        font.setPixelSize(14);
        font.setItalic(true);
        grid->setFont(font);
      }
    }

    const int before = grid->cellPainter()->cellsFromNotes() + grid->tiles().cellsFromTiles();
    for (int top : topRows) {
      grid->scrollTo(model->index(top, 0), QAbstractItemView::PositionAtTop);
      const QImage shown = shownCells(form);
      const QImage styled = cellsAsTheStyleDrawsThem(form);
      QVERIFY(!shown.isNull());
      if (scene != "blank cells") QVERIFY2(inkedPixels(shown) >= 50, "no text on the screen");
      QVERIFY2(shown == styled, qPrintable(QStringLiteral("row %1 at the top, %2").arg(top).arg(
                                    firstDifference(shown, styled))));
    }
    // The cells with nothing but text were drawn from notes or kept pictures, not by the
    // style.
    QVERIFY(grid->cellPainter()->cellsFromNotes() + grid->tiles().cellsFromTiles() > before);
  }

  void gridCellsCopiedAsTheTableDrawsThem_data() {
    QTest::addColumn<QString>("scene");
    for (const char* scene : {"blank cells", "bytes", "scrolled", "one cell", "values not seen before",
                              "other pixels under the cells", "a cut row then scrolled into view",
                              "then a selected range", "then marked differences", "then the current cell with focus",
                              "then another cell painter"})
      QTest::newRow(scene) << scene;
  }

  // Plain cells are copied from pictures kept of the table's own drawing; every pixel
  // must be the one the style draws, over a cut last row, for a single cell, for texts
  // the grid has not shown yet or only in part, when the pixels under the cells are not
  // those under the pictures, and for cells that are no longer plain.
  void gridCellsCopiedAsTheTableDrawsThem() {
    QFETCH(QString, scene);
    app::TForm1 form;
    QVERIFY(showWithPicture(form, 4, [](int a) { return (a * 7) & 0xFF; }));  // 9386
    app::MemoryGridView* grid = form.StringGrid1;
    app::MemoryGridModel* model = grid->gridModel();
    if (scene == "blank cells")
      model->ClearGrid();
    else
      model->RefreshGrid();
    if (scene == "scrolled" || scene == "a cut row then scrolled into view")
      grid->scrollTo(model->index(9, 0), QAbstractItemView::PositionAtTop);

    // The view's state is part of the pictures' look: set before they are kept.
    QApplication::setActiveWindow(&form);
    if (scene == "then the current cell with focus") {
      grid->setFocus(Qt::TabFocusReason);  // from the keyboard: the style frames the current cell
      QVERIFY(grid->hasFocus());
    }
    const QImage styled = cellsAsTheStyleDrawsThem(form);
    const QImage first = shownCells(form);  // drawn by the table and kept, then copied
    if (scene == "values not seen before") {
      for (int a = 0; a < 2048; ++a) form.session().EepromImage[a] = 0xFF - ((a * 7) & 0xFF);
      model->RefreshGrid();
    }
    if (scene == "other pixels under the cells") {
      QPalette under = grid->viewport()->palette();
      under.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xD0));
      grid->viewport()->setPalette(under);
    }
    if (scene == "a cut row then scrolled into view")  // row 13 was cut; each row has bytes of its own
      grid->scrollTo(model->index(10, 0), QAbstractItemView::PositionAtTop);
    if (scene == "then a selected range")
      grid->selectionModel()->select(QItemSelection(model->index(1, 2), model->index(2, 9)),
                                     QItemSelectionModel::ClearAndSelect);
    if (scene == "then marked differences") model->markDifferences({{0x11, 0x00, 0x11}, {0x2F, 0xAA, 0x2F}});
    if (scene == "then the current cell with focus")  // current, and not selected
      grid->selectionModel()->setCurrentIndex(model->index(1, 3), QItemSelectionModel::NoUpdate);
    RedCells red;
    if (scene == "then another cell painter") grid->setItemDelegate(&red);
    const bool changed = scene != "blank cells" && scene != "bytes" && scene != "scrolled" && scene != "one cell";
    const bool plain = !scene.startsWith("then");
    if (changed) {
      // The first drawing after the change is the table's own, and is kept where plain.
      const int before = grid->tiles().cellsFromTiles();
      grid->viewport()->repaint();
      QCOMPARE(grid->tiles().cellsFromTiles(), before);
    }
    const int copiedBefore = grid->tiles().cellsFromTiles();
    QImage shown;
    if (scene == "one cell") {
      // Only that cell is painted: its background first, then the cell copied over it.
      grid->viewport()->repaint(grid->visualRect(model->index(2, 5)));
      shown = screenPixels(grid->viewport());
      QCOMPARE(grid->tiles().cellsFromTiles() - copiedBefore, 1);
    } else {
      shown = shownCells(form);
    }
    const int copied = grid->tiles().cellsFromTiles() - copiedBefore;
    const bool redCells = scene == "then another cell painter";
    const QImage expected = redCells ? QImage() : changed ? cellsAsTheStyleDrawsThem(form) : styled;
    QVERIFY(!shown.isNull());
    QVERIFY2(first == styled, qPrintable(firstDifference(first, styled)));
    if (!redCells) QVERIFY2(shown == expected, qPrintable(firstDifference(shown, expected)));
    if (changed) QVERIFY(shown != first);
    if (!plain) QCOMPARE(copied, 0);
    if (redCells) {
      QVERIFY(isRed(shown.pixel(5, 5)));  // its own drawing, not the pictures of the grid's
      grid->setItemDelegate(grid->cellPainter());
    }
    if (plain && scene != "one cell") QVERIFY(copied >= 80);  // every cell shown
  }

  void gridLinesDrawnAsTheTableDrawsThem_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<qreal>("ratio");  // device pixels to one logical pixel
    for (const char* scene : {"whole grid", "scrolled", "taller than its rows", "a selected range", "one cell",
                              "a strip and a cell", "right to left"})
      QTest::newRow(scene) << scene << 1.0;
    QTest::newRow("twice the pixels") << QStringLiteral("whole grid") << 2.0;
    QTest::newRow("one and a half") << QStringLiteral("a strip and a cell") << 1.5;
  }

  // The grid draws its lines itself; every pixel must be the one QTableView draws with
  // the same cells, sizes and look, over the whole grid or the part being repainted.
  void gridLinesDrawnAsTheTableDrawsThem() {
    QFETCH(QString, scene);
    QFETCH(qreal, ratio);
    app::TForm1 form;
    if (scene == "right to left") form.setLayoutDirection(Qt::RightToLeft);
    QVERIFY(showWithPicture(form, 0, [](int a) { return (a * 7) & 0xFF; }));
    app::MemoryGridView* grid = form.StringGrid1;
    app::MemoryGridModel* model = grid->gridModel();
    model->RefreshGrid();  // a 9346: a chip's bytes, then "--"
    if (scene == "taller than its rows") grid->resize(grid->width(), 130 * (app::MemoryGridView::kCellHeight + 1));

    QTableView table;
    table.setLayoutDirection(grid->layoutDirection());
    table.setModel(model);
    table.setSelectionModel(grid->selectionModel());
    table.setItemDelegate(grid->cellPainter());
    table.setStyleSheet(grid->styleSheet());
    table.setFont(grid->font());
    table.setPalette(grid->palette());
    table.setTextElideMode(grid->textElideMode());
    table.setWordWrap(grid->wordWrap());
    table.setFrameStyle(grid->frameStyle());
    table.setHorizontalScrollBarPolicy(grid->horizontalScrollBarPolicy());
    table.setVerticalScrollBarPolicy(grid->verticalScrollBarPolicy());
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
      const auto header = [o](QTableView* view) {
        return o == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
      };
      header(&table)->setMinimumSectionSize(header(grid)->minimumSectionSize());
      header(&table)->setDefaultSectionSize(header(grid)->defaultSectionSize());
      header(&table)->setFixedSize(header(grid)->size());
    }
    table.resize(grid->size());
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QCOMPARE(table.gridStyle(), Qt::SolidLine);
    QCOMPARE(table.viewport()->size(), grid->viewport()->size());

    if (scene == "scrolled")
      for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(grid), static_cast<QAbstractItemView*>(&table)})
        view->verticalScrollBar()->setValue(5);  // row 5 at the top, then rows 5 to 7 and "--"
    if (scene == "a selected range")
      grid->selectionModel()->select(QItemSelection(model->index(1, 2), model->index(3, 9)),
                                     QItemSelectionModel::ClearAndSelect);
    QRegion region(grid->viewport()->rect());
    if (scene == "one cell") region = grid->visualRect(model->index(2, 3));
    if (scene == "a strip and a cell")
      region = QRegion(10, 30, 200, 40) + grid->visualRect(model->index(5, 12)).adjusted(3, 2, 0, 0);

    auto pixels = [&](QWidget* viewport) {
      QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::magenta);
      viewport->render(&image, QPoint(), region);
      return image;
    };
    const QImage drawn = pixels(grid->viewport());
    const QImage stock = pixels(table.viewport());
    QVERIFY2(drawn == stock, qPrintable(firstDifference(drawn, stock)));
  }

  void progressBarDrawsWhatTheStyleDraws_data() {
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("thenChanged");
    for (int progress : {0, 1, 37, 99, 100}) QTest::addRow("%d %%", progress) << progress << true << QString();
    QTest::newRow("37 %, disabled") << 37 << false << QString();
    QTest::newRow("then disabled") << 37 << true << QStringLiteral("disabled");
    QTest::newRow("then another background") << 37 << true << QStringLiteral("background");
    QTest::newRow("then a spot under the last corner") << 37 << true << QStringLiteral("spot");
  }

  // The progress bar draws its groove in slices, and then copies the kept groove; the
  // window must look exactly as it does with the application's style itself, whether
  // the groove was drawn or copied, and after a change of what is under it or of the
  // bar's state.
  void progressBarDrawsWhatTheStyleDraws() {
    QFETCH(int, progress);
    QFETCH(bool, enabled);
    QFETCH(QString, thenChanged);
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* kept = qobject_cast<app::KeptStyle*>(form.ProgressBar1->style());
    QVERIFY(kept);
    form.GroupBox2->setVisible(true);
    form.ProgressBar1->setValue(progress);
    form.ProgressBar1->setEnabled(enabled);
    // The bar keeps its own colours, so that only the pixels under it change.
    QPalette own = form.ProgressBar1->palette();
    own.setColor(QPalette::Window, own.color(QPalette::Window));
    form.ProgressBar1->setPalette(own);
    const QImage drawn = shownPixels(&form);
    const int copiesBefore = kept->copiesFromKept();
    form.ProgressBar1->update();
    const QImage copied = shownPixels(&form);
    QCOMPARE_GT(kept->copiesFromKept(), copiesBefore);
    if (thenChanged == "disabled") form.ProgressBar1->setEnabled(false);
    if (thenChanged == "background") {
      QPalette under = form.GroupBox2->palette();
      under.setColor(QPalette::Window, QColor(0x80, 0xC0, 0xFF));
      form.GroupBox2->setPalette(under);
    }
    QWidget spot(form.GroupBox2);  // one pixel under the bar's bottom right corner
    if (thenChanged == "spot") {
      QPalette red = spot.palette();
      red.setColor(QPalette::Window, Qt::red);
      spot.setPalette(red);
      spot.setAutoFillBackground(true);
      spot.setGeometry(QRect(form.ProgressBar1->geometry().bottomRight(), QSize(1, 1)));
      spot.stackUnder(form.ProgressBar1);
      spot.show();
      QCoreApplication::processEvents();
      form.ProgressBar1->update();  // the next step repaints the whole bar over it
    }
    const QImage changed = thenChanged.isEmpty() ? copied : shownPixels(&form);
    form.ProgressBar1->setStyle(QApplication::style());
    const QImage whole = shownPixels(&form);
    QVERIFY(!drawn.isNull());
    if (thenChanged.isEmpty()) {
      QVERIFY2(drawn == whole, qPrintable(firstDifference(drawn, whole)));
      QVERIFY2(copied == whole, qPrintable(firstDifference(copied, whole)));
    } else {
      QVERIFY(changed != drawn);  // the change shows
      QVERIFY2(changed == whole, qPrintable(firstDifference(changed, whole)));
    }
    QVERIFY(inkedPixels(drawn) > 10000);  // the window, not an empty picture
  }

  // The window's controls keep what they draw (frames in bands, panels, captions) and
  // copy it into later repaints, also into a part of a widget (the progress group under
  // a repainted bar): the window looks exactly as it does with the application's style,
  // in each state a read goes through.
  void keptDrawingsDrawAsTheStyleDraws() {
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* kept = qobject_cast<app::KeptStyle*>(form.GroupBox1->style());
    QVERIFY(kept);
    const QList<QWidget*> styled = keptStyled(form);
    QVERIFY(styled.contains(form.ProgressBar1) && styled.contains(form.Edit1read) &&
            styled.contains(form.ButtonREAD) && styled.contains(form.Label3));
    QList<bool> copied;  // whether each picture of the second round copied kept drawings
    // The window: the instruction group disabled, enabled with a field being typed in,
    // then the progress group shown, its bar moved, and its caption changed.
    auto states = [&](bool twice) {
      QList<QImage> shown;
      for (int round = 0; round < (twice ? 2 : 1); ++round) {
        for (bool enabled : {false, true}) {
          const int copies = kept->copiesFromKept();
          form.GroupBox1->setEnabled(enabled);
          if (enabled) form.Edit1read->setFocus();
          shown.append(shownPixels(&form));
          if (round == 1) copied.append(kept->copiesFromKept() > copies);
        }
      }
      form.GroupBox2->setTitle(QString::fromUtf8(sequencing::text::kProgressReading));
      form.GroupBox2->setVisible(true);
      form.ProgressBar1->setValue(40);
      shown.append(shownPixels(&form));
      const int copies = kept->copiesFromKept();
      form.ProgressBar1->setValue(60);  // repaints the bar, and the group under it
      shown.append(shownPixels(&form));
      if (twice) copied.append(kept->copiesFromKept() > copies);
      form.GroupBox2->setTitle(QString::fromUtf8(sequencing::text::kProgressVerifying));
      shown.append(shownPixels(&form));
      form.GroupBox2->setTitle(QStringLiteral("Progression"));
      form.GroupBox2->setVisible(false);
      form.GroupBox1->setEnabled(false);
      QCoreApplication::processEvents();
      return shown;
    };
    const QList<QImage> drawn = states(true);
    const QList<QImage> whole = withApplicationStyle(form, [&] { return states(false); });
    QCOMPARE(drawn.size(), 7);
    QCOMPARE(whole.size(), 5);
    QCOMPARE(copied, QList<bool>({true, true, true}));
    const QImage expected[] = {whole[0], whole[1], whole[0], whole[1], whole[2], whole[3], whole[4]};
    for (int i = 0; i < drawn.size(); ++i)
      QVERIFY2(drawn[i] == expected[i],
               qPrintable(QStringLiteral("picture %1: ").arg(i) + firstDifference(drawn[i], expected[i])));
    QVERIFY(whole[0] != whole[1] && whole[3] != whole[4]);  // the states differ on the screen
    QVERIFY(inkedPixels(whole[0]) > 10000);
  }

  void keptDrawingsFollowTheirLook_data() {
    QTest::addColumn<QString>("change");
    for (const char* change : {"focus", "palette", "font", "pressed", "default button"})
      QTest::newRow(change) << QString::fromLatin1(change);
  }

  // A kept drawing is not copied once what it depends on has changed, over the same
  // pixels: a field's focus, a caption's colour, a button's font, state or kind.
  void keptDrawingsFollowTheirLook() {
    QFETCH(QString, change);
    app::TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.GroupBox1->setEnabled(true);
    form.ButtonREAD->setFocus();
    const QImage before = shownPixels(&form);  // kept as they look now
    if (change == "focus") {
      form.Edit1read->setFocus();
      QVERIFY(form.Edit1read->hasFocus());
    } else if (change == "pressed") {
      form.ButtonREAD->setDown(true);
    } else if (change == "default button") {
      form.Button1->setDefault(true);  // an enabled button
    } else if (change == "palette") {
      QPalette blue = form.Label3->palette();
      blue.setColor(QPalette::WindowText, Qt::blue);
      form.Label3->setPalette(blue);
    } else {
      QFont bold = form.ButtonREAD->font();
      bold.setBold(true);
      form.ButtonREAD->setFont(bold);
    }
    const QImage after = shownPixels(&form);
    const QImage whole = withApplicationStyle(form, [&] { return shownPixels(&form); });
    QVERIFY(after != before);  // the change shows
    QVERIFY2(after == whole, qPrintable(firstDifference(after, whole)));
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
