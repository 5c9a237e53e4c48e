/*
 * Writes one line per received frame to a file that open() creates or empties and the destructor
 * closes; without a path, file_ stays null and record() returns at once.
 */
#include "avrboard/frame_log.h"

#include "protocol/frame_record.h"

namespace korvane::avrboard {

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

bool FrameLog::open(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write the log " + path;
    return false;
  }
  return true;
}

void FrameLog::record(const protocol::Frame& frame, std::optional<uint8_t> reply, int violations, bool led) {
  if (!file_) return;
  const std::string line = protocol::frameRecord(++count_, frame, reply,
                                                 "\"violations\":" + std::to_string(violations) +
                                                     ",\"led\":" + (led ? "true" : "false")) +
                           "\n";
  std::fputs(line.c_str(), file_);
  // Flushing after each line lets a reader follow the log while the board runs.
  std::fflush(file_);
}

}  // namespace korvane::avrboard
