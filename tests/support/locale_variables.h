// The locale variables that choose the language of the boards' messages (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG), set in this process for a test that compares the texts.
#pragma once

#include <initializer_list>
#include <utility>

#include <QByteArray>
#include <QtGlobal>

namespace korvane::testing {

// Sets the variables given and unsets the others: nothing of the caller's own locale
// is left to choose for the test.
inline void setLocaleVariables(std::initializer_list<std::pair<const char*, const char*>> variables) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    qunsetenv(name);
    for (const auto& [given, value] : variables)
      if (QByteArray(given) == name) qputenv(name, value);
  }
}

// The English of an English locale.
inline void speakEnglish() { setLocaleVariables({{"LANG", "en_US.UTF-8"}}); }

}  // namespace korvane::testing
