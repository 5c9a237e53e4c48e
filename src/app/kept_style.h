// The application's style, for the window's controls, with the drawings that are
// repeated all through a sequence kept as pixels, and those that would wake Qt's thread
// pool drawn in strips.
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
// A read disables the instruction group and enables it again, shows the progress group
// and repaints its bar: the same grooves, frames, panels of fields and buttons, and
// captions over the same pixels each time. So each such drawing is kept: the pixels
// under it before and after, with everything else it depends on (element, widget, size,
// state, palette, font, pen).
// A later repaint over the same pixels copies the kept picture instead of laying out
// shapes and text again. Each pixel drawn depends only on the pixel under it, so only
// the region being painted is compared and copied.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QProxyStyle>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane::app {

class KeptStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The widest strip: the groove's outline has its top and bottom edges filled
  // together, two spans per column, so a third of the pool's threshold; a frame's
  // image fills up to three pieces per row.
  static constexpr int kStrip = 32;
  // Drawings kept in all, and for one look (over different pixels). Beyond the first,
  // all are forgotten and kept again as they come.
  static constexpr std::size_t kKept = 512;
  static constexpr std::size_t kKeptPerLook = 4;
  // Around a caption, for ink beyond its box (overhangs, antialiasing).
  static constexpr int kTextMargin = 4;

  // A style of the application style's own kind, or nothing when that style cannot be
  // made again by name (the widgets then keep the application style).
  static KeptStyle* ofApplicationStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

  // A group box's title and frame lie where they lay for the same box, title and font:
  // the style would measure the title again at every paint.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                       const QWidget* widget = nullptr) const override;

  // How many drawings were copied from a kept picture (for the tests).
  int copiesFromKept() const { return copiesFromKept_; }

 private:
  using QProxyStyle::QProxyStyle;

  // Everything a kept drawing depends on besides the pixels under it.
  struct Look {
    int element = 0;
    const QWidget* widget = nullptr;
    QSize size;
    int state = 0;
    QPalette palette;
    QString variant;  // what else the element's drawing depends on
    QFont font;
    QPen pen;
    QPainter::RenderHints hints;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QRect kept;  // the part of the drawing's area kept, less what lies beyond the image
    bool operator==(const Look& other) const;
    size_t hash() const;
  };
  struct Kept {
    Look look;
    QImage under;  // the pixels before the drawing
    QImage drawn;  // the same pixels with the element drawn over them
  };

  using Drawing = std::function<void(QPainter*)>;
  static void drawInStrips(QPainter* painter, const QRect& area, Qt::Orientation strips, const Drawing& draw);
  // The look of an element drawn by `painter`, and of one drawn for a style option.
  static Look lookOf(int element, const QWidget* widget, QSize size, int state, const QPalette& palette,
                     const QPainter* painter);
  static Look lookOf(int element, const QStyleOption* option, const QWidget* widget, const QPainter* painter);
  // Draws from a kept picture of `area`, or draws and keeps; false when the pixels
  // under it cannot be known, and nothing was drawn.
  bool drawKept(Look look, const QRect& area, QPainter* painter, const Drawing& draw) const;

  // Everything a group box's sub-control's place depends on.
  struct Placing {
    const QWidget* widget;
    SubControl subControl;
    QRect rect;
    QString text;
    int alignment, features, lineWidth, midLineWidth, subControls, state, direction;
    QFontMetrics fontMetrics;
    bool operator==(const Placing&) const = default;
  };
  static constexpr std::size_t kPlaced = 64;
  mutable std::vector<std::pair<Placing, QRect>> placed_;

  mutable std::unordered_map<size_t, std::deque<Kept>> kept_;  // by the look's hash
  mutable std::size_t keptCount_ = 0;
  mutable int copiesFromKept_ = 0;
  mutable bool keeping_ = false;  // drawing a picture to keep: draw straight
};

}  // namespace korvane::app
