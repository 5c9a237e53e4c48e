// The window's progress bar: a QProgressBar that makes its percentage text once per
// value.
//
// The stock bar builds that text through QLocale (format string, number formatting,
// replacements) at every step, even with the text hidden: setValue asks for it to decide
// whether the step needs a repaint. A read takes up to a hundred steps, each right after
// the process woke for a reply, when little of what it touches is still in the caches.
// The text depends only on the value, the range, the format and the locale; the bar
// keeps the texts it has made for the current range, format and locale.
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
