// The language the boards speak: the rule that picks French or English from the user's
// languages, the list of those languages read from the environment as glibc reads it,
// and the texts given in both.
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <map>

#include "boardshell/language.h"
#include "support/locale_variables.h"

using namespace korvane;
using boardshell::Language;
using testing::setLocaleVariables;

Q_DECLARE_METATYPE(korvane::boardshell::Language)

namespace {

QString joined(const std::vector<std::string>& languages) {
  QStringList names;
  for (const std::string& name : languages) names << QString::fromStdString(name);
  return names.join(u':');
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void firstEnglishOrFrenchDecides_data();
  void firstEnglishOrFrenchDecides();
  void languagesFromTheEnvironment_data();
  void languagesFromTheEnvironment();
  void textsInEachLanguage();
  void systemErrorsInEachLanguage();
};

void LanguageTest::firstEnglishOrFrenchDecides_data() {
  QTest::addColumn<QStringList>("languages");
  QTest::addColumn<Language>("language");
  const struct {
    const char* name;
    QStringList languages;
    Language language;
  } rows[] = {
      {"en_US", {"en_US"}, Language::English},
      {"en_GB", {"en_GB"}, Language::English},
      {"en_AU", {"en_AU"}, Language::English},
      {"en", {"en"}, Language::English},
      {"with its codeset and modifier", {"en_US.UTF-8@x"}, Language::English},
      {"fr_FR", {"fr_FR"}, Language::French},
      {"fr_CA", {"fr_CA"}, Language::French},
      {"neither: de_DE", {"de_DE"}, Language::French},
      {"C", {"C"}, Language::French},
      {"POSIX", {"POSIX"}, Language::French},
      {"no language at all", {}, Language::French},
      {"an empty name", {""}, Language::French},
      // A name is English by its language, not by how it starts.
      {"eng is no language of the list", {"eng", "fr_FR"}, Language::French},
      {"English after another language", {"de_DE", "it", "en_GB"}, Language::English},
      {"French before English", {"de_DE", "fr_CH", "en_US"}, Language::French},
      {"English before French", {"en_IE", "fr_FR"}, Language::English},
  };
  for (const auto& r : rows) QTest::newRow(r.name) << r.languages << r.language;
}

void LanguageTest::firstEnglishOrFrenchDecides() {
  QFETCH(QStringList, languages);
  QFETCH(Language, language);
  std::vector<std::string> names;
  for (const QString& name : languages) names.push_back(name.toStdString());
  QCOMPARE(boardshell::languageOf(names), language);
}

void LanguageTest::languagesFromTheEnvironment_data() {
  QTest::addColumn<QString>("environment");  // NAME=value, separated by spaces
  QTest::addColumn<QString>("languages");    // the list, joined by ':'
  QTest::addColumn<Language>("language");
  const struct {
    const char* name;
    const char* environment;
    const char* languages;
    Language language;
  } rows[] = {
      {"nothing set", "", "", Language::French},
      {"LANG", "LANG=en_US.UTF-8", "en_US", Language::English},
      {"LANG, French", "LANG=fr_FR.UTF-8", "fr_FR", Language::French},
      {"codeset and modifier go", "LANG=fr_BE.ISO-8859-15@euro", "fr_BE", Language::French},
      {"modifier alone goes", "LANG=en_GB@oxford", "en_GB", Language::English},
      {"LC_MESSAGES before LANG", "LANG=de_DE.UTF-8 LC_MESSAGES=en_GB.UTF-8", "en_GB", Language::English},
      {"LC_ALL before both", "LANG=en_US.UTF-8 LC_MESSAGES=en_GB.UTF-8 LC_ALL=fr_FR.UTF-8", "fr_FR",
       Language::French},
      {"an empty LC_ALL counts as unset", "LC_ALL= LANG=en_AU.UTF-8", "en_AU", Language::English},
      {"a locale of neither language", "LANG=de_DE.UTF-8", "de_DE", Language::French},
      {"LANGUAGE first, then the locale", "LANGUAGE=en_GB:fr LANG=fr_FR.UTF-8", "en_GB:fr:fr_FR",
       Language::English},
      {"LANGUAGE naming French first", "LANGUAGE=fr:en LANG=en_US.UTF-8", "fr:en:en_US", Language::French},
      {"LANGUAGE of neither, the locale decides", "LANGUAGE=de:it LANG=en_US.UTF-8", "de:it:en_US",
       Language::English},
      {"empty entries of LANGUAGE", "LANGUAGE=::de::en_US.UTF-8: LANG=fr_FR", "de:en_US:fr_FR",
       Language::English},
      {"an empty LANGUAGE", "LANGUAGE= LANG=en_US.UTF-8", "en_US", Language::English},
      // Under the C locale glibc ignores LANGUAGE: the messages are the program's own.
      {"LANGUAGE under C", "LANGUAGE=en LANG=C", "C", Language::French},
      {"LANGUAGE under POSIX", "LANGUAGE=en LC_ALL=POSIX", "POSIX", Language::French},
      {"LANGUAGE under C.UTF-8", "LANGUAGE=en_US LANG=C.UTF-8", "C", Language::French},
      {"LANGUAGE under LC_ALL=C", "LANGUAGE=en LC_ALL=C LANG=fr_FR.UTF-8", "C", Language::French},
      {"LANGUAGE without any locale", "LANGUAGE=en", "", Language::French},
  };
  for (const auto& r : rows) QTest::newRow(r.name) << r.environment << r.languages << r.language;
}

void LanguageTest::languagesFromTheEnvironment() {
  QFETCH(QString, environment);
  QFETCH(QString, languages);
  QFETCH(Language, language);
  std::map<std::string, std::string> variables;
  for (const QString& setting : environment.split(u' ', Qt::SkipEmptyParts)) {
    const qsizetype eq = setting.indexOf(u'=');
    variables[setting.left(eq).toStdString()] = setting.mid(eq + 1).toStdString();
  }
  const std::vector<std::string> found =
      boardshell::uiLanguages([&variables](const char* name) -> const char* {
        const auto v = variables.find(name);
        return v == variables.end() ? nullptr : v->second.c_str();
      });
  QCOMPARE(joined(found), languages);
  QCOMPARE(boardshell::languageOf(found), language);

  // The process's own environment gives the same.
  setLocaleVariables({});
  for (const auto& [name, value] : variables) qputenv(name.c_str(), QByteArray::fromStdString(value));
  QCOMPARE(boardshell::messageLanguage(), language);
}

// Each language has its own text, its values where its sentence puts them.
void LanguageTest::textsInEachLanguage() {
  auto sentence = [] {
    return QString::fromStdString(
        boardshell::say("« %2 » est au-delà de la %1", "'%2' is beyond the %1", {"9346", "80"}));
  };
  setLocaleVariables({{"LANG", "fr_FR.UTF-8"}});
  QCOMPARE(sentence(), QStringLiteral("« 80 » est au-delà de la 9346"));
  setLocaleVariables({{"LANG", "en_GB.UTF-8"}});
  QCOMPARE(sentence(), QStringLiteral("'80' is beyond the 9346"));
  setLocaleVariables({{"LANGUAGE", "en"}, {"LANG", "C"}});
  QCOMPARE(sentence(), QStringLiteral("« 80 » est au-delà de la 9346"));
}

void LanguageTest::systemErrorsInEachLanguage() {
  setLocaleVariables({{"LANG", "en_US.UTF-8"}});
  QCOMPARE(boardshell::systemError(ENOENT), std::string(std::strerror(ENOENT)));
  QCOMPARE(boardshell::systemError(EACCES), std::string(std::strerror(EACCES)));
  setLocaleVariables({{"LANG", "fr_FR.UTF-8"}});
  QCOMPARE(QString::fromStdString(boardshell::systemError(ENOENT)),
           QStringLiteral("aucun fichier ou dossier de ce nom"));
  QCOMPARE(QString::fromStdString(boardshell::systemError(EACCES)), QStringLiteral("permission refusée"));
}

QTEST_APPLESS_MAIN(LanguageTest)
#include "test_language.moc"
