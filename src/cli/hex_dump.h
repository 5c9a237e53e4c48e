// The chip's bytes as `hexdump -C` prints them: offset, sixteen bytes in two groups of
// eight, the printable characters; a run of identical lines shown as one "*".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::cli {

std::string hexDump(const uint8_t* bytes, size_t size);

}  // namespace korvane::cli
