#include "app/sliced_style.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::app {

namespace {

// Whether the image holds the same pixels at `at` as `kept` holds whole.
bool samePixels(const QImage& image, QPoint at, const QImage& kept) {
  const int bytes = kept.width() * kept.depth() / 8;
  const int offset = at.x() * image.depth() / 8;
  for (int y = 0; y < kept.height(); ++y)
    if (std::memcmp(image.constScanLine(at.y() + y) + offset, kept.constScanLine(y), bytes) != 0) return false;
  return true;
}

}  // namespace

SlicedStyle* SlicedStyle::ofApplicationStyle() {
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  return base ? new SlicedStyle(base) : nullptr;
}

void SlicedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if (element != CE_ProgressBarGroove) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  if (!drawKept(option, painter, widget)) drawInColumns(option, painter, widget);
}

void SlicedStyle::drawInColumns(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  const QRect groove = option->rect;
  for (int left = groove.left(); left <= groove.right(); left += kGrooveColumns) {
    painter->save();
    painter->setClipRect(QRect(left, groove.top(), std::min(kGrooveColumns, groove.right() + 1 - left), groove.height()),
                         Qt::IntersectClip);
    QProxyStyle::drawControl(CE_ProgressBarGroove, option, painter, widget);
    painter->restore();
  }
}

// The groove from a kept picture, or drawn over a copy of the pixels under it and kept.
// Only where the pixels under the groove are known: the painter draws straight onto an
// image, at whole pixels, with nothing of its own (clip, opacity, blending) that a copy
// would not repeat, and the groove lies whole in the region being painted, so that every
// pixel under it is fresh. Otherwise it is drawn in columns as it comes.
bool SlicedStyle::drawKept(const QStyleOption* option, QPainter* painter, const QWidget* widget) const {
  QPaintEngine* engine = painter->paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return false;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  const QImage& target = *static_cast<const QImage*>(device);
  const QTransform toTarget = painter->deviceTransform();
  if (toTarget.type() > QTransform::TxTranslate || toTarget.dx() != std::floor(toTarget.dx()) ||
      toTarget.dy() != std::floor(toTarget.dy()))
    return false;
  if (painter->hasClipping() || painter->opacity() != 1.0 ||
      painter->compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  if (target.depth() < 8 || target.depth() % 8 != 0) return false;
  // The groove fills with the palette's brushes, which must not depend on where it is.
  if (option->palette.base().style() != Qt::SolidPattern || option->palette.window().style() != Qt::SolidPattern)
    return false;
  const QRect onTarget = option->rect.translated(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()));
  if (onTarget.isEmpty() || !target.rect().contains(onTarget)) return false;
  const QRegion painted = engine->systemClip();
  if (!painted.isEmpty() && !QRegion(onTarget).subtracted(painted).isEmpty()) return false;

  auto same = [&](const KeptGroove& k) {
    return k.size == onTarget.size() && k.state == option->state && k.direction == option->direction &&
           k.palette.currentColorGroup() == option->palette.currentColorGroup() &&
           (k.palette.isCopyOf(option->palette) || k.palette == option->palette) && k.under.format() == target.format() &&
           samePixels(target, onTarget.topLeft(), k.under);
  };
  auto found = std::find_if(kept_.begin(), kept_.end(), same);
  if (found != kept_.end()) {
    ++groovesFromCache_;
  } else {
    KeptGroove groove{onTarget.size(), option->state, option->direction, option->palette, target.copy(onTarget), {}};
    groove.drawn = groove.under.copy();
    QPainter onCopy(&groove.drawn);
    onCopy.setRenderHints(painter->renderHints());
    onCopy.setPen(painter->pen());
    onCopy.setBrush(painter->brush());
    onCopy.setFont(painter->font());
    onCopy.translate(-option->rect.topLeft());
    drawInColumns(option, &onCopy, widget);
    onCopy.end();
    if (kept_.size() == kKeptGrooves) kept_.pop_back();
    kept_.push_front(std::move(groove));
    found = kept_.begin();
  }
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(option->rect.topLeft(), found->drawn);
  painter->restore();
  return true;
}

}  // namespace korvane::app
