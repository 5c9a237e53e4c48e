/*
 * Turns timestamped bytes into frames, extension requests and write blocks with a four-state
 * machine. feed() only queues; next() passes bytes to take() until one completes an item, and
 * expire() applies the same timing rules when no byte arrives. A header leads from Frames to
 * Params, an accepted write on to WriteData, and a write that ends badly to Drain until the line
 * is quiet. held_ is shared by the states, so it has to be empty whenever a new unit begins.
 */
#include "boardshell/request_recogniser.h"

#include "board_link.h"

namespace korvane::boardshell {

namespace ext = protocol::ext;

// Each byte keeps its arrival time, so gaps are judged by when it came, however late next() takes
// it.
void RequestRecogniser::feed(const uint8_t* bytes, size_t count, int64_t now) {
  for (size_t i = 0; i < count; ++i) queue_.emplace_back(bytes[i], now);
}

std::optional<Recognised> RequestRecogniser::next() {
  while (!queue_.empty()) {
    const auto [byte, at] = queue_.front();
    queue_.pop_front();
    if (std::optional<Recognised> item = take(byte, at)) return item;
  }
  return std::nullopt;
}

void RequestRecogniser::drainFrom(int64_t since) {
  state_ = State::Drain;
  held_.clear();
  write_.reset();
  drainSince_ = since;
}

// When already draining, this only moves the start of the quiet wait later, never earlier.
void RequestRecogniser::abortWrite(int64_t since) {
  if (state_ == State::Drain) {
    drainSince_ = std::max(drainSince_, since);
    return;
  }
  drainFrom(since);
}

// Needs a write under way: write_ is read here before drainFrom() clears it.
std::optional<Recognised> RequestRecogniser::idleOver(int64_t at) {
  Recognised idle;
  idle.kind = Recognised::Kind::WriteIdle;
  // The first address whose bytes did not all come.
  const uint32_t unit = static_cast<uint32_t>(ext::unitBytes(write_->org16));
  // held_ is LL, data, then CRC; taking LL off and capping at LL keeps CRC bytes out of the count.
  // With sixteen-bit words, next address 16, LL 4 and three data bytes held, 3 / 2 gives 1, so the
  // address is 17.
  const uint32_t dataHeld = held_.empty() ? 0 : static_cast<uint32_t>(held_.size() - 1);
  idle.address = nextAddress_ + std::min<uint32_t>(dataHeld, held_.empty() ? 0 : held_[0]) / unit;
  drainFrom(at);
  return idle;
}

// The first switch settles what the silence before this byte means, possibly changing state_; the
// second then handles the byte in the resulting state. lastByte_ must therefore be updated only
// between the two.
std::optional<Recognised> RequestRecogniser::take(uint8_t byte, int64_t at) {
  const bool quietBefore = anyByte_ && at - lastByte_ > gap_;
  switch (state_) {
    case State::Drain:
      if (at - std::max(lastByte_, drainSince_) > gap_) {
        state_ = State::Frames;
        held_.clear();
        break;  // the byte starts a new frame
      }
      ++drained_;
      lastByte_ = at;
      return std::nullopt;
    case State::WriteData:
      // The silence had already ended the write when this byte came, so the idle item is reported
      // first, dated at the deadline rather than at the byte.
      if (at >= idleDeadline()) {
        const int64_t deadline = idleDeadline();
        std::optional<Recognised> idle = idleOver(deadline);
        queue_.emplace_front(byte, at);  // the byte meets the quiet wait that follows
        return idle;
      }
      break;
    case State::Frames:
      if (!held_.empty() && quietBefore) {
        held_.clear();
        ++discarded_;
      }
      break;
    case State::Params:
      // No check for an empty held_ here: the header has been taken already, so even without a
      // parameter byte there is a request to forget.
      if (quietBefore) {
        held_.clear();
        ++discarded_;
        state_ = State::Frames;
      }
      break;
  }
  lastByte_ = at;
  anyByte_ = true;
  held_.push_back(byte);

  switch (state_) {
    case State::Frames: {
      if (held_.size() < 3) return std::nullopt;
      const protocol::Frame frame{held_[0], held_[1], held_[2]};
      held_.clear();
      Recognised item;
      item.frame = frame;
      if (!extension_ || !ext::isHeader(frame)) return item;
      // Handed over as a plain frame, and state_ stays Frames, so the following bytes are grouped
      // in threes.
      if (!clock_ && ext::requestOf(frame[2]) == ext::Request::Clock) return item;
      item.kind = Recognised::Kind::Request;
      item.request = ext::requestOf(frame[2]);
      if (item.request == ext::Request::Probe) return item;
      header_ = frame;
      state_ = State::Params;
      return std::nullopt;
    }
    case State::Params: {
      if (held_.size() < BOARD_EXT_PARAM_BYTES) return std::nullopt;
      Recognised item;
      item.kind = Recognised::Kind::Request;
      item.frame = header_;
      item.request = ext::requestOf(header_[2]);
      std::copy(held_.begin(), held_.end(), item.params.begin());
      held_.clear();
      item.range = ext::parseRangeParams(item.request, item.params);
      state_ = State::Frames;
      if (item.request == ext::Request::Write && item.range) {
        state_ = State::WriteData;
        write_ = item.range;
        dueBytes_ = item.range->byteCount();
        nextAddress_ = item.range->first;
        // Also discards any holdIdle() time left from an earlier write.
        idleFrom_ = at;
      } else if (item.request == ext::Request::Write) {
        // Refused parameters (AF EE): the blocks the host may have sent behind them are
        // dropped until the line is quiet, as after any write the board ended.
        drainFrom(at);
      }
      return item;
    }
    case State::WriteData: {
      Recognised item;
      item.kind = Recognised::Kind::WriteBlock;
      item.address = nextAddress_;
      const uint32_t length = held_[0];
      // LL is judged once, while it is alone; later bytes of the block rely on its having passed.
      if (held_.size() == 1) {
        const bool fits = length >= 1 && length <= BOARD_EXT_BLOCK_BYTES && length <= dueBytes_ &&
                          (!write_->org16 || length % 2 == 0);
        if (fits) return std::nullopt;
        item.block = held_;
        drainFrom(at);
        return item;
      }
      // LL itself, the data and two CRC bytes: LL 2 completes at five bytes.
      if (held_.size() < length + 3u) return std::nullopt;
      item.block = std::move(held_);
      held_.clear();
      item.blockChecks = ext::writeBlockChecks(item.block);
      if (!item.blockChecks) {
        drainFrom(at);
        return item;
      }
      dueBytes_ -= length;
      nextAddress_ += length / static_cast<uint32_t>(ext::unitBytes(write_->org16));
      item.lastBlock = dueBytes_ == 0;
      if (item.lastBlock) {
        state_ = State::Frames;
        write_.reset();
      }
      return item;
    }
    case State::Drain: break;
  }
  return std::nullopt;
}

std::optional<Recognised> RequestRecogniser::expire(int64_t now) {
  // While bytes are queued, lastByte_ is older than the real last arrival, so judging silence now
  // could drop a frame whose next byte is already here.
  if (!queue_.empty()) return std::nullopt;
  switch (state_) {
    case State::Frames:
      if (!held_.empty() && now - lastByte_ > gap_) {
        held_.clear();
        ++discarded_;
      }
      break;
    case State::Params:
      if (now - lastByte_ > gap_) {
        held_.clear();
        ++discarded_;
        state_ = State::Frames;
      }
      break;
    case State::WriteData:
      if (now >= idleDeadline()) return idleOver(idleDeadline());
      break;
    case State::Drain:
      if (now - std::max(lastByte_, drainSince_) > gap_) state_ = State::Frames;
      break;
  }
  return std::nullopt;
}

std::optional<int64_t> RequestRecogniser::deadline() const {
  if (state_ != State::WriteData) return std::nullopt;
  return idleDeadline();
}

}  // namespace korvane::boardshell
