// korvane-cli in the user's language, run as a user runs it: its own process, the
// language settings of its environment given (the machine's own taken away), against
// korvane-sim boards on pseudo-terminals. English for an English locale, French, the
// program's own language, for every other one: the help, refused command lines, the
// lines of a board command that fails, and not one French word of the translations left
// in the English of whole runs.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

#include "cli_rig.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

namespace {

const QStringList kEnglish{QStringLiteral("LANG=en_US.UTF-8")};
const QStringList kFrance{QStringLiteral("LANG=fr_FR.UTF-8")};

// What gives French away in a text meant to be English: its accents and quotes, and
// the words of a bench that the English says otherwise.
const QRegularExpression kFrenchMarks(QStringLiteral("[éèêëàâùûçôîïœ«»]|\\b(puce|carte|octets?|adresses?|fichier|"
                                                     "lit|écrit|relit|réussi|échec|aucune?)\\b"),
                                      QRegularExpression::CaseInsensitiveOption);

QStringList frenchMarksIn(const QString& text) {
  QStringList found;
  for (const QRegularExpressionMatch& m : kFrenchMarks.globalMatch(text)) found << m.captured();
  found.removeDuplicates();
  return found;
}

// One French source of the translations whose English differs, by the pieces of it
// between its %1 ... markers that the English does not have.
struct FrenchWords {
  QString context;
  QString source;
  QStringList pieces;  // long enough to be words, not a colon or a code
};

QList<FrenchWords> translatedSources() {
  QList<FrenchWords> all;
  QFile file(QStringLiteral(KORVANE_TRANSLATIONS));
  if (!file.open(QIODevice::ReadOnly)) return all;
  QXmlStreamReader xml(&file);
  QString context, source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      const QString english = xml.readElementText();
      if (english.isEmpty() || english == source) continue;
      FrenchWords words{context, source, {}};
      for (const QString& piece : source.split(QRegularExpression(QStringLiteral("%\\d")))) {
        const QString text = piece.trimmed();
        if (text.count(QRegularExpression(QStringLiteral("\\p{L}"))) >= 4 && !english.contains(text))
          words.pieces << text;
      }
      if (!words.pieces.isEmpty()) all << words;
    }
  }
  return all;
}

// The sources of the translations that show in text.
QStringList sourcesIn(const QString& text, const QList<FrenchWords>& sources) {
  QStringList found;
  for (const FrenchWords& words : sources)
    for (const QString& piece : words.pieces)
      if (text.contains(piece)) {
        found << QStringLiteral("%1: \"%2\" (\"%3\")").arg(words.context, words.source, piece);
        break;
      }
  return found;
}

// A whole run: a board of its own (or none), its options and contents, and korvane-cli's
// command after -p PORT; in the command, %I is a file of the test's folder holding
// `file`, %D the folder.
struct Run {
  QStringList board;     // korvane-sim's options; {"none"}: no board, the command names its port
  QByteArray chip;       // the chip's contents; empty: the board's own
  QStringList command;
  QByteArray file = {};  // %I's bytes
  QString fileName = QStringLiteral("in.bin");
};

}  // namespace

Q_DECLARE_METATYPE(Run)

class CliLanguagesTest : public QObject, private CliRig {
  Q_OBJECT

  // The run in the language; its text has the test's folder as %D.
  CliRun run(const Run& r, const QStringList& language) {
    QStringList arguments;
    SimProcess board;
    if (r.board.value(0) != QLatin1String("none")) {
      if (!startBoard(board, 0, r.chip, r.board)) return {};
      arguments << QStringLiteral("-p") << board.ptyPath();
    }
    const QString input = path(r.fileName);
    if (!r.file.isEmpty() && !writeFile(input, r.file)) return {};
    for (const QString& a : r.command)
      arguments << QString(a).replace(QLatin1String("%I"), input).replace(QLatin1String("%D"), dir_->path());
    CliRun result = runCliIn(language, arguments);
    result.err.replace(dir_->path(), QStringLiteral("%D"));
    return result;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  // --help in the language the settings choose: LANGUAGE's list first, then LC_ALL,
  // LC_MESSAGES and LANG; English for English, French for the rest, C included.
  void helpInTheLocalesLanguage_data() {
    QTest::addColumn<QStringList>("language");
    QTest::addColumn<bool>("english");
    QTest::newRow("LANG=en_US.UTF-8") << kEnglish << true;
    QTest::newRow("LANG=en_GB.UTF-8") << QStringList{"LANG=en_GB.UTF-8"} << true;
    QTest::newRow("LANGUAGE=en over LANG=fr_FR") << QStringList{"LANG=fr_FR.UTF-8", "LANGUAGE=en"} << true;
    // As for the C library: under C, or with no locale at all, LANGUAGE is not looked at.
    QTest::newRow("LANGUAGE=en alone") << QStringList{"LANGUAGE=en"} << false;
    QTest::newRow("LANGUAGE=en over LANG=C") << QStringList{"LANG=C", "LANGUAGE=en"} << false;
    QTest::newRow("LC_ALL=en_US.UTF-8 over LANG=fr_FR") << QStringList{"LANG=fr_FR.UTF-8", "LC_ALL=en_US.UTF-8"}
                                                        << true;
    QTest::newRow("LANGUAGE=de:en, the first known") << QStringList{"LANGUAGE=de:en", "LANG=de_DE.UTF-8"} << true;
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << false;
    QTest::newRow("LANG=fr_FR.UTF-8") << kFrance << false;
    QTest::newRow("LANGUAGE=fr:en over LANG=en_US") << QStringList{"LANGUAGE=fr:en", "LANG=en_US.UTF-8"} << false;
    QTest::newRow("LANG=de_DE.UTF-8") << QStringList{"LANG=de_DE.UTF-8"} << false;
    QTest::newRow("nothing set") << QStringList{} << false;
  }

  void helpInTheLocalesLanguage() {
    QFETCH(QStringList, language);
    QFETCH(bool, english);
    const CliRun help = runCliIn(language, {"--help"});
    QVERIFY2(help.finished && help.status == 0, qPrintable(help.what()));
    QVERIFY2(help.err.isEmpty(), qPrintable(help.err));
    const QString text = QString::fromUtf8(help.out);
    const QStringList headings = english ? QStringList{"Usage: ", "\nOptions:\n", "\nArguments:\n", "\nCommands:\n",
                                                       "\nExit status: 0 success"}
                                         : QStringList{"Utilisation : ", "\nOptions :\n", "\nArguments :\n",
                                                       "\nCommandes :\n", "\nSortie : 0 réussite"};
    for (const QString& heading : headings) QVERIFY2(text.contains(heading), qPrintable(heading + "\n" + text));
    const QStringList marks = frenchMarksIn(text);
    if (english)
      QVERIFY2(marks.isEmpty(), qPrintable(marks.join(", ") + "\n" + text));
    else
      QVERIFY2(marks.contains("puce") && marks.contains("octet"), qPrintable(text));
  }

  // A refused command line: status 2, nothing on standard output, one line on standard
  // error, in each language; %D is the test's folder.
  void refusedCommandLines_data() {
    QTest::addColumn<Run>("run");
    QTest::addColumn<QString>("french");
    QTest::addColumn<QString>("english");
    const QStringList none{"none"};
    const QStringList port{"-p", "/dev/null"};
    QTest::newRow("unknown option") << Run{none, {}, {"--frobnicate", "read", "x"}}
                                    << "korvane-cli: option inconnue « --frobnicate » (korvane-cli --help)"
                                    << "korvane-cli: unknown option '--frobnicate' (korvane-cli --help)";
    QTest::newRow("unknown option in a group") << Run{none, {}, port + QStringList{"-qz", "erase"}}
                                               << "korvane-cli: option inconnue « -z » dans « -qz » (korvane-cli --help)"
                                               << "korvane-cli: unknown option '-z' in '-qz' (korvane-cli --help)";
    QTest::newRow("option without its value") << Run{none, {}, port + QStringList{"erase", "--timeout"}}
                                              << "korvane-cli: l'option « --timeout » attend une valeur (korvane-cli --help)"
                                              << "korvane-cli: option '--timeout' needs a value (korvane-cli --help)";
    QTest::newRow("byte") << Run{none, {}, port + QStringList{"fill", "zz"}}
                          << "korvane-cli: octet incorrect : zz (00 à FF) (korvane-cli --help)"
                          << "korvane-cli: invalid byte: zz (00 to FF) (korvane-cli --help)";
    QTest::newRow("arguments") << Run{none, {}, port + QStringList{"poke", "10"}}
                               << "korvane-cli: poke attend 2 argument(s) (korvane-cli --help)"
                               << "korvane-cli: poke takes 2 argument(s) (korvane-cli --help)";
    QTest::newRow("address beyond the chip") << Run{none, {}, port + QStringList{"-t", "9356", "peek", "100"}}
                                             << "korvane-cli: adresse incorrecte : 100 (000 à 0FF pour une 9356) "
                                                "(korvane-cli --help)"
                                             << "korvane-cli: invalid address: 100 (000 to 0FF for a 9356) "
                                                "(korvane-cli --help)";
    QTest::newRow("address, -t auto") << Run{none, {}, port + QStringList{"-t", "auto", "peek", "800"}}
                                      << "korvane-cli: adresse incorrecte : 800 (000 à 7FF pour une 93c86, la plus "
                                         "grande) (korvane-cli --help)"
                                      << "korvane-cli: invalid address: 800 (000 to 7FF for a 93c86, the largest) "
                                         "(korvane-cli --help)";
    QTest::newRow("two ports for read") << Run{none, {}, port + QStringList{"-p", "/dev/zero", "read", "x"}}
                                        << "korvane-cli: read ne prend qu'un seul port (korvane-cli --help)"
                                        << "korvane-cli: read takes a single port (korvane-cli --help)";
    // The image file's own words, after the file's name.
    QTest::newRow("Intel HEX checksum") << Run{none, {}, port + QStringList{"verify", "%I"},
                                               ":01000000AB54\n:01000100AB00\n", "in.hex"}
                                        << "korvane-cli: %D/in.hex : ligne 2 : somme de contrôle incorrecte"
                                        << "korvane-cli: %D/in.hex: line 2: wrong checksum";
    QTest::newRow("Intel HEX outside the chip") << Run{none, {}, port + QStringList{"write", "%I"},
                                                       ":01008000AAD5\n", "in.hex"}
                                                << "korvane-cli: %D/in.hex : ligne 1 : adresse 0x080 hors de la puce"
                                                << "korvane-cli: %D/in.hex: line 1: address 0x080 outside the chip";
    QTest::newRow("raw file size") << Run{none, {}, port + QStringList{"write", "%I"}, QByteArray(100, '\0')}
                                   << "korvane-cli: %D/in.bin : la taille du fichier est incorrecte : 100 octets, "
                                      "la puce en a 128"
                                   << "korvane-cli: %D/in.bin: the file size is incorrect: 100 bytes, the chip has 128";
  }

  void refusedCommandLines() {
    QFETCH(Run, run);
    QFETCH(QString, french);
    QFETCH(QString, english);
    for (const auto& [language, line] : {std::pair{kFrance, french}, std::pair{kEnglish, english}}) {
      const CliRun refused = this->run(run, language);
      QVERIFY2(refused.finished && refused.status == 2, qPrintable(language.join(' ') + ": " + refused.what()));
      QVERIFY2(refused.out.isEmpty(), refused.out.constData());
      QCOMPARE(refused.err, line + "\n");
    }
  }

  // A board command that fails: its status and every line on standard error, in each
  // language, each run against a board of its own.
  void failedBoardCommands_data() {
    QTest::addColumn<Run>("run");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("french");
    QTest::addColumn<QStringList>("english");
    QByteArray differs(128, '\0');
    differs[0x05] = '\x12';
    differs[0x40] = '\xA5';
    differs[0x7F] = '\x01';
    QTest::newRow("verify, three bytes differ")
        << Run{{}, differs, {"verify", "%I"}, QByteArray(128, '\0')} << 1
        << QStringList{"0x005: fichier 00, puce 12", "0x040: fichier 00, puce A5", "0x07F: fichier 00, puce 01",
                       "3 octet(s) différent(s) en tout", "Le test de vérification a échoué !"}
        << QStringList{"0x005: file 00, chip 12", "0x040: file 00, chip A5", "0x07F: file 00, chip 01",
                       "3 differing byte(s) in all", "The verification test failed!"};
    QByteArray notBlank(128, '\xFF');
    notBlank[0x10] = '\0';
    QTest::newRow("blank, one byte written") << Run{{}, notBlank, {"--compat", "blank"}} << 1
                                             << QStringList{"0x010: FF attendu, puce 00",
                                                            "1 octet(s) différent(s) en tout", "la puce n'est pas vierge"}
                                             << QStringList{"0x010: FF expected, chip 00", "1 differing byte(s) in all",
                                                            "the chip is not blank"};
    QTest::newRow("streamed write, a stuck cell")
        << Run{{"--stuck", "10"}, {}, {"write", "%I"}, QByteArray(128, '\0')} << 3
        << QStringList{"la puce n'a pas pris l'écriture à 0x010 (EA)"}
        << QStringList{"the chip did not take the write at 0x010 (EA)"};
    QTest::newRow("WRITE refused") << Run{{"--fault", "2:wrong:EA"}, {}, {"--compat", "poke", "10", "55"}} << 3
                                   << QStringList{"la puce n'a pas pris l'écriture à 0x010 (EA)"}
                                   << QStringList{"the chip did not take the write at 0x010 (EA)"};
    QTest::newRow("EWEN refused") << Run{{"--fault", "1:wrong:EE"}, {}, {"--compat", "erase"}} << 3
                                  << QStringList{"EWEN refusé par la carte (réponse EE)"}
                                  << QStringList{"EWEN refused by the board (reply EE)"};
    QTest::newRow("no reply") << Run{{"--fault", "1:silent"}, {}, {"--compat", "--timeout", "200", "peek", "3"}}
                              << 3 << QStringList{"pas de réponse de la carte en 200 ms"}
                              << QStringList{"no reply from the board within 200 ms"};
    QTest::newRow("detect with --compat") << Run{{}, {}, {"--compat", "detect"}} << 3
                                          << QStringList{"--compat : la détection passe par l'extension de la carte, "
                                                         "rien n'est envoyé"}
                                          << QStringList{"--compat: detection goes through the board's extension, "
                                                         "nothing is sent"};
    QTest::newRow("no such port") << Run{{"none"}, {}, {"-p", "/dev/korvane-no-such-port", "erase"}} << 3
                                  << QStringList{"port /dev/korvane-no-such-port introuvable"}
                                  << QStringList{"port /dev/korvane-no-such-port not found"};
  }

  void failedBoardCommands() {
    QFETCH(Run, run);
    QFETCH(int, status);
    QFETCH(QStringList, french);
    QFETCH(QStringList, english);
    for (const auto& [language, lines] : {std::pair{kFrance, french}, std::pair{kEnglish, english}}) {
      const CliRun failed = this->run(run, language);
      QVERIFY2(failed.finished && failed.status == status, qPrintable(language.join(' ') + ": " + failed.what()));
      QCOMPARE(failed.errLines(), lines);
    }
  }

  // Whole runs in English show none of the French words of the translations, where
  // their English differs, and the same runs in French show some: the French texts
  // each run meets are all in the translations, and turned into English.
  void noFrenchWordInEnglishRuns_data() {
    QTest::addColumn<Run>("run");
    QByteArray differs(128, '\0');
    differs[0x21] = '\x7E';
    const QByteArray zeros(128, '\0');
    QTest::newRow("help") << Run{{"none"}, {}, {"--help"}};
    QTest::newRow("refused line") << Run{{"none"}, {}, {"-p", "/dev/null", "--no-verify", "erase"}};
    QTest::newRow("file outside the chip") << Run{{"none"}, {}, {"-p", "x", "verify", "%I"}, "S10500FF00FFFC\n",
                                                  "in.srec"};
    QTest::newRow("verify") << Run{{}, differs, {"verify", "%I"}, zeros};
    QTest::newRow("write with a backup, changed only")
        << Run{{}, differs, {"--backup", "%D/kept", "--changed-only", "write", "%I"}, zeros};
    QTest::newRow("stuck cell") << Run{{"--stuck", "21"}, {}, {"--changed-only", "write", "%I"}, zeros};
    QTest::newRow("no reply to a dump") << Run{{"--fault", "1:silent"}, {}, {"--compat", "--timeout", "100", "dump"}};
    QTest::newRow("x16 chip") << Run{{"--org", "16"}, {}, {"-t", "auto", "verify", "%I"}, zeros};
  }

  void noFrenchWordInEnglishRuns() {
    QFETCH(Run, run);
    static const QList<FrenchWords> sources = translatedSources();
    QVERIFY2(sources.size() > 100, KORVANE_TRANSLATIONS);
    const CliRun french = this->run(run, kFrance);
    QVERIFY2(french.finished, qPrintable(french.what()));
    const QString frenchText = QString::fromUtf8(french.out) + french.err;
    QVERIFY2(!sourcesIn(frenchText, sources).isEmpty(), qPrintable(frenchText));
    const CliRun english = this->run(run, kEnglish);
    QVERIFY2(english.finished && english.status == french.status, qPrintable(english.what()));
    const QString englishText = QString::fromUtf8(english.out) + english.err;
    const QStringList left = sourcesIn(englishText, sources);
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n') + "\n" + englishText));
    const QStringList marks = frenchMarksIn(englishText);
    QVERIFY2(marks.isEmpty(), qPrintable(marks.join(", ") + "\n" + englishText));
  }
};

QTEST_GUILESS_MAIN(CliLanguagesTest)
#include "test_cli_languages.moc"
