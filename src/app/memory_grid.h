// The memory grid: 128 rows of 16 bytes in hexadecimal with address headers, drawn
// from the memory picture. The cells live in a model; a redraw of all 2048 cells is
// one change notification, never 2048 items.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <array>
#include <cstdint>
#include <vector>

class QLabel;

namespace korvane::sequencing {
struct SessionState;
struct Difference;
}

namespace korvane::app {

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

  // Marks the cells whose byte differs from a file: their own background, and a tooltip
  // with both values. Both redraws above, and clearMarks, take the marks away.
  void markDifferences(const std::vector<sequencing::Difference>& differences);
  void clearMarks();
  bool marked(int address) const { return expected_[address] >= 0; }

  // The text of a cell by grid column x (0..16) and row y (0..128), headers included:
  // (0, 0) is "0x", row 0 the column headers, column 0 the row headers.
  QString cellText(int x, int y) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  static constexpr int16_t kBlank = -1;
  static constexpr int16_t kAbsent = -2;  // beyond the selected chip: "--"
  void fill(bool fromImage);
  QString dataText(int address) const;

  const sequencing::SessionState* session_ = nullptr;
  std::array<int16_t, kRows * kColumns> cells_;
  std::array<int16_t, kRows * kColumns> expected_;  // the file's byte at a marked cell, else -1
};

// The grid control: a stock table with a fixed header row and column, no editing,
// selection of cell ranges.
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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placeCorner();
  void shareLook();
  std::array<QWidget*, 3> parts() const;
  MemoryGridModel* model_;
  QLabel* corner_;
};

}  // namespace korvane::app
