/*
 * Chooses French or English from the locale environment and Qt's UI languages, then loads the
 * matching translations into the application. The source texts are already French, so only English
 * loads korvane_en; French needs just Qt's own file. The last step of install hands words a
 * translation function for English and a null pointer for French.
 */
#include "languages/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "protocol/words.h"

namespace korvane::languages {

namespace {

// A plain function, so its address can go to words::install. A text with no translation comes back
// as its French source.
std::string translated(const char* context, const char* source) {
  return QCoreApplication::translate(context, source).toStdString();
}

// A translator owned by the application, or nothing when the file is not there (Qt's
// own translations are a separate package: without them Qt's words stay English).
void load(QCoreApplication& application, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(&application);
  if (translator->load(name, folder))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace

Language chosen(const QStringList& uiLanguages) {
  // The order of the list decides: de_DE, en_US, fr_FR gives English, because German is skipped
  // and English comes first.
  for (const QString& name : uiLanguages) {
    const QLocale::Language language = QLocale(name).language();
    if (language == QLocale::English) return Language::English;
    if (language == QLocale::French) return Language::French;
  }
  return Language::French;
}

Language userLanguage() {
  // The first variable that is set and not empty settles it: LC_ALL=C with LANG=en_US.UTF-8 gives
  // French.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QByteArray name = qgetenv(variable);
    if (name.isEmpty()) continue;
    if (name == "C" || name == "POSIX" || name.startsWith("C.")) return Language::French;
    return chosen(QLocale::system().uiLanguages());
  }
  return Language::French;  // no locale at all is C
}

Language install(QCoreApplication& application) { return install(application, userLanguage()); }

Language install(QCoreApplication& application, Language language) {
  const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (language == Language::English) {
    load(application, QStringLiteral("korvane_en"), QStringLiteral(":/i18n"));
    load(application, QStringLiteral("qtbase_en"), qtFolder);
  } else {
    load(application, QStringLiteral("qtbase_fr"), qtFolder);
  }
  words::install(language == Language::English ? &translated : nullptr);
  return language;
}

}  // namespace korvane::languages
