// Whole-string number parsing for the boards' command lines.
#pragma once

#include <charconv>
#include <string_view>

namespace korvane::boardshell {

// The whole of text as a number in base (hex may start with 0x); false otherwise.
template <typename T>
bool parseNumber(std::string_view text, T& value, int base = 10) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace korvane::boardshell
