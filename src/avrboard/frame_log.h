// The board's record of what it received: one JSON object per line and frame, with
// the instruction the frame stands for and the byte the firmware answered.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korvane::avrboard {

struct DecodedFrame {
  std::string op = "INVALID";  // READ, WRITE, ERASE, EWEN, EWDS, ERAL, WRAL or INVALID
  std::optional<int> type;     // 9346 ... 9386, the type the frame was built for
  std::optional<int> address;
  std::optional<int> data;
};

// Which instruction the bytes are, found by building every instruction of every type
// as the program builds it and comparing. Anything but three bytes is INVALID.
DecodedFrame decodeFrame(const std::vector<uint8_t>& bytes);

class FrameLog {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog();

  // Without a path the log keeps nothing.
  bool open(const std::string& path, std::string& error);
  // One line: the frame (or the bytes of a frame cut short), its reply if any, the
  // number of bus violations the chip has seen so far, and whether the LED is lit.
  void record(const std::vector<uint8_t>& bytes, std::optional<uint8_t> reply, int violations, bool led);

 private:
  std::FILE* file_ = nullptr;
  int count_ = 0;
};

}  // namespace korvane::avrboard
