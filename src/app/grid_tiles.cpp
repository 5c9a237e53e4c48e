#include "app/grid_tiles.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstring>

namespace korvane::app {

namespace {

constexpr int kPixelBytes = 4;

// Calls row(pixels of the target, pixels of the tile, bytes) for each row of the cell's
// part of the region that lies on the target, until row returns false. `kept` is the part
// of the cell the tile holds, in the cell's coordinates.
template <class Row>
bool eachRow(const GridTiles::Target& target, const QRegion& region, const QRect& cell, const QRect& kept,
             const QImage& tile, Row row) {
  const QImage& image = *target.image;
  const QRect onImage = image.rect();
  // Through the pixels as they are: scanLine() could detach the image the engine paints.
  const uchar* const imageBits = image.constBits();
  const qsizetype imageLine = image.bytesPerLine();
  const uchar* const tileBits = tile.constBits();
  const qsizetype tileLine = tile.bytesPerLine();
  // The rectangles of a region do not overlap: their parts in the cell make up its part.
  for (const QRect& rect : region) {
    const QRect part = rect.intersected(cell);
    if (part.isEmpty()) continue;
    const QRect onTarget = part.translated(target.offset).intersected(onImage);
    if (onTarget.isEmpty()) continue;
    const QPoint inTile = onTarget.topLeft() - target.offset - cell.topLeft() - kept.topLeft();
    const int bytes = onTarget.width() * kPixelBytes;
    const uchar* shown = imageBits + onTarget.top() * imageLine + onTarget.left() * kPixelBytes;
    const uchar* held = tileBits + inTile.y() * tileLine + inTile.x() * kPixelBytes;
    for (int y = 0; y < onTarget.height(); ++y, shown += imageLine, held += tileLine)
      if (!row(shown, held, bytes)) return false;
  }
  return true;
}

}  // namespace

std::optional<GridTiles::Target> GridTiles::targetOf(const QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
  const QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  const auto* image = static_cast<const QImage*>(device);
  if (image->depth() != 8 * kPixelBytes || image->devicePixelRatio() != 1.0) return std::nullopt;
  const QTransform toTarget = painter.deviceTransform();
  if (toTarget.type() > QTransform::TxTranslate || toTarget.dx() != std::floor(toTarget.dx()) ||
      toTarget.dy() != std::floor(toTarget.dy()))
    return std::nullopt;
  const QPoint offset(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()));
  return Target{image, offset, engine->systemClip().translated(-offset)};
}

void GridTiles::setLook(const Look& look) {
  if (look == look_) return;
  look_ = look;
  tiles_.clear();
  lastUnder_ = QImage();
}

bool GridTiles::draw(const Target& target, const QRegion& region, const std::vector<Cell>& cells) {
  std::vector<const Tile*> found;
  found.reserve(cells.size());
  for (const Cell& cell : cells) {
    const auto it = tiles_.find(keyOf(cell));
    if (it == tiles_.end() || it->second.under.format() != target.image->format()) return false;
    const Tile& tile = it->second;
    // Only the part of the cell on the target is drawn; the tile must hold all of it.
    const QRect onImage = cell.rect.intersected(target.image->rect().translated(-target.offset));
    QRect needed;
    for (const QRect& rect : region) needed |= rect.intersected(onImage);
    if (!needed.isEmpty() && !tile.kept.contains(needed.translated(-cell.rect.topLeft()))) return false;
    const bool same = eachRow(target, region, cell.rect, tile.kept, tile.under,
                              [](const uchar* shown, const uchar* kept, int bytes) {
                                return std::memcmp(shown, kept, bytes) == 0;
                              });
    if (!same) return false;
    found.push_back(&it->second);
  }
  for (std::size_t i = 0; i < cells.size(); ++i)
    eachRow(target, region, cells[i].rect, found[i]->kept, found[i]->drawn,
            [](const uchar* shown, const uchar* kept, int bytes) {
              std::memcpy(const_cast<uchar*>(shown), kept, bytes);
              return true;
            });
  fromTiles_ += static_cast<int>(cells.size());
  return true;
}

void GridTiles::keep(const Target& target, const QImage& before, const QRect& beforeRect, const QRect& visible,
                     const QRegion& region, const std::vector<Cell>& cells) {
  for (const Cell& cell : cells) {
    // The part of the cell that shows; a cell cut by the view's edge is kept as far as it
    // shows, and serves where no more of it is needed.
    const QRect shows = cell.rect.intersected(visible);
    const QRect onTarget = shows.translated(target.offset);
    if (shows.isEmpty() || region.intersected(shows) != QRegion(shows) || !beforeRect.contains(onTarget) ||
        !target.image->rect().contains(onTarget))
      continue;
    const QRect kept = shows.translated(-cell.rect.topLeft());
    const auto known = tiles_.find(keyOf(cell));
    if (known != tiles_.end() && known->second.kept.contains(kept) && kept != known->second.kept) continue;
    Tile tile{kept, before.copy(onTarget.translated(-beforeRect.topLeft())), target.image->copy(onTarget)};
    if (tile.under == lastUnder_)
      tile.under = lastUnder_;
    else
      lastUnder_ = tile.under;
    tiles_[keyOf(cell)] = std::move(tile);
  }
}

}  // namespace korvane::app
