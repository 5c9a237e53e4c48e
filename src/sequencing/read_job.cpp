// Reading the whole chip: into the memory picture, then, to verify or to check it is
// blank, compared with the image or with FF everywhere.
#include <algorithm>

#include "sequencing/job_steps.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

class ReadJob : public Job {
 public:
  using Job::Job;

 protected:
  Task run() override {
    const bool needsImage = request_.kind == JobKind::Verify;
    {
      const bool went = co_await prepare(needsImage);
      if (!went) co_return false;
    }
    {
      const int reads = std::clamp(request_.reads, 1, 100);
      bool went = false;
      if (reads > 1)
        went = co_await readChipVoted(JobStage::Reading, reads);
      else
        went = co_await readChip(JobStage::Reading);
      if (!went) co_return false;
    }
    if (request_.kind == JobKind::Verify) compare(request_.image);
    if (request_.kind == JobKind::Blank)
      compare(std::vector<uint8_t>(static_cast<size_t>(outcome_.part.bytes()), 0xFF));
    co_return true;
  }
};

}  // namespace

std::unique_ptr<Job> makeReadJob(Session& session, JobRequest request) {
  return std::make_unique<ReadJob>(session, std::move(request));
}

}  // namespace korvane::sequencing
