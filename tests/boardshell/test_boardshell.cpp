// The board shell that korvane-sim and korvane-avr-board share: their command line
// under each board's rules, the chip's contents at start, the dump and log files, and
// the gathering of line bytes into frames.
#include <QtTest>

#include <random>

#include "boardshell/chip_contents.h"
#include "boardshell/command_line.h"
#include "boardshell/frame_assembler.h"
#include "boardshell/frame_log.h"
#include "protocol/eeprom_types.h"
#include "support/locale_variables.h"
#include "support/test_files.h"

using namespace korvane;
using boardshell::ChipFitting;
using protocol::Frame;

// Calls the board shell's functions in-process and compares their results, error texts and files
// with fixed expectations. The command-line rows go through parse, which builds an argv and adds
// two options of the test's own, and then through summary, which flattens the outcome to one
// string, so a single comparison covers every option at once. Cases that write files do so in a
// temporary directory of their own, and the frame assembler is given its times as arguments, so no
// test has to wait. The test class has no data members: each slot builds what it needs and can run
// alone.
Q_DECLARE_METATYPE(korvane::boardshell::CommandLineRules)

namespace {

// The rules each board parses its command line by.
constexpr boardshell::CommandLineRules kSimRules{
    .helpEndsParsing = false, .versionOption = true, .initCheckedWhenParsed = true, .absentForFrames = false};
// Differs from kSimRules in all four fields, so a row that runs for one board shows what a field
// changes: with absentForFrames set, "absent:3" is accepted here and refused under the simulator's
// rules.
constexpr boardshell::CommandLineRules kAvrRules{
    .helpEndsParsing = true, .versionOption = false, .initCheckedWhenParsed = false, .absentForFrames = true};

// What a command line parsed into, in one line, or "error: <text>".
struct Parsed {
  // Empty after a successful parse. summary looks at it first and shows nothing else when it is
  // set, so the state of the options after an error is not compared.
  std::string error;
  boardshell::BoardOptions options;
  bool flag = false;
  QString value;
};

// Gives parseCommandLine real char* arguments and collects what it stores, together with what the
// two extra options receive.
Parsed parse(const boardshell::CommandLineRules& rules, const QStringList& arguments) {
  // The first entry takes the place of the program name in argv[0]. The row without arguments
  // expects plain defaults, so this entry must not be read as an argument.
  QList<QByteArray> storage{"board"};
  for (const QString& a : arguments) storage << a.toUtf8();
  std::vector<char*> argv;
  // The pointers reach into the byte arrays held by storage. storage is therefore filled
  // completely before this loop and has to stay alive and unchanged until parseCommandLine
  // returns.
  for (QByteArray& a : storage) argv.push_back(a.data());

  // Declared before the options, because both handlers write into it by reference while
  // parseCommandLine runs.
  Parsed p;
  // A switch and an option with a value of the board's own; the value must be digits.
  const std::vector<boardshell::OwnOption> own{
      {"--flag", false, [&p](std::string_view) { p.flag = true; return std::string(); }},
      {"--value", true,
       [&p](std::string_view v) {
         // Copied by explicit length, since a string_view need not end in a zero byte. The value
         // is stored before it is checked, but a refused one such as "x" does not show, as the
         // error hides it in summary.
         p.value = QString::fromUtf8(v.data(), qsizetype(v.size()));
         bool digits = false;
         p.value.toUInt(&digits);
         return digits ? std::string() : std::string("--value must be a number");
       }},
  };
  p.error = boardshell::parseCommandLine(int(argv.size()), argv.data(), rules, own, p.options);
  return p;
}

// Turns a result into the text the table rows spell out. Optional parts are added only when set
// and in a fixed order, so "flag value 42" matches whatever order the options were given in.
QString summary(const Parsed& p) {
  if (!p.error.empty()) return QStringLiteral("error: ") + QString::fromStdString(p.error);
  // Indexed directly by the numeric value of the chip option, so the order here must be that of
  // the enumerators; a new fitting needs its name at the same position.
  static const char* const kFittings[] = {"present", "absent", "write-protected"};
  const boardshell::BoardOptions& o = p.options;
  QString text = QStringLiteral("type %1 init %2 log '%3' dump '%4' chip %5")
                     .arg(QLatin1String(protocol::chipName(o.type).data(), 4), QString::fromStdString(o.init),
                          QString::fromStdString(o.logPath), QString::fromStdString(o.dumpPath),
                          QLatin1String(kFittings[int(o.chip)]));
  // Zero means no limit was given, so plain "absent" and "absent:3" produce different texts: "chip
  // absent" and "chip absent for 3 frames".
  if (o.absentFrames) text += QStringLiteral(" for %1 frames").arg(o.absentFrames);
  if (o.help) text += QStringLiteral(" help");
  if (o.version) text += QStringLiteral(" version");
  if (p.flag) text += QStringLiteral(" flag");
  if (!p.value.isEmpty()) text += QStringLiteral(" value ") + p.value;
  return text;
}

using testing::readFile;
using testing::writeFile;

}  // namespace

class BoardShellTest : public QObject {
  Q_OBJECT

 private slots:
  // The texts compared are those of an English locale (tests/boardshell/test_language.cpp
  // has both languages).
  void initTestCase() { testing::speakEnglish(); }
  void commandLine_data();
  void commandLine();
  void contentsAsInitSays_data();
  void contentsAsInitSays();
  void randomContentsFollowTheSeed();
  void contentsFromFile();
  void dumpIsReplacedWhole();
  void dumpFailureIsReported();
  void logLinesAreThereAtOnce();
  void logFailureIsReported();

  void assemblesFramesAcrossReads();
  void dropsPartialFrameOnlyAfterGap_data();
  void dropsPartialFrameOnlyAfterGap();
};

void BoardShellTest::commandLine_data() {
  QTest::addColumn<boardshell::CommandLineRules>("rules");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("parsed");
  const QString defaults = "type 9346 init ff log '' dump '' chip present";
  const struct {
    const char* name;
    const char* board;  // "sim", "avr" or "both"
    QStringList arguments;
    QString parsed;
  } rows[] = {
      {"nothing", "both", {}, defaults},
      {"every shared option", "both",
       {"--type", "9376", "--init", "random:7", "--log", "f.jsonl", "--dump", "c.bin", "--chip", "write-protected"},
       "type 9376 init random:7 log 'f.jsonl' dump 'c.bin' chip write-protected"},
      {"values after '='", "both", {"--type=9386", "--init=00", "--log=", "--chip=absent"},
       "type 9386 init 00 log '' dump '' chip absent"},
      {"the last of a repeated option", "both", {"--type", "9356", "--type", "9366"},
       "type 9366 init ff log '' dump '' chip present"},
      {"own options", "both", {"--flag", "--value", "42"}, defaults + " flag value 42"},
      {"own option's error", "both", {"--value=x"}, "error: --value must be a number"},
      {"type unknown", "both", {"--type", "9347"}, "error: --type must be 9346, 9356, 9366, 9376 or 9386"},
      {"type with a leading zero", "both", {"--type", "09346"}, "error: --type must be 9346, 9356, 9366, 9376 or 9386"},
      {"value missing", "both", {"--type"}, "error: --type needs a value"},
      {"unknown option", "both", {"--colour"}, "error: unknown option '--colour' (see --help)"},
      {"switch with a value", "both", {"--flag=1"}, "error: unknown option '--flag' (see --help)"},
      {"no option", "both", {"9346"}, "error: unexpected argument '9346' (see --help)"},
      {"-h", "both", {"-h"}, defaults + " help"},
      // The simulator wants the whole command line right; the emulated board shows its
      // help at once.
      {"sim: help, then an unknown option", "sim", {"--help", "--colour"}, "error: unknown option '--colour' (see --help)"},
      {"avr: help, then an unknown option", "avr", {"--help", "--colour"}, defaults + " help"},
      {"sim: --help=x", "sim", {"--help=x"}, "error: unknown option '--help' (see --help)"},
      {"avr: --help=x", "avr", {"--help=x"}, defaults + " help"},
      {"sim: --version", "sim", {"--version"}, defaults + " version"},
      {"avr: --version", "avr", {"--version"}, "error: unknown option '--version' (see --help)"},
      // A bad --init is the simulator's command-line error, the emulated board's when
      // it makes the contents.
      {"sim: init unknown", "sim", {"--init", "55"}, "error: --init must be ff, 00, random[:SEED] or file:PATH"},
      {"sim: init without a seed", "sim", {"--init", "random:"},
       "error: --init random:SEED needs a decimal seed 0..4294967295"},
      {"sim: init, then help", "sim", {"--init", "55", "--help"}, "error: --init must be ff, 00, random[:SEED] or file:PATH"},
      {"avr: init unknown", "avr", {"--init", "55"}, "type 9346 init 55 log '' dump '' chip present"},
      {"avr: absent for frames", "avr", {"--chip", "absent:3"}, "type 9346 init ff log '' dump '' chip absent for 3 frames"},
      {"avr: absent for the most frames", "avr", {"--chip", "absent:9999999"},
       "type 9346 init ff log '' dump '' chip absent for 9999999 frames"},
      {"avr: absent for no frames", "avr", {"--chip", "absent:0"},
       "error: --chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected"},
      {"avr: absent for too many frames", "avr", {"--chip", "absent:12345678"},
       "error: --chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected"},
      {"avr: absent for minus frames", "avr", {"--chip", "absent:-3"},
       "error: --chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected"},
      {"sim: absent for frames", "sim", {"--chip", "absent:3"},
       "error: --chip must be present, absent or write-protected"},
      {"sim: chip unknown", "sim", {"--chip", "loose"}, "error: --chip must be present, absent or write-protected"},
  };
  const std::pair<const char*, boardshell::CommandLineRules> boards[] = {{"sim", kSimRules}, {"avr", kAvrRules}};
  // A "both" row is added twice, with the board's name in front: "nothing" becomes "sim: nothing"
  // and "avr: nothing". Rows for one board are added once and carry the board in their own names
  // where it matters.
  for (const auto& r : rows)
    for (const auto& [board, rules] : boards)
      if (QLatin1String(r.board) == QLatin1String("both") || QLatin1String(r.board) == QLatin1String(board))
        QTest::addRow("%s%s", QLatin1String(r.board) == QLatin1String("both") ? (QByteArray(board) + ": ").constData() : "",
                      r.name)
            << rules << r.arguments << r.parsed;
}

void BoardShellTest::commandLine() {
  QFETCH(boardshell::CommandLineRules, rules);
  QFETCH(QStringList, arguments);
  QFETCH(QString, parsed);
  QCOMPARE(summary(parse(rules, arguments)), parsed);
}

void BoardShellTest::contentsAsInitSays_data() {
  QTest::addColumn<QString>("init");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("fill");  // -1: not one value
  QTest::addColumn<QString>("error");
  QTest::newRow("ff") << "ff" << 0 << 0xFF << QString();
  QTest::newRow("FF") << "FF" << 4 << 0xFF << QString();
  QTest::newRow("00") << "00" << 2 << 0x00 << QString();
  QTest::newRow("random:1") << "random:1" << 1 << -1 << QString();
  QTest::newRow("unknown") << "55" << 0 << 0 << "--init must be ff, 00, random[:SEED] or file:PATH";
  QTest::newRow("file without a path") << "file:" << 0 << 0 << "--init must be ff, 00, random[:SEED] or file:PATH";
  QTest::newRow("seed not a number") << "random:x" << 0 << 0 << "--init random:SEED needs a decimal seed 0..4294967295";
  // One more than 4294967295, the largest number that fits in 32 bits, so this is the smallest
  // seed that has to be refused.
  QTest::newRow("seed too big") << "random:4294967296" << 0 << 0
                                << "--init random:SEED needs a decimal seed 0..4294967295";
  QTest::newRow("file missing") << "file:/nonexistent/chip.bin" << 0 << 0 << "cannot read '/nonexistent/chip.bin'";
}

void BoardShellTest::contentsAsInitSays() {
  QFETCH(QString, init);
  QFETCH(int, type);
  QFETCH(int, fill);
  QFETCH(QString, error);
  std::vector<uint8_t> contents;
  std::optional<uint32_t> drawn;
  QCOMPARE(QString::fromStdString(boardshell::initialContents(init.toStdString(), type, contents, drawn)), error);
  // None of the rows asks for a seed to be drawn: they name one, use no random contents at all or
  // fail. The optional must stay empty in all of these cases.
  QVERIFY(!drawn);
  if (!error.isEmpty()) return;
  QCOMPARE(contents.size(), size_t(protocol::chipSize(type)));
  // Rows with an error have returned by now, so a fill of 0 here really means zero bytes. The
  // random row has no single fill value; its first byte may occur fewer than 32 times among 256,
  // where about one is expected by chance and a constant fill would give 256.
  if (fill >= 0)
    QCOMPARE(contents, std::vector<uint8_t>(contents.size(), uint8_t(fill)));
  else
    QVERIFY(std::count(contents.begin(), contents.end(), contents[0]) < 32);
}

// The same seed gives the same chip on both boards and everywhere: mt19937's low
// bytes, which the standard fixes. Without a seed one is drawn and told.
void BoardShellTest::randomContentsFollowTheSeed() {
  std::vector<uint8_t> contents;
  std::optional<uint32_t> drawn;
  QCOMPARE(boardshell::initialContents("random:42", 1, contents, drawn), std::string());
  // The expected bytes are computed here on their own: one draw for each byte, of which the low
  // eight bits are kept, 256 draws for a chip of type 1. Taking four bytes from a draw would keep
  // the seed but change the contents.
  std::mt19937 generator(42);
  std::vector<uint8_t> expected(256);
  for (uint8_t& b : expected) b = uint8_t(generator() & 0xFF);
  QCOMPARE(contents, expected);

  std::vector<uint8_t> other;
  QCOMPARE(boardshell::initialContents("random:43", 1, other, drawn), std::string());
  QVERIFY(other != contents);

  std::vector<uint8_t> unseeded;
  QCOMPARE(boardshell::initialContents("random", 4, unseeded, drawn), std::string());
  QVERIFY(drawn.has_value());
  // The seed that was reported must rebuild the same chip, otherwise a run with random contents
  // could not be repeated. The second optional stays empty, because a seed given by the caller is
  // not reported as drawn.
  std::vector<uint8_t> again;
  std::optional<uint32_t> none;
  QCOMPARE(boardshell::initialContents("random:" + std::to_string(*drawn), 4, again, none), std::string());
  QCOMPARE(again, unseeded);
  QVERIFY(!none);
  QCOMPARE(QString::fromStdString(boardshell::drawnSeedNote(*drawn)),
           QStringLiteral("random contents from seed %1 (--init random:%1)").arg(*drawn));
}

void BoardShellTest::contentsFromFile() {
  QTemporaryDir dir;
  QByteArray image(512, 0);
  // The factor 7 is odd, so the pattern 3, 10, 17, ... takes all 256 byte values before it
  // repeats. A missing byte or a shift by a few places therefore shows in the comparison.
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 7 + 3) & 0xFF);
  const QString path = dir.filePath("image.bin");
  QVERIFY(writeFile(path, image));
  const std::string init = "file:" + path.toStdString();

  std::vector<uint8_t> contents;
  std::optional<uint32_t> drawn;
  QCOMPARE(boardshell::initialContents(init, 2, contents, drawn), std::string());
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(contents.data()), qsizetype(contents.size())), image);

  // A file of another size fits no chip but its own.
  for (int type : {1, 3})
    QCOMPARE(QString::fromStdString(boardshell::initialContents(init, type, contents, drawn)),
             QStringLiteral("'%1' holds 512 bytes; the %2 holds %3")
                 .arg(path, QLatin1String(protocol::chipName(type).data(), 4))
                 .arg(protocol::chipSize(type)));
}

void BoardShellTest::dumpIsReplacedWhole() {
  QTemporaryDir dir;
  const QString path = dir.filePath("chip.bin");
  QCOMPARE(boardshell::writeDump(path.toStdString(), std::vector<uint8_t>(256, 0x11)), std::string());
  QCOMPARE(readFile(path), QByteArray(256, 0x11));
  // A reader that has the dump open while it is rewritten still reads the whole of
  // the old one: the new dump replaces the file, it is not written into it.
  QFile reader(path);
  QVERIFY(reader.open(QIODevice::ReadOnly));
  // A shorter chip's dump leaves nothing of the longer one behind, nor the temporary file.
  QCOMPARE(boardshell::writeDump(path.toStdString(), {0x01, 0x02, 0x03}), std::string());
  QCOMPARE(readFile(path), QByteArray::fromHex("010203"));
  // The handle was opened before the second dump and is read only now. It still yields 256 bytes
  // of 0x11 because the old file lives on behind the open handle after its name has passed to the
  // new one; truncating it in place would have left nothing to read.
  QCOMPARE(reader.readAll(), QByteArray(256, 0x11));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"chip.bin"});
  // Without a path there is no dump at all.
  QCOMPARE(boardshell::writeDump("", {0x01}), std::string());
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"chip.bin"});
}

void BoardShellTest::dumpFailureIsReported() {
  QTemporaryDir dir;
  // The folder "missing" does not exist and is not created for the dump. The expected message
  // carries the path as given and ends in the system's own text for the failure.
  const std::string path = dir.filePath("missing/chip.bin").toStdString();
  QCOMPARE(boardshell::writeDump(path, {0x01}), "cannot write the dump " + path + ": No such file or directory");
}

void BoardShellTest::logLinesAreThereAtOnce() {
  QTemporaryDir dir;
  const QString path = dir.filePath("frames.jsonl");
  // Leftover text from another run, so that the empty file seen after open proves the old log was
  // cleared and not appended to.
  QVERIFY(writeFile(path, "from an earlier run\n"));
  boardshell::FrameLog log;
  QCOMPARE(log.open(path.toStdString()), std::string());
  QVERIFY(log.isOpen());
  QCOMPARE(readFile(path), QByteArray());  // emptied
  log.write("{\"n\":1}");
  QCOMPARE(readFile(path), QByteArray("{\"n\":1}\n"));  // flushed, the log still open
  log.write("{\"n\":2}");
  QCOMPARE(readFile(path), QByteArray("{\"n\":1}\n{\"n\":2}\n"));

  // An empty path means no log is wanted. open reports no error, isOpen stays false and write may
  // still be called, so callers need not test for a log before each line.
  boardshell::FrameLog none;
  QCOMPARE(none.open(""), std::string());
  QVERIFY(!none.isOpen());
  none.write("nowhere");
}

void BoardShellTest::logFailureIsReported() {
  boardshell::FrameLog log;
  QCOMPARE(log.open("/nonexistent/frames.jsonl"),
           std::string("cannot write the log /nonexistent/frames.jsonl: No such file or directory"));
  QVERIFY(!log.isOpen());
}

void BoardShellTest::assemblesFramesAcrossReads() {
  boardshell::FrameAssembler assembler(100000);
  // Seven bytes arrive in reads of 1, 4 and 2. After the second read 00 03 05 is complete and 02
  // 85 is kept; the third read completes 02 85 55 and leaves the last 00 waiting, which is the
  // partial size of 1 checked at the end.
  const uint8_t line[] = {0x00, 0x03, 0x05, 0x02, 0x85, 0x55, 0x00};
  QVERIFY(assembler.feed(line, 1, 0).empty());
  const auto first = assembler.feed(line + 1, 4, 1000);
  QCOMPARE(first.size(), size_t{1});
  QCOMPARE(first[0], (Frame{0x00, 0x03, 0x05}));
  const auto second = assembler.feed(line + 5, 2, 2000);
  QCOMPARE(second.size(), size_t{1});
  QCOMPARE(second[0], (Frame{0x02, 0x85, 0x55}));
  QCOMPARE(assembler.partialSize(), size_t{1});
  QCOMPARE(assembler.discarded(), uint64_t{0});
}

void BoardShellTest::dropsPartialFrameOnlyAfterGap_data() {
  QTest::addColumn<int64_t>("pause");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("dropped");
  // The two bytes before the pause, 00 02, would make an EWDS frame with the next byte.
  QTest::newRow("pause within the gap") << int64_t{100000} << QByteArray("000200") << 0;
  // The limit itself still counts as within the gap: a pause of 100000 keeps the two bytes, 100001
  // drops them. The expected count is 1 although two bytes are lost, because it is partial frames
  // that are counted.
  QTest::newRow("pause longer than the gap") << int64_t{100001} << QByteArray("000305") << 1;
}

void BoardShellTest::dropsPartialFrameOnlyAfterGap() {
  QFETCH(int64_t, pause);
  QFETCH(QByteArray, frame);
  QFETCH(int, dropped);
  const uint8_t before[] = {0x00, 0x02};
  const uint8_t after[] = {0x00, 0x03, 0x05};
  const QByteArray bytes = QByteArray::fromHex(frame);
  // The next bytes drop the stale partial frame (korvane-sim), or a look at the clock
  // once the pause is over does (korvane-avr-board).
  for (bool expireFirst : {false, true}) {
    boardshell::FrameAssembler assembler(100000);
    QVERIFY(assembler.feed(before, 2, 5000).empty());
    // expire returns whether it dropped something. The feed that follows at the same time must not
    // count the same partial frame again, so the total stays at 1 on both ways through the loop.
    if (expireFirst) QCOMPARE(assembler.expire(5000 + pause), dropped == 1);
    // After the short pause the first new byte completes 00 02 00 and 03 05 remain. After the long
    // one the three new bytes form a frame by themselves, so one frame comes back in both cases,
    // but a different one.
    const auto frames = assembler.feed(after, 3, 5000 + pause);
    QCOMPARE(frames.size(), size_t{1});
    QCOMPARE(frames[0], (Frame{uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])}));
    QCOMPARE(assembler.discarded(), uint64_t(dropped));
  }
}

// Runs without an application object, which is enough as nothing here needs an event loop. The moc
// include below is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_APPLESS_MAIN(BoardShellTest)
#include "test_boardshell.moc"
