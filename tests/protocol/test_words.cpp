// The hook through which the parts without Qt speak the user's language: words::arg's
// patterns, and words::translate with a translation installed and without one.
#include <QtTest>

#include <string>
#include <vector>

#include "protocol/words.h"

using namespace korvane;

namespace {

// A translation that knows one word of each context, and says which context asked.
std::string bench(const char* context, const char* source) {
  const std::string s(source);
  if (s == "puce") return std::string(context) + ":chip";
  if (s == "%1 octets pour %2") return "%2 wants %1 bytes";
  return s;
}

}  // namespace

class WordsTest : public QObject {
  Q_OBJECT

 private slots:
  // %1 ... %9 are replaced in one pass, wherever the pattern puts them; anything else
  // stays as it is, a value's own "%2" included.
  void argPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << "ligne %1 : %2" << QStringList{"3", "trop court"} << "ligne 3 : trop court";
    QTest::newRow("reordered") << "%2 wants %1 bytes" << QStringList{"100", "9346"} << "9346 wants 100 bytes";
    QTest::newRow("twice") << "a %2 or a %1 that holds two %2" << QStringList{"x", "y"} << "a y or a x that holds two y";
    QTest::newRow("a value with a marker") << "%1 then %2" << QStringList{"%2", "end"} << "%2 then end";
    QTest::newRow("a value left over") << "only %2" << QStringList{"a", "b", "c"} << "only b";
    QTest::newRow("a marker without a value") << "%1 and %3" << QStringList{"a", "b"} << "a and %3";
    QTest::newRow("percent sign") << "%1 %  100% %0 %" << QStringList{"7"} << "7 %  100% %0 %";
    QTest::newRow("nine values, then a digit")
        << "%9%10" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"} << "910";
    QTest::newRow("no values") << "interrompu" << QStringList{} << "interrompu";
    QTest::newRow("UTF-8") << "déjà %1 « %2 »" << QStringList{"é", "ü"} << "déjà é « ü »";
  }

  void argPatterns() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    std::vector<std::string> held;
    for (const QString& v : values) held.push_back(v.toStdString());
    const std::string p = pattern.toStdString();
    std::string out;
    switch (held.size()) {
      case 0: out = words::arg(p, {}); break;
      case 1: out = words::arg(p, {held[0]}); break;
      case 2: out = words::arg(p, {held[0], held[1]}); break;
      case 3: out = words::arg(p, {held[0], held[1], held[2]}); break;
      case 9:
        out = words::arg(p, {held[0], held[1], held[2], held[3], held[4], held[5], held[6], held[7], held[8]});
        break;
      default: QFAIL("no case for this many values");
    }
    QCOMPARE(QString::fromStdString(out), expected);
  }

  // Without a translation the source comes back as it is; with one, its words, asked
  // with the context; nullptr goes back to the source.
  void translationInstalledAndRemoved() {
    QCOMPARE(words::translate("core", "puce"), std::string("puce"));
    words::install(&bench);
    QCOMPARE(words::translate("core", "puce"), std::string("core:chip"));
    QCOMPARE(words::translate("imagefile", "puce"), std::string("imagefile:chip"));
    QCOMPARE(words::translate("core", "carte"), std::string("carte"));
    QCOMPARE(words::arg(words::translate("core", "%1 octets pour %2"), {"100", "9346"}),
             std::string("9346 wants 100 bytes"));
    words::install(nullptr);
    QCOMPARE(words::translate("core", "puce"), std::string("puce"));
    QCOMPARE(words::arg(words::translate("core", "%1 octets pour %2"), {"100", "9346"}),
             std::string("100 octets pour 9346"));
  }
};

QTEST_APPLESS_MAIN(WordsTest)
#include "test_words.moc"
