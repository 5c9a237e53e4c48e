// The board's record of what it received: one line per frame, the record of
// protocol/frame_record.h with the byte the firmware answered, and after it the count
// of bus violations so far and whether the LED was lit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "protocol/frames.h"

namespace korvane::avrboard {

class FrameLog {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog();

  // Without a path the log keeps nothing.
  bool open(const std::string& path, std::string& error);
  // One line: the frame, its reply if any, the number of bus violations the chip has
  // seen so far, and whether the LED is lit.
  void record(const protocol::Frame& frame, std::optional<uint8_t> reply, int violations, bool led);

 private:
  std::FILE* file_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace korvane::avrboard
