// The application's style, for the progress bar, with the bar's groove drawn in slices
// and then kept.
//
// Qt's raster engine hands any fill of 96 spans or more to its thread pool and waits
// for it. The groove of the bar has a one-pixel line the whole width of the bar, drawn
// antialiased: one span per pixel. So every repaint of the bar, five a second through a
// whole-memory read, woke the pool's threads several times; on a machine where waking a
// thread is dear (a virtual machine) that cost more than the drawing itself. Drawn in
// columns narrower than the threshold, the groove's fills stay on the window's thread.
// The columns only clip the style's own drawing: every pixel is the one the
// application's style draws.
//
// Drawing the groove in columns lays its outline out once per column, so the drawn
// groove is kept: the pixels under it before and after, for the bar's size, state and
// palette. A later repaint of the bar over the same pixels copies the kept picture in
// one go. The groove does not move with the bar's value, so through a read every repaint
// after the first is a copy.
#pragma once

#include <QImage>
#include <QPalette>
#include <QProxyStyle>
#include <deque>

namespace korvane::app {

class SlicedStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The widest column: the groove's outline has its top and bottom edges filled
  // together, two spans per column, so a third of the pool's threshold.
  static constexpr int kGrooveColumns = 32;
  // Grooves kept: the bar enabled and disabled, and a few backgrounds.
  static constexpr std::size_t kKeptGrooves = 4;

  // A style of the application style's own kind, or nothing when that style cannot be
  // made again by name (the bar then keeps the application style).
  static SlicedStyle* ofApplicationStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

  // How many grooves were copied from a kept picture (for the tests).
  int groovesFromCache() const { return groovesFromCache_; }

 private:
  using QProxyStyle::QProxyStyle;

  struct KeptGroove {
    QSize size;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QPalette palette;
    QImage under;  // the pixels before the groove
    QImage drawn;  // the same pixels with the groove drawn over them
  };

  void drawInColumns(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  bool drawKept(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

  mutable std::deque<KeptGroove> kept_;
  mutable int groovesFromCache_ = 0;
};

}  // namespace korvane::app
