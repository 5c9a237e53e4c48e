/*
 * Picks French or English for text meant for a person and produces that text. The environment is
 * reduced to an ordered list of locale names, the first French or English entry decides, and
 * French is the fallback. say() and systemError() go through messageLanguage(), which reads the
 * environment again at every call, so nothing is cached here.
 */
#include "boardshell/language.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/words.h"

namespace korvane::boardshell {

namespace {

// "en_US.UTF-8@euro" without what follows the language and territory: "en_US".
std::string withoutCodeset(std::string_view name) { return std::string(name.substr(0, name.find_first_of(".@"))); }

// The language part of a name: "en" for "en_US", "en-GB" and "en".
std::string_view languagePart(std::string_view name) { return name.substr(0, name.find_first_of("_-")); }

}  // namespace

Language languageOf(const std::vector<std::string>& uiLanguages) {
  for (const std::string& name : uiLanguages) {
    const std::string_view language = languagePart(withoutCodeset(name));
    if (language == "en") return Language::English;
    if (language == "fr") return Language::French;
  }
  return Language::French;
}

std::vector<std::string> uiLanguages(const Variable& variable) {
  // Turns an unset variable into empty text, so unset and empty are treated alike below.
  auto value = [&variable](const char* name) {
    const char* text = variable(name);
    return std::string_view(text ? text : "");
  };
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (!value(name).empty()) {
      locale = withoutCodeset(value(name));
      break;
    }

  std::vector<std::string> languages;
  // The C locale's messages are the program's own: a LANGUAGE list does not apply.
  if (!locale.empty() && locale != "C" && locale != "POSIX") {
    // Empty entries are skipped: "fr::en_GB.UTF-8" yields "fr", then "en_GB".
    for (std::string_view list = value("LANGUAGE"); !list.empty();) {
      const size_t colon = list.find(':');
      if (const std::string_view entry = list.substr(0, colon); !entry.empty())
        languages.push_back(withoutCodeset(entry));
      // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and
      // the last entry would repeat forever.
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  // Comes after the LANGUAGE entries, so it decides only when none of them is French or English.
  if (!locale.empty()) languages.push_back(locale);
  return languages;
}

Language messageLanguage() { return languageOf(uiLanguages([](const char* name) { return std::getenv(name); })); }

std::string say(std::string_view french, std::string_view english, std::initializer_list<std::string_view> values) {
  return words::arg(messageLanguage() == Language::English ? english : french, values);
}

std::string systemError(int error) {
  // Copied at once, because strerror may reuse its buffer on a later call.
  const std::string system = std::strerror(error);
  if (messageLanguage() == Language::English) return system;
  switch (error) {
    case ENOENT: return "aucun fichier ou dossier de ce nom";
    case EACCES: return "permission refusée";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case ENOSPC: return "plus de place sur le périphérique";
    case EROFS: return "système de fichiers en lecture seule";
    default: return system;
  }
}

void tell(std::string_view program, const std::string& text) {
  // The view need not end in a null byte, hence the explicit length.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), text.c_str());
}

}  // namespace korvane::boardshell
