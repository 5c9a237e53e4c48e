// How the memory grid draws its cells. Through the style, one cell costs a text layout
// (some 50,000 instructions), and the grid redraws every visible cell when a read
// starts and again when it ends. Yet a cell's look follows from its text and a handful
// of options, and the grid shows few distinct texts ("00" to "FF", "--", nothing).
//
// So the style draws each distinct look once, on a probe that only takes notes: where
// the text goes, in which pen, and whether anything else is drawn. A cell whose look is
// its text alone (or nothing) is then drawn from those notes, glyph for glyph where
// the style would put them; any other cell (selected, marked, the current one with
// focus) is drawn by the style as before.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

namespace korvane::app {

class GridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Drops every look learnt so far (the view's style, font or palette changed).
  void forgetLooks() const { looks_.clear(); }
  // How many cells were drawn from notes: for tests.
  int cellsFromNotes() const { return fromNotes_; }

  // Everything the style's drawing of a cell depends on, apart from the painter.
  struct LookKey {
    QString text;
    QSize size;
    QFont font;
    qint64 palette = 0;
    int state = 0;
    int alignment = 0;
    int direction = 0;
    int elide = 0;
    int features = 0;
    int backgroundStyle = 0;
    QRgb background = 0;
    const void* style = nullptr;
    friend bool operator==(const LookKey& a, const LookKey& b) = default;
  };

 private:
  // What the probe saw of one look.
  struct Look {
    bool fromNotes = false;     // the look is its text alone, or nothing
    bool hasText = false;
    QPointF origin;             // where the glyph runs go, from the cell's top left
    QPen pen;
    QList<QGlyphRun> glyphs;
  };

  Look learn(const QStyleOptionViewItem& option, const QStyle* style) const;

  // The most looks kept: a few states of each of the 258 texts the grid shows.
  static constexpr int kMostLooks = 4096;
  mutable QHash<LookKey, Look> looks_;
  mutable int fromNotes_ = 0;
};

size_t qHash(const GridCellDelegate::LookKey& key, size_t seed = 0);

}  // namespace korvane::app
