// Helpers shared by the files of the module; not part of its interface.
#pragma once

#include <string>
#include <string_view>

namespace korvane::imagefile::internal {

// A path as shown in a one-line reason: between French quotes, control characters
// (a newline in a file name) replaced by '?'.
std::string quotedPath(std::string_view path);

// strerror(error) as a std::string.
std::string errorText(int error);

}  // namespace korvane::imagefile::internal
