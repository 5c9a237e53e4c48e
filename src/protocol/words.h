// The user's language for the words of the parts that do without Qt (the programmer
// core, image files): they are written in French, the product's own language, and a
// front end that shows them in another installs its translation once, at start-up.
// Without one they stay French.
//
// translate(context, source) is the call Qt's lupdate collects, as it collects
// QCoreApplication::translate; QT_TRANSLATE_NOOP marks a source kept in a constant.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace korvane::words {

using Translator = std::string (*)(const char* context, const char* source);

// Replaces the translation in use; nullptr goes back to French.
void install(Translator translator);

// The source in the user's language.
std::string translate(const char* context, const char* source);

// The pattern with %1 … %9 replaced by the values, in order: the translation may put them
// where its language wants them.
std::string arg(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace korvane::words
