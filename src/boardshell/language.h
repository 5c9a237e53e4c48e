// The language the boards speak to the person who runs them: French, the product's own,
// or English under an English locale. Their help, their command-line errors and their
// other lines for a person keep both texts side by side (say()), so that neither can be
// forgotten. What other programs read (the "PTY" line, the log lines, exit statuses,
// option names) is the same in both.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::boardshell {

enum class Language { French, English };

// The first of the user's languages, most wanted first ("en_GB", "fr", "de_DE"…), that
// is English or French; French when none is (de_DE, C, POSIX, nothing at all).
Language languageOf(const std::vector<std::string>& uiLanguages);

// The value of an environment variable, nullptr when it is not set.
using Variable = std::function<const char*(const char* name)>;

// The user's languages as glibc picks the language of messages: the colon-separated
// LANGUAGE, unless the locale is C or POSIX, then the locale, the first non-empty of
// LC_ALL, LC_MESSAGES and LANG. Each without its codeset or modifier ("en_US" for
// "en_US.UTF-8@euro").
std::vector<std::string> uiLanguages(const Variable& variable);

// The language of this process's environment.
Language messageLanguage();

// french or english, as messageLanguage() says, with %1 … %9 replaced by the values in
// order: each language puts them where its sentence wants them.
std::string say(std::string_view french, std::string_view english, std::initializer_list<std::string_view> values = {});

// What errno's error means, in the language of the messages (the system's own words
// under English, and for the errors a French text does not name).
std::string systemError(int error);

// Writes "program: text" on standard error, one line for the person running it.
void tell(std::string_view program, const std::string& text);

}  // namespace korvane::boardshell
