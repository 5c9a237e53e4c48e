// One fault, the same words on both front ends: each fault of the table is met once in
// the real window against the simulated board, and once by korvane-cli run as its own
// process against a board with the same options; the reason the window's box gives
// after its own words must be the reason on korvane-cli's line, letter for letter but
// for the case of the first one.
#include <QDir>
#include <QTemporaryDir>

#include "../cli/cli_rig.h"
#include "support/app_rig.h"
#include "support/image_records.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

// What the window is asked to do to meet the fault.
enum class WindowAct {
  ProgramFile,     // read, EWEN, then "WRITE : écriture à partir des données d'un fichier"
  ProgramChanges,  // read, one edit, then "Programmer les modifications"
  Detect,          // "Détecter la puce"
  FastRead,        // "Lecture rapide"
  OpenPort,        // the port's opening button
};

struct Fault {
  QStringList board;    // the board's options, the same for both front ends
  WindowAct act;
  QString file;         // the file given to both, in the test's folder; empty for none
  QByteArray content;   // its bytes (for ProgramChanges: the chip with the edit)
  QString port;         // the port both are set to; empty for the board's
  QString kind;         // the window's box: its kind and caption,
  QString caption;
  QString lead;         // the words before the reason, its own,
  QString tail;         // and after it
  QStringList command;  // korvane-cli's after -p and -t; %F the file, %O a file to read into
  int status;           // korvane-cli's exit status
  QString cliLead;      // before the reason on korvane-cli's last line; %F the file
  QString reason;       // the reason, as korvane-cli gives it
  QString cliTail = {};  // after it, korvane-cli's own (the details a box does not give)
};

}  // namespace

Q_DECLARE_METATYPE(Fault)

namespace {

const QByteArray kChip = randomBytes(128, 1207);
// The address the refused write is for.
constexpr int kEdited = 0x30;

QByteArray withEdit() {
  QByteArray image = kChip;
  image[kEdited] = char(~image[kEdited]);
  return image;
}

QString firstLetterLowered(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

}  // namespace

class SameWordsTest : public QObject {
  Q_OBJECT

 private slots:
  void sameReason_data() {
    QTest::addColumn<Fault>("fault");
    const QString fileFailed =
        "Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer.\n";
    const QString noChip = "aucune puce ne répond (support vide, puce mal insérée ou non alimentée)";
    const QString missing = "/dev/korvane-no-such-port";
    const QStringList read{"read", "%O"};
    QTest::newRow("Intel HEX record with a wrong checksum")
        << Fault{{}, WindowAct::ProgramFile, "bad.hex", withChecksumBroken(intelHexFile(kChip), 2), {},
                 "box", "Erreur 28", fileFailed, {}, {"write", "%F"}, 2, "korvane-cli: %F : ",
                 "ligne 3 : somme de contrôle incorrecte"};
    QTest::newRow("raw file of another size than the chip")
        << Fault{{}, WindowAct::ProgramFile, "short.bin", kChip.left(100), {},
                 "box", "Erreur 27", {}, " !", {"write", "%F"}, 2, "korvane-cli: %F : ",
                 "la taille du fichier est incorrecte", " : 100 octets, la puce en a 128"};
    QTest::newRow("write the chip does not take")
        << Fault{{"--three-byte-only", "--chip", "write-protected", "--refuse-ignored-writes"},
                 WindowAct::ProgramChanges, "changed.bin", withEdit(), {},
                 "box", "Erreur 32", "Erreur d'exécution\n", {}, {"--changed-only", "write", "%F"}, 3, {},
                 "la puce n'a pas pris l'écriture à 0x030 (EA)"};
    QTest::newRow("empty socket")
        << Fault{{"--chip", "absent"}, WindowAct::Detect, {}, {}, {},
                 "box", "Détection de la puce", {}, ".", {"detect"}, 3, {},
                 "aucune puce détectée : " + noChip};
    QTest::newRow("board silent after the probe")
        << Fault{{"--fault", "2:silent"}, WindowAct::FastRead, {}, {}, {},
                 "box", "Lecture rapide", "La lecture rapide a échoué :\n", {}, read, 3, {},
                 "pas de réponse de la carte en 1000 ms"};
    QTest::newRow("missing port")
        << Fault{{}, WindowAct::OpenPort, {}, {}, missing,
                 "exception", app::applicationTitle(), "Unable to open com port (win error code: 2)\n", {}, read, 3,
                 {}, "port " + missing + " introuvable"};
  }

  // The reason in the window's box and on korvane-cli's line is the same, and it is the
  // fault's.
  void sameReason() {
    QFETCH(Fault, fault);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("chip.bin"), kChip));
    const QString file = dir.filePath(fault.file);
    const QStringList board =
        fault.board + QStringList{"--type", "9346", "--init", "file:" + dir.filePath("chip.bin")};

    QString windowReason;
    windowSide(fault, board, file, &windowReason);
    if (QTest::currentTestFailed()) return;

    QString cliReason;
    cliSide(fault, board, file, dir, &cliReason);
    if (QTest::currentTestFailed()) return;

    QCOMPARE(cliReason, fault.reason);
    QCOMPARE(firstLetterLowered(windowReason), firstLetterLowered(cliReason));
  }

 private:
  // Meets the fault in the window; reason is what its one box says between the lead and
  // the tail.
  static void windowSide(const Fault& fault, const QStringList& board, const QString& file, QString* reason) {
    AppRig rig;
    rig.extensionAsked = fault.act == WindowAct::ProgramChanges || fault.act == WindowAct::Detect ||
                         fault.act == WindowAct::FastRead;
    QVERIFY(rig.start(board, 0, fault.port.isEmpty()));
    switch (fault.act) {
      case WindowAct::ProgramFile:
        QVERIFY(rig.prepareForWriting());
        QVERIFY(rig.dialogs.offerFile(file, fault.content));
        rig.form->ButtonWRITEfichier->click();
        break;
      case WindowAct::ProgramChanges:
        QVERIFY(rig.readAll());
        rig.form->StringGrid1->gridModel()->changeEdits({{kEdited, uint8_t(fault.content[kEdited])}}, "typed");
        rig.form->ActionProgramChanges->trigger();
        break;
      case WindowAct::Detect: rig.form->ActionDetect->trigger(); break;
      case WindowAct::FastRead: rig.form->ActionFastRead->trigger(); break;
      case WindowAct::OpenPort:
        rig.usePort(fault.port);
        QVERIFY(!rig.openPort());
        break;
    }
    if (fault.port.isEmpty()) QVERIFY(rig.waitIdle());
    QCOMPARE(rig.dialogs.shown.size(), 1);
    const Shown& box = rig.dialogs.shown.first();
    QCOMPARE(box.kind, fault.kind);
    QCOMPARE(box.caption, fault.caption);
    QVERIFY2(box.text.startsWith(fault.lead) && box.text.endsWith(fault.tail) &&
                 box.text.size() > fault.lead.size() + fault.tail.size(),
             qPrintable(describe(box)));
    *reason = box.text.mid(fault.lead.size(), box.text.size() - fault.lead.size() - fault.tail.size());
  }

  // Meets the fault with korvane-cli on a board of its own; reason is its last line of
  // standard error after the lead. Nothing is read into a file.
  static void cliSide(const Fault& fault, const QStringList& board, const QString& file, const QTemporaryDir& dir,
                      QString* reason) {
    if (!fault.file.isEmpty()) QVERIFY(writeFile(file, fault.content));
    SimProcess sim;
    if (fault.port.isEmpty()) QVERIFY2(sim.start(board), qPrintable(sim.errorText()));
    const QString output = dir.filePath("read.bin");
    QStringList arguments{"-p", fault.port.isEmpty() ? sim.ptyPath() : fault.port, "-t", "9346"};
    for (const QString& a : fault.command)
      arguments << (a == QLatin1String("%F") ? file : a == QLatin1String("%O") ? output : a);
    const cli::CliRun run = cli::runCli(arguments, {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, fault.status);
    QVERIFY(!QFileInfo::exists(output));
    const QString lead = QString(fault.cliLead).replace(QLatin1String("%F"), file);
    const QString last = run.errLines().value(run.errLines().size() - 1);
    QVERIFY2(last.startsWith(lead) && last.endsWith(fault.cliTail) && last.size() > lead.size() + fault.cliTail.size(),
             qPrintable(run.what()));
    *reason = last.mid(lead.size(), last.size() - lead.size() - fault.cliTail.size());
  }
};

QTEST_MAIN(SameWordsTest)
#include "test_same_words.moc"
