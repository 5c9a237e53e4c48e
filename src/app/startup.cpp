#include "app/startup.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/user_dialogs.h"
#include "languages/languages.h"
#include "link/com_port.h"
#include "version.h"
#include "app/words.h"

namespace korvane::app {

namespace {

// An option QApplication takes off the command line itself (QCoreApplication,
// QGuiApplication, QApplication or the xcb platform), written with one dash or two.
struct QtOption {
  const char* name;
  bool takesValue;  // in the next argument
  bool equalsForm;  // also written -name=VALUE
};

// -geometry, -title, -icon, -display, -name and -visual are taken only by the xcb
// platform; elsewhere they stay in QApplication::arguments() and are skipped there.
constexpr QtOption kQtOptions[] = {
    {"platform", true, false},    {"platformpluginpath", true, false}, {"platformtheme", true, false},
    {"plugin", true, false},      {"qwindowgeometry", true, false},    {"qwindowtitle", true, false},
    {"qwindowicon", true, false}, {"geometry", true, false},           {"title", true, false},
    {"icon", true, false},        {"display", true, false},            {"name", true, false},
    {"visual", true, false},      {"session", true, false},            {"style", true, true},
    {"stylesheet", true, true},   {"qmljsdebugger", true, true},       {"reverse", false, false},
    {"widgetcount", false, false}, {"testability", false, false},      {"nograb", false, false},
    {"dograb", false, false},
};

// What the window's command line asks for. It is read without an application object,
// so that help, version and mistakes are answered without a display.
struct CommandLine {
  bool help = false;
  bool version = false;
  std::optional<QString> port;
  QString mistake;  // what is wrong with the line, in French; empty when nothing is
};

QString quoted(const QString& text) { return QStringLiteral("« %1 »").arg(text); }

// The Qt option `argument` names, if it is one in a form Qt takes.
const QtOption* qtOption(const QString& argument) {
  const QString body = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  const qsizetype equals = body.indexOf(QLatin1Char('='));
  for (const QtOption& option : kQtOptions)
    if (body.left(equals) == QLatin1String(option.name)) return equals < 0 || option.equalsForm ? &option : nullptr;
  return nullptr;
}

CommandLine readCommandLine(const QStringList& arguments) {
  CommandLine line;
  const auto refuse = [&line](const QString& mistake) {
    line.mistake = mistake;
    return line;
  };
  const auto valueMissing = [](const QString& option) {
    return Words::tr("l'option %1 attend une valeur").arg(quoted(option));
  };
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
      return refuse(Words::tr("argument inattendu %1").arg(quoted(argument)));
    if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (const QtOption* option = qtOption(argument)) {
      if (option->takesValue && !argument.contains(QLatin1Char('='))) {
        if (i + 1 == arguments.size()) return refuse(valueMissing(argument));
        ++i;
      }
    } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      line.help = true;
    } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
      line.version = true;
    } else if (argument == QLatin1String("--port")) {
      if (i + 1 == arguments.size()) return refuse(valueMissing(argument));
      line.port = arguments[++i];
    } else if (argument.startsWith(QLatin1String("--port="))) {
      line.port = argument.mid(7);
    } else if (argument.startsWith(QLatin1String("--help=")) || argument.startsWith(QLatin1String("--version="))) {
      return refuse(Words::tr("l'option %1 ne prend pas de valeur")
                        .arg(quoted(argument.left(argument.indexOf(QLatin1Char('='))))));
    } else {
      return refuse(Words::tr("option inconnue %1").arg(quoted(argument)));
    }
  }
  return line;
}

constexpr char kHelp[] = QT_TRANSLATE_NOOP("korvane", R"(Utilisation : korvane [--port PORT] [options de Qt]
Korvane : fenêtre de la carte de programmation série pour EEPROM Microwire 93x6.

Options :
  --port PORT     port série de la carte, par exemple /dev/ttyUSB0 ou le
                  pseudo-terminal de korvane-sim ; une carte sur une autre
                  machine : rfc2217://HÔTE:PORT ou socket://HÔTE:PORT
  -h, --help      affiche cette aide et se termine
  -v, --version   affiche la version et se termine

Options de Qt, avec un tiret ou deux : -platform NOM, -platformtheme NOM,
-platformpluginpath DOSSIER, -plugin NOM, -style NOM, -stylesheet FICHIER,
-reverse, -widgetcount, -session ID, -qwindowgeometry GÉOMÉTRIE,
-qwindowtitle TITRE, -qwindowicon ICÔNE, -qmljsdebugger=PARAMÈTRES, -testability ;
sous X11 : -display ÉCRAN, -geometry GÉOMÉTRIE, -title TITRE, -icon ICÔNE,
-name NOM, -visual ID, -nograb, -dograb.

Choix du port : --port PORT le fixe au démarrage ; sans cette option, c'est
/dev/ttyS0. Dans les deux cas, le bouton « Configuration » de la fenêtre permet
de le changer tant que le port est fermé. Ouvrir un port série demande d'être
membre du groupe dialout (sudo usermod -aG dialout $USER), puis d'ouvrir une
nouvelle session.
)");

// Prints the help, the version or the mistake and returns the exit status, or returns
// nullopt when the window is to be shown.
std::optional<int> answer(const CommandLine& line) {
  if (!line.mistake.isEmpty()) {
    std::fprintf(stderr, "korvane: %s (korvane --help)\n", line.mistake.toUtf8().constData());
    return 2;
  }
  if (line.help) {
    std::fputs(translated(kHelp).toUtf8().constData(), stdout);
    return 0;
  }
  if (line.version) {
    std::fputs("Korvane " KORVANE_VERSION "\n", stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnswerWithoutWindow(const QStringList& arguments) {
  // The answer is in the user's language, whose translation needs an application
  // object: a plain one, which needs no display, lives as long as the answer.
  int argc = 1;
  char name[] = "korvane";
  char* argv[] = {name, nullptr};
  QCoreApplication words(argc, argv);
  languages::install(words);
  return answer(readCommandLine(arguments));
}

int RunKorvane(QApplication& application, const QStringList& arguments,
               const std::function<void(TForm1&)>& started) {
  languages::install(application);
  const CommandLine line = readCommandLine(arguments);
  if (const std::optional<int> answered = answer(line)) return *answered;

  try {
    TForm1 window;
    if (line.port) {
      link::PortSettings settings = window.ComPort1->settings();
      settings.port = *line.port;
      window.ComPort1->setSettings(settings);
    }
    window.show();
    if (started) QTimer::singleShot(0, &window, [&window, &started] { started(window); });
    const int code = application.exec();
    return code;
  } catch (...) {
    showEscapedException(nullptr, std::current_exception());
    return 1;
  }
}

}  // namespace korvane::app
