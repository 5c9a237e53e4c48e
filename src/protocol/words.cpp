/*
 * Passes texts through one process-wide translator and fills numbered placeholders.
 */
#include "protocol/words.h"

#include <atomic>
#include <vector>

namespace korvane::words {

namespace {
std::atomic<Translator> current{nullptr};
}

void install(Translator translator) { current.store(translator); }

std::string translate(const char* context, const char* source) {
  // Loaded once, so the test and the call use the same pointer even if install runs in between.
  const Translator translator = current.load();
  return translator ? translator(context, source) : std::string(source);
}

std::string arg(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> given(values);
  std::string out;
  out.reserve(pattern.size() + 16);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const size_t k = static_cast<size_t>(pattern[i + 1] - '1');
      // A placeholder without a value stays as written: "%1 %2" with only "a" gives "a %2".
      // Inserted values are not scanned again.
      if (k < given.size()) {
        out += given[k];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace korvane::words
