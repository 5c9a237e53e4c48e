// How the port's arrival events reach the handler: one at a time, never re-entrantly,
// and never from a session of the port that has ended.
//
// A delivery either runs straight from the event loop (the input watch) or is queued to
// it. Each opening and closing starts a new session: a delivery queued before it (or
// before a close and a new opening) never reaches the handler. While the handler runs
// (it may show a modal box, which spins a nested event loop) no other delivery starts.
// The handler is expected not to throw; should an exception escape it anyway, it is
// reported with qWarning and dropped, since nothing may unwind into Qt's event loop.
#pragma once

#include <QObject>
#include <exception>
#include <functional>

namespace korvane::link {

class ArrivalGuard {
 public:
  // deliver runs for each queued delivery that is still due.
  ArrivalGuard(QObject* context, std::function<void()> deliver)
      : context_(context), deliver_(std::move(deliver)) {}

  // The port opened or closed: what was queued belongs to no one.
  void newSession() {
    ++generation_;
    queued_ = false;
  }

  // Queues one delivery to the event loop, unless one is queued already.
  void queue();

  bool handlerRunning() const { return inHandler_; }
  // Changes at every opening and closing.
  quint64 session() const { return generation_; }

  // Runs the handler, marked as running, with whatever escapes it caught and reported.
  // (A template: wrapping the call in a std::function cost an allocation per event.)
  template <typename Handler>
  void runHandler(Handler&& handler) {
    inHandler_ = true;
    try {
      handler();
    } catch (const std::exception& e) {
      reportEscaped(e.what());
    } catch (...) {
      reportEscaped(nullptr);
    }
    inHandler_ = false;
  }

 private:
  static void reportEscaped(const char* what);

  QObject* context_;
  std::function<void()> deliver_;
  quint64 generation_ = 0;
  bool queued_ = false;
  bool inHandler_ = false;
};

}  // namespace korvane::link
