// The image file readers on arbitrary contents.
//
// Input: byte 0 chooses the format (value % 3: raw, Intel HEX, S-record) and the chip
// ((value / 3) % 5: 128 to 2048 bytes); the rest is the file's contents.
//
// Whatever the contents, parseImage answers: Loaded with exactly the chip's bytes and
// no reason, or a refusal with a one-line reason and no bytes (never Unusable, the
// input being far below the text size limit). A raw file loads exactly when it has
// the chip's size. A loaded image, written in each of the three formats, reads back
// as the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "imagefile/image_file.h"

using namespace korvane::imagefile;

namespace {

const char* nameOf(Format f) { return f == Format::Raw ? "raw" : f == Format::IntelHex ? "ihex" : "srec"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::fuzz::InputReader in(data, size);
  const unsigned choice = in.byte();
  const Format format = static_cast<Format>(choice % 3);
  const int32_t chip = 128 << ((choice / 3) % 5);
  std::size_t length = 0;
  const unsigned char* rest = in.take(in.remaining(), length);
  const std::string_view content(reinterpret_cast<const char*>(rest), length);

  const LoadResult result = parseImage(content, format, chip);
  if (result.status != LoadStatus::Loaded) {
    FUZZ_CHECK(result.bytes.empty(), "%s refusal with %zu bytes", nameOf(format), result.bytes.size());
    FUZZ_CHECK(!result.reason.empty() && result.reason.find('\n') == std::string::npos, "reason \"%s\"",
               result.reason.c_str());
    FUZZ_CHECK(length > kMaxTextFileSize || result.status != LoadStatus::Unusable, "Unusable: %s",
               result.reason.c_str());
    FUZZ_CHECK(format != Format::Raw || length != static_cast<std::size_t>(chip), "raw of the chip's size refused: %s",
               result.reason.c_str());
    return 0;
  }
  FUZZ_CHECK(result.bytes.size() == static_cast<std::size_t>(chip), "%s loaded %zu bytes for a %d-byte chip",
             nameOf(format), result.bytes.size(), chip);
  FUZZ_CHECK(result.reason.empty(), "Loaded with a reason: %s", result.reason.c_str());
  FUZZ_CHECK(format != Format::Raw || content == std::string_view(reinterpret_cast<const char*>(result.bytes.data()),
                                                                  result.bytes.size()),
             "raw bytes changed on loading");

  for (Format out : {Format::Raw, Format::IntelHex, Format::SRecord}) {
    const std::string text = formatImage(result.bytes.data(), result.bytes.size(), out);
    const LoadResult again = parseImage(text, out, chip);
    FUZZ_CHECK(again.status == LoadStatus::Loaded, "%s image written as %s does not load: %s", nameOf(format),
               nameOf(out), again.reason.c_str());
    FUZZ_CHECK(again.bytes == result.bytes, "%s image written as %s reads back different", nameOf(format), nameOf(out));
  }
  return 0;
}
