// Takes a picture of the main window: starts the real program's window on the board's
// port given on the command line, opens the port, and saves the window as a PNG
//   - after a whole-memory read:
//       korvane-screenshot --port DEVICE OUTPUT.png
//   - after a failed verification, the differing cells marked: reads the chip, enables
//     writing and programs it from a generated image (the board is expected to have
//     cells that never change, korvane-sim --stuck); the "Erreur 35" box is answered
//     here, not shown:
//       korvane-screenshot --verify-failure --port DEVICE OUTPUT.png
//   - after a read, in the word view (high byte first) with a few cells edited and the
//     first of them under the mouse's tooltip place:
//       korvane-screenshot --edits --port DEVICE OUTPUT.png
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/startup.h"
#include "app/user_dialogs.h"

namespace {

using korvane::app::TForm1;

// The boxes and the file chooser of the verification run: the chooser names the
// generated image; a box is noted and handed to `onBox` instead of being shown.
class AnsweringDialogs : public korvane::app::QtUserDialogs {
 public:
  QString imagePath;
  std::function<void(const QString& caption, const QString& text)> onBox = [](const QString&, const QString&) {};

  void messageBox(QWidget*, const QString& caption, const QString& text) override { onBox(caption, text); }
  std::optional<QString> openFileName(QWidget*) override { return imagePath; }
  // The picture taken, the window closes without programming the edits shown.
  bool confirmClose(QWidget*, const QString&, const QString&) override { return true; }
};

// Runs `next` once no operation is pending and the instruction group is usable again.
void whenIdle(TForm1& window, std::function<void()> next) {
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, next] {
    if (window.session().PendingCount() != 0 || !window.GroupBox1->isEnabled()) return;
    poll->stop();
    poll->deleteLater();
    next();
  });
  poll->start(20);
}

// Lets the window repaint, then saves its picture, frame included, and closes it.
void photograph(TForm1& window, const QString& output, int& result) {
  QTimer::singleShot(300, &window, [&window, &result, output] {
    QPixmap picture = window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                                  window.frameGeometry().width(), window.frameGeometry().height());
    if (picture.isNull() || picture.toImage().allGray()) picture = window.grab();
    result = picture.save(output) ? 0 : 1;
    window.close();
  });
}

void fail(TForm1& window, int& result, const QString& why) {
  std::fprintf(stderr, "korvane-screenshot: %s\n", qPrintable(why));
  result = 1;
  window.close();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QStringList arguments = application.arguments();
  const bool verifyFailure = arguments.removeAll(QStringLiteral("--verify-failure")) > 0;
  const bool edits = arguments.removeAll(QStringLiteral("--edits")) > 0;
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: korvane-screenshot [--verify-failure | --edits] --port DEVICE OUTPUT.png\n");
    return 2;
  }
  const QString output = arguments.takeLast();
  int result = 1;

  QTemporaryDir folder;
  AnsweringDialogs dialogs;
  if (verifyFailure) {
    QByteArray image(128, '\0');
    QRandomGenerator generator(2026);
    for (char& b : image) b = char(generator.bounded(0xF0));  // never the FF of an erased cell
    QFile file(folder.filePath(QStringLiteral("image.bin")));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
      std::fprintf(stderr, "korvane-screenshot: cannot write the image to program\n");
      return 1;
    }
    file.close();
    dialogs.imagePath = file.fileName();
  }
  korvane::app::setDialogs(&dialogs);

  const int code = korvane::app::RunKorvane(application, arguments, [&](TForm1& window) {
    window.Button1->click();
    window.Button3->click();
    if (edits) {
      whenIdle(window, [&window, &result, output] {
        // A serial number and a setting changed, as a bench user would type them.
        window.ActionViewWordsHighFirst->trigger();
        window.StringGrid1->gridModel()->changeEdits(
            {{0x04, 0x12}, {0x05, 0x34}, {0x06, 0x56}, {0x07, 0x78}, {0x22, 0x00}, {0x23, 0x2A}}, QStringLiteral("edit"));
        photograph(window, output, result);
      });
      return;
    }
    if (!verifyFailure) {
      whenIdle(window, [&window, &result, output] { photograph(window, output, result); });
      return;
    }
    dialogs.onBox = [&window, &result, output](const QString& caption, const QString& text) {
      if (caption == QLatin1String("Erreur 35"))
        photograph(window, output, result);
      else
        fail(window, result, QStringLiteral("the box [%1] %2 came instead of the failed verification").arg(caption, text));
    };
    whenIdle(window, [&window] {
      window.ButtonEWEN->click();
      whenIdle(window, [&window] { window.ButtonWRITEfichier->click(); });
    });
  });
  korvane::app::setDialogs(nullptr);
  return code != 0 ? code : result;
}
