#include "app/memory_grid.h"

#include "protocol/hex.h"

#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QStyleFactory>
#include <QUndoStack>
#include <algorithm>

#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "app/words.h"

namespace korvane::app {

namespace {

QString hexDigits(int value, int width) {
  return QString::fromStdString(protocol::hexDigits(static_cast<uint64_t>(value), width));
}

// The headers' style: the grid's, with one pixel of margin around a header's text where
// styles keep two or more. The widest row headers ("0A0", "7D0") are 22 pixels wide in
// the grid's font, and their cell 23.
class HeaderStyle : public QProxyStyle {
 public:
  static constexpr int kHeaderMargin = 1;
  using QProxyStyle::QProxyStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_HeaderMargin) return kHeaderMargin;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

// Background of a cell whose byte differs from the file.
const QColor kDifferenceBackground(0xFF, 0xC0, 0xC0);
// An edited cell: dark blue on pale yellow, apart from the red cells read from the chip
// and from the cells that differ from a file.
const QColor kEditedBackground(0xFF, 0xF0, 0xA0);
const QColor kEditedText(0x00, 0x00, 0xB0);
// A cell whose repeated reads disagreed: pale blue, apart from the pink of a failed
// comparison and the yellow of an edit, under the grid's black text.
const QColor kUnstableBackground(0xB8, 0xD8, 0xFF);

namespace {

// One step of the undo stack: a change of the edits and the edits it replaced.
class EditCommand : public QUndoCommand {
 public:
  EditCommand(MemoryGridModel* model, std::vector<EditChange> after, const QString& text) : model_(model), after_(std::move(after)) {
    setText(text);
    for (const auto& [address, value] : after_) before_.push_back({address, model->edit(address)});
  }
  void redo() override { model_->applyEdits(after_); }
  void undo() override { model_->applyEdits(before_); }

 private:
  MemoryGridModel* model_;
  std::vector<EditChange> after_;
  std::vector<EditChange> before_;
};

}  // namespace

MemoryGridModel::MemoryGridModel(QObject* parent) : QAbstractTableModel(parent) {
  cells_.fill(kBlank);
  expected_.fill(-1);
  edits_.fill(-1);
}

void MemoryGridModel::allCellsChanged(const QList<int>& roles) {
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), roles);
}

void MemoryGridModel::markDifferences(const std::vector<sequencing::Difference>& differences,
                                      ComparedWith comparedWith) {
  expected_.fill(-1);
  comparedWith_ = comparedWith;
  for (const sequencing::Difference& d : differences) expected_[d.address] = d.expected;
  allCellsChanged({Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
  emit marksChanged();
}

void MemoryGridModel::markUnstable(const std::vector<sequencing::Instability>& unstable) {
  unstable_.clear();
  for (const sequencing::Instability& u : unstable) unstable_[u.address] = u;
  allCellsChanged({Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
  emit marksChanged();
}

void MemoryGridModel::clearMarks() {
  if (unstable_.empty() && std::all_of(expected_.begin(), expected_.end(), [](int16_t e) { return e < 0; })) return;
  expected_.fill(-1);
  unstable_.clear();
  allCellsChanged({Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
  emit marksChanged();
}

// --- View ------------------------------------------------------------------------------

void MemoryGridModel::setView(GridView view) {
  if (view == view_) return;
  beginResetModel();
  view_ = view;
  endResetModel();
}

int MemoryGridModel::addressOf(const QModelIndex& index) const {
  return index.row() * kColumns + index.column() * bytesPerCell();
}

QModelIndex MemoryGridModel::indexOf(int address) const {
  return index(address / kColumns, (address % kColumns) / bytesPerCell());
}

std::vector<int> MemoryGridModel::cellAddresses(const QModelIndex& index) const {
  const int a = addressOf(index);
  switch (view_) {
    case GridView::Bytes: return {a};
    case GridView::WordsHighFirst: return {a, a + 1};
    case GridView::WordsLowFirst: return {a + 1, a};
  }
  return {a};
}

// --- Edits -----------------------------------------------------------------------------

std::vector<EditChange> MemoryGridModel::edits() const {
  std::vector<EditChange> all;
  for (int a = 0; a < kRows * kColumns; ++a)
    if (edits_[a] >= 0) all.push_back({a, edits_[a]});
  return all;
}

void MemoryGridModel::changeEdits(std::vector<EditChange> changes, const QString& text) {
  std::erase_if(changes, [this](const EditChange& c) {
    return c.first < 0 || c.first >= kRows * kColumns || edits_[c.first] == c.second;
  });
  if (changes.empty()) return;
  if (undo_)
    undo_->push(new EditCommand(this, std::move(changes), text));
  else
    applyEdits(changes);
}

std::vector<EditChange> MemoryGridModel::changesTo(const std::vector<EditChange>& wanted) const {
  std::array<int16_t, kRows * kColumns> target;
  target.fill(-1);
  for (const auto& [address, value] : wanted) target[address] = static_cast<int16_t>(value);
  std::vector<EditChange> changes;
  for (int a = 0; a < kRows * kColumns; ++a)
    if (target[a] != edits_[a]) changes.push_back({a, target[a]});
  return changes;
}

void MemoryGridModel::applyEdits(const std::vector<EditChange>& changes) {
  int low = kRows * kColumns, high = -1;
  for (const auto& [address, value] : changes) {
    edits_[address] = static_cast<int16_t>(value < 0 ? -1 : value & 0xFF);
    low = std::min(low, address);
    high = std::max(high, address);
  }
  if (high < 0) return;
  emit dataChanged(indexOf(low).siblingAtColumn(0), indexOf(high).siblingAtColumn(columnCount() - 1));
}

std::vector<uint8_t> MemoryGridModel::pictureWithEdits() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(session_->MaxAddress + 1));
  for (size_t a = 0; a < bytes.size(); ++a)
    bytes[a] = static_cast<uint8_t>(edits_[a] >= 0 ? edits_[a] : session_->EepromImage[a]);
  return bytes;
}

bool MemoryGridModel::editShown(int address) const {
  return edits_[address] >= 0 && cells_[address] >= 0 && edits_[address] != cells_[address];
}

bool MemoryGridModel::showsEdits() const {
  for (int a = 0; a < kRows * kColumns; ++a)
    if (editShown(a)) return true;
  return false;
}

int MemoryGridModel::unprogrammedEdits() const {
  int count = 0;
  for (int a = 0; a < kRows * kColumns; ++a)
    if (edits_[a] >= 0 && edits_[a] != cells_[a]) ++count;
  return count;
}

int MemoryGridModel::shownByte(int address) const {
  if (edits_[address] >= 0 && cells_[address] >= 0) return edits_[address];
  return cells_[address];
}

void MemoryGridModel::fill(bool fromImage) {
  expected_.fill(-1);
  // What repeated reads saw stays through the redraws of the instructions that change the
  // picture: it is still no chip's until the next read, which clears the grid first.
  if (!fromImage) unstable_.clear();
  for (int a = 0; a < kRows * kColumns; ++a) {
    if (a > session_->MaxAddress)
      cells_[a] = kAbsent;
    else
      cells_[a] = fromImage ? static_cast<int16_t>(session_->EepromImage[a] & 0xFF) : kBlank;
  }
  allCellsChanged({});
  emit marksChanged();
}

void MemoryGridModel::RefreshGrid() { fill(true); }

void MemoryGridModel::ClearGrid() { fill(false); }

QString MemoryGridModel::dataText(int address) const {
  const int v = shownByte(address);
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

int MemoryGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns / bytesPerCell();
}

QString MemoryGridModel::hexOf(const std::vector<int>& addresses, const std::array<int16_t, kRows * kColumns>& bytes) const {
  QString text;
  for (int a : addresses) text += hexDigits(bytes[a] & 0xFF, 2);
  return text;
}

QVariant MemoryGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const std::vector<int> addresses = cellAddresses(index);
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    if (addresses.size() == 1) return dataText(addresses[0]);
    QString text;
    for (int a : addresses) text += dataText(a);
    return text;
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignHCenter | Qt::AlignVCenter);
  const int address = addressOf(index);
  // A screen reader announces a data cell with its address.
  if (role == Qt::AccessibleDescriptionRole) return Words::tr("adresse 0x%1").arg(hexDigits(address, 3));
  const bool marked = std::any_of(addresses.begin(), addresses.end(), [this](int a) { return expected_[a] >= 0; });
  const bool edited = std::any_of(addresses.begin(), addresses.end(), [this](int a) { return editShown(a); });
  if (marked) {
    if (role == Qt::BackgroundRole) return kDifferenceBackground;
    if (role == Qt::ToolTipRole) {
      std::array<int16_t, kRows * kColumns> expected = expected_;
      for (int a : addresses)
        if (expected[a] < 0) expected[a] = cells_[a];
      const QString wanted = comparedWith_ == ComparedWith::File ? Words::tr("fichier %1, puce %2")
                                                                  : Words::tr("voulu %1, puce %2");
      return wanted.arg(hexOf(addresses, expected), hexOf(addresses, cells_));
    }
  } else if (std::any_of(addresses.begin(), addresses.end(), [this](int a) { return unstable(a); })) {
    if (role == Qt::BackgroundRole) return kUnstableBackground;
    if (role == Qt::ToolTipRole) {
      // A word's cell names which of its bytes each line is about.
      QStringList lines;
      for (int a : addresses)
        if (unstable(a))
          lines << QString::fromStdString(addresses.size() == 1 ? sequencing::text::unstableValues(unstable_.at(a))
                                                                : sequencing::text::unstableLine(unstable_.at(a)));
      return lines.join(QLatin1Char('\n'));
    }
  } else if (edited) {
    if (role == Qt::BackgroundRole) return kEditedBackground;
    if (role == Qt::ForegroundRole) return kEditedText;
    if (role == Qt::ToolTipRole) {
      std::array<int16_t, kRows * kColumns> shown;
      for (int a : addresses) shown[a] = static_cast<int16_t>(shownByte(a));
      return Words::tr("puce %1, modifié %2").arg(hexOf(addresses, cells_), hexOf(addresses, shown));
    }
  }
  return {};
}

QVariant MemoryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return hexDigits(section * bytesPerCell(), 1);
  return hexDigits(section * kColumns, 3);
}

Qt::ItemFlags MemoryGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const std::vector<int> addresses = cellAddresses(index);
  // Only a byte the grid shows from the picture can be edited: not a blank cell, not
  // one beyond the chip.
  const bool editable = std::all_of(addresses.begin(), addresses.end(), [this](int a) { return cells_[a] >= 0; });
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

bool MemoryGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const QString text = value.toString();
  const std::vector<int> addresses = cellAddresses(index);
  if (text.size() != 2 * int(addresses.size())) return false;
  std::vector<EditChange> changes;
  for (size_t i = 0; i < addresses.size(); ++i) {
    bool ok = false;
    const int byte = text.mid(int(2 * i), 2).toInt(&ok, 16);
    if (!ok) return false;
    changes.push_back({addresses[i], byte});
  }
  changeEdits(changes, Words::tr("Modifier %1").arg(hexDigits(addressOf(index), 3)));
  return true;
}

// --- Editing a cell ----------------------------------------------------------------------

QWidget* HexCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* line = new QLineEdit(parent);
  const auto* model = static_cast<const MemoryGridModel*>(index.model());
  const int digits = 2 * model->bytesPerCell();
  line->setMaxLength(digits);
  line->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,%1}").arg(digits)), line));
  line->setFont(option.font);
  line->setFrame(false);
  line->setAlignment(Qt::AlignCenter);
  line->setTextMargins(0, 0, 0, 0);
  // The last digit typed ends the edit and moves on to the next cell, as in a hex editor.
  connect(line, &QLineEdit::textEdited, this, [this, line, digits](const QString& text) {
    if (text.size() < digits) return;
    auto* self = const_cast<HexCellDelegate*>(this);
    emit self->commitData(line);
    emit self->closeEditor(line, QAbstractItemDelegate::EditNextItem);
  });
  return line;
}

void HexCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The line starts empty, the byte it replaces shown faintly behind.
  auto* line = static_cast<QLineEdit*>(editor);
  line->clear();
  line->setPlaceholderText(index.data().toString());
}

void HexCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const QString text = static_cast<QLineEdit*>(editor)->text().toUpper();
  // A line left before all its digits were typed changes nothing.
  if (text.size() == 2 * static_cast<MemoryGridModel*>(model)->bytesPerCell()) model->setData(index, text);
}

bool HexCellDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool modifierAlone = key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt ||
                               key->key() == Qt::Key_Meta || key->key() == Qt::Key_Shift ||
                               key->key() == Qt::Key_AltGr;
    if (!modifierAlone && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      // The line would take Ctrl+Z, Ctrl+V and the like for itself: it is closed instead,
      // its digits dropped, and the key left unclaimed for the window's shortcut.
      if (auto* editor = qobject_cast<QWidget*>(object)) emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

MemoryGridView::MemoryGridView(QWidget* parent)
    : QTableView(parent), model_(new MemoryGridModel(this)), corner_(new QLabel(QStringLiteral("0x"), this)) {
  setModel(model_);
  setItemDelegate(new HexCellDelegate(this));
  // Typing over a cell edits it; so do a double click and F2.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed);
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
  // A proxy takes its base style for its own: the headers' is a style of the same kind.
  QStyle* previous = headerStyle_;
  headerStyle_ = new HeaderStyle(QStyleFactory::create(style->name()));
  headerStyle_->setParent(this);
  for (QWidget* part : parts()) part->setStyle(part == corner_ ? style : headerStyle_);
  delete previous;
  shareLook();  // a style set anew takes the parts' palette along
}

void MemoryGridView::setView(GridView view) {
  model_->setView(view);
  horizontalHeader()->setDefaultSectionSize(model_->bytesPerCell() * (kCellWidth + 1));
}

std::array<QWidget*, 3> MemoryGridView::parts() const { return {horizontalHeader(), verticalHeader(), corner_}; }

void MemoryGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (hint != QAbstractItemDelegate::EditNextItem) {
    QTableView::closeEditor(editor, hint);
    return;
  }
  // The stock view would open an empty line over the next cell, hiding its byte and
  // taking the window's shortcuts; here it is only selected.
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
  if (next.isValid()) selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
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
