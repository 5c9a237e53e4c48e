// The window in the user's language. ctest runs this program once per locale, with LANG
// set and LANGUAGE, LC_ALL and LC_MESSAGES cleared, and tells it which language that
// locale must give (KORVANE_EXPECT=en or fr). The words to look for come from the
// translation file itself: under English no French source may show, under French no
// English translation, and the specified texts are exact.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "app/memory_grid.h"
#include "app/words.h"
#include "languages/languages.h"
#include "support/app_rig.h"
#include "support/qtest_printing.h"
#include "support/random_bytes.h"
#include "support/test_files.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

struct Translation {
  QString source;
  QString english;
};

// Every translated phrase of the program whose English differs from its French, with
// the %1 … placeholders cut out: the fragments a shown text may contain.
std::vector<Translation> translations() {
  QFile file(QStringLiteral(KORVANE_SOURCE_DIR "/translations/korvane_en.ts"));
  if (!file.open(QIODevice::ReadOnly)) qFatal("no translation file");
  QDomDocument document;
  if (!document.setContent(&file)) qFatal("the translation file is not XML");
  std::vector<Translation> all;
  const QDomNodeList messages = document.elementsByTagName(QStringLiteral("message"));
  for (int i = 0; i < messages.size(); ++i) {
    const QDomElement m = messages.at(i).toElement();
    const QString source = m.firstChildElement(QStringLiteral("source")).text();
    const QString english = m.firstChildElement(QStringLiteral("translation")).text();
    if (source != english) all.push_back({source, english});
  }
  return all;
}

// The longest stretch of a phrase without placeholders: what must not show in the
// other language. Short stretches ("%1 ou %2" gives " ou ") say too little.
QString telling(const QString& phrase) {
  QString longest;
  for (const QString& part : phrase.split(QRegularExpression(QStringLiteral("%\\d"))))
    if (part.trimmed().size() > longest.trimmed().size()) longest = part;
  longest = longest.trimmed();
  return longest.size() >= 5 ? longest : QString();
}

bool english() { return qgetenv("KORVANE_EXPECT") == "en"; }

// Letters and words that only French uses among the program's texts.
const QRegularExpression kFrench(QStringLiteral("[éèêàâçùûôî«»]|\\b(la|le|les|des|du|une|puce|carte|octets?|fichier|"
                                                "lecture|écriture|adresse|modifications?)\\b"),
                                 QRegularExpression::CaseInsensitiveOption);

}  // namespace

class LanguagesTest : public QObject {
  Q_OBJECT

 private:
  // Every text on the window and in its grid menu, its tooltips and screen-reader names.
  static QStringList windowTexts(app::TForm1& form) {
    QStringList texts{form.windowTitle()};
    for (auto* b : form.findChildren<QAbstractButton*>()) texts << b->text() << b->toolTip() << b->accessibleName();
    for (auto* g : form.findChildren<QGroupBox*>()) texts << g->title();
    for (auto* l : form.findChildren<QLabel*>()) texts << l->text();
    for (auto* e : form.findChildren<QLineEdit*>()) texts << e->accessibleName();
    texts << form.StringGrid1->accessibleName();
    emit form.GridMenu->aboutToShow();  // the menu as it opens, with its entries of the moment
    for (QAction* a : form.GridMenu->actions()) texts << a->text() << a->toolTip();
    texts.removeAll(QString());
    return texts;
  }

 private slots:
  void initTestCase() {
    const languages::Language chosen = languages::install(*QCoreApplication::instance());
    QCOMPARE(chosen, english() ? languages::Language::English : languages::Language::French);
  }

  // A whole run: open, read, the checksums, edit, program the edits into a cell that keeps its byte
  // (a failed verification), a file of the wrong size, a file that is no image.
  void wholeRunInTheLanguage() {
    QTemporaryDir dir;
    const QByteArray chip = randomBytes(128, 35);
    QVERIFY(writeFile(dir.filePath("chip.bin"), chip));
    AppRig rig;
    rig.extensionAsked = true;  // the probe the changes begin with
    QVERIFY(rig.start({"--init", "file:" + dir.filePath("chip.bin"), "--stuck", "21", "--three-byte-only"}, 0));
    QVERIFY(rig.readAll());
    rig.form->ActionChecksums->trigger();
    app::MemoryGridModel* model = rig.form->StringGrid1->gridModel();
    model->changeEdits({{0x21, uint8_t(~chip[0x21])}}, app::Words::tr("Modifier %1").arg(QStringLiteral("021")));
    QStringList texts = windowTexts(*rig.form);
    texts << rig.form->ActionUndo->text() << model->indexOf(0x21).data(Qt::ToolTipRole).toString();

    rig.form->ActionProgramChanges->trigger();
    QVERIFY(rig.waitIdle());
    texts << model->indexOf(0x21).data(Qt::ToolTipRole).toString();
    QVERIFY(rig.form->LabelDifferences);
    texts << rig.form->LabelDifferences->text();

    rig.form->ButtonEWEN->click();
    QVERIFY(rig.waitIdle());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("short.bin"), QByteArray(100, 0)));
    rig.form->ButtonWRITEfichier->click();
    QVERIFY(rig.waitIdle());
    QVERIFY(rig.dialogs.offerFile(dir.filePath("garbage.hex"), ":zz\n"));
    rig.form->ActionLoadIntoGrid->trigger();
    texts << windowTexts(*rig.form);
    for (const Shown& s : rig.dialogs.shown) texts << s.caption << s.text;

    QList<Shown> boxes = rig.dialogs.shown;
    QCOMPARE(boxes.size(), 4);
    QCOMPARE(boxes.takeFirst().caption, english() ? QString("Checksums") : QString("Sommes de contrôle"));
    if (english()) {
      QCOMPARE(rig.form->Button1->text(), QString("Open port"));
      QCOMPARE(rig.form->Button3->text(), QString("READ: read the whole memory"));
      QCOMPARE(boxes[0], (Shown{"box", "Error 35", "The verification test failed!"}));
      QCOMPARE(boxes[1], (Shown{"box", "Error 27", "The file size is incorrect!"}));
      QCOMPARE(boxes[2].caption, QString("Edits"));
      QVERIFY2(boxes[2].text.startsWith("Loading not possible:\nline 1: "), qPrintable(boxes[2].text));
    } else {
      QCOMPARE(rig.form->Button1->text(), QString("Ouverture du port"));
      QCOMPARE(rig.form->Button3->text(), QString("READ : lecture de toute la mémoire"));
      QCOMPARE(rig.form->RadioGroup1->box()->title(), QString("Type d'eeprom"));
      QCOMPARE(boxes[0], (Shown{"box", "Erreur 35", "Le test de vérification a échoué !"}));
      QCOMPARE(boxes[1], (Shown{"box", "Erreur 27", "La taille du fichier est incorrecte !"}));
      QCOMPARE(boxes[2].caption, QString("Modifications"));
      QVERIFY2(boxes[2].text.startsWith("Chargement impossible :\nligne 1 : "), qPrintable(boxes[2].text));
    }

    // Nothing of the other language anywhere, as whole words.
    std::vector<QRegularExpression> others;
    for (const Translation& t : translations())
      if (const QString other = telling(english() ? t.source : t.english); !other.isEmpty())
        others.emplace_back(QStringLiteral("(^|\\W)%1($|\\W)").arg(QRegularExpression::escape(other)));
    for (const QString& text : texts) {
      if (english()) QVERIFY2(!kFrench.match(text).hasMatch(), qPrintable("French in: " + text));
      for (const QRegularExpression& other : others)
        QVERIFY2(!other.match(text).hasMatch(), qPrintable(QString("%1 in: %2").arg(other.pattern(), text)));
    }
  }

  // Qt's own words: the key names of the shortcuts and the file dialog's buttons.
  void qtOwnWordsInTheLanguage() {
    const QString redo = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toString(QKeySequence::NativeText);
    QCOMPARE(redo, english() ? QString("Ctrl+Shift+Z") : QString("Ctrl+Maj+Z"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList buttons;
    for (auto* box : dialog.findChildren<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
    QVERIFY2(buttons.contains(english() ? "Cancel" : "Annuler"), qPrintable(buttons.join(", ")));
    QVERIFY2(buttons.contains(english() ? "Open" : "Ouvrir"), qPrintable(buttons.join(", ")));
  }
};

QTEST_MAIN(LanguagesTest)
#include "test_languages.moc"
