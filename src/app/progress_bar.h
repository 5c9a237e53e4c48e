// The window's progress bar: a QProgressBar that makes its percentage text once per
// value, and takes a step cheaply while its updates are off.
//
// A read takes up to a hundred steps, each right after the process woke for a reply,
// when little of what it touches is still in the caches; so what a step touches counts
// more than how long it runs. QProgressBar::setValue touches a great deal: the
// valueChanged signal, an accessibility event (the bar's accessible interface looked
// up), and the question whether the new value needs a repaint, for which it builds the
// bar's whole style option (state, palette, font metrics, percentage text through
// QLocale) and asks the style for the chunk width and the groove.
//
// The text depends only on the value, the range, the format and the locale; the bar
// keeps the texts it has made for the current range, format and locale.
//
// The window keeps the bar's updates off between two paintings (see
// TForm1::setProgressPosition). A step taken then (setHeldValue) that nothing can see
// at once is kept by the bar itself: its updates are off, its text hidden, no slot is on
// valueChanged and no accessibility client listens. value() answers it, any painting
// of the bar shows it, and giveKeptValue() hands it to QProgressBar::setValue (with its
// signal and accessibility event) before the window turns updates back on. Any other
// step is setValue's own, without the style option for the repaint question when
// updates are off (QWidget::repaint() then does nothing).
#pragma once

#include <QLocale>
#include <QProgressBar>
#include <QString>
#include <optional>
#include <unordered_map>

namespace korvane::app {

class ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  using QProgressBar::QProgressBar;

  // The bar's value, a kept step included. (QProgressBar::value() answers the value it
  // was last given, which lags behind a kept step until giveKeptValue().)
  int value() const;

  // QProgressBar::setValue; a step the bar kept is dropped.
  void setValue(int value);

  // QProgressBar::text() for the value QProgressBar holds, with the current range,
  // format and locale.
  QString text() const override;

  // A step of the window's sequence: kept, as described above, or a plain setValue
  // (without the repaint question's style option while updates are off).
  void setHeldValue(int value);

  // Hands a kept step to QProgressBar::setValue; nothing when there is none.
  void giveKeptValue();

 protected:
  // QProgressBar::initStyleOption, showing a kept step; setValue's repaint question
  // during setHeldValue gets an empty option.
  void initStyleOption(QStyleOptionProgressBar* option) const override;

 private:
  // A value outside the range is refused, as setValue refuses it.
  bool takes(int value) const;

  // QProgressBar::setValue; while updates are off and no slot is on valueChanged, its
  // repaint question gets an empty option.
  void setValueHeld(int value);

  // What the kept texts were made with; any change forgets them.
  mutable int minimum_ = 0;
  mutable int maximum_ = 0;
  mutable QString format_;
  mutable QLocale locale_;
  mutable std::unordered_map<int, QString> texts_;  // by value
  bool held_ = false;  // inside setHeldValue, updates off, no slot on valueChanged

  // A step not yet given to QProgressBar, with the range it was taken in.
  struct Kept {
    int value, minimum, maximum;
  };
  std::optional<Kept> kept_;
};

}  // namespace korvane::app
