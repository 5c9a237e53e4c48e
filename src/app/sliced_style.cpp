#include "app/sliced_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::app {

namespace {

// Whether `image` holds, over `region` (in image coordinates), the pixels `kept` holds
// with its top left corner at `at`.
bool samePixels(const QImage& image, const QRegion& region, QPoint at, const QImage& kept) {
  const int pixelBytes = image.depth() / 8;
  for (const QRect& r : region) {
    const int offset = r.left() * pixelBytes;
    const int keptOffset = (r.left() - at.x()) * pixelBytes;
    const int bytes = r.width() * pixelBytes;
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (std::memcmp(image.constScanLine(y) + offset, kept.constScanLine(y - at.y()) + keptOffset, bytes) != 0)
        return false;
  }
  return true;
}

// Copies the kept pixels over `region` of the image being painted.
void copyPixels(const QImage& image, const QRegion& region, QPoint at, const QImage& kept) {
  const int pixelBytes = image.depth() / 8;
  for (const QRect& r : region) {
    const int offset = r.left() * pixelBytes;
    const int keptOffset = (r.left() - at.x()) * pixelBytes;
    const int bytes = r.width() * pixelBytes;
    // The paint engine writes through the same pointer; scanLine() could detach.
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(const_cast<uchar*>(image.constScanLine(y)) + offset, kept.constScanLine(y - at.y()) + keptOffset,
                  bytes);
  }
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
  const Drawing draw = [&](QPainter* p) {
    drawInStrips(p, option->rect, Qt::Horizontal,
                 [&](QPainter* strip) { QProxyStyle::drawControl(element, option, strip, widget); });
  };
  if (!drawKept(element, QString(), option, painter, widget, draw)) draw(painter);
}

void SlicedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element != PE_FrameGroupBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const Drawing draw = [&](QPainter* p) {
    drawInStrips(p, option->rect, Qt::Vertical,
                 [&](QPainter* strip) { QProxyStyle::drawPrimitive(element, option, strip, widget); });
  };
  // The frame stands lower under a title.
  QString variant;
  if (const auto* box = qobject_cast<const QGroupBox*>(widget))
    variant = QStringLiteral("%1 %2").arg(box->title().isEmpty()).arg(box->isCheckable());
  if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option))
    variant += QStringLiteral(" %1 %2 %3").arg(frame->lineWidth).arg(frame->midLineWidth).arg(int(frame->features));
  if (!drawKept(element + 0x10000, variant, option, painter, widget, draw)) draw(painter);
}

// Strips of at most kStrip pixels across `area`: columns side by side, or bands one
// above the other.
void SlicedStyle::drawInStrips(QPainter* painter, const QRect& area, Qt::Orientation strips, const Drawing& draw) {
  const bool columns = strips == Qt::Horizontal;
  const int from = columns ? area.left() : area.top();
  const int to = columns ? area.right() : area.bottom();
  for (int start = from; start <= to; start += kStrip) {
    const int length = std::min(kStrip, to + 1 - start);
    painter->save();
    painter->setClipRect(columns ? QRect(start, area.top(), length, area.height())
                                 : QRect(area.left(), start, area.width(), length),
                         Qt::IntersectClip);
    draw(painter);
    painter->restore();
  }
}

// The element from a kept picture, or drawn over a copy of the pixels under it and
// kept. Only where those pixels are known: the painter draws straight onto an image,
// at whole pixels, with nothing of its own (clip, opacity, blending) that a copy would
// not repeat. Only the region being painted is compared and copied: each pixel drawn
// depends on the pixel under it alone. Otherwise the caller draws as it comes.
bool SlicedStyle::drawKept(int element, const QString& variant, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget, const Drawing& draw) const {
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
  // The drawings fill with the palette's brushes, which must not depend on where they are.
  if (option->palette.base().style() != Qt::SolidPattern || option->palette.window().style() != Qt::SolidPattern)
    return false;
  const QRect onTarget = option->rect.translated(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()));
  if (onTarget.isEmpty() || !target.rect().contains(onTarget)) return false;
  const QRegion systemClip = engine->systemClip();
  const QRegion painted = systemClip.isEmpty() ? QRegion(onTarget) : systemClip.intersected(onTarget);
  if (painted.isEmpty()) return true;  // nothing of it shows

  auto same = [&](const Kept& k) {
    return k.element == element && k.widget == widget && k.size == onTarget.size() && k.state == option->state &&
           k.direction == option->direction && k.palette.currentColorGroup() == option->palette.currentColorGroup() &&
           (k.palette.isCopyOf(option->palette) || k.palette == option->palette) &&
           k.fontMetrics == option->fontMetrics && k.variant == variant && k.under.format() == target.format() &&
           samePixels(target, painted, onTarget.topLeft(), k.under);
  };
  auto found = std::find_if(kept_.begin(), kept_.end(), same);
  if (found != kept_.end()) {
    ++copiesFromKept_;
  } else {
    Kept kept{element,         widget,  onTarget.size(), option->state, option->direction, option->palette,
              option->fontMetrics, variant, target.copy(onTarget), {}};
    kept.drawn = kept.under.copy();
    QPainter onCopy(&kept.drawn);
    onCopy.setRenderHints(painter->renderHints());
    onCopy.setPen(painter->pen());
    onCopy.setBrush(painter->brush());
    onCopy.setFont(painter->font());
    onCopy.translate(-option->rect.topLeft());
    draw(&onCopy);
    onCopy.end();
    if (kept_.size() == kKept) kept_.pop_back();
    kept_.push_front(std::move(kept));
    found = kept_.begin();
  }
  copyPixels(target, painted, onTarget.topLeft(), found->drawn);
  return true;
}

}  // namespace korvane::app
