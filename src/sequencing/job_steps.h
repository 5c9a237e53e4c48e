// Inside the core: a whole-chip job as a coroutine over the session's own steps (a
// probe, a detection, a whole read, a write, one instruction). Each step is started on
// the session and awaited; the session hands back how it ended once the event that
// ended it is over. A job reads as the list of what it does, and decides its route with
// what the probe found.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sequencing/job.h"
#include "sequencing/session_events.h"

namespace korvane::sequencing {

class Session;

// How a step of a job ended.
struct StepEnd {
  bool ok = true;
  std::optional<uint8_t> reply = {};         // a single instruction's reply byte
  std::optional<Notice> notice = {};         // a three-byte step that failed: what it would have boxed
  std::optional<ExtensionReport> extension = {};  // a streamed step's report
  bool timedOut = false;
  int waitedMs = 0;
  bool lineLost = false;
  std::string lineError = {};
  bool cancelled = false;
  std::optional<uint32_t> stoppedAt = {};  // the first address not done, when the step stopped short
};

// A coroutine that yields a bool: whether the job goes on. Its value is always taken into
// a variable before it is tested: GCC 12 drops the whole body of a coroutine that tests
// a co_await expression in an if's condition.
class Task {
 public:
  struct promise_type {
    bool value = false;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        const std::coroutine_handle<> next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_value(bool v) { value = v; }
    void unhandled_exception() { error = std::current_exception(); }
  };

  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  // Awaited from another job coroutine: runs until its first step, and the awaiting one
  // goes on when it is over.
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) {
    h_.promise().continuation = awaiting;
    return h_;
  }
  bool await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    return h_.promise().value;
  }

  void start() { h_.resume(); }
  bool done() const { return h_.done(); }
  std::exception_ptr error() const { return h_.promise().error; }

 private:
  std::coroutine_handle<promise_type> h_;
};

class Job {
 public:
  Job(Session& session, JobRequest request);
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void begin();
  bool finished() const { return task_ && task_->done(); }
  JobOutcome takeOutcome();
  // The step awaited has ended.
  void stepEnded(StepEnd end);
  void cancel() { cancelRequested_ = true; }
  bool cancelRequested() const { return cancelRequested_; }
  JobStage stage() const { return stage_; }
  int tag() const { return request_.tag; }
  // The step awaited is the session's own: it is ended by the session's events.
  bool awaiting() const { return static_cast<bool>(waiting_); }

 protected:
  // The job itself; its value is ignored.
  virtual Task run() = 0;

  // One step: start() begins it on the session; the awaiter gets how it ended.
  struct Step {
    Job* job;
    std::function<void()> start;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h);
    StepEnd await_resume() { return std::move(*job->end_); }
  };
  Step step(JobStage stage, std::function<void()> start) {
    stage_ = stage;
    return Step{this, std::move(start)};
  }

  // --- What jobs share -------------------------------------------------------------------
  // The board probed (unless frames only), the part detected when none was given, and
  // the part checked against what the route can do. False: the job has failed.
  Task prepare(bool needsImage);
  // The clock the request asks for set on the board, when it asks for one.
  Task setClock();
  // The whole chip into the memory picture, streamed when the board can.
  Task readChip(JobStage stage);
  // reads whole reads, each address voted on: the picture holds the strict majority and
  // is confirmed only when every read agreed; false, Unstable, when any address differs.
  Task readChipVoted(JobStage stage, int reads);
  // The read a change is planned on (its backup, what differs): twice and agreed when the
  // board streams, so that a loose contact never becomes the chip's copy; once otherwise.
  Task readChipBeforeChange();
  // One single instruction, its acknowledgement checked.
  Task instruction(Pending operation, int32_t address = 0, uint8_t value = 0);
  // EWDS after a failure or a stop, when writing was enabled and the line still answers.
  Task disableAfter();
  // The chip as read kept in the backup folder, when one is asked for.
  bool keepBackup();
  // Differences between the picture and expected, as the outcome's; false if any.
  bool compare(const std::vector<uint8_t>& expected);
  // Whether the board's extension may serve this, for the job's part.
  bool canStream(protocol::ext::Capability capability) const;
  // The report of a request of this kind that the board cannot serve: it speaks only the
  // three-byte frames, or lacks a capability.
  ExtensionReport unsupported(ExtensionReport::Kind kind) const;
  // The outcome for a step that did not end well.
  void failFrom(const StepEnd& end);
  void fail(JobFailure failure, std::string detail = {});
  bool stopRequested();
  Session& session() { return session_; }

  JobRequest request_;
  JobOutcome outcome_;
  bool writingEnabled_ = false;

 private:
  friend struct Step;
  bool startStep(std::coroutine_handle<> h, const std::function<void()>& start);
  Session& session_;
  std::optional<Task> task_;
  std::coroutine_handle<> waiting_;
  std::optional<StepEnd> end_;
  bool starting_ = false;
  bool cancelRequested_ = false;
  JobStage stage_ = JobStage::Probing;
};

// The job for a request.
std::unique_ptr<Job> makeJob(Session& session, JobRequest request);

}  // namespace korvane::sequencing
