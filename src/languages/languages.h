// The user's language for the window and the command line: English for an English
// locale, French, the product's own language, for every other one and for C/POSIX.
#pragma once

#include <QStringList>

class QCoreApplication;

namespace korvane::languages {

enum class Language { French, English };

// The first of the user's UI languages that is French or English; French when there
// is none.
Language chosen(const QStringList& uiLanguages);

// The user's language: the first French or English one of QLocale's UI languages
// (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG, with their fallbacks, so that en_GB and
// en_AU give English). As for the C library, LANGUAGE counts only when the locale is
// not C or POSIX: under those it is French.
Language userLanguage();

// Installs the translation of the user's language into the application: Korvane's
// own words, those of the programmer core and image files, and Qt's own for standard
// dialogs, buttons and key names ("Ctrl+Maj+Z" under French). Returns the language.
Language install(QCoreApplication& application);
// The same for a language chosen otherwise.
Language install(QCoreApplication& application, Language language);

}  // namespace korvane::languages
