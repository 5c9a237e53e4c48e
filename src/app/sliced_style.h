// The application's style, for the widgets repainted all through a sequence (the
// progress bar and the group boxes), with the drawings that would wake Qt's thread pool
// drawn in strips, and then kept.
//
// Qt's raster engine hands any fill of 96 spans or more to its thread pool and waits
// for it. The groove of the bar has a one-pixel line the whole width of the bar, drawn
// antialiased: one span per pixel. A group box's frame is an image stretched over the
// box's height: one span per row. So every repaint of the bar, five a second through a
// whole-memory read, and every repaint of the instruction group, woke the pool's
// threads; on a machine where waking a thread is dear (a virtual machine) that cost more
// than the drawing itself. Drawn in strips narrower than the threshold, these fills stay
// on the window's thread. The strips only clip the style's own drawing: every pixel is
// the one the application's style draws.
//
// A drawing in strips lays its shape out once per strip, so the result is kept: the
// pixels under the drawing before and after, for the element, the widget, its size,
// state, palette and font. A later repaint over the same pixels copies the kept picture.
// Through a read, the bar's groove and the group boxes' frames do not change, so every
// repaint after the first is a copy.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QProxyStyle>
#include <deque>
#include <functional>

namespace korvane::app {

class SlicedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The widest strip: the groove's outline has its top and bottom edges filled
  // together, two spans per column, so a third of the pool's threshold; a frame's
  // image fills up to three pieces per row.
  static constexpr int kStrip = 32;
  // Drawings kept per widget: enabled and disabled, and a few backgrounds.
  static constexpr std::size_t kKept = 4;

  // A style of the application style's own kind, or nothing when that style cannot be
  // made again by name (the widget then keeps the application style).
  static SlicedStyle* ofApplicationStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  // How many drawings were copied from a kept picture (for the tests).
  int copiesFromKept() const { return copiesFromKept_; }

 private:
  using QProxyStyle::QProxyStyle;

  struct Kept {
    int element = 0;
    const QWidget* widget = nullptr;
    QSize size;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QPalette palette;
    QFontMetrics fontMetrics{QFont()};
    QString variant;  // what else the element's drawing depends on
    QImage under;     // the pixels before the drawing
    QImage drawn;     // the same pixels with the element drawn over them
  };

  using Drawing = std::function<void(QPainter*)>;
  static void drawInStrips(QPainter* painter, const QRect& area, Qt::Orientation strips, const Drawing& draw);
  bool drawKept(int element, const QString& variant, const QStyleOption* option, QPainter* painter,
                const QWidget* widget, const Drawing& draw) const;

  mutable std::deque<Kept> kept_;
  mutable int copiesFromKept_ = 0;
};

}  // namespace korvane::app
