#include "app/sliced_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace korvane::app {

namespace {

// Draws through `draw` once per slice of `area`: columns when `across`, else rows.
template <class Draw>
void inSlices(QPainter* painter, const QRect& area, bool across, Draw draw) {
  const int start = across ? area.left() : area.top();
  const int end = across ? area.right() : area.bottom();
  for (int at = start; at <= end; at += SlicedStyle::kSlice) {
    const int extent = std::min(SlicedStyle::kSlice, end + 1 - at);
    painter->save();
    painter->setClipRect(across ? QRect(at, area.top(), extent, area.height())
                                : QRect(area.left(), at, area.width(), extent),
                         Qt::IntersectClip);
    draw();
    painter->restore();
  }
}

}  // namespace

SlicedStyle* SlicedStyle::ofApplicationStyle() {
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  return base ? new SlicedStyle(base) : nullptr;
}

void SlicedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if (element == CE_ProgressBarGroove)
    inSlices(painter, option->rect, true, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
  else
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SlicedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element == PE_FrameGroupBox)
    inSlices(painter, option->rect, false, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
  else
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace korvane::app
