// Helpers shared by the files of the module; not part of its interface.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "protocol/words.h"

namespace korvane::imagefile::internal {

// One of the module's French sources, marked QT_TRANSLATE_NOOP("imagefile", ...), in the
// user's language with %1 ... put in.
std::string said(const char* source, std::initializer_list<std::string_view> values = {});

// A path as shown in a one-line reason: between quotes (French ones in French), control characters
// (a newline in a file name) replaced by '?'.
std::string quotedPath(std::string_view path);

// strerror(error) as a std::string.
std::string errorText(int error);

}  // namespace korvane::imagefile::internal
