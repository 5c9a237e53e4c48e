/*
 * Draws some costly parts of widgets once and copies their pixels when the same part is drawn
 * again over the same background. The drawing overrides describe the part in a Look and wrap the
 * base style's drawing in a function, which drawKept() either replaces by a copy or runs on a
 * picture it then keeps. When drawKept() declines, the override runs that function on the real
 * painter. While a picture is being made, keeping_ sends nested calls straight to the base style.
 * Group box geometry has a small cache of its own in subControlRect().
 */
#include "app/kept_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QPaintEngine>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::app {

namespace {

enum KeptElement { kGroove, kGroupFrame, kLineEditPanel, kText, kButtonPanel };

// Walks `region` (in image coordinates) row by row, with the kept picture's top left
// corner at `at`: row(pixels of the image, the kept pixels over them, byte count), until
// row returns false.
template <class Row>
bool eachRow(const QImage& image, const QRegion& region, QPoint at, const QImage& kept, Row row) {
  // One pixel size serves both images, so they must share a format, and the region must lie inside
  // both. With `at` (100, 40), 4 bytes a pixel and a rectangle starting at (110, 42), the first
  // row pairs byte 440 of image row 42 with byte 40 of kept row 2.
  const int pixelBytes = image.depth() / 8;
  for (const QRect& r : region) {
    const int offset = r.left() * pixelBytes;
    const int keptOffset = (r.left() - at.x()) * pixelBytes;
    const int bytes = r.width() * pixelBytes;
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (!row(image.constScanLine(y) + offset, kept.constScanLine(y - at.y()) + keptOffset, bytes)) return false;
  }
  return true;
}

// Whether the image holds the kept pixels over `region`.
bool samePixels(const QImage& image, const QRegion& region, QPoint at, const QImage& kept) {
  return eachRow(image, region, at, kept,
                 [](const uchar* shown, const uchar* kept, int bytes) { return std::memcmp(shown, kept, bytes) == 0; });
}

// Copies the kept pixels over `region` of the image being painted. The paint engine
// writes through the same pointers; scanLine() could detach the image from it.
void copyPixels(const QImage& image, const QRegion& region, QPoint at, const QImage& kept) {
  eachRow(image, region, at, kept, [](const uchar* shown, const uchar* kept, int bytes) {
    std::memcpy(const_cast<uchar*>(shown), kept, bytes);
    return true;
  });
}

}  // namespace

KeptStyle* KeptStyle::ofApplicationStyle() {
  // The proxy takes ownership of its base style, so it gets a new instance rather than the one the
  // application is using. The factory gives null for a name it doesn't know, and the caller then
  // gets null too.
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  return base ? new KeptStyle(base) : nullptr;
}

// Comparing palettes ignores their current colour group, so that is compared separately.
// isCopyOf() is a quick yes for palettes that share their data; otherwise the colours are compared
// in full.
bool KeptStyle::Look::operator==(const Look& o) const {
  return element == o.element && widget == o.widget && size == o.size && state == o.state &&
         palette.currentColorGroup() == o.palette.currentColorGroup() &&
         (palette.isCopyOf(o.palette) || palette == o.palette) && variant == o.variant && font == o.font &&
         pen == o.pen && hints == o.hints && direction == o.direction && kept == o.kept;
}

size_t KeptStyle::Look::hash() const {
  // Palette, font, pen, hints and direction are left to operator==, so different looks may share a
  // bucket. The kept part does count, so it must be set before hashing.
  return qHashMulti(0, element, widget, size.width(), size.height(), state, variant, kept.x(), kept.y(), kept.width(),
                    kept.height());
}

KeptStyle::Look KeptStyle::lookOf(int element, const QWidget* widget, QSize size, int state, const QPalette& palette,
                                  const QPainter* painter) {
  Look look;
  look.element = element;
  look.widget = widget;
  look.size = size;
  look.state = state;
  look.palette = palette;
  look.font = painter->font();
  look.pen = painter->pen();
  look.hints = painter->renderHints();
  look.direction = painter->layoutDirection();
  return look;
}

KeptStyle::Look KeptStyle::lookOf(int element, const QStyleOption* option, const QWidget* widget,
                                  const QPainter* painter) {
  // The direction is folded into the state from bit 28 up, so two options alike but for left to
  // right and right to left make different looks.
  return lookOf(element, widget, option->rect.size(),
                static_cast<int>(option->state) ^ (static_cast<int>(option->direction) << 28), option->palette,
                painter);
}

void KeptStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  // With keeping_ set, this call comes from inside a drawing that is already being kept, and goes
  // on to that picture through the base style.
  if (element != CE_ProgressBarGroove || keeping_) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const Drawing draw = [&](QPainter* p) {
    drawInStrips(p, option->rect, Qt::Horizontal,
                 [&](QPainter* strip) { QProxyStyle::drawControl(element, option, strip, widget); });
  };
  // drawKept() returns false only before it has painted anything, so drawing directly afterwards
  // never paints the groove twice.
  if (!drawKept(lookOf(kGroove, option, widget, painter), option->rect, painter, draw)) draw(painter);
}

void KeptStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if ((element != PE_FrameGroupBox && element != PE_PanelLineEdit && element != PE_PanelButtonCommand) ||
      keeping_) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const KeptElement kind = element == PE_FrameGroupBox  ? kGroupFrame
                           : element == PE_PanelLineEdit ? kLineEditPanel
                                                         : kButtonPanel;
  Look look = lookOf(kind, option, widget, painter);
  // A button's bevel is flat, or outlined as the default button's.
  if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
    look.variant = QString::number(int(button->features));
  // A frame stands lower under a title; a panel's outline follows its line width.
  if (const auto* box = qobject_cast<const QGroupBox*>(widget))
    look.variant = QStringLiteral("%1 %2").arg(box->title().isEmpty()).arg(box->isCheckable());
  // Appended, not assigned, so that the group box's part survives. A titled, uncheckable box with
  // line width 1, mid line width 0, no features and a font 14 high gives "0 0 1 0 0 14".
  if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option))
    look.variant += QStringLiteral(" %1 %2 %3 %4")
                        .arg(frame->lineWidth)
                        .arg(frame->midLineWidth)
                        .arg(int(frame->features))
                        .arg(option->fontMetrics.height());
  const Drawing draw = [&](QPainter* p) {
    if (element == PE_FrameGroupBox)
      drawInStrips(p, option->rect, Qt::Vertical,
                   [&](QPainter* strip) { QProxyStyle::drawPrimitive(element, option, strip, widget); });
    else
      QProxyStyle::drawPrimitive(element, option, p, widget);
  };
  if (!drawKept(look, option->rect, painter, draw)) draw(painter);
}

void KeptStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                             const QString& text, QPalette::ColorRole textRole) const {
  const Drawing draw = [&](QPainter* p) {
    QProxyStyle::drawItemText(p, rect, flags, palette, enabled, text, textRole);
  };
  // Text that may run out of its box is drawn as it comes.
  if (text.isEmpty() || keeping_ || (flags & Qt::TextDontClip)) {
    draw(painter);
    return;
  }
  // No widget goes into the look, so equal text is shared between widgets. The shift leaves the
  // low 8 bits free for the enabled flag: flags 0x84 on an enabled item give 0x8401.
  Look look = lookOf(kText, nullptr, rect.size(), (flags << 8) ^ (enabled ? 1 : 0), palette, painter);
  look.variant = QString::number(textRole) + QLatin1Char(' ') + text;
  // The margin takes in glyph edges that reach past the box. The look holds the size of the box
  // itself, and the margin is the same for every text.
  if (!drawKept(look, rect.adjusted(-kTextMargin, -kTextMargin, kTextMargin, kTextMargin), painter, draw))
    draw(painter);
}

QRect KeptStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                const QWidget* widget) const {
  const auto* box = control == CC_GroupBox ? qstyleoption_cast<const QStyleOptionGroupBox*>(option) : nullptr;
  if (!box) return QProxyStyle::subControlRect(control, option, subControl, widget);
  const Placing placing{widget,
                        subControl,
                        box->rect,
                        box->text,
                        static_cast<int>(box->textAlignment),
                        static_cast<int>(box->features),
                        box->lineWidth,
                        box->midLineWidth,
                        static_cast<int>(box->subControls),
                        static_cast<int>(box->state),
                        static_cast<int>(box->direction),
                        box->fontMetrics};
  // A plain search by equality: every input listed in the placing must match, the widget included.
  // A new input that moves a sub-control has to join the placing, or an old rectangle would be
  // returned.
  for (const auto& [known, placed] : placed_)
    if (known == placing) return placed;
  const QRect placed = QProxyStyle::subControlRect(control, option, subControl, widget);
  if (placed_.size() == kPlaced) placed_.clear();
  placed_.emplace_back(placing, placed);
  return placed;
}

// Strips of at most kStrip pixels across `area`: columns side by side, or bands one
// above the other.
void KeptStyle::drawInStrips(QPainter* painter, const QRect& area, Qt::Orientation strips, const Drawing& draw) {
  const bool columns = strips == Qt::Horizontal;
  const int from = columns ? area.left() : area.top();
  const int to = columns ? area.right() : area.bottom();
  // right() and bottom() are inclusive, hence the + 1 in the length of the last strip. Each strip
  // runs the whole drawing under its own clip, intersected with whatever clip the painter has; an
  // empty area runs none.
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

// Only where the pixels under the drawing are known: the painter draws straight onto an
// image, at whole pixels, with nothing of its own (clip, opacity, blending) that a copy
// would not repeat, and with plain colours (a gradient or a pattern can depend on where
// and on what it is drawn). The drawing must stay inside `area`.
bool KeptStyle::drawKept(Look look, const QRect& area, QPainter* painter, const Drawing& draw) const {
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
      painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter->backgroundMode() != Qt::TransparentMode || painter->brush().style() > Qt::SolidPattern)
    return false;
  // Pixels are compared and copied as whole bytes, which formats packing several pixels into a
  // byte don't allow.
  if (target.depth() < 8 || target.depth() % 8 != 0) return false;
  if (look.pen.brush().style() > Qt::SolidPattern) return false;
  for (int role = 0; role < QPalette::NColorRoles; ++role)
    if (look.palette.brush(static_cast<QPalette::ColorRole>(role)).style() > Qt::SolidPattern) return false;
  const QRect onTarget =
      area.translated(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy())).intersected(target.rect());
  if (onTarget.isEmpty()) return true;  // nothing of it shows
  // An empty system clip means no clip at all, so it is tested before intersecting. An empty
  // intersection means that nothing may be painted, which counts as done.
  const QRegion systemClip = engine->systemClip();
  const QRegion painted = systemClip.isEmpty() ? QRegion(onTarget) : systemClip.intersected(onTarget);
  if (painted.isEmpty()) return true;
  const QPoint areaOnTarget = area.topLeft() + QPoint(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()));
  // Records which part of the area shows. An area 20 wide starting at x -5 on the target keeps x
  // 5, width 15, so a picture cut at the edge never stands in for a whole one.
  look.kept = onTarget.translated(-areaOnTarget);

  std::deque<Kept>& same = kept_[look.hash()];
  // The format is checked first because samePixels() reads both images with the target's pixel
  // size. Only the pixels to be painted now are compared, so differences elsewhere under the part
  // don't matter.
  auto found = std::find_if(same.begin(), same.end(), [&](const Kept& k) {
    return k.under.format() == target.format() && k.look == look &&
           samePixels(target, painted, onTarget.topLeft(), k.under);
  });
  if (found != same.end()) {
    ++copiesFromKept_;
  } else {
    // The drawing starts from a copy of what lies under it, so blended edges come out as they
    // would on the target. The whole visible part is kept, even if the clip lets through less of
    // it now.
    Kept kept{std::move(look), target.copy(onTarget), {}};
    kept.drawn = kept.under.copy();
    QPainter onCopy(&kept.drawn);
    // A new painter has its own defaults, so what the drawing may read is carried over. Opacity,
    // blending, background mode and clip were checked above to be at their defaults.
    onCopy.setRenderHints(painter->renderHints());
    onCopy.setLayoutDirection(painter->layoutDirection());
    onCopy.setFont(painter->font());
    onCopy.setPen(painter->pen());
    onCopy.setBrush(painter->brush());
    // Maps the caller's coordinates onto the copy. With a shift of 100 and the visible part
    // starting at 110, the copy is shifted by -10, and x 10 lands on its first column.
    onCopy.translate(QPointF(toTarget.dx() - onTarget.left(), toTarget.dy() - onTarget.top()));
    keeping_ = true;
    draw(&onCopy);
    keeping_ = false;
    // The painter must let go of the picture before it is moved into the deque.
    onCopy.end();
    // New pictures go in front, so the one dropped from the back is the oldest of its bucket. The
    // count follows, staying the sum over all buckets.
    if (same.size() == kKeptPerLook) same.pop_back(), --keptCount_;
    same.push_front(std::move(kept));
    found = same.begin();
    // Over the total limit, the new picture is moved out before the clear, which destroys its
    // bucket and leaves `same` and `found` dangling. It goes back in alone, and `found` is set
    // again for the copy below.
    if (++keptCount_ > kKept) {
      // Forget all but this one.
      Kept last = std::move(*found);
      kept_.clear();
      keptCount_ = 1;
      std::deque<Kept>& alone = kept_[last.look.hash()];
      alone.push_front(std::move(last));
      found = alone.begin();
    }
  }
  // Hit or miss, the target gets its pixels here, and only those the system clip lets through.
  copyPixels(target, painted, onTarget.topLeft(), found->drawn);
  return true;
}

}  // namespace korvane::app
