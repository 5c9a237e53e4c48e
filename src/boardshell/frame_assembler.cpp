/*
 * Cuts the incoming bytes into frames by count alone, carrying an unfinished frame over from one
 * feed to the next.
 */
#include "boardshell/frame_assembler.h"

namespace korvane::boardshell {

bool FrameAssembler::expire(int64_t now) {
  if (partialCount_ == 0 || now - lastByte_ <= gap_) return false;
  partialCount_ = 0;
  ++discarded_;
  return true;
}

std::vector<protocol::Frame> FrameAssembler::feed(const uint8_t* bytes, size_t count, int64_t now) {
  std::vector<protocol::Frame> frames;
  if (count == 0) return frames;
  // Must come before the new bytes are stored, or they would complete a stale frame.
  expire(now);
  for (size_t i = 0; i < count; ++i) {
    partial_[partialCount_++] = bytes[i];
    if (partialCount_ == partial_.size()) {
      frames.push_back(partial_);
      partialCount_ = 0;
    }
  }
  lastByte_ = now;
  return frames;
}

}  // namespace korvane::boardshell
