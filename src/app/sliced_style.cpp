#include "app/sliced_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace korvane::app {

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
  const QRect groove = option->rect;
  for (int left = groove.left(); left <= groove.right(); left += kGrooveColumns) {
    painter->save();
    painter->setClipRect(QRect(left, groove.top(), std::min(kGrooveColumns, groove.right() + 1 - left), groove.height()),
                         Qt::IntersectClip);
    QProxyStyle::drawControl(element, option, painter, widget);
    painter->restore();
  }
}

}  // namespace korvane::app
