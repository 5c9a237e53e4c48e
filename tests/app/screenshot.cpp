// Takes a picture of the main window after a whole-memory read: starts the real
// program's window on the board's port given on the command line, opens the port,
// reads the chip and saves the window as a PNG.
//   korvane-screenshot --port DEVICE OUTPUT.png
#include <QApplication>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/startup.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QStringList arguments = application.arguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: korvane-screenshot --port DEVICE OUTPUT.png\n");
    return 2;
  }
  const QString output = arguments.takeLast();
  int result = 1;
  korvane::app::RunKorvane(application, arguments, [&](korvane::app::TForm1& window) {
    window.Button1->click();
    window.Button3->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &result, output, poll] {
      if (window.session().ReadAllPending || !window.GroupBox1->isEnabled()) return;
      poll->stop();
      // Let the window repaint before it is photographed, frame included.
      QTimer::singleShot(300, &window, [&window, &result, output] {
        QPixmap picture = window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                                      window.frameGeometry().width(), window.frameGeometry().height());
        if (picture.isNull() || picture.toImage().allGray()) picture = window.grab();
        result = picture.save(output) ? 0 : 1;
        window.close();
      });
    });
    poll->start(20);
  });
  return result;
}
