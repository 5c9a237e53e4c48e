/*
 * Owns one stdio stream from a successful open() until destruction; before that, or when open()
 * fails or gets an empty path, write() returns without output, so callers need no check.
 */
#include "boardshell/frame_log.h"

#include <cerrno>

#include "boardshell/language.h"

namespace korvane::boardshell {

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

std::string FrameLog::open(const std::string& path) {
  if (path.empty()) return {};
  file_ = std::fopen(path.c_str(), "w");
  if (!file_)
    return say("impossible d'écrire le journal %1 : %2", "cannot write the log %1: %2", {path, systemError(errno)});
  return {};
}

void FrameLog::write(const std::string& line) {
  if (!file_) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace korvane::boardshell
