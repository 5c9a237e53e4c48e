// The chip's clock set, and nothing else: what a front end asks for when its user
// chooses another clock before anything reaches the chip. The clock holds on the board
// for every access after it, three-byte frames included.
#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

class ClockJob : public Job {
 public:
  using Job::Job;

 protected:
  Task run() override {
    const bool went = co_await prepare(false);
    co_return went;
  }
};

}  // namespace

std::unique_ptr<Job> makeClockJob(Session& session, JobRequest request) {
  return std::make_unique<ClockJob>(session, std::move(request));
}

}  // namespace korvane::sequencing
