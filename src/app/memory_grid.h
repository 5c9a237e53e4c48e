// The memory grid: 128 rows of 16 bytes in hexadecimal with address headers, drawn
// from the memory picture. The cells live in a model; a redraw of all 2048 cells is
// one change notification, never 2048 items.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sequencing/job.h"

class QLabel;
class QUndoStack;

namespace korvane::sequencing {
struct SessionState;
struct Difference;
}

namespace korvane::app {

// How the data cells show the chip: a byte per cell (16 a row), or a 16-bit word per
// cell (8 a row), its high byte at the even address or at the odd one.
enum class GridView { Bytes, WordsHighFirst, WordsLowFirst };

// A change of the edits: the address and its new byte, or -1 for no edit there.
using EditChange = std::pair<int, int>;

class MemoryGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 16;
  static constexpr int kRows = 128;

  explicit MemoryGridModel(QObject* parent = nullptr);

  // The session whose memory picture and chip size the grid shows.
  void setSession(const sequencing::SessionState* session) { session_ = session; }

  // Every data cell from the memory picture; cells above MaxAddress show "--".
  void RefreshGrid();
  // Every data cell blank; cells above MaxAddress show "--".
  void ClearGrid();

  // What the marked cells were compared with: a file, or the bytes that programming the
  // edits wanted in the chip.
  enum class ComparedWith { File, Edits };
  // Marks the cells whose byte differs from a file or from the edits programmed: their
  // own background, and a tooltip with both values ("fichier 59, puce 9A", "voulu 59,
  // puce 9A"). Both redraws above, and clearMarks, take the marks away.
  void markDifferences(const std::vector<sequencing::Difference>& differences,
                       ComparedWith comparedWith = ComparedWith::File);
  void clearMarks();
  bool marked(int address) const { return expected_[address] >= 0; }
  // Marks the cells whose repeated reads disagreed: a background of their own, and a
  // tooltip with the values seen ("lu 3A ×2, 7A ×1 (bit 6 instable)"). The picture then
  // holds each address's majority and is no chip's until the next read: ClearGrid (with
  // which every read begins) and clearMarks take these marks away, RefreshGrid keeps them.
  void markUnstable(const std::vector<sequencing::Instability>& unstable);
  bool unstable(int address) const { return unstable_.count(address) != 0; }
  bool showsUnstable() const { return !unstable_.empty(); }

  // The text of a cell by grid column x (0..16) and row y (0..128), headers included:
  // (0, 0) is "0x", row 0 the column headers, column 0 the row headers. Always the
  // byte view's cells, whichever view is shown.
  QString cellText(int x, int y) const;

  // --- The view ----------------------------------------------------------------------
  void setView(GridView view);
  GridView view() const { return view_; }
  int bytesPerCell() const { return view_ == GridView::Bytes ? 1 : 2; }
  // The address of a cell's first byte (the even one in a word view).
  int addressOf(const QModelIndex& index) const;
  // The addresses of a cell's bytes in the order its text shows them.
  std::vector<int> cellAddresses(const QModelIndex& index) const;
  // The cell that shows an address's byte.
  QModelIndex indexOf(int address) const;

  // --- Edits: bytes typed over the picture, never sent until programmed ---------------
  // Changes to the edits go through this stack, one undoable step each; without one
  // they are applied at once.
  void setUndoStack(QUndoStack* stack) { undo_ = stack; }
  // The edit at an address, -1 for none.
  int edit(int address) const { return edits_[address]; }
  // Every edit, in increasing address order.
  std::vector<EditChange> edits() const;
  // Applies a change as one step of the undo stack named text; entries that change
  // nothing are left out, and a change of nothing pushes no step.
  void changeEdits(std::vector<EditChange> changes, const QString& text);
  // The changes that make the edits exactly these (all others removed).
  std::vector<EditChange> changesTo(const std::vector<EditChange>& wanted) const;
  // Applies changes directly, outside the undo stack (the stack's steps use it).
  void applyEdits(const std::vector<EditChange>& changes);
  // The memory picture with every edit within the chip laid over it, addresses
  // 0..MaxAddress.
  std::vector<uint8_t> pictureWithEdits() const;
  // An edit that the grid shows over a byte of the picture, with a value of its own.
  bool editShown(int address) const;
  // The grid shows at least one such edit: it differs from the chip as read.
  bool showsEdits() const;
  // The edits not known to be in the chip: over a byte of the picture with a value of
  // their own, or kept over a blank cell until the next read shows them.
  int unprogrammedEdits() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // An edit typed into a cell: two hexadecimal digits for a byte, four for a word.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // The marks were set, taken away with a redraw, a clearing or clearMarks, or replaced.
  void marksChanged();

 private:
  static constexpr int16_t kBlank = -1;
  static constexpr int16_t kAbsent = -2;  // beyond the selected chip: "--"
  void fill(bool fromImage);
  QString dataText(int address) const;
  // The byte a cell shows at an address: the edit over a byte of the picture, the
  // picture's byte, kBlank or kAbsent.
  int shownByte(int address) const;
  QString hexOf(const std::vector<int>& addresses, const std::array<int16_t, kRows * kColumns>& bytes) const;
  void allCellsChanged(const QList<int>& roles);

  const sequencing::SessionState* session_ = nullptr;
  GridView view_ = GridView::Bytes;
  QUndoStack* undo_ = nullptr;
  std::array<int16_t, kRows * kColumns> cells_;
  std::array<int16_t, kRows * kColumns> expected_;  // the byte wanted at a marked cell, else -1
  ComparedWith comparedWith_ = ComparedWith::File;
  std::map<int, sequencing::Instability> unstable_;  // by address
  std::array<int16_t, kRows * kColumns> edits_;     // the edited byte, else -1
};

// Edits a data cell in place: an empty line that takes only hexadecimal digits, two for
// a byte, four for a word, and hands the edit to the model as soon as they are typed,
// moving on to the next cell. A key with Ctrl, Alt or Meta leaves the line, its digits
// dropped, and goes to the window's shortcuts: undo, paste and the others act on the
// grid, never inside the line.
class HexCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;
};

// The grid control: a stock table with a fixed header row and column, selection of cell
// ranges, a cell edited in place by typing over it.
class MemoryGridView : public QTableView {
  Q_OBJECT

 public:
  // A cell's size in pixels, without the grid line that follows it.
  static constexpr int kCellWidth = 23;
  static constexpr int kCellHeight = 24;

  explicit MemoryGridView(QWidget* parent = nullptr);
  MemoryGridModel* gridModel() const { return model_; }
  // Draws the grid, its headers and its corner with this style.
  void useStyle(QStyle* style);
  // Shows the cells as bytes or as words, in the same area: a word's column is two
  // bytes wide.
  void setView(GridView view);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // An edit that moves on to the next cell selects it and leaves it showing its byte;
  // the next key typed over it opens its line.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void placeCorner();
  void shareLook();
  std::array<QWidget*, 3> parts() const;
  MemoryGridModel* model_;
  QLabel* corner_;
  // The headers' style: the grid's with narrower margins (see useStyle).
  QStyle* headerStyle_ = nullptr;
};

}  // namespace korvane::app
