/*
 * Keeps at most one delivery pending on Qt's event loop, drops it if the session has changed by
 * then, and logs exceptions that escape the handler.
 */
#include "link/arrival_guard.h"

#include <QMetaObject>
#include <QtGlobal>

namespace korvane::link {

void ArrivalGuard::queue() {
  if (queued_) return;
  queued_ = true;
  const quint64 gen = generation_;
  QMetaObject::invokeMethod(
      context_,
      [this, gen] {
        if (gen != generation_) return;  // queued before a close: the bytes belong to no one
        // Cleared before the call, so that deliver_ can queue another delivery for bytes left
        // unread.
        queued_ = false;
        deliver_();
      },
      Qt::QueuedConnection);
}

void ArrivalGuard::reportEscaped(const char* what) {
  if (what)
    qWarning("korvane: the arrival handler let an exception escape: %s", what);
  else
    qWarning("korvane: the arrival handler let an unknown exception escape");
}

}  // namespace korvane::link
