// The window's progress bar: a QProgressBar that makes its percentage text once per
// value.
//
// The stock bar builds that text through QLocale (format string, number formatting,
// replacements) at every step, even with the text hidden: setValue asks for it to decide
// whether the step needs a repaint. During a read that is one step per reply or so, and
// each runs right after the process wakes for the reply, when nothing it touches is in
// the caches any more. The text depends only on the value, the range, the format and the
// locale; the bar keeps the texts it has made for the current range, format and locale.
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

 private:
  // What the kept texts were made with; any change forgets them.
  mutable int minimum_ = 0;
  mutable int maximum_ = 0;
  mutable QString format_;
  mutable QLocale locale_;
  mutable std::unordered_map<int, QString> texts_;  // by value
};

}  // namespace korvane::app
