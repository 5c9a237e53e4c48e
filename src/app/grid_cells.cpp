/*
 * Paints grid cells by asking the style once per distinct look and replaying its answer
 * afterwards. paint() builds a LookKey from the finished option and searches looks_. On a miss,
 * learn() has the style draw the item on a ProbeDevice, whose ProbeEngine collects text items and
 * flags any other drawing. The outcome is stored even when it says the style must draw, so such a
 * look isn't probed again. The looks are mutable state filled from const painting, and
 * forgetLooks() has to be called when something outside the key changes how the style draws.
 */
#include "app/grid_cells.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>
#include <vector>

namespace korvane::app {

namespace {

// One piece of text the style drew, and the painter's state when it did.
struct TextNote {
  QPointF baseline;  // where the text's baseline starts
  QString text;
  QFont font;
  QPen pen;
  bool plain = false;  // untransformed, opaque, left to right, no decoration
  bool clipped = false;
  QRectF clip;
};

// A paint engine that draws nothing and notes what it is asked to draw.
class ProbeEngine : public QPaintEngine {
 public:
  // Claims every feature, so that QPainter passes its calls on instead of emulating what an engine
  // lacks.
  ProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  std::vector<TextNote> texts;
  bool drewOtherThanText = false;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // Nothing is tracked here: drawTextItem() reads the state from the painter itself when text
  // arrives.
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }

  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QPainter* painter = this->painter();
    TextNote note;
    note.baseline = p;
    note.text = item.text();
    note.font = item.font();
    note.pen = painter->pen();
    // Replay sets just a pen and a position, so text drawn with anything more can't be reproduced
    // from a note. A render flag such as underline, a shifted transform or an opacity of 0.5 each
    // makes the note not plain, and learn() then leaves the look to the style.
    note.plain = item.renderFlags() == QTextItem::RenderFlags() && painter->combinedTransform().isIdentity() &&
                 painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    note.clipped = painter->hasClipping();
    if (note.clipped) {
      // Only the bounding rectangle is kept, and it equals the clip just when the clip is a single
      // rectangle. With two separate rectangles the gap between them would wrongly count as
      // visible, so such text isn't plain.
      const QRegion region = painter->clipRegion();
      note.clip = region.boundingRect();
      note.plain = note.plain && region.rectCount() == 1;
    }
    texts.push_back(note);
  }

  void drawRects(const QRect*, int) override { drewOtherThanText = true; }
  void drawRects(const QRectF*, int) override { drewOtherThanText = true; }
  void drawLines(const QLine*, int) override { drewOtherThanText = true; }
  void drawLines(const QLineF*, int) override { drewOtherThanText = true; }
  void drawEllipse(const QRectF&) override { drewOtherThanText = true; }
  void drawEllipse(const QRect&) override { drewOtherThanText = true; }
  void drawPath(const QPainterPath&) override { drewOtherThanText = true; }
  void drawPoints(const QPointF*, int) override { drewOtherThanText = true; }
  void drawPoints(const QPoint*, int) override { drewOtherThanText = true; }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override { drewOtherThanText = true; }
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override { drewOtherThanText = true; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { drewOtherThanText = true; }
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { drewOtherThanText = true; }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    drewOtherThanText = true;
  }
};

// A device the size of one cell, with the resolution of the view it stands for.
class ProbeDevice : public QPaintDevice {
 public:
  ProbeDevice(QSize size, const QWidget* widget) : size_(size), widget_(widget) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  ProbeEngine& engine() { return engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmPhysicalDpiX:
        return widget_ ? widget_->logicalDpiX() : 96;
      case PdmDpiY:
      case PdmPhysicalDpiY:
        return widget_ ? widget_->logicalDpiY() : 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  QSize size_;
  const QWidget* widget_;
  mutable ProbeEngine engine_;
};

}  // namespace

// Font, alignment, direction, elide mode and style are left out of the hash. Keys that differ only
// in those collide, and operator==, which compares all the fields, tells them apart.
size_t qHash(const GridCellDelegate::LookKey& key, size_t seed) {
  return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.palette, key.state, key.features,
                    key.background);
}

GridCellDelegate::Look GridCellDelegate::learn(const QStyleOptionViewItem& option, const QStyle* style) const {
  ProbeDevice device(option.rect.size(), option.widget);
  // With the cell at the origin, the notes are relative to its top left corner and serve a cell of
  // this look anywhere in the grid.
  QStyleOptionViewItem atOrigin = option;
  atOrigin.rect.moveTo(0, 0);
  {
    QPainter painter(&device);
    style->drawControl(QStyle::CE_ItemViewItem, &atOrigin, &painter, option.widget);
  }
  const ProbeEngine& seen = device.engine();
  Look look;
  if (seen.drewOtherThanText || seen.texts.size() > 1) return look;
  if (seen.texts.empty()) {
    look.fromNotes = true;  // the style draws nothing for this look
    return look;
  }
  const TextNote& note = seen.texts.front();
  if (!note.plain) return look;

  // The same text in the same font, shaped once: its glyphs go where the style put
  // them, the line's baseline on the style's.
  QTextLayout layout(note.text, note.font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return look;
  look.glyphs = layout.glyphRuns();
  // A run is placed by the layout's origin, not by its baseline. With a baseline noted at (6, 17)
  // and a line at (0, 0) with ascent 12, the origin is (6, 5).
  look.origin = note.baseline - QPointF(line.x(), line.y() + line.ascent());
  look.pen = note.pen;

  // Only text that stays inside the style's clip, and the cell, antialiasing included:
  // then drawing it without the clip changes no pixel.
  QRectF inked;
  for (const QGlyphRun& run : look.glyphs) inked |= run.boundingRect();
  // One pixel on each side allows for antialiasing. Ink from x 8 to 22 in a cell 30 wide becomes 7
  // to 23 and fits; ink starting at 0.5 becomes -0.5, and the look stays with the style.
  inked = inked.translated(look.origin).adjusted(-1, -1, 1, 1);
  const QRectF cell(QPointF(0, 0), QSizeF(option.rect.size()));
  if (!cell.contains(inked) || (note.clipped && !note.clip.contains(inked))) return look;
  look.fromNotes = true;
  look.hasText = true;
  return look;
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const LookKey key{opt.text,
                    opt.rect.size(),
                    opt.font,
                    opt.palette.cacheKey(),
                    int(opt.state),
                    int(opt.displayAlignment),
                    int(opt.direction),
                    int(opt.textElideMode),
                    int(opt.features),
                    int(opt.backgroundBrush.style()),
                    opt.backgroundBrush.color().rgba(),
                    style};
  auto found = looks_.constFind(key);
  if (found == looks_.cend()) {
    // At the limit all looks go at once, and those still in use are learnt again when next
    // painted. The clear invalidates `found`, which the insert then sets anew.
    if (looks_.size() >= kMostLooks) looks_.clear();
    found = looks_.insert(key, learn(opt, style));
  }
  const Look& look = *found;
  if (!look.fromNotes) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  ++fromNotes_;
  if (!look.hasText) return;
  // The pen is the only painter state changed here, so putting it back leaves the painter as the
  // view handed it over.
  const QPen saved = painter->pen();
  painter->setPen(look.pen);
  const QPointF at = QPointF(opt.rect.topLeft()) + look.origin;
  for (const QGlyphRun& run : look.glyphs) painter->drawGlyphRun(at, run);
  painter->setPen(saved);
}

}  // namespace korvane::app
