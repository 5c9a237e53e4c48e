// The program's entry point.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/main_window.h"
#include "app/startup.h"
#include "app/user_dialogs.h"

namespace {

// Shows any exception that would otherwise leave an event handler and reach the event
// loop, instead of ending the program.
class KorvaneApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      korvane::app::showEscapedException(QApplication::activeWindow(), std::current_exception());
      return false;
    }
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  try {
    // --help, --version and a mistaken command line are answered before the application
    // object exists, so that they need no display; Qt's own options are left to it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> answered = korvane::app::AnswerWithoutWindow(arguments)) return *answered;
    KorvaneApplication application(argc, argv);
    return korvane::app::RunKorvane(application, application.arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "korvane: échec du démarrage\n");
    return 1;
  }
}
