#include "link/arrival_guard.h"

#include <QMetaObject>
#include <QtGlobal>

#include <exception>

namespace korvane::link {

void ArrivalGuard::queue() {
  if (queued_) return;
  queued_ = true;
  const quint64 gen = generation_;
  QMetaObject::invokeMethod(
      context_,
      [this, gen] {
        if (gen != generation_) return;  // queued before a close: the bytes belong to no one
        queued_ = false;
        deliver_();
      },
      Qt::QueuedConnection);
}

void ArrivalGuard::runHandler(const std::function<void()>& handler) {
  inHandler_ = true;
  try {
    handler();
  } catch (const std::exception& e) {
    qWarning("korvane: the arrival handler let an exception escape: %s", e.what());
  } catch (...) {
    qWarning("korvane: the arrival handler let an unknown exception escape");
  }
  inHandler_ = false;
}

}  // namespace korvane::link
