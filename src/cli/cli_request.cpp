/*
 * Turns the argument list into a checked request, a text to print, or a usage error with its exit
 * status. parseCommandLine() declares the options, lets Qt parse them, then reads their values and
 * refuses combinations that do not go together, stopping at the first fault. When Qt refuses the
 * list, refusal() walks it again to say why in the user's language. The order of the checks
 * matters: the command must be known before the options tied to it are judged, and the chip type
 * before an address, whose upper bound it sets.
 */
#include "cli/cli_request.h"

#include "protocol/hex.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "protocol/eeprom_types.h"
#include "sequencing/job.h"
#include "version.h"

namespace korvane::cli {

namespace {

// One command word and the exact number of arguments that must follow it.
struct CommandName {
  const char* name;
  Command command;
  int arguments;
};

// Words are matched exactly, case included. The argument count is what later lets the parser index
// the arguments without testing the list's size again, so a command that reads a second argument
// needs 2 here.
constexpr CommandName kCommands[] = {
    {"read", Command::Read, 1},   {"write", Command::Write, 1}, {"verify", Command::Verify, 1},
    {"erase", Command::Erase, 0}, {"fill", Command::Fill, 1},   {"blank", Command::Blank, 0},
    {"dump", Command::Dump, 0},   {"peek", Command::Peek, 1},   {"poke", Command::Poke, 2},
    {"sum", Command::Sum, 0},     {"detect", Command::Detect, 0}, {"production", Command::Production, 1},
};

// The help after the options, a paragraph at a time: each is translated whole, its
// columns lined up in its own language.
constexpr const char* kHelpParagraphs[] = {
    QT_TRANSLATE_NOOP("korvane-cli",
                      "Commandes :\n"
                      "  read FICHIER        lit toute la puce dans FICHIER (- : sortie standard)\n"
                      "  write FICHIER       écrit le fichier dans la puce, puis relit et compare ; avec\n"
                      "                      l'extension, lit d'abord la puce et n'écrit que ce qui diffère\n"
                      "                      (ou ERAL puis ce qui n'est pas FF, quand c'est moins de cycles),\n"
                      "                      sinon EWEN, chaque adresse, EWDS\n"
                      "  verify FICHIER      lit toute la puce et la compare avec FICHIER\n"
                      "  erase               EWEN, ERAL, EWDS\n"
                      "  fill OCTET          EWEN, WRAL OCTET, EWDS\n"
                      "  blank               réussit si chaque octet de la puce vaut FF\n"
                      "  dump                affiche toute la puce comme hexdump -C\n"
                      "  peek ADRESSE        lit un octet\n"
                      "  poke ADRESSE OCTET  EWEN, WRITE, EWDS, puis relit l'octet\n"
                      "  sum                 lit toute la puce et affiche ses sommes de contrôle (CRC-32,\n"
                      "                      SHA-256, somme 8 bits, sommes 16 bits dans les deux ordres) ;\n"
                      "                      avec --file FICHIER, celles du fichier, sans port\n"
                      "  detect              la carte cherche la puce du support et affiche son type\n"
                      "                      (93c66, 93c46x16…) ; deux lignes quand deux types sont\n"
                      "                      possibles (la moitié haute se lit comme la moitié basse)\n"
                      "  production LOT.ini  programme des puces en série : à chacune ses numéros (série,\n"
                      "                      MAC…), pris dans le journal du lot avant l'écriture et jamais\n"
                      "                      redonnés ; chaque puce écrite, relue et inscrite au journal ;\n"
                      "                      avec --journal, affiche le journal du lot, sans port\n"),
    QT_TRANSLATE_NOOP("korvane-cli", "ADRESSE et OCTET sont hexadécimaux, avec ou sans 0x.\n"),
    QT_TRANSLATE_NOOP("korvane-cli",
                      "La carte est interrogée une fois (00 01 4B) avant la commande. Si elle a l'extension,\n"
                      "read, write, verify, blank, dump et sum (et la copie de --backup) passent par ses\n"
                      "lectures et écritures en blocs ; sinon, et toujours pour erase, fill, peek et poke,\n"
                      "par les trames de trois octets. --compat : les trames de trois octets seules, sans\n"
                      "interrogation.\n"
                      "--clock KHZ : après l'interrogation, avant tout accès à la puce, la carte règle son\n"
                      "horloge (00 01 43) ; toute la commande s'y fait, trames de trois octets comprises.\n"
                      "Une puce x16 (ORG ouvert ou au niveau haut, -t 93c46x16 … 93c86x16) ne se lit et ne\n"
                      "s'écrit que par l'extension : read, write, verify, blank, dump et sum ; chaque mot\n"
                      "y est rangé octet haut d'abord, --swap-bytes met l'octet bas d'abord.\n"),
    QT_TRANSLATE_NOOP("korvane-cli",
                      "Sortie : 0 réussite, 1 vérification ou test de virginité échoué, 2 erreur d'utilisation\n"
                      "ou fichier inutilisable (dont -t auto devant deux types possibles, une puce x16\n"
                      "avec --compat, erase, fill, peek ou poke), 3 erreur du port ou de la carte (dont\n"
                      "aucune puce détectée, et detect, -t auto ou une puce x16 sur une carte sans\n"
                      "l'extension ou avec --compat), 130 interrompu (Ctrl-C ou SIGTERM : arrêt à la trame\n"
                      "ou au bloc suivant, EWDS si l'écriture était activée, aucun fichier partiel ; un\n"
                      "second Ctrl-C arrête tout de suite).\n"),
};

// The request stays unset, so a caller can tell a refusal from a command to run.
ParsedCommandLine usageError(const QString& text) {
  ParsedCommandLine result;
  result.exitStatus = kExitUsage;
  result.error = text;
  return result;
}

// The quotation marks are part of the translated text, so that each language can have its own.
QString quoted(const QString& text) { return QCoreApplication::translate("korvane-cli", "« %1 »").arg(text); }

// What QCommandLineParser refused in `arguments`, in the user's language: the first unknown option,
// option without its value, or option without a value given one. The arguments are read
// as the parser reads them: "--name", "--name=value", grouped short options ("-qp PORT",
// "-pPORT", "-p=PORT"), a value in the next argument, nothing after "--".
QString refusal(const QStringList& arguments, const QList<QCommandLineOption>& options) {
  // Takes a name without its dashes, long or short, since an option lists both forms: "p" and
  // "port" give the same option. The pointer refers into the caller's list and is good for as long
  // as that list is.
  const auto find = [&options](const QString& name) -> const QCommandLineOption* {
    for (const QCommandLineOption& option : options)
      if (option.names().contains(name)) return &option;
    return nullptr;
  };
  const auto valueMissing = [](const QString& shown) {
    return QCoreApplication::translate("korvane-cli", "l'option %1 attend une valeur").arg(quoted(shown));
  };
  const auto valueGiven = [](const QString& shown) {
    return QCoreApplication::translate("korvane-cli", "l'option %1 ne prend pas de valeur").arg(quoted(shown));
  };
  // Starts at 1 because the first argument is the program's own name. The index also moves inside
  // the loop, when an option's value is the next argument.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) break;
    if (argument.startsWith(QLatin1String("--"))) {
      const qsizetype equals = argument.indexOf(QLatin1Char('='));
      // Without an equals sign the index is -1, and left(-1) gives the whole string. So
      // "--baud=9600" and "--baud" both give "--baud", and the lookup then drops the two dashes.
      const QString shown = argument.left(equals);
      const QCommandLineOption* option = find(shown.mid(2));
      if (!option) return QCoreApplication::translate("korvane-cli", "option inconnue %1").arg(quoted(shown));
      // Qt has no separate flag for this: an option takes a value exactly when it was declared
      // with a value name.
      const bool takesValue = !option->valueName().isEmpty();
      if (!takesValue && equals >= 0) return valueGiven(shown);
      // The increment steps over the value, so that a value starting with a dash is not taken for
      // an option. It runs just when a value is due and was not joined with an equals sign. With
      // "--port" as the last argument the index reaches the list's size, and the value is missing.
      if (takesValue && equals < 0 && ++i == arguments.size()) return valueMissing(shown);
    } else if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
      // Goes through a group letter by letter. In "-qp PORT", q takes no value, so the walk goes
      // on to p, which takes the next argument. A lone dash does not come here: it is an ordinary
      // argument, standing for standard input or output.
      for (qsizetype at = 1; at < argument.size(); ++at) {
        const QString shown = QStringLiteral("-") + argument[at];
        const QCommandLineOption* option = find(argument.mid(at, 1));
        if (!option) {
          // The letter alone is enough when it is the whole argument. In a group, "-qx" for
          // instance, the message names both "-x" and the group it was found in.
          if (shown == argument)
            return QCoreApplication::translate("korvane-cli", "option inconnue %1").arg(quoted(shown));
          return QCoreApplication::translate("korvane-cli", "option inconnue %1 dans %2")
              .arg(quoted(shown), quoted(argument));
        }
        if (!option->valueName().isEmpty()) {
          // What follows the letter in the same argument is its value, as in "-pPORT", so the rest
          // must not be read as more options. When the letter comes last, the value is the next
          // argument and is stepped over.
          if (at + 1 == argument.size() && ++i == arguments.size()) return valueMissing(shown);
          break;
        }
        // An equals sign after an option without a value, as in "-q=1", would otherwise be looked
        // up as an option letter and reported as unknown.
        if (at + 1 < argument.size() && argument[at + 1] == QLatin1Char('=')) return valueGiven(shown);
      }
    }
  }
  // Reached when this walk finds nothing to blame although the parser refused the list; the user
  // still gets a message.
  return QCoreApplication::translate("korvane-cli", "ligne de commande incorrecte");
}

}  // namespace

// An explicit format wins over the name. A dash has no extension to go by, so it is taken as raw
// bytes; use -f to give another format on standard input or output.
imagefile::Format Request::fileFormat() const {
  if (format) return *format;
  if (file == QLatin1String("-")) return imagefile::Format::Raw;
  return imagefile::formatFromExtension(file.toStdString());
}

// The commands that can do without three-byte frames. parseCommandLine() refuses an x16 chip for
// the others, detect apart, so adding a command here also opens it to x16 chips.
bool Request::streamable() const {
  switch (command) {
    case Command::Read:
    case Command::Write:
    case Command::Verify:
    case Command::Blank:
    case Command::Dump:
    case Command::Sum: return true;
    default: return false;
  }
}

QString Request::typeName() const { return chipTypeName(type, org16); }

std::optional<protocol::Part> parseChipType(const QString& text) { return protocol::parsePart(text.toStdString()); }

QString chipTypeName(int type, bool org16) { return QString::fromStdString(protocol::Part{type, org16}.name()); }

// Gives nothing for an empty text, a bare "0x", a character that is not a hexadecimal digit, or a
// number above highest. Surrounding spaces and the case of letters do not matter.
std::optional<int32_t> parseHexNumber(const QString& text, int32_t highest) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  // The length is taken after the prefix is gone and counts leading zeros, so "0x000000FF" is
  // accepted and one more zero is not.
  if (t.isEmpty() || t.size() > 8) return std::nullopt;
  int32_t value = 0;
  for (QChar c : t) {
    const char16_t u = c.toLower().unicode();
    const int digit = (u >= '0' && u <= '9') ? u - '0' : (u >= 'a' && u <= 'f') ? u - 'a' + 10 : -1;
    // The bound is tested before the multiplication, so value cannot overflow. With highest 0xFF,
    // "FF" passes: 15 is not above (255 - 15) / 16 = 15. For "100" the value is 16 at the last
    // digit, above 255 / 16 = 15, and the number is refused.
    if (digit < 0 || value > (highest - digit) / 16) return std::nullopt;  // not hex, or beyond highest
    value = value * 16 + digit;
  }
  return value;
}

// Returns one of three results: a text to print for help or version, an error with the usage
// status, or a request that has passed the checks. Where several things are wrong, the first test
// in the order below decides the message.
ParsedCommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QCoreApplication::translate(
      "korvane-cli", "Lit, écrit et vérifie les EEPROM Microwire 93x6 (9346 à 9386) sur la carte de programmation."));
  const QCommandLineOption portOption(
      {QStringLiteral("p"), QStringLiteral("port")},
      QCoreApplication::translate("korvane-cli", "Port série de la carte, ou rfc2217://HÔTE:PORT ou socket://HÔTE:PORT pour "
                                  "une carte sur une autre machine ; plusieurs -p : mode multiple."),
      QStringLiteral("PORT"));
  // With a default, value() gives 9346 when -t is absent while isSet() stays false. The production
  // check below relies on that difference.
  const QCommandLineOption typeOption(
      {QStringLiteral("t"), QStringLiteral("type")},
      QCoreApplication::translate("korvane-cli",
                                  "Type de puce : 9346, 9356, 9366, 9376, 9386 (ou 93c46 … 93c86) ; x16 après le type "
                                  "pour une puce organisée en mots de 16 bits (93c46x16 …, par l'extension de la carte "
                                  "seulement) ; auto : la carte détecte la puce avant la commande. 9346 par défaut."),
      QStringLiteral("TYPE"), QStringLiteral("9346"));
  // The default goes through the same number check as a typed value, so no separate case is needed
  // for an absent option. The reply time limit works the same way.
  const QCommandLineOption baudOption(
      {QStringLiteral("b"), QStringLiteral("baud")},
      QCoreApplication::translate("korvane-cli", "Vitesse de la ligne en bauds ; 9600 par défaut."),
      QStringLiteral("N"), QStringLiteral("9600"));
  const QCommandLineOption formatOption(
      {QStringLiteral("f"), QStringLiteral("format")},
      QCoreApplication::translate(
          "korvane-cli",
          "Format du fichier : bin, ihex ou srec ; par défaut selon l'extension "
          "(.hex .ihx .ihex .eep : Intel HEX ; .srec .s19 .s28 .s37 .mot : S-record ; sinon binaire)."),
      QStringLiteral("FORMAT"));
  const QCommandLineOption timeoutOption(
      QStringLiteral("timeout"),
      QCoreApplication::translate(
          "korvane-cli",
          "Délai maximal de chaque réponse à une trame de trois octets en ms, écriture de la puce "
          "comprise ; 1000 par défaut. Les requêtes de l'extension ont leurs propres délais."),
      QStringLiteral("MS"), QStringLiteral("1000"));
  const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                       QCoreApplication::translate("korvane-cli", "N'affiche pas la progression."));
  const QCommandLineOption noVerifyOption(
      QStringLiteral("no-verify"),
      QCoreApplication::translate("korvane-cli", "write seulement : ne relit pas la puce."));
  const QCommandLineOption changedOnlyOption(
      QStringLiteral("changed-only"),
      QCoreApplication::translate(
          "korvane-cli",
          "write seulement : lit la puce, n'écrit que les adresses dont l'octet diffère du fichier, "
          "puis relit et compare toute la puce."));
  const QCommandLineOption readRepeatedOption(
      QStringLiteral("read-repeated"),
      QCoreApplication::translate(
          "korvane-cli",
          "read, verify, sum, dump, blank : lit N fois toute la puce (2 à 100) et ne garde, adresse par "
          "adresse, que la valeur lue plus d'une fois sur deux ; si des lectures diffèrent, les dit et "
          "s'arrête (sortie 1, aucun fichier)."),
      QStringLiteral("N"));
  const QCommandLineOption clockOption(
      QStringLiteral("clock"),
      QCoreApplication::translate(
          "korvane-cli",
          "Horloge de la puce en kHz : 1000 (pleine vitesse de la carte), 250, 50 ou 10, pour toute la "
          "commande ; une horloge lente aide les fils longs, une pince sur une puce soudée, un support "
          "fatigué. La carte la règle par son extension (version 2) ; une carte qui ne le sait pas "
          "n'est pas servie (sortie 3, rien n'est envoyé à la puce). Sans --clock, la carte garde "
          "l'horloge qu'elle a."),
      QStringLiteral("KHZ"));
  const QCommandLineOption fileOption(
      QStringLiteral("file"),
      QCoreApplication::translate(
          "korvane-cli",
          "sum seulement : sommes de contrôle de FICHIER (- : entrée standard) au lieu de la puce ; "
          "aucun port n'est ouvert."),
      QCoreApplication::translate("korvane-cli", "FICHIER"));
  const QCommandLineOption swapBytesOption(
      QStringLiteral("swap-bytes"),
      QCoreApplication::translate(
          "korvane-cli",
          "Échange les octets de chaque mot de 16 bits (0 et 1, 2 et 3…) du fichier lu ou écrit "
          "(read, write, verify, sum --file) ; les octets de la puce restent tels quels."));
  const QCommandLineOption backupOption(
      QStringLiteral("backup"),
      QCoreApplication::translate(
          "korvane-cli",
          "write, erase, fill, poke : lit d'abord toute la puce et en garde une copie dans DOSSIER "
          "(un fichier par contenu) ; rien n'est changé si elle ne peut être gardée."),
      QCoreApplication::translate("korvane-cli", "DOSSIER"));
  const QCommandLineOption compatOption(
      QStringLiteral("compat"),
      QCoreApplication::translate(
          "korvane-cli",
          "Les trames de trois octets seules : la carte n'est pas interrogée et ses lectures et "
          "écritures en blocs ne servent pas (detect, -t auto et les puces x16 en ont besoin)."));
  const QCommandLineOption countOption(
      QStringLiteral("count"),
      QCoreApplication::translate(
          "korvane-cli",
          "production seulement : N puces par carte à la suite, sans attendre de puce ni son retrait "
          "(support qui change la puce lui-même, essais)."),
      QStringLiteral("N"));
  const QCommandLineOption journalOption(
      QStringLiteral("journal"),
      QCoreApplication::translate("korvane-cli",
                                  "production seulement : affiche les lignes du journal du lot (une par puce) "
                                  "sur la sortie standard, sans port."));
  const QCommandLineOption csvOption(
      QStringLiteral("csv"),
      QCoreApplication::translate("korvane-cli", "Avec --journal : les lignes en CSV plutôt qu'en tableau."));
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                      QCoreApplication::translate("korvane-cli", "Affiche cette aide."));
  const QCommandLineOption versionOption({QStringLiteral("V"), QStringLiteral("version")},
                                         QCoreApplication::translate("korvane-cli", "Affiche la version."));
  // The one list that both the parser and refusal() use. An option declared above but left out of
  // it would be refused as unknown.
  const QList<QCommandLineOption> options = {portOption,     typeOption, baudOption,      formatOption,
                                             timeoutOption,  quietOption, noVerifyOption, changedOnlyOption,
                                             readRepeatedOption, clockOption, fileOption,
                                             swapBytesOption, backupOption, compatOption, countOption,
                                             journalOption, csvOption, helpOption, versionOption};
  for (const QCommandLineOption& o : options) parser.addOption(o);
  // These declarations feed the help text; Qt does not enforce them. The number of arguments is
  // checked against kCommands further down.
  parser.addPositionalArgument(QCoreApplication::translate("korvane-cli", "COMMANDE"),
                               QCoreApplication::translate("korvane-cli",
                                                           "read, write, verify, erase, fill, blank, "
                                                           "dump, peek, poke, sum, detect ou production"));
  parser.addPositionalArgument(QStringLiteral("ARGUMENTS"),
                               QCoreApplication::translate("korvane-cli", "selon la commande"),
                               QStringLiteral("[ARGUMENTS…]"));

  // parse() returns false on an error, where process() would print Qt's own message and exit.
  if (!parser.parse(arguments)) return usageError(refusal(arguments, options));
  ParsedCommandLine result;
  // Help and version are answered before the port and the command are asked for, so that they work
  // on their own. A malformed option is still refused first.
  if (parser.isSet(helpOption)) {
    // Qt's parser writes its headings in English.
    QString help = parser.helpText();
    help.replace(QLatin1String("Usage:"), QCoreApplication::translate("korvane-cli", "Utilisation :"));
    help.replace(QLatin1String("Options:"), QCoreApplication::translate("korvane-cli", "Options :"));
    help.replace(QLatin1String("Arguments:"), QCoreApplication::translate("korvane-cli", "Arguments :"));
    QStringList paragraphs;
    // The table holds the source text, and the translation is looked up here at run time, once the
    // application's translators can be in place.
    for (const char* paragraph : kHelpParagraphs) paragraphs << QCoreApplication::translate("korvane-cli", paragraph);
    result.output = help + QLatin1Char('\n') + paragraphs.join(QLatin1Char('\n'));
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.output = QStringLiteral("Korvane %1\n").arg(QStringLiteral(KORVANE_VERSION));
    return result;
  }

  Request request;
  // Collects each -p in the order typed; several of them ask for several boards at once.
  request.ports = parser.values(portOption);
  // sum --file and production --journal need no board.
  if (request.ports.isEmpty() && !parser.isSet(fileOption) && !parser.isSet(journalOption))
    return usageError(QCoreApplication::translate("korvane-cli", "aucun port : indiquer -p PORT"));
  if (parser.value(typeOption).trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
    request.autoType = true;
    // The type is provisional: it serves as a table index for the address bound until the board
    // has named the chip.
    request.type = protocol::kEepromTypeCount - 1;  // addresses are checked against the largest until then
  } else {
    const std::optional<protocol::Part> type = parseChipType(parser.value(typeOption));
    if (!type)
      return usageError(
          QCoreApplication::translate("korvane-cli", "type de puce inconnu : %1").arg(parser.value(typeOption)));
    request.type = type->type;
    request.org16 = type->org16;
  }
  request.compat = parser.isSet(compatOption);
  bool ok = false;
  request.baud = parser.value(baudOption).toInt(&ok);
  // toInt() clears ok for an empty text, a text that is not a number, or one too large for an int.
  // Zero and negative numbers do convert, so they need their own test.
  if (!ok || request.baud <= 0)
    return usageError(
        QCoreApplication::translate("korvane-cli", "vitesse incorrecte : %1").arg(parser.value(baudOption)));
  request.timeoutMs = parser.value(timeoutOption).toInt(&ok);
  if (!ok || request.timeoutMs <= 0)
    return usageError(
        QCoreApplication::translate("korvane-cli", "délai incorrect : %1").arg(parser.value(timeoutOption)));
  // Left unset without -f, which is what makes fileFormat() go by the file's name.
  if (parser.isSet(formatOption)) {
    request.format = imagefile::formatFromName(parser.value(formatOption).toStdString());
    if (!request.format)
      return usageError(
          QCoreApplication::translate("korvane-cli", "format inconnu : %1").arg(parser.value(formatOption)));
  }
  request.quiet = parser.isSet(quietOption);
  // Stored the positive way round: the read-back is on unless the user turns it off.
  request.verify = !parser.isSet(noVerifyOption);
  request.changedOnly = parser.isSet(changedOnlyOption);
  request.swapBytes = parser.isSet(swapBytesOption);

  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) return usageError(QCoreApplication::translate("korvane-cli", "aucune commande"));
  const CommandName* command = nullptr;
  // The pointer leads into the static table, so it stays good after the loop. An unknown word
  // leaves it null.
  for (const CommandName& c : kCommands)
    if (positional[0] == QLatin1String(c.name)) command = &c;
  if (!command)
    return usageError(QCoreApplication::translate("korvane-cli", "commande inconnue : %1").arg(positional[0]));
  request.command = command->command;
  // The command word itself is in the list, hence the minus one: "poke 10 FF" has three entries
  // and two arguments. Past this test, positional[1] and positional[2] exist for the commands that
  // read them.
  if (positional.size() - 1 != command->arguments)
    return usageError(QCoreApplication::translate("korvane-cli", "%1 attend %2 argument(s)")
                          .arg(positional[0])
                          .arg(command->arguments));
  // Refused rather than ignored, so that nobody believes the option had an effect. This keeps
  // production from running without its read-back as well.
  if (!request.verify && request.command != Command::Write)
    return usageError(QCoreApplication::translate("korvane-cli", "--no-verify ne s'applique qu'à write"));
  if (request.changedOnly && request.command != Command::Write)
    return usageError(QCoreApplication::translate("korvane-cli", "--changed-only ne s'applique qu'à write"));
  if (parser.isSet(readRepeatedOption)) {
    const bool reads = request.command == Command::Read || request.command == Command::Verify ||
                       request.command == Command::Sum || request.command == Command::Dump ||
                       request.command == Command::Blank;
    // With --file, sum does not touch the chip, so there is nothing to read several times although
    // the command is on the list.
    if (!reads || parser.isSet(fileOption))
      return usageError(QCoreApplication::translate(
          "korvane-cli", "--read-repeated ne s'applique qu'à read, verify, sum, dump et blank"));
    bool ok = false;
    request.readRepeated = parser.value(readRepeatedOption).toInt(&ok);
    // Both ends are allowed. A single read is refused because it has no other read to be compared
    // with.
    if (!ok || request.readRepeated < 2 || request.readRepeated > 100)
      return usageError(QCoreApplication::translate("korvane-cli", "--read-repeated attend un nombre de 2 à 100 : %1")
                            .arg(parser.value(readRepeatedOption)));
  }
  if (parser.isSet(clockOption)) {
    bool ok = false;
    // toUInt() also fails on a negative number, so "-50" is turned down here without a test of its
    // own. What passes must still be one of the speeds on offer.
    const uint32_t khz = parser.value(clockOption).toUInt(&ok);
    if (!ok || !sequencing::clockOffered(khz))
      return usageError(QCoreApplication::translate("korvane-cli", "--clock attend 1000, 250, 50 ou 10 (kHz) : %1")
                            .arg(parser.value(clockOption)));
    if (parser.isSet(fileOption))
      return usageError(QCoreApplication::translate("korvane-cli", "--clock ne s'applique qu'à une commande de la carte"));
    request.clockKhz = khz;
  }
  if (parser.isSet(fileOption)) {
    // This also stops "read" with --file and no port: the option let it past the port test above,
    // and here the command is found not to be sum.
    if (request.command != Command::Sum)
      return usageError(QCoreApplication::translate("korvane-cli", "--file ne s'applique qu'à sum"));
    request.file = parser.value(fileOption);
    if (request.file.isEmpty())
      return usageError(QCoreApplication::translate("korvane-cli", "--file attend un nom de fichier"));
  }
  // Worked out once the command and the --file name are both stored, so that a sum over a file
  // counts as one that takes a file, while a sum over the chip does not.
  const bool takesFile = request.command == Command::Read || request.command == Command::Write ||
                         request.command == Command::Verify || request.fileOnly();
  if (request.swapBytes && !takesFile)
    return usageError(QCoreApplication::translate(
        "korvane-cli", "--swap-bytes ne s'applique qu'à un fichier (read, write, verify, sum --file)"));

  if (parser.isSet(backupOption)) {
    // The commands that can change the chip. The others leave nothing to keep a copy of, so the
    // option is refused with them.
    if (request.command != Command::Write && request.command != Command::Erase && request.command != Command::Fill &&
        request.command != Command::Poke && request.command != Command::Production)
      return usageError(QCoreApplication::translate("korvane-cli",
                                                    "--backup ne s'applique qu'à write, erase, fill, poke et production"));
    request.backupFolder = parser.value(backupOption);
    if (request.backupFolder.isEmpty())
      return usageError(QCoreApplication::translate("korvane-cli", "--backup attend un dossier"));
  }

  const bool production = request.command == Command::Production;
  // Like --file, --journal lifts the need for a port, so this test is what stops another command
  // that carries it from going on without one.
  if (!production && (parser.isSet(countOption) || parser.isSet(journalOption)))
    return usageError(
        QCoreApplication::translate("korvane-cli", "--count et --journal ne s'appliquent qu'à production"));
  if (parser.isSet(csvOption) && !parser.isSet(journalOption))
    return usageError(QCoreApplication::translate("korvane-cli", "--csv ne s'applique qu'à --journal"));
  // Asks whether -t was typed and not what its value is, because the default would make the value
  // look given every time.
  if (production && parser.isSet(typeOption))
    return usageError(QCoreApplication::translate("korvane-cli", "production prend le type de puce du fichier de lot, pas -t"));
  request.journal = parser.isSet(journalOption);
  request.csv = parser.isSet(csvOption);
  // Showing the journal programs nothing, so a port or a number of chips beside it is a
  // contradiction.
  if (request.journal && (parser.isSet(countOption) || !request.ports.isEmpty()))
    return usageError(QCoreApplication::translate("korvane-cli", "--journal ne prend ni port ni --count"));
  if (parser.isSet(countOption)) {
    // Without --count this is skipped and the field keeps the request's default.
    request.count = parser.value(countOption).toInt(&ok);
    if (!ok || request.count < 1)
      return usageError(QCoreApplication::translate("korvane-cli", "--count attend un nombre de puces, au moins 1 : %1")
                            .arg(parser.value(countOption)));
  }

  // Depends on the type chosen above, so it must stay after the -t handling. With -t auto it is
  // the bound of the table's last entry.
  const int32_t highest = protocol::kEepromTypes[request.type].maxAddress;
  switch (request.command) {
    case Command::Read:
    case Command::Write:
    case Command::Production:
    case Command::Verify: request.file = positional[1]; break;
    case Command::Fill: {
      const std::optional<int32_t> byte = parseHexNumber(positional[1], 0xFF);
      if (!byte)
        return usageError(
            QCoreApplication::translate("korvane-cli", "octet incorrect : %1 (00 à FF)").arg(positional[1]));
      request.byte = static_cast<uint8_t>(*byte);
      break;
    }
    // The byte comes second on the command line but is checked first, then the case falls into
    // peek for the address the two share. "poke 10 FF" gives byte 255 and address 16; if both are
    // wrong, the message is about the byte.
    case Command::Poke: {
      const std::optional<int32_t> byte = parseHexNumber(positional[2], 0xFF);
      if (!byte)
        return usageError(
            QCoreApplication::translate("korvane-cli", "octet incorrect : %1 (00 à FF)").arg(positional[2]));
      request.byte = static_cast<uint8_t>(*byte);
      [[fallthrough]];
    }
    case Command::Peek: {
      // The bound is inclusive: the highest address itself is accepted. The message shows it in at
      // least three hexadecimal digits, the way the user types addresses.
      const std::optional<int32_t> address = parseHexNumber(positional[1], highest);
      if (!address)
        return usageError(
            QCoreApplication::translate("korvane-cli", "adresse incorrecte : %1 (000 à %2 pour une %3)")
                .arg(positional[1], QString::fromStdString(protocol::hexDigits(static_cast<uint32_t>(highest), 3)),
                     request.autoType ? QCoreApplication::translate("korvane-cli", "93c86, la plus grande")
                                      : QLatin1String(protocol::chipName(request.type).data(), 4)));
      request.address = *address;
      break;
    }
    // The commands left over take no argument, which the count check has already enforced.
    default: break;
  }
  // Write, verify, erase, fill, blank and production are left out, so these may be given several
  // ports. A new command must be added here if its result makes sense for one board alone.
  const bool singleBoardOnly = request.command == Command::Read || request.command == Command::Dump ||
                               request.command == Command::Peek || request.command == Command::Poke ||
                               request.command == Command::Sum || request.command == Command::Detect;
  if (request.gang() && singleBoardOnly)
    return usageError(QCoreApplication::translate("korvane-cli", "%1 ne prend qu'un seul port").arg(positional[0]));
  // Detection needs a chip in a board, and a sum over a file has none to ask.
  if (request.autoType && request.fileOnly())
    return usageError(
        QCoreApplication::translate("korvane-cli", "-t auto demande la carte : sum --file prend un type"));
  if (request.autoType && request.gang())
    return usageError(
        QCoreApplication::translate("korvane-cli", "-t auto ne prend qu'un seul port : un fichier n'a qu'une taille"));
  // A sum over a file is let through: no board takes part, so it does not matter which frames
  // would be used.
  if (request.org16 && request.compat && !request.fileOnly())
    return usageError(
        QCoreApplication::translate("korvane-cli",
                                    "--compat ne lit ni n'écrit une puce x16 : seule l'extension de la carte "
                                    "le fait"));
  // Detect is not streamable but is let through, as it does not go by three-byte frames.
  // Production passes as well: -t is refused with it, so org16 has not been set from the command
  // line.
  if (request.org16 && !request.streamable() && request.command != Command::Detect)
    return usageError(
        QCoreApplication::translate("korvane-cli",
                                    "%1 passe par les trames de trois octets, qui ne servent pas une puce x16 "
                                    "(read, write, verify, blank, dump et sum seulement)")
            .arg(positional[0]));
  // removeDuplicates() changes the list it is called on and returns how many entries it took out,
  // so it works on a copy and the request keeps its ports as typed. Two jobs on one port would get
  // in each other's way.
  if (QStringList(request.ports).removeDuplicates() > 0)
    return usageError(QCoreApplication::translate("korvane-cli", "le même port est donné plusieurs fois"));
  // Set on this last path alone, so a request that is present has been through the checks above.
  result.request = request;
  return result;
}

}  // namespace korvane::cli
