// The programmer core on a port of its own, with no front end: what both front ends
// drive, timed from the request to its end. The rows of the board's extension and of
// the write plans use it.
#pragma once

#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "bench.h"
#include "link/com_port.h"
#include "sequencing/job.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "support/event_pump.h"

namespace korvane::bench {

class CoreRig : public sequencing::SessionEvents {
 public:
  link::ComPort port;
  sequencing::Session session{port, *this};
  std::vector<sequencing::ExtensionReport> reports;
  QStringList boxes;
  std::optional<sequencing::JobOutcome> outcome;  // the last job's

  CoreRig() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { session.WakeUp(); });
    port.setOnRxChar([this](link::ComPort&, int count) { session.ComPort1RxChar(count); });
  }
  bool open(const QString& pty, int baud, int type) {
    link::PortSettings settings = link::PortSettings::defaults();
    settings.port = pty;
    settings.baudRate = baud;
    port.setSettings(settings);
    try {
      port.setConnected(true);
    } catch (const std::exception& e) {
      note("cannot open %s: %s", qPrintable(pty), e.what());
      return false;
    }
    session.PortOpened();
    session.SelectEepromType(type);
    return true;
  }
  void close() {
    session.PortClosed();
    port.setConnected(false);
  }
  // Runs what start() begins until the session is idle again; milliseconds, or none.
  template <class Start>
  std::optional<double> timed(Start start, int timeoutMs) {
    reports.clear();
    boxes.clear();
    const auto begin = Clock::now();
    start();
    if (!testing::waitUntil([&] { return !session.ExtensionRunning() && session.PendingCount() == 0; }, timeoutMs,
                            kWakeEveryMs))
      return std::nullopt;
    return msSince(begin);
  }
  // A whole-chip job, from the request to its outcome (in outcome); milliseconds, or none.
  std::optional<double> timedJob(sequencing::JobRequest request, int timeoutMs) {
    outcome.reset();
    const auto begin = Clock::now();
    if (!session.StartJob(std::move(request)) ||
        !testing::waitUntil([&] { return outcome.has_value(); }, timeoutMs, kWakeEveryMs))
      return std::nullopt;
    return msSince(begin);
  }
  bool allDone() const {
    return boxes.isEmpty() && std::all_of(reports.begin(), reports.end(), [](const auto& r) {
             return r.outcome == sequencing::ExtensionReport::Outcome::Done;
           });
  }

 private:
  void reportExtension(const sequencing::ExtensionReport& r) override {
    reports.push_back(r);
    if (r.outcome != sequencing::ExtensionReport::Outcome::Done) note("extension: %s", sequencing::text::describe(r).c_str());
  }
  void scheduleWakeUp(int ms) override {
    if (ms < 0)
      timer_.stop();
    else
      timer_.start(ms);
  }
  void reportNotice(const sequencing::Notice& notice) override {
    const sequencing::text::Box box = sequencing::text::boxOf(notice);
    boxes << QString::fromStdString(box.caption + ": " + box.text);
  }
  void reportJobEnded(const sequencing::JobOutcome& o) override { outcome = o; }
  QTimer timer_;
};

}  // namespace korvane::bench
