// The user's language for the window and the command line: English for an English
// locale, French, the product's own language, for every other one and for C/POSIX.
#pragma once

#include <QLocale>
#include <QStringList>

class QCoreApplication;

namespace korvane::languages {

enum class Language { French, English };

// The first of the user's UI languages (QLocale's list: LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG, with their fallbacks) that is French or English; French when
// there is none.
Language chosen(const QStringList& uiLanguages);

// Installs the translation of the chosen language into the application: Korvane's
// own words, those of the programmer core and image files, and Qt's own for standard
// dialogs, buttons and key names ("Ctrl+Maj+Z" under French). Returns the language.
Language install(QCoreApplication& application, const QLocale& locale = QLocale::system());

}  // namespace korvane::languages
