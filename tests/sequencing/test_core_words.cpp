// The words of the core, of image files and of ports in the user's language: French,
// byte for byte, when no translation is installed or the language is French, and
// English once the English translation is, through the same calls the front ends make;
// and French again once it is taken away.
#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <string>

#include "imagefile/image_file.h"
#include "languages/languages.h"
#include "link/com_error.h"
#include "sequencing/messages.h"

using namespace korvane;
using namespace korvane::sequencing;

namespace {

// A row keeps a function rather than a finished string: the table is built before main, so a
// stored string would stay in the language of program start. Calling said at check time gives the
// words of whatever translation is installed then.
struct Words {
  const char* name;
  std::function<std::string()> said;
  std::string french;
  std::string english;
};

// Ends every line with a newline, the last included, so the expected strings of these rows end in
// \n too. An empty list gives an empty string.
std::string lines(const std::vector<std::string>& all) {
  std::string joined;
  for (const std::string& line : all) joined += line + "\n";
  return joined;
}

std::string box(const Notice& notice) {
  const text::Box b = text::boxOf(notice);
  return b.caption + " | " + b.text;
}

JobOutcome stoppedWriting() {
  JobOutcome o;
  o.kind = JobKind::Write;
  o.status = JobStatus::Cancelled;
  o.route = WriteRoute::WholeStreamed;
  o.writingLeftEnabled = true;
  o.address = 0x20;
  return o;
}

// Address and reply hold different values, 0x10 and 0x99, so a translation that swaps its two
// markers cannot pass.
JobOutcome refusedWrite() {
  JobOutcome o;
  o.kind = JobKind::Poke;
  o.status = JobStatus::Failed;
  o.failure = JobFailure::Refused;
  o.operation = Pending::Write;
  o.reply = 0x99;
  o.address = 0x10;
  return o;
}

JobOutcome unstableReads() {
  JobOutcome o;
  o.status = JobStatus::Failed;
  o.failure = JobFailure::Unstable;
  o.reads = 3;
  // The votes add up to the 3 reads, and the mask is where they differ: 0x3A ^ 0x7A = 0x40, which
  // the row's words name as bit 6.
  o.unstable = {{0x7F, {{0x3A, 2}, {0x7A, 1}}, 0x40}};
  return o;
}

protocol::ext::Detection twoTypes() {
  protocol::ext::Detection d;
  // Detection keeps its verdict as a raw byte, hence the cast.
  d.status = static_cast<uint8_t>(protocol::ext::Verdict::Two);
  d.addressBits = 9;
  d.candidates = protocol::ext::candidatesFor(9);
  return d;
}

// Each call starts from a fresh display, so no earlier stage affects the caption. front() needs
// apply to return at least one entry; an entry without a caption becomes an empty string and fails
// the comparison.
std::string caption(const Progress& progress) {
  text::ProgressDisplay display;
  return display.apply(progress).front().caption.value_or("");
}

// The size of 128 is what the missing-address row counts against: one record covers address 0, so
// 0x001 is the first address absent and 127 are absent in all.
std::string fileReason(std::string_view content) {
  return imagefile::parseImage(content, imagefile::Format::IntelHex, 128).reason;
}

const Words kWords[] = {
    {"a verification's box", [] { return box({.kind = Notice::Kind::VerifyFailed}); },
     "Erreur 35 | Le test de vérification a échoué !", "Error 35 | The verification test failed!"},
    {"a refused EWEN's box", [] { return box({.kind = Notice::Kind::Refused, .operation = Pending::Ewen}); },
     "Erreur 29 | Erreur d'exécution", "Error 29 | Execution error"},
    {"a file's box with its reason",
     [] { return box({.kind = Notice::Kind::FileUnusable, .reason = fileReason(":01000000AB54\n:01000100AB00\n")}); },
     "Erreur 28 | Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer.\n"
     "ligne 2 : somme de contrôle incorrecte",
     "Error 28 | Unable to perform one of the following operations:\nOpen, Seek, Read, Close.\n"
     "line 2: wrong checksum"},
    {"a write stopped midway", [] { return text::describe(stoppedWriting()); },
     "interrompu à l'adresse 0x020 : la puce est partiellement écrite, écriture toujours activée",
     "interrupted at address 0x020: the chip is partly written, still write-enabled"},
    {"a refused WRITE, its address before its reply", [] { return text::describe(refusedWrite()); },
     "WRITE refusé par la carte à 0x010 (réponse 99)", "WRITE refused by the board at 0x010 (reply 99)"},
    {"two possible types, the larger named twice", [] { return text::describeDetection(twoTypes()); },
     "la moitié haute d'une 93c66 se lit exactement comme la moitié basse : c'est une 93c56, dont les adresses "
     "reviennent au début au-delà de sa taille, ou une 93c66 qui garde deux fois les mêmes octets",
     "the upper half of a 93c66 reads exactly like the lower half: it is a 93c56, whose addresses wrap around to "
     "the start beyond its size, or a 93c66 that holds the same bytes twice"},
    {"repeated reads, singular", [] { return text::describe(unstableReads()) + "\n" + lines(text::unstableLines(unstableReads())); },
     "3 lectures : 1 adresse instable\n0x07F : lu 3A ×2, 7A ×1 (bit 6 instable)\n",
     "3 reads: 1 unstable address\n0x07F: read 3A ×2, 7A ×1 (bit 6 unstable)\n"},
    {"a blank check's lines", [] { return lines(text::mismatchLines({{0x10, 0xFF, 0x00}, {0x7F, 0xFF, 0xA5}}, true)); },
     "0x010: FF attendu, puce 00\n0x07F: FF attendu, puce A5\n2 octet(s) différent(s) en tout\n",
     "0x010: FF expected, chip 00\n0x07F: FF expected, chip A5\n2 differing byte(s) in all\n"},
    {"the progress caption of a verification", [] { return caption({.stage = Stage::Verifying}); },
     "Progression -> phase de lecture (vérification)", "Progress -> reading phase (verification)"},
    {"an image file's missing addresses", [] { return fileReason(":01000000AB54\n:00000001FF\n"); },
     "adresse 0x001 absente du fichier (127 adresses absentes en tout)",
     "address 0x001 missing from the file (127 addresses missing in all)"},
    {"a port not found", [] { return link::openFailureWords("/dev/ttyUSB7", link::EComPort(link::ComError::Open, ENOENT)); },
     "port /dev/ttyUSB7 introuvable", "port /dev/ttyUSB7 not found"},
    // The serial component's own text stays English in both.
    {"a port that failed otherwise",
     [] { return link::openFailureWords("/dev/ttyUSB7", link::EComPort(link::ComError::Open, EIO)); },
     "impossible d'ouvrir le port /dev/ttyUSB7 : Unable to open com port (win error code: 5)",
     "cannot open port /dev/ttyUSB7: Unable to open com port (win error code: 5)"},
};

// Every row says its French, or its English.
void eachSays(bool english) {
  // A failing QVERIFY2 returns from this function only: the first row that differs ends the walk,
  // and the calling test carries on with its next statement.
  for (const Words& w : kWords) {
    const QString said = QString::fromStdString(w.said());
    const QString wanted = QString::fromStdString(english ? w.english : w.french);
    QVERIFY2(said == wanted, qPrintable(QStringLiteral("%1:\n%2\nnot\n%3").arg(w.name, said, wanted)));
  }
}

// Takes every translation out of the application, and the hook back to French.
void removeTranslations() {
  // findChildren returns a list of its own, so deleting translators while walking it is sound. It
  // finds those that have the application as their ancestor.
  for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  // The hook is separate from Qt's list of translators. With nullptr, words::translate returns its
  // source, which is the French.
  words::install(nullptr);
}

}  // namespace

class CoreWordsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this after each test function, a failed one included, so English left installed
  // by one test cannot reach the next.
  void cleanup() { removeTranslations(); }

  void frenchWithoutATranslation() {
    eachSays(false);
  }

  void frenchInstalled() {
    languages::install(*QCoreApplication::instance(), languages::Language::French);
    eachSays(false);
  }

  // French is checked again inside the test, since cleanup only removes and compares nothing. The
  // second removal by cleanup finds no translator and sets the same null hook.
  void englishInstalled() {
    languages::install(*QCoreApplication::instance(), languages::Language::English);
    eachSays(true);
    removeTranslations();
    eachSays(false);
  }
};

// Creates the QCoreApplication that languages::install and removeTranslations dereference through
// instance(); no window system is needed.
QTEST_GUILESS_MAIN(CoreWordsTest)
#include "test_core_words.moc"
