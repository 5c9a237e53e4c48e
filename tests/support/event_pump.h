// Waiting for a condition with a time limit: with the event loop turning, as the
// program's own does, or without it, when events must stay queued.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace korvane::testing {

// Runs the event loop as the program's own does, blocking until something happens, until
// the condition holds or timeoutMs have passed; returns the condition's last value. A
// timer wakes the loop every wakeEveryMs so that the deadline is seen, and a condition
// that no event announces (a file another process writes) is looked at again.
// (QTest::qWaitFor sleeps between turns, which would make every frame's round trip last
// that long.) Needs a QCoreApplication.
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs, int wakeEveryMs = 5) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer tick;
  tick.start(wakeEveryMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Waits until the condition holds, up to timeoutMs, without turning the event loop: what
// arrives meanwhile stays queued. Looks every pollEveryUs microseconds; returns the
// condition's last value.
template <class Condition>
bool waitWithoutEvents(Condition condition, int timeoutMs, unsigned long pollEveryUs = 500) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QThread::usleep(pollEveryUs);
  }
  return true;
}

}  // namespace korvane::testing
