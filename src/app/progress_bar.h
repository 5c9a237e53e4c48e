// The window's progress bar: a QProgressBar that makes its percentage text once per
// value, and takes a step quickly while its updates are off.
//
// A read takes up to a hundred steps, each right after the process woke for a reply,
// when little of what it touches is still in the caches; so what a step touches counts
// more than how long it runs. At each step, QProgressBar::setValue asks whether the new
// value needs a repaint, and for that builds the bar's whole style option: its state,
// palette, font metrics and percentage text (through QLocale: format string, number
// formatting, replacements), even with the text hidden.
//
// The text depends only on the value, the range, the format and the locale; the bar
// keeps the texts it has made for the current range, format and locale.
//
// The window keeps the bar's updates off between two paintings (see
// TForm1::setProgressPosition), and then QWidget::repaint() does nothing: the answer to
// setValue's question has no effect. setHeldValue takes such a step without building
// the option for that question. The bar's value, its valueChanged signal and the
// accessibility event are setValue's own.
#pragma once

#include <QLocale>
#include <QProgressBar>
#include <QString>
#include <unordered_map>

namespace korvane::app {

class ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  using QProgressBar::QProgressBar;

  // QProgressBar::text() for the current value, range, format and locale.
  QString text() const override;

  // QProgressBar::setValue, for a bar whose updates are off. With updates on, or with a
  // slot on valueChanged (it runs inside setValue and could ask for the style option),
  // it is a plain setValue.
  void setHeldValue(int value);

 protected:
  // QProgressBar::initStyleOption, except for setValue's repaint question during
  // setHeldValue, which gets an empty option.
  void initStyleOption(QStyleOptionProgressBar* option) const override;

 private:
  // What the kept texts were made with; any change forgets them.
  mutable int minimum_ = 0;
  mutable int maximum_ = 0;
  mutable QString format_;
  mutable QLocale locale_;
  mutable std::unordered_map<int, QString> texts_;  // by value
  bool held_ = false;  // inside setHeldValue, updates off, no slot on valueChanged
};

}  // namespace korvane::app
