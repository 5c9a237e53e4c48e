// Which chip sits in the socket: the board's own detection, after the probe.
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

class DetectJob : public Job {
 public:
  DetectJob(Session& session, JobRequest request) : Job(session, [&] {
    request.part.reset();  // whatever the front end has chosen, the board tells
    return std::move(request);
  }()) {}

 protected:
  Task run() override {
    {
      const bool went = co_await prepare(false);
      if (went) co_return true;
    }
    // Two possible types are a verdict, not a failure, when the question was which.
    if (outcome_.failure == JobFailure::Ambiguous) {
      outcome_.status = JobStatus::Done;
      outcome_.failure = JobFailure::None;
      outcome_.part = outcome_.detection->candidates.front();
    }
    co_return true;
  }
};

}  // namespace

std::unique_ptr<Job> makeDetectJob(Session& session, JobRequest request) {
  return std::make_unique<DetectJob>(session, std::move(request));
}

}  // namespace korvane::sequencing
