// The application's style, for a few of the window's widgets, with two of its elements
// drawn in slices.
//
// Qt's raster engine hands any fill of 96 spans or more to its thread pool and waits
// for it. Two elements that the window repaints at every whole-memory read make such
// fills: the progress bar's groove, whose one-pixel line the whole width of the bar is
// drawn antialiased, one span per pixel; and a group box's frame, whose tall sides are
// a picture stretched over every row of the box. So each repaint woke the pool's
// threads several times; on a machine where waking a thread is dear (a virtual machine)
// that cost more than the drawing itself. Drawn in slices narrower than the threshold,
// these fills stay on the window's thread. The slices only clip the style's own drawing:
// every pixel is the one the application's style draws.
#pragma once

#include <QProxyStyle>

namespace korvane::app {

class SlicedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The widest slice: a third of the pool's threshold, so that a fill holding a slice's
  // spans and a few others stays under it too.
  static constexpr int kSlice = 32;

  // A style of the application style's own kind, or nothing when that style cannot be
  // made again by name (the widgets then keep the application style).
  static SlicedStyle* ofApplicationStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

 private:
  using QProxyStyle::QProxyStyle;
};

}  // namespace korvane::app
