#include "app/progress_bar.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QStyleOptionProgressBar>

namespace korvane::app {

namespace {
// A range of a few hundred steps keeps every text; a wider one is forgotten now and then.
constexpr size_t kKeptTexts = 1024;

const QMetaMethod& valueChangedSignal() {
  static const QMetaMethod signal = QMetaMethod::fromSignal(&QProgressBar::valueChanged);
  return signal;
}
}  // namespace

int ProgressBar::value() const {
  // A range changed since the step was kept makes it void, as it would have reset the
  // value QProgressBar held.
  if (kept_ && kept_->minimum == minimum() && kept_->maximum == maximum()) return kept_->value;
  return QProgressBar::value();
}

void ProgressBar::setValue(int value) {
  kept_.reset();
  QProgressBar::setValue(value);
}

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
  const auto [kept, made] = texts_.try_emplace(QProgressBar::value());
  if (made) kept->second = QProgressBar::text();
  return kept->second;
}

bool ProgressBar::takes(int value) const {
  return (value >= minimum() && value <= maximum()) || (minimum() == 0 && maximum() == 0);
}

void ProgressBar::setHeldValue(int value) {
  if (!updatesEnabled() && !isTextVisible() && !isSignalConnected(valueChangedSignal()) &&
      !QAccessible::isActive()) {
    if (!takes(value)) return;
    if (value == QProgressBar::value())
      kept_.reset();
    else
      kept_ = Kept{value, minimum(), maximum()};
    return;
  }
  kept_.reset();
  setValueHeld(value);
}

void ProgressBar::giveKeptValue() {
  if (!kept_) return;
  const int value = this->value();
  kept_.reset();
  setValueHeld(value);
}

void ProgressBar::setValueHeld(int value) {
  held_ = !updatesEnabled() && !isSignalConnected(valueChangedSignal());
  QProgressBar::setValue(value);
  held_ = false;
}

void ProgressBar::initStyleOption(QStyleOptionProgressBar* option) const {
  if (held_) return;  // only setValue's repaint question: its repaint() would do nothing
  QProgressBar::initStyleOption(option);
  if (kept_) option->progress = value();
}

}  // namespace korvane::app
