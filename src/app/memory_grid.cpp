#include "app/memory_grid.h"

#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/grid_cells.h"
#include "sequencing/session.h"


namespace korvane::app {

namespace {

QString hexDigits(int value, int width) {
  return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// "00" to "FF", made once: each redraw of the grid asks for the text of every cell shown.
const QString& byteText(int value) {
  static const std::array<QString, 256> texts = [] {
    std::array<QString, 256> made;
    for (int v = 0; v < 256; ++v) made[v] = hexDigits(v, 2);
    return made;
  }();
  return texts[value];
}

}  // namespace

// Background of a cell whose byte differs from the file.
const QColor kDifferenceBackground(0xFF, 0xC0, 0xC0);

MemoryGridModel::MemoryGridModel(QObject* parent) : QAbstractTableModel(parent) {
  cells_.fill(kBlank);
  expected_.fill(-1);
}

void MemoryGridModel::markDifferences(const std::vector<sequencing::Difference>& differences) {
  expected_.fill(-1);
  for (const sequencing::Difference& d : differences) expected_[d.address] = d.expected;
  emit dataChanged(index(0, 0), index(kRows - 1, kColumns - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
}

void MemoryGridModel::clearMarks() {
  if (std::all_of(expected_.begin(), expected_.end(), [](int16_t e) { return e < 0; })) return;
  expected_.fill(-1);
  emit dataChanged(index(0, 0), index(kRows - 1, kColumns - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
}

void MemoryGridModel::fill(bool fromImage) {
  expected_.fill(-1);
  for (int a = 0; a < kRows * kColumns; ++a) {
    if (a > session_->MaxAddress)
      cells_[a] = kAbsent;
    else
      cells_[a] = fromImage ? static_cast<int16_t>(session_->EepromImage[a] & 0xFF) : kBlank;
  }
  emit dataChanged(index(0, 0), index(kRows - 1, kColumns - 1), {Qt::DisplayRole});
}

void MemoryGridModel::RefreshGrid() { fill(true); }

void MemoryGridModel::ClearGrid() { fill(false); }

QString MemoryGridModel::dataText(int address) const {
  const int16_t v = cells_[address];
  if (v == kBlank) return QString();
  if (v == kAbsent) return QStringLiteral("--");
  return byteText(v);
}

QString MemoryGridModel::cellText(int x, int y) const {
  if (x == 0 && y == 0) return QStringLiteral("0x");
  if (y == 0) return headerData(x - 1, Qt::Horizontal).toString();
  if (x == 0) return headerData(y - 1, Qt::Vertical).toString();
  return dataText((y - 1) * kColumns + (x - 1));
}

int MemoryGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRows; }

int MemoryGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant MemoryGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return dataText(index.row() * kColumns + index.column());
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignHCenter | Qt::AlignVCenter);
  const int address = index.row() * kColumns + index.column();
  // A screen reader announces a data cell with its address.
  if (role == Qt::AccessibleDescriptionRole) return QStringLiteral("adresse 0x") + hexDigits(address, 3);
  if (expected_[address] >= 0) {
    if (role == Qt::BackgroundRole) return kDifferenceBackground;
    if (role == Qt::ToolTipRole)
      return QStringLiteral("fichier %1, puce %2").arg(hexDigits(expected_[address], 2), hexDigits(cells_[address], 2));
  }
  return {};
}

QVariant MemoryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return hexDigits(section, 1);
  return hexDigits(section * kColumns, 3);
}

Qt::ItemFlags MemoryGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never editable
}

MemoryGridView::MemoryGridView(QWidget* parent)
    : QTableView(parent),
      model_(new MemoryGridModel(this)),
      cellPainter_(new GridCellDelegate(this)),
      corner_(new QLabel(QStringLiteral("0x"), this)) {
  setModel(model_);
  setItemDelegate(cellPainter_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCornerButtonEnabled(false);
  setWordWrap(false);
  // Two bold hexadecimal digits fill a 23-pixel cell: no padding, no ellipsis.
  setTextElideMode(Qt::ElideNone);
  setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 1px; }"));
  // The cells leave room for the lines as with any grid; paintEvent draws the lines.
  setGridStyle(Qt::NoPen);
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(1);
  }
  // A section holds its cell and the one-pixel line after it: cells 23 pixels wide and
  // 24 high, so the 17 columns fit the width beside the vertical scroll bar.
  horizontalHeader()->setDefaultSectionSize(kCellWidth + 1);
  horizontalHeader()->setFixedHeight(kCellHeight + 1);
  verticalHeader()->setDefaultSectionSize(kCellHeight + 1);
  verticalHeader()->setFixedWidth(kCellWidth + 1);
  corner_->setObjectName(QStringLiteral("GridCorner"));
  corner_->setAutoFillBackground(true);
  corner_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  placeCorner();
  shareLook();
}

void MemoryGridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  const QEvent::Type type = event->type();
  if (type == QEvent::FontChange || type == QEvent::PaletteChange) shareLook();
  if (type == QEvent::FontChange || type == QEvent::PaletteChange || type == QEvent::StyleChange)
    cellPainter_->forgetLooks();
}

// The view's style sheet keeps its children from inheriting its font and palette, so the
// headers and the corner are given them here: every cell, headers included, is drawn
// in the grid's font and colours.
void MemoryGridView::shareLook() {
  for (QWidget* part : {static_cast<QWidget*>(horizontalHeader()), static_cast<QWidget*>(verticalHeader()),
                        static_cast<QWidget*>(corner_)}) {
    part->setFont(font());
    part->setPalette(palette());
  }
}

void MemoryGridView::paintEvent(QPaintEvent* event) {
  const QRegion& region = event->region();
  std::vector<GridTiles::Cell> cells;
  std::optional<GridTiles::Target> target;
  QRegion painted;  // what the table's painter draws on
  QImage before;    // the pixels under the table's drawing, for the pictures to keep
  QRect beforeRect;
  if (plainCells(region, cells)) {
    QPainter painter(viewport());
    target = GridTiles::targetOf(painter);
    if (target) {
      painted = target->painted(region);
      tiles_.setLook(look());
      if (tiles_.draw(*target, painted, cells)) {
        painter.end();
        if (showGrid()) drawGridLines(region);
        return;
      }
      beforeRect = painted.boundingRect().translated(target->offset).intersected(target->image->rect());
      before = target->image->copy(beforeRect);
    }
  }
  QTableView::paintEvent(event);
  if (target) {
    QPainter painter(viewport());
    const std::optional<GridTiles::Target> after = GridTiles::targetOf(painter);
    if (after && after->image == target->image && after->offset == target->offset)
      tiles_.keep(*after, before, beforeRect, viewport()->rect(), painted, cells);
  }
  if (showGrid()) drawGridLines(region);
}

GridTiles::Look MemoryGridView::look() const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  return {option.palette.cacheKey(), option.font, static_cast<int>(option.state), style()};
}

// QTableView draws a cell over its section less the grid line, with the view's option
// plus: selected, hovered, current with the focus, and its model's roles (a marked
// cell's background). A cell with none of these is plain.
bool MemoryGridView::plainCells(const QRegion& region, std::vector<GridTiles::Cell>& cells) const {
  // Pictures are kept of the grid's own cell painter only.
  if (itemDelegate() != cellPainter_ || !isLeftToRight() || !showGrid() || state() != NoState ||
      alternatingRowColors() || viewport()->underMouse())
    return false;
  if (selectionModel() && selectionModel()->hasSelection()) return false;
  if (currentIndex().isValid() && (hasFocus() || viewport()->hasFocus())) return false;
  const QHeaderView* columns = horizontalHeader();
  const QHeaderView* rows = verticalHeader();
  const QRect bounds = region.boundingRect();
  int top = rows->visualIndexAt(bounds.top());
  int bottom = rows->visualIndexAt(bounds.bottom());
  int left = columns->visualIndexAt(bounds.left());
  int right = columns->visualIndexAt(bounds.right());
  if (top == -1 || left == -1) return true;  // no cell there
  if (bottom == -1) bottom = rows->count() - 1;
  if (right == -1) right = columns->count() - 1;
  struct Span {
    int section, start, length;  // a cell's place across, without its grid line
  };
  std::vector<Span> across;
  for (int visualColumn = left; visualColumn <= right; ++visualColumn) {
    const int column = columns->logicalIndex(visualColumn);
    if (!columns->isSectionHidden(column))
      across.push_back({column, columnViewportPosition(column), columnWidth(column) - 1});
  }
  for (int visualRow = top; visualRow <= bottom; ++visualRow) {
    const int row = rows->logicalIndex(visualRow);
    if (rows->isSectionHidden(row)) continue;
    const int y = rowViewportPosition(row);
    const int height = rowHeight(row) - 1;
    for (const Span& column : across) {
      const QRect rect(column.start, y, column.length, height);
      if (!region.intersects(rect)) continue;
      const int address = row * MemoryGridModel::kColumns + column.section;
      if (model_->marked(address)) return false;
      cells.push_back({rect, model_->cellCode(address)});
    }
  }
  return true;
}

// The lines QTableView draws with a solid grid style, over each rectangle of the region:
// below every row and after every column (before it, right to left) that the rectangle
// meets, across the rectangle, never beyond the last row and column. (QTableView also
// draws the top and left edges when the headers are hidden; this grid always shows them.)
void MemoryGridView::drawGridLines(const QRegion& region) {
  const QHeaderView* columns = horizontalHeader();
  const QHeaderView* rows = verticalHeader();
  if (columns->count() == 0 || rows->count() == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int colorHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
  const QColor color = QColor::fromRgba(static_cast<QRgb>(colorHint));
  const bool rightToLeft = isRightToLeft();
  const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
  const int lastY = rows->length() - rows->offset() - 1;

  QPainter painter(viewport());
  // What the painter draws on: the window's backing store, or the image a grab renders to.
  const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const QTransform device = painter.deviceTransform();
  const bool pixelForPixel = target && target->devicePixelRatioF() == 1.0 &&
                             device.type() <= QTransform::TxTranslate && device.dx() == qRound(device.dx()) &&
                             device.dy() == qRound(device.dy());
  if (!pixelForPixel) painter.setPen(QPen(color, 1, Qt::SolidLine));
  auto line = [&](int x1, int y1, int x2, int y2) {
    if (pixelForPixel)
      painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), color);
    else
      painter.drawLine(QLineF(x1, y1, x2, y2).translated(0.5, 0.5));  // through the pixels' centres
  };

  for (QRect dirty : region) {
    dirty.setBottom(std::min(dirty.bottom(), lastY));
    if (rightToLeft)
      dirty.setLeft(std::max(dirty.left(), viewport()->width() - lastX));
    else
      dirty.setRight(std::min(dirty.right(), lastX));
    if (!dirty.isValid()) continue;
    int left = columns->visualIndexAt(dirty.left());
    int right = columns->visualIndexAt(dirty.right());
    if (rightToLeft) std::swap(left, right);
    if (left == -1) left = 0;
    if (right == -1) right = columns->count() - 1;
    int bottom = rows->visualIndexAt(dirty.bottom());
    if (bottom == -1) bottom = rows->count() - 1;
    const int top = rows->visualIndexAt(dirty.top());
    if (top == -1 || top > bottom) continue;
    for (int visual = top; visual <= bottom; ++visual) {
      const int row = rows->logicalIndex(visual);
      if (rows->isSectionHidden(row)) continue;
      const int y = rowViewportPosition(row) + rowHeight(row) - 1;
      line(dirty.left(), y, dirty.right(), y);
    }
    for (int visual = left; visual <= right; ++visual) {
      const int column = columns->logicalIndex(visual);
      if (columns->isSectionHidden(column)) continue;
      int x = columnViewportPosition(column);
      if (!rightToLeft) x += columnWidth(column) - 1;
      line(x, dirty.top(), x, dirty.bottom());
    }
  }
}

void MemoryGridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  placeCorner();
}

void MemoryGridView::placeCorner() {
  const int frame = frameWidth();
  corner_->setGeometry(frame, frame, verticalHeader()->width(), horizontalHeader()->height());
  corner_->raise();
}

}  // namespace korvane::app
