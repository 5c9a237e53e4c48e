// The file a board writes its frame records to (--log): one line per frame, each
// flushed as it is written, so that whoever has a frame's reply finds its line there.
#pragma once

#include <cstdio>
#include <string>

namespace korvane::boardshell {

class FrameLog {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog();

  // Creates (or empties) the file. Without a path the log keeps nothing. Returns an
  // error text, empty on success.
  std::string open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  // Adds the line and a newline.
  void write(const std::string& line);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace korvane::boardshell
