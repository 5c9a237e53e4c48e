// The failure report shared by the fuzz targets: a violated property prints what was
// expected and aborts, which libFuzzer (and the replay driver) treats as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                   \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                             \
      std::fprintf(stderr, "\n");                                                    \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace korvane::fuzz {

// Takes the input apart, a byte or a small number at a time; past the end everything
// reads as zero, so every input is a complete program.
class InputReader {
 public:
  InputReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  unsigned char byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Little-endian, `bytes` bytes (at most 8).
  unsigned long long number(int bytes) {
    unsigned long long v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned long long>(byte()) << (8 * i);
    return v;
  }
  // Up to n bytes from the current position (fewer at the end).
  const unsigned char* take(std::size_t n, std::size_t& got) {
    got = n < remaining() ? n : remaining();
    const unsigned char* p = data_ + pos_;
    pos_ += got;
    return p;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace korvane::fuzz
