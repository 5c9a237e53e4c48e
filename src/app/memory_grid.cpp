#include "app/memory_grid.h"

#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <algorithm>

#include "sequencing/session.h"

namespace korvane::app {

namespace {

QString hexDigits(int value, int width) {
  return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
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
  return hexDigits(v, 2);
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
    : QTableView(parent), model_(new MemoryGridModel(this)), corner_(new QLabel(QStringLiteral("0x"), this)) {
  setModel(model_);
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
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(1);
    header->setTextElideMode(Qt::ElideNone);  // as the cells: never "0…" for a header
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
}

// The view's style sheet keeps its children from inheriting its font and palette, so the
// headers and the corner are given them here: every cell, headers included, is drawn
// in the grid's font and colours.
void MemoryGridView::shareLook() {
  for (QWidget* part : parts()) {
    part->setFont(font());
    part->setPalette(palette());
  }
}

void MemoryGridView::useStyle(QStyle* style) {
  setStyle(style);
  for (QWidget* part : parts()) part->setStyle(style);
  shareLook();  // a style set anew takes the parts' palette along
}

std::array<QWidget*, 3> MemoryGridView::parts() const { return {horizontalHeader(), verticalHeader(), corner_}; }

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
