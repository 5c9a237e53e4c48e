// Pictures of the memory grid's plain cells, kept from the table's own drawing.
//
// The grid is redrawn whole when a read starts (every cell blank) and when it ends
// (every cell from the memory picture). Drawn by QTableView, each cell costs its style
// option, the style's row panel (through the style sheet's rules), the cell painter
// and, with text, its glyphs: some 13,000 instructions, 80 cells a redraw. Yet a plain
// cell (not selected, not current with the focus, not under the mouse, not marked)
// looks only like its text, and the grid shows few texts ("00" to "FF", "--", nothing).
//
// So after the table has drawn a region, each plain cell whose visible part lies wholly
// inside it is kept: those pixels before and after the drawing. A later redraw whose
// every cell has a picture holding the part to draw, over the same pixels as before,
// copies the pictures instead; any other redraw is the table's own. All else a plain
// cell's drawing depends on is the same for all cells of a redraw (palette, font, state
// of the view, style): that is the look, and a new look forgets every picture.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace korvane::app {

class GridTiles {
 public:
  // A plain cell: where it lies in the widget, and the code of what it shows.
  struct Cell {
    QRect rect;
    int code = 0;
  };

  struct Look {
    qint64 palette = 0;
    QFont font;
    int state = 0;
    const void* style = nullptr;
    bool operator==(const Look&) const = default;
  };

  // The image a painter draws on pixel for pixel, and where its widget lies on it;
  // nothing when it draws otherwise (scaled, or not on an image).
  struct Target {
    const QImage* image = nullptr;
    QPoint offset;
    QRegion clip;  // where the painter may draw, in the widget; empty: anywhere
    // The part of a paint event's region the painter may draw on.
    QRegion painted(const QRegion& region) const { return clip.isEmpty() ? region : region.intersected(clip); }
  };
  static std::optional<Target> targetOf(const QPainter& painter);

  // Forgets every picture when the look changes.
  void setLook(const Look& look);

  // Draws each cell from its picture over the region (widget coordinates). False, with
  // nothing drawn, when a cell has no picture or the pixels under it are not those under
  // its picture.
  bool draw(const Target& target, const QRegion& region, const std::vector<Cell>& cells);

  // Keeps the cells whose part inside `visible` (the view) lies wholly inside the region:
  // `before` holds the target's pixels over `beforeRect` (target coordinates) before the
  // table drew.
  void keep(const Target& target, const QImage& before, const QRect& beforeRect, const QRect& visible,
            const QRegion& region, const std::vector<Cell>& cells);

  // How many cells were drawn from pictures (for the tests).
  int cellsFromTiles() const { return fromTiles_; }

 private:
  struct Tile {
    QRect kept;  // the part of the cell held, in the cell's coordinates
    QImage under;
    QImage drawn;
  };
  static uint64_t keyOf(const Cell& cell) {
    return uint64_t(uint32_t(cell.code + 8)) | uint64_t(cell.rect.width()) << 32 | uint64_t(cell.rect.height()) << 48;
  }

  Look look_;
  std::unordered_map<uint64_t, Tile> tiles_;
  QImage lastUnder_;  // pictures over the same pixels share them
  int fromTiles_ = 0;
};

}  // namespace korvane::app
