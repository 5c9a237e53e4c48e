// The application's style, for the progress bar, with the bar's groove drawn in slices.
//
// Qt's raster engine hands any fill of 96 spans or more to its thread pool and waits
// for it. The groove of the bar has a one-pixel line the whole width of the bar, drawn
// antialiased: one span per pixel. So every repaint of the bar, five a second through a
// whole-memory read, woke the pool's threads several times; on a machine where waking a
// thread is dear (a virtual machine) that cost more than the drawing itself. Drawn in
// columns narrower than the threshold, the groove's fills stay on the window's thread.
// The columns only clip the style's own drawing: every pixel is the one the
// application's style draws.
#pragma once

#include <QProxyStyle>

namespace korvane::app {

class SlicedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The widest column: the groove's outline has its top and bottom edges filled
  // together, two spans per column, so a third of the pool's threshold.
  static constexpr int kGrooveColumns = 32;

  // A style of the application style's own kind, or nothing when that style cannot be
  // made again by name (the bar then keeps the application style).
  static SlicedStyle* ofApplicationStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

 private:
  using QProxyStyle::QProxyStyle;
};

}  // namespace korvane::app
