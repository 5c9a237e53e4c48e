#include "app/progress_bar.h"

#include <QMetaMethod>
#include <QStyleOptionProgressBar>

namespace korvane::app {

namespace {
// A range of a few hundred steps keeps every text; a wider one is forgotten now and then.
constexpr size_t kKeptTexts = 1024;
}  // namespace

QString ProgressBar::text() const {
  const QString format = this->format();
  const QLocale locale = this->locale();
  if (minimum() != minimum_ || maximum() != maximum_ || format != format_ || locale != locale_ ||
      texts_.size() >= kKeptTexts) {
    texts_.clear();
    minimum_ = minimum();
    maximum_ = maximum();
    format_ = format;
    locale_ = locale;
  }
  const auto [kept, made] = texts_.try_emplace(value());
  if (made) kept->second = QProgressBar::text();
  return kept->second;
}

void ProgressBar::setHeldValue(int value) {
  static const QMetaMethod valueChangedSignal = QMetaMethod::fromSignal(&QProgressBar::valueChanged);
  held_ = !updatesEnabled() && !isSignalConnected(valueChangedSignal);
  setValue(value);
  held_ = false;
}

void ProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
  if (held_) return;  // only setValue's repaint question: its repaint() would do nothing
  QProgressBar::initStyleOption(option);
}

}  // namespace korvane::app
