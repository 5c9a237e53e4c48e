// korvane-cli as a user runs it: a separate process against korvane-sim boards on
// pseudo-terminals. Each case checks the exit status, standard output and standard
// error, the chip's contents afterwards and the frames the board received.
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_rig.h"
#include "imagefile/checksums.h"
#include "support/image_records.h"
#include "support/random_bytes.h"
#include "support/sim_process.h"
#include "support/srec_cat.h"
#include "support/test_files.h"

using namespace korvane::testing;
using namespace korvane::testing::cli;

// A change made to a file's text before it is used; nothing if it cannot be made.
using TextEdit = std::function<std::optional<QByteArray>(const QByteArray&)>;

// A column type of addColumn and QFETCH has to be known to Qt's meta-type system. The macro must
// stand at global scope, outside any namespace, hence the full names, and before the class whose
// test functions use these types as columns.
Q_DECLARE_METATYPE(korvane::testing::SrecCatForm)
Q_DECLARE_METATYPE(korvane::testing::ImageForm)
Q_DECLARE_METATYPE(korvane::testing::Placed)
Q_DECLARE_METATYPE(TextEdit)

class CliTest : public QObject, private CliRig {
  Q_OBJECT

 private:
  // write FILE to a board of this type whose chip starts zeroed: the command succeeds,
  // the chip then holds `image`, and the board received exactly a write's frames.
  void programsABoard(int type, const QStringList& options, const QString& file, const QByteArray& image) {
    // QVERIFY and QCOMPARE return from the function they stand in, so a failure here ends this
    // helper and not its caller. Both callers make it their last step; a caller with steps after
    // it would have to ask QTest::currentTestFailed() first.
    SimProcess target;
    // The chip starts at 00 and not in the erased state, so an address the command left out shows
    // up as 00 unless the image holds 00 there. An erased start would hide a skipped FF.
    QVERIFY(startBoard(target, type, QByteArray(chipSize(type), '\0')));
    // --compat keeps korvane-cli to three-byte frames, which is what expectedFrames describes. The
    // options go before the command name, where a format option such as -f srec is expected.
    const CliRun write =
        runCli(QStringList{"--compat", "-p", target.ptyPath(), "-t", chipName(type)} + options + QStringList{"write", file});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(target.chip(), image);
    // expectedFrames takes the command's name and --no-verify from the list and the data from the
    // image; the file name merely fills its place. For a 9346 the result is EWEN, 128 WRITEs, EWDS
    // and 128 READs, 258 lines in all, compared in order.
    QCOMPARE(describeAll(target.frames()), expectedFrames({"write", file}, type, image));
  }

 private slots:
  // Qt Test calls init() before each data row, so a row starts with an empty folder. Assigning the
  // new QTemporaryDir destroys the previous one and its files, which the tests count on when they
  // check that out.bin does not exist.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  // The shown column is the expected result, kept apart from terminal and quiet: the -q row still
  // has a terminal, so it proves that the option alone silences the progress, and the pipe row has
  // no -q, so it proves the same of the missing terminal.
  void progressOnlyOnATerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("language");
    QTest::addColumn<QStringList>("words");  // the phase, the rate's unit, the time left
    const QStringList french{"lecture", "o/s", "reste"};
    // Paced at 9600 baud, a 9356 read by frames takes about a second, a 9366 read in
    // blocks over half a second: several redraws of the line.
    QTest::newRow("terminal") << true << false << true << kCompat << "9356" << kFrench << french;
    // At ten bits a byte, 9600 baud carries 960 bytes a second, so the 512 bytes of a 9366 take
    // about 0.53 s. A smaller chip or a faster line could end before the rate and the time left
    // have been drawn.
    QTest::newRow("terminal, streamed read") << true << false << true << QStringList{} << "9366" << kFrench << french;
    QTest::newRow("terminal, English") << true << false << true << QStringList{} << "9366"
                                       << QStringList{"LANG=en_US.UTF-8"} << QStringList{"reading", "B/s", "left"};
    QTest::newRow("terminal, -q") << true << true << false << QStringList{} << "9366" << kFrench << french;
    QTest::newRow("pipe") << false << false << false << QStringList{} << "9366" << kFrench << french;
  }

  // Progress (phase, percentage, bytes per second, time left, in the user's language)
  // goes to standard error while it is a terminal, and only then; standard output keeps
  // the data alone. The percentage only grows, up to 100.
  void progressOnlyOnATerminal() {
    QFETCH(bool, terminal);
    QFETCH(bool, quiet);
    QFETCH(bool, shown);
    QFETCH(QStringList, options);
    QFETCH(QString, type);
    QFETCH(QStringList, language);
    QFETCH(QStringList, words);
    SimProcess sim;
    // The board is started directly, not through startBoard, because it makes its own contents
    // with --init; the test then learns them from sim.chip(). The --baud option paces the board,
    // without which the read would be over too soon to show progress.
    QVERIFY(sim.start({"--type", type, "--baud", "9600", "--init", "random:4"}));
    // With "-" as the file the chip's bytes go to standard output, so comparing that output with
    // the chip also catches any progress text written to the wrong stream.
    QStringList arguments = options + QStringList{"-p", sim.ptyPath(), "-t", type, "read", "-"};
    if (quiet) arguments.prepend("-q");
    QProcess process;
    int master = -1;
    // The test makes a pseudo-terminal pair, keeps the master and gives korvane-cli the slave's
    // path as standard error. grantpt and unlockpt have to succeed before the slave can be opened,
    // and O_NOCTTY keeps the pair from becoming the test's own controlling terminal. Standard
    // output stays a pipe, so the two streams can be told apart.
    if (terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY);
      QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
      process.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
    }
    startCli(process, arguments, language);
    // Nothing reads the master until the process has ended, so all the progress text waits in the
    // kernel's terminal buffer. A row that drew far more would need reading during the run, or
    // korvane-cli could block on its own output.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), sim.chip());
    // Once standard error is redirected to a file, QProcess has nothing to return for it, so the
    // terminal rows collect the text from the master below.
    QByteArray err = terminal ? QByteArray() : process.readAllStandardError();
    // O_NONBLOCK makes the loop end when the buffer is drained, whether read reports no data for
    // now or an error because the slave has been closed. Without it a slave still open somewhere
    // would leave the test waiting.
    if (terminal) {
      char buffer[4096];
      ssize_t n;
      ::fcntl(master, F_SETFL, O_NONBLOCK);
      while ((n = ::read(master, buffer, sizeof buffer)) > 0) err.append(buffer, int(n));
      ::close(master);
    }
    // The text is decoded only after all of it has been gathered, so a UTF-8 character split
    // between two reads of the buffer comes out whole.
    const QString text = QString::fromUtf8(err);
    // Progress counts as drawn when a percentage and the three words of the row's language are all
    // present. The comparison with shown works both ways: missing progress fails the terminal
    // rows, and progress drawn fails the quiet and pipe rows.
    const bool drawn = text.contains(QStringLiteral(" %")) &&
                       std::all_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); });
    QVERIFY2(drawn == shown, qPrintable(text));
    // Redraws follow each other in the same text, so the percentages are met in the order they
    // were drawn. Equal neighbours pass, so 0, 25, 25, 100 is accepted while 50 followed by 25
    // fails. When nothing was drawn the loop has no match and checks nothing.
    int last = 0;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("(\\d+) %")).globalMatch(text)) {
      const int percent = m.captured(1).toInt();
      QVERIFY2(percent >= last && percent <= 100, qPrintable(text));
      last = percent;
    }
  }

  // Every command through to its end: output, messages, the chip afterwards and the
  // exact frames, each answered once.
  void commandsOnEachType_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("typeArgument");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("initial");  // the chip at the start
    QTest::addColumn<QByteArray>("input");    // in.bin, the command's %I
    QTest::addColumn<QByteArray>("chip");     // the chip at the end
    QTest::addColumn<QByteArray>("out");      // standard output
    QTest::addColumn<QStringList>("err");     // the lines of standard error
    QTest::addColumn<QByteArray>("saved");    // out.bin, the command's %O; empty: none
    // The typed parameters let the rows below pass {} and plain string literals. Streamed directly
    // into a row, a cell must already have its column's exact type, which a bare {} has not, so
    // the conversion is done here once. The arguments stand in the order of the columns.
    auto row = [](const QString& name, const QStringList& command, const QString& typeArgument, int type,
                  const QByteArray& initial, const QByteArray& input, const QByteArray& chip, const QByteArray& out,
                  const QStringList& err, const QByteArray& saved) {
      QTest::newRow(qPrintable(name)) << command << typeArgument << type << initial << input << chip << out << err
                                      << saved;
    };
    // The chip at the start, written over by write and compared by verify.
    const auto random = [](int type) { return randomBytes(chipSize(type), 100 + type); };
    // FF in each byte is the erased state: what erase must leave, what blank accepts and the start
    // for rows in which a written value has to stand out.
    const auto erased = [](int type) { return QByteArray(chipSize(type), '\xFF'); };
    // The rows build random(type) again for the starting chip, the expected output and the final
    // chip, which works because equal seeds give equal bytes. The seeds 200 + type keep the new
    // contents apart from the old ones at 100 + type, so a write that changed nothing would be
    // seen.
    const auto other = [](int type) { return randomBytes(chipSize(type), 200 + type); };
    // The array is taken by value, so the change is made to a copy and the contents passed as the
    // starting chip stay as they were.
    const auto withByte = [](QByteArray bytes, int address, char value) {
      bytes[address] = value;
      return bytes;
    };
    // peek prints two upper-case hexadecimal digits and a newline, so a byte 0A gives "0A" and not
    // "A". The cast to uint8_t matters because char may be signed: a byte of 80 or more would
    // otherwise reach hex2 as a negative number.
    const auto peeked = [&](int type, int address) { return hex2(uint8_t(random(type)[address])).toLatin1() + '\n'; };
    const QStringList succeeded{kVerifySucceeded};
    // Indexed by chip type. The spellings differ on purpose, with and without the 93c prefix and
    // in either case, and all must be accepted by -t as the same chips that chipName gives in
    // digits.
    const QStringList typeTexts{"9346", "93c56", "93C66", "9376", "93c86"};
    for (int type : {0, 2, 4}) {
      const QString t = chipName(type);
      const QString typed = typeTexts[type];
      // read is expected to print nothing when it saves to a file; the data is found in out.bin
      // alone, through the saved column.
      row("read " + t, {"read", "%O"}, typed, type, random(type), {}, random(type), {}, {}, random(type));
      // write reads the chip back and reports the success on standard error, while the verify row
      // below expects silence when all bytes agree.
      row("write " + t, {"write", "%I"}, typed, type, random(type), other(type), other(type), {}, succeeded, {});
      row("verify " + t, {"verify", "%I"}, typed, type, random(type), random(type), random(type), {}, {}, {});
    }
    row("read - 9356", {"read", "-"}, "9356", 1, random(1), {}, random(1), random(1), {}, {});
    // Without the read-back there is no verification and so no success line. The option stands
    // after the file name here, which must work as well as before the command.
    row("write --no-verify 9356", {"write", "%I", "--no-verify"}, "9356", 1, random(1), other(1), other(1), {}, {},
        {});
    // -q leaves the result of the verification in place: the success line is still expected.
    row("write -q 9346", {"-q", "write", "%I"}, "9346", 0, erased(0), other(0), other(0), {}, succeeded, {});
    row("erase 9346", {"erase"}, "9346", 0, random(0), {}, erased(0), {}, {}, {});
    row("erase 9376", {"erase"}, "93C76", 3, random(3), {}, erased(3), {}, {}, {});
    row("fill A5 9346", {"fill", "A5"}, "9346", 0, random(0), {}, QByteArray(128, '\xA5'), {}, {}, {});
    // The byte may carry a 0x prefix. The chip starts erased, so the 00 written is different from
    // what was there at each address.
    row("fill 0x00 9356", {"fill", "0x00"}, "9356", 1, erased(1), {}, QByteArray(256, '\0'), {}, {}, {});
    row("blank 9346", {"blank"}, "9346", 0, erased(0), {}, erased(0), {}, {}, {});
    row("blank 9376", {"blank"}, "9376", 3, erased(3), {}, erased(3), {}, {}, {});
    row("peek 0 9346", {"peek", "0"}, "9346", 0, random(0), {}, random(0), peeked(0, 0), {}, {});
    // Addresses are hexadecimal without needing a prefix, and these rows take the last one of each
    // chip: 7F is 127 of a 128-byte chip, 3FF is 1023 of 1024 and 7FF is 2047 of 2048. One more is
    // refused, as refusedArguments checks.
    row("peek 7f 9346", {"peek", "7f"}, "9346", 0, random(0), {}, random(0), peeked(0, 0x7F), {}, {});
    row("peek 0x3FF 9376", {"peek", "0x3FF"}, "9376", 3, random(3), {}, random(3), peeked(3, 0x3FF), {}, {});
    row("peek 7FF 9386", {"peek", "7FF"}, "9386", 4, random(4), {}, random(4), peeked(4, 0x7FF), {}, {});
    // poke reads its byte back, as its expected frames show, but reports nothing when it agrees.
    // The expected chip differs from the start at this one address, so a poke that disturbed a
    // neighbour would fail.
    row("poke 7F 3c 9346", {"poke", "7F", "3c"}, "9346", 0, random(0), {}, withByte(random(0), 0x7F, '\x3C'), {},
        {}, {});
    row("poke 0 0 9356", {"poke", "0", "0"}, "9356", 1, random(1), {}, withByte(random(1), 0, '\0'), {}, {}, {});
    row("poke 0x7ff 0xC3 9386", {"poke", "0x7ff", "0xC3"}, "9386", 4, erased(4), {},
        withByte(erased(4), 0x7FF, '\xC3'), {}, {}, {});
    // The smallest and the largest chip: the checksums must cover 128 and 2048 bytes exactly,
    // which checksumText computes from the same contents.
    for (int type : {0, 4})
      row("sum " + chipName(type), {"sum"}, typeTexts[type], type, random(type), {}, random(type),
          checksumText(random(type)), {}, {});
    row("sum 9356 blank", {"sum"}, "9356", 1, erased(1), {}, erased(1), checksumText(erased(1)), {}, {});
  }

  void commandsOnEachType() {
    QFETCH(QStringList, command);
    QFETCH(QString, typeArgument);
    QFETCH(int, type);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, err);
    QFETCH(QByteArray, saved);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, initial));
    // Checks the premise before the command runs. Where a row expects the chip unchanged, a board
    // that had ignored --init could otherwise make the result meaningless.
    QCOMPARE(sim.chip(), initial);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), input));

    // The board was started under the plain digits of chipName while korvane-cli gets the row's
    // own spelling, so a misread spelling leads to the wrong size or the wrong frames.
    const CliRun run = runCli(QStringList{"--compat", "-p", sim.ptyPath(), "-t", typeArgument} + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, out);
    QCOMPARE(run.errLines(), err);
    QCOMPARE(sim.chip(), chip);
    // The file must exist exactly when the row expects contents in it. For read to "-" and for the
    // commands that save nothing, a stray out.bin is a failure; init() has made sure none was left
    // by an earlier row.
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.bin"))), !saved.isEmpty());
    if (!saved.isEmpty()) QCOMPARE(readFile(path(QStringLiteral("out.bin"))), saved);

    const std::vector<LoggedFrame> frames = sim.frames();
    // Options before the name, such as -q, are passed over by expectedFrames, so the row's command
    // can be given as it stands. For write the input is the image whose bytes the WRITE frames
    // must carry.
    QCOMPARE(describeAll(frames), expectedFrames(command, type, input));
    QCOMPARE(unanswered(frames), 0);
    // The board logs which chip type a frame was meant for. Type 3, for instance, must appear as
    // 9346 + 30 = 9376 in each frame, so the type chosen with -t has to reach the line and not
    // just set the size.
    for (const LoggedFrame& f : frames) QCOMPARE(f.type, 9346 + 10 * type);
  }

  // A file saved by read in each format (by -f or by its extension) is accepted by
  // verify; one of each format also programs another board with write.
  void formatsRoundTrip_data() {
    // The form column is the test's own reader of the format, independent of korvane-cli: an error
    // made alike in its writer and its reader would pass verify but not this. programAnother is
    // set for a few rows, as each one costs a second board.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("formatOption");
    QTest::addColumn<ImageForm>("form");
    QTest::addColumn<bool>("programAnother");
    QTest::newRow("bin by extension") << "chip.bin" << QStringList{} << kRawForm << true;
    QTest::newRow("raw without extension") << "chip" << QStringList{} << kRawForm << false;
    QTest::newRow("ihex .hex") << "chip.hex" << QStringList{} << kIntelHexForm << true;
    QTest::newRow("ihex .ihx") << "chip.ihx" << QStringList{} << kIntelHexForm << false;
    // The extension has to be recognised whatever its case.
    QTest::newRow("ihex .IHEX") << "chip.IHEX" << QStringList{} << kIntelHexForm << false;
    QTest::newRow("ihex .eep") << "chip.eep" << QStringList{} << kIntelHexForm << false;
    QTest::newRow("srec .srec") << "chip.srec" << QStringList{} << kSRecordForm << false;
    QTest::newRow("srec .s19") << "chip.s19" << QStringList{} << kSRecordForm << true;
    QTest::newRow("srec .s28") << "chip.s28" << QStringList{} << kSRecordForm << false;
    QTest::newRow("srec .S37") << "chip.S37" << QStringList{} << kSRecordForm << false;
    QTest::newRow("srec .mot") << "chip.mot" << QStringList{} << kSRecordForm << false;
    // From here on -f contradicts or replaces what the extension says, and the form column shows
    // that -f has to win: Intel HEX in a .dat, S-records in a .bin and raw bytes in a .hex.
    QTest::newRow("-f ihex on .dat") << "chip.dat" << QStringList{"-f", "ihex"} << kIntelHexForm << true;
    QTest::newRow("-f srec on .bin") << "chip.bin" << QStringList{"-f", "srec"} << kSRecordForm << false;
    QTest::newRow("-f bin on .hex") << "chip.hex" << QStringList{"-f", "bin"} << kRawForm << false;
  }

  void formatsRoundTrip() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, formatOption);
    QFETCH(ImageForm, form);
    QFETCH(bool, programAnother);
    // The commands below give no -t, so korvane-cli works with its default type. That has to be
    // the 9346 for the 128 bytes and the frames to match.
    const int type = 0;
    const QByteArray contents = randomBytes(chipSize(type), 7);
    SimProcess source;
    QVERIFY(startBoard(source, type, contents));
    const QStringList read{"read", path(fileName)};
    const QStringList verify{"verify", path(fileName)};

    const CliRun saved = runCli(QStringList{"--compat", "-p", source.ptyPath()} + formatOption + read);
    QVERIFY2(saved.finished && saved.status == 0, qPrintable(saved.what()));
    // The reader is told the chip's size and gives nothing when the text is not a complete file of
    // its format, so a bad file fails at the next line and not by comparing rubbish.
    const std::optional<QByteArray> parsed = form.read(readFile(path(fileName)), chipSize(type));
    QVERIFY(parsed);
    QCOMPARE(*parsed, contents);
    const CliRun compared = runCli(QStringList{"--compat", "-p", source.ptyPath()} + formatOption + verify);
    QVERIFY2(compared.finished && compared.status == 0, qPrintable(compared.what()));
    // The board's log runs on over both commands: 128 READs for read, then 128 for verify. Nothing
    // else may be in it, so neither command may have enabled writing.
    QCOMPARE(describeAll(source.frames()), readFrames(chipSize(type)) + readFrames(chipSize(type)));
    if (!programAnother) return;

    programsABoard(type, formatOption, path(fileName), contents);
  }

  void srecCatFiles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<SrecCatForm>("form");
    QTest::addColumn<TextEdit>("edit");
    // Each edit takes the file srec_cat wrote and returns the text to be used, so the test
    // function needs no special case for the rows that alter it.
    const TextEdit asWritten = [](const QByteArray& text) { return std::optional(text); };
    const TextEdit reversed = [](const QByteArray& text) { return std::optional(withDataRecordsReversed(text)); };
    const TextEdit withoutEnd = [](const QByteArray& text) -> std::optional<QByteArray> {
      // The end record is type 1 without data, :00000001FF. If the file does not end in exactly
      // that line, the edit gives nothing and the row fails, where otherwise it would go on to
      // test an unaltered file.
      const QByteArray end = intelHexRecord(1, 0, {}) + '\n';
      if (!text.endsWith(end)) return std::nullopt;
      return text.chopped(end.size());
    };
    // row % 5 spreads the forms over the five chip types: the first five get types 0 to 4, the
    // sixth type 0 again. That way the sizes are all met without running each form on each chip.
    int row = 0;
    for (const auto& [name, form] : srecCatForms()) {
      QTest::newRow(name) << row % 5 << form << asWritten;
      ++row;
    }
    // These rows pick their forms by position in the list, and the row names say what is expected
    // there. Reordering srecCatForms() would change what they test, so the indexes have to follow
    // it.
    const QList<NamedSrecCatForm> forms = srecCatForms();
    QTest::newRow("Intel HEX, records out of order") << 3 << forms[0].form << reversed;
    QTest::newRow("S28, records out of order") << 4 << forms[4].form << reversed;
    QTest::newRow("Intel HEX, end record removed") << 1 << forms[1].form << withoutEnd;
  }

  // Files srec_cat writes, in every form, program the chip with the bytes srec_cat was
  // given.
  void srecCatFiles() {
    QFETCH(int, type);
    QFETCH(SrecCatForm, form);
    QFETCH(TextEdit, edit);
    const QByteArray image = randomBytes(chipSize(type), 40 + type);
    const QString file = path(QStringLiteral("image.") + form.extension);
    // The returned value is the error text, so an empty optional is the success.
    const std::optional<QString> failed = writeWithSrecCat(file, image, form);
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    const std::optional<QByteArray> text = edit(readFile(file));
    // An edit that could not be made stops the row here, before the file is overwritten.
    QVERIFY(text);
    QVERIFY(writeFile(file, *text));
    // The file's extension comes from the form, so the format is recognised without -f and no
    // options are passed.
    programsABoard(type, {}, file, image);
  }

  void filesReadBySrecCat_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("srecCatFormat");
    // The smallest and the largest chip, so that addresses in the file go up to 7F in one case and
    // 7FF in the other.
    for (int type : {0, 4}) {
      QTest::addRow("ihex, %s", qPrintable(chipName(type))) << type << "ihex" << "-intel";
      QTest::addRow("srec, %s", qPrintable(chipName(type))) << type << "srec" << "-motorola";
    }
  }

  // What read writes in Intel HEX and S-record, srec_cat turns back into the chip's bytes.
  void filesReadBySrecCat() {
    QFETCH(int, type);
    QFETCH(QString, format);
    QFETCH(QString, srecCatFormat);
    const QByteArray contents = randomBytes(chipSize(type), 60 + type);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));
    // The format is set by -f and not by the name. Without --compat the chip is read in blocks, so
    // the frames are not compared here; the contents of the file are what counts.
    const CliRun read = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "-f", format, "read", path("chip.txt")});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    QString error;
    const std::optional<QByteArray> back = korvane::testing::bytesThroughSrecCat(path("chip.txt"), srecCatFormat, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(*back, contents);
  }

  // read to standard output in each format, read back by the test's own reader; write
  // from standard input.
  void standardInputAndOutput_data() {
    QTest::addColumn<QString>("format");  // as -f names it
    QTest::addColumn<ImageForm>("form");
    QTest::newRow("bin") << "bin" << kRawForm;
    QTest::newRow("ihex") << "ihex" << kIntelHexForm;
    QTest::newRow("srec") << "srec" << kSRecordForm;
  }

  void standardInputAndOutput() {
    QFETCH(QString, format);
    QFETCH(ImageForm, form);
    const int type = 0;
    const QByteArray contents = randomBytes(chipSize(type), 11);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));

    const CliRun read = runCli({"-p", sim.ptyPath(), "-f", format, "read", "-"});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    // Standard error stays empty, even for a read to standard output, so a script that joins the
    // two streams still gets the data alone.
    QCOMPARE(read.err, QString());
    const std::optional<QByteArray> parsed = form.read(read.out, chipSize(type));
    QVERIFY(parsed);
    QCOMPARE(*parsed, contents);

    // The same text, fed back through standard input to a chip erased meanwhile.
    const CliRun erase = runCli({"-p", sim.ptyPath(), "erase"});
    // The chip has to lose its contents in between, and the next line checks that it did.
    // Otherwise a write that did nothing would leave the right bytes in place and pass.
    QCOMPARE(erase.status, 0);
    QCOMPARE(sim.chip(), QByteArray(chipSize(type), '\xFF'));
    // Standard input has no name whose extension could tell the format, so -f has to be given
    // again. The bytes fed in are exactly those the read printed.
    const CliRun write = runCli({"-p", sim.ptyPath(), "-f", format, "write", "-"}, read.out);
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(write.out, QByteArray());
    QCOMPARE(sim.chip(), contents);
  }

  // Intel HEX and S-record files made here, in the shapes other tools write.
  void handMadeFiles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("image");

    {
      // The plain case, against which the others vary one or more details: records in order, 16
      // bytes each, the usual end.
      const QByteArray image = randomBytes(128, 21);
      QTest::newRow("ihex 16-byte records") << 0 << "f.hex" << intelHexFile(image, 16) << image;
    }
    {
      // 32-byte records in lower case with CR LF, an extended linear address of 0, a
      // start address record and blank lines.
      const QByteArray image = randomBytes(256, 22);
      // The linear address record gives the upper half of the addresses; 0 changes nothing, but it
      // must be understood and not refused. The empty lines that follow it must be skipped.
      QByteArray text = intelHexRecord(4, 0, bigEndian16(0)).toLower() + "\r\n\r\n";
      // Eight records cover the 256 bytes. toLower() changes the hexadecimal digits alone, so the
      // checksums stay right while the reader has to accept either case.
      for (int a = 0; a < 256; a += 32) text += intelHexRecord(0, a, image.mid(a, 32)).toLower() + "\r\n";
      // The start address carries no data for the chip. The image must come out as if the record
      // were not there.
      text += intelHexRecord(5, 0, QByteArray("\x00\x00\x01\x00", 4)).toLower() + "\r\n";
      text += ":00000001ff\r\n\r\n";
      QTest::newRow("ihex lower case, CR LF, type 04 and 05") << 1 << "f.ihx" << text << image;
    }
    {
      // Upper half first, through a segment address, then the lower half; records of
      // uneven lengths.
      const QByteArray image = randomBytes(256, 23);
      // A segment address counts in units of 16, so 0008 moves the base to 0x80, and a record at
      // address 0 then belongs at 0x80.
      QByteArray text = intelHexRecord(2, 0, bigEndian16(0x0008));  // base 0x80
      // Steps of 40 over 128 bytes give three full records and one of 8 at offset 120, which qMin
      // cuts to size. A reader that assumes a fixed length or whole rows of 16 would go wrong.
      for (int a = 0; a < 128; a += 40) text += '\n' + intelHexRecord(0, a, image.mid(0x80 + a, qMin(40, 128 - a)));
      // The base has to be set back to 0. Without this record the lower half would land at 0x80
      // again and the addresses below would stay missing.
      text += '\n' + intelHexRecord(2, 0, bigEndian16(0));
      // 18 records of 7 bytes reach address 126 and a last one holds the remaining 2.
      for (int a = 0; a < 128; a += 7) text += '\n' + intelHexRecord(0, a, image.mid(a, qMin(7, 128 - a)));
      text += "\n:00000001FF\n";
      QTest::newRow("ihex segment address, out of order") << 1 << "f.eep" << text << image;
    }
    {
      const QByteArray image = randomBytes(128, 24);
      QByteArray text = sRecordLine(0, 0, QByteArray("fixture")) + '\n';
      for (int a = 0; a < 128; a += 16) text += sRecordLine(1, a, image.mid(a, 16)) + '\n';
      // S5 states the number of data records before it: 128 bytes in records of 16 are 8. The S0
      // header is not data and is not counted. S9 closes a file of S1 records.
      text += sRecordLine(5, 8, {}) + '\n' + sRecordLine(9, 0, {}) + '\n';
      QTest::newRow("srec S0 S1 S5 S9") << 0 << "f.s19" << text << image;
    }
    {
      const QByteArray image = randomBytes(256, 25);
      QByteArray text;
      // The records run from address 0xE0 down to 0. S2 records carry three-byte addresses and are
      // closed by S8, so this row checks the wider address field together with the order.
      for (int a = 256 - 32; a >= 0; a -= 32) text += sRecordLine(2, a, image.mid(a, 32)) + "\r\n";
      text += sRecordLine(8, 0, {}) + "\r\n";
      QTest::newRow("srec S2 backwards, S8") << 1 << "f.s28" << text << image;
    }
    {
      const QByteArray image = randomBytes(128, 26);
      QByteArray text;
      // Two records of 64 bytes with four-byte addresses, closed by S7. There is no S5 record, so
      // the count has to be optional.
      for (int a = 0; a < 128; a += 64) text += sRecordLine(3, a, image.mid(a, 64)) + '\n';
      text += sRecordLine(7, 0, {}) + '\n';
      QTest::newRow("srec S3 S7, no count") << 0 << "f.s37" << text << image;
    }
  }

  void handMadeFiles() {
    QFETCH(int, type);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, image);
    QVERIFY(writeFile(path(fileName), text));
    SimProcess sim;
    // The empty contents leave the chip to the board's own start; the image written covers the
    // whole chip, so the result does not depend on it.
    QVERIFY(startBoard(sim, type, {}));
    const CliRun write = runCli({"--compat", "-p", sim.ptyPath(), "-t", chipName(type), "write", path(fileName)});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(sim.chip(), image);
    QCOMPARE(describeAll(sim.frames()), expectedFrames({"write", fileName}, type, image));
  }

  // dump prints what hexdump -C prints for the same bytes, repeated lines squeezed.
  void dumpMatchesHexdump_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("9346 random") << 0 << randomBytes(128, 31);
    QTest::newRow("9356 blank") << 1 << QByteArray(256, '\xFF');
    QByteArray pattern = randomBytes(1024, 32);
    for (int a = 0x40; a < 0x100; ++a) pattern[a] = char(0x20 + (a % 16) * 5);  // repeated lines
    for (int a = 0x200; a < 0x240; ++a) pattern[a] = 'A';
    QTest::newRow("9376 repeats, text") << 3 << pattern;
  }

  void dumpMatchesHexdump() {
    QFETCH(int, type);
    QFETCH(QByteArray, contents);
    // The expected text comes from the system's own tool, so without it there is nothing to
    // compare with and the row is skipped, not failed.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/hexdump"))) QSKIP("no /usr/bin/hexdump");
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));
    const CliRun dump = runCli({"--compat", "-p", sim.ptyPath(), "-t", chipName(type), "dump"});
    QVERIFY2(dump.finished && dump.status == 0, qPrintable(dump.what()));
    QCOMPARE(dump.err, QString());

    QProcess hexdump;
    // hexdump reads the board's own dump file of the chip, so the expected text depends on neither
    // korvane-cli nor the contents column.
    hexdump.start(QStringLiteral("/usr/bin/hexdump"), {"-C", sim.dumpPath()});
    QVERIFY(hexdump.waitForFinished(10000));
    const QByteArray expected = hexdump.readAllStandardOutput();
    // Empty output from hexdump would mean that the tool had failed, and should not be taken for
    // the expected text.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(dump.out, expected);
    QCOMPARE(describeAll(sim.frames()), readFrames(chipSize(type)));
  }

  // Arguments refused: status 2, a message, and not one frame sent to either board.
  void changedOnly_data() {
    // The addresses have to be listed in increasing order, since the test builds the expected
    // WRITEs in the order of this list. The first row mixes single addresses with neighbours such
    // as 40, 41, 42 and includes both ends of the 256-byte chip.
    QTest::addColumn<QList<int>>("changed");  // the addresses where the file differs from the chip
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("backup");
    QTest::newRow("16 bytes, the first and the last among them")
        << QList<int>{0, 3, 17, 40, 41, 42, 77, 100, 128, 129, 180, 200, 201, 230, 254, 255} << QStringList{} << false;
    QTest::newRow("nothing differs") << QList<int>{} << QStringList{} << false;
    // %D stands for a folder inside the test's own, which is known only once the row runs.
    QTest::newRow("one byte, kept first") << QList<int>{7} << QStringList{"--backup", "%D"} << true;
  }

  // write --changed-only reads the chip, writes only the addresses whose byte differs,
  // in increasing order between EWEN and EWDS, then reads the whole chip back.
  void changedOnly() {
    QFETCH(QList<int>, changed);
    QFETCH(QStringList, options);
    QFETCH(bool, backup);
    const int type = 1;
    const QByteArray chip = randomBytes(chipSize(type), 84);
    QByteArray image = chip;
    // Inverting all bits gives a byte that differs from the old one whatever it was, so the
    // differing addresses are exactly those in the list.
    for (int a : changed) image[a] = char(~image[a]);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    options.replaceInStrings(QStringLiteral("%D"), path(QStringLiteral("kept")));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, chip));
    const CliRun run = runCli(QStringList{"--compat", "-p", sim.ptyPath(), "-t", chipName(type), "--changed-only"} + options +
                              QStringList{"write", path(QStringLiteral("in.bin"))});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(sim.chip(), image);
    QStringList writes;
    for (int a : changed) writes << QStringLiteral("WRITE %1=%2").arg(hex3(a), hex2(uint8_t(image[a])));
    // With nothing to write, writing is not even enabled: the log is the first read and the
    // read-back, 512 READs for this chip, without EWEN or EWDS.
    const QStringList written =
        changed.isEmpty() ? QStringList{} : QStringList{"EWEN"} + writes + QStringList{"EWDS"};
    QCOMPARE(describeAll(sim.frames()), readFrames(chipSize(type)) + written + readFrames(chipSize(type)));
    // The number reported is that of the addresses written, 0 included. The success line of the
    // verification must come last, after any line about the backup.
    QVERIFY2(run.errLines().contains(QStringLiteral("%1 octet(s) écrit(s)").arg(changed.size())), qPrintable(run.err));
    QCOMPARE(run.errLines().last(), kVerifySucceeded);
    // Without --backup the folder is not there, and listing a missing folder gives no files, so
    // the same line serves both cases. With it, one copy of the old contents must have been kept.
    QCOMPARE(QDir(path(QStringLiteral("kept"))).entryList(QDir::Files).size(), backup ? 1 : 0);
  }

  // A WRITE refused in the middle of write --changed-only ends the run with status 3: the
  // writes after it are not sent, EWDS still is, and nothing is read back.
  void changedOnlyRefused() {
    const int type = 0;
    const QByteArray chip = randomBytes(chipSize(type), 85);
    QByteArray image = chip;
    // Three neighbouring addresses, so that the refusal falls on the middle one: one WRITE has
    // gone through before it and one must be held back after it.
    for (int a : {0x10, 0x11, 0x12}) image[a] = char(~image[a]);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess sim;
    // Frames 1..128 read the chip, 129 is EWEN, 130 to 132 the three WRITEs.
    QVERIFY(startBoard(sim, type, chip, {"--fault", "131:wrong"}));
    const CliRun run = runCli({"--compat", "-p", sim.ptyPath(), "-t", chipName(type), "--changed-only", "write", path("in.bin")});
    QVERIFY2(run.finished && run.status == 3, qPrintable(run.what()));
    // The refused WRITE is in the log, since the board did receive it, but the one for 0x012 is
    // not. EWDS follows so that the chip is not left open to writing, and there is no read-back
    // after it.
    const QStringList written{"EWEN", QStringLiteral("WRITE 010=%1").arg(hex2(uint8_t(image[0x10]))),
                              QStringLiteral("WRITE 011=%1").arg(hex2(uint8_t(image[0x11]))), "EWDS"};
    QCOMPARE(describeAll(sim.frames()), readFrames(chipSize(type)) + written);
    QVERIFY2(run.err.contains(QStringLiteral("WRITE refusé par la carte à 0x011 (réponse EE)")), qPrintable(run.err));
  }

  // In gang mode each board gets the writes its own chip needs.
  void changedOnlyOnEachBoard() {
    const QByteArray image = randomBytes(128, 85);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    // Both chips start as copies of the image and are then made to differ, the first at one
    // address and the second at two others. Writes computed once for all boards would give one of
    // them the wrong list.
    QByteArray first = image, second = image;
    first[0x10] = char(~first[0x10]);
    second[0x20] = char(~second[0x20]);
    second[0x7F] = char(~second[0x7F]);
    SimProcess a, b;
    QVERIFY(startBoard(a, 0, first));
    QVERIFY(startBoard(b, 0, second));
    const CliRun run = runCli({"--compat", "-p", a.ptyPath(), "-p", b.ptyPath(), "--changed-only", "write", path("in.bin")});
    QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
    QCOMPARE(a.chip(), image);
    QCOMPARE(b.chip(), image);
    // Keeps the WRITE lines alone, as the reads and EWEN and EWDS are covered by changedOnly. What
    // matters here is which addresses each board got.
    auto writesOf = [](const SimProcess& sim) {
      QStringList ops;
      for (const QString& f : describeAll(sim.frames()))
        if (f.startsWith(QLatin1String("WRITE"))) ops << f;
      return ops;
    };
    QCOMPARE(writesOf(a), QStringList{QStringLiteral("WRITE 010=%1").arg(hex2(uint8_t(image[0x10])))});
    // The extra parentheses keep the comma between the two list elements from being taken as a
    // separator of the macro's arguments.
    QCOMPARE(writesOf(b), (QStringList{QStringLiteral("WRITE 020=%1").arg(hex2(uint8_t(image[0x20]))),
                                       QStringLiteral("WRITE 07F=%1").arg(hex2(uint8_t(image[0x7F])))}));
  }

  void backupBeforeChanging_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("x16");
    // Each command appears twice, by three-byte frames and streamed, because the backup's read is
    // done differently in the two cases and the test expects a different log.
    for (const bool compat : {true, false}) {
      const QStringList options = compat ? kCompat : QStringList{};
      const QString how = compat ? QStringLiteral(", --compat") : QString();
      QTest::newRow(qPrintable("write" + how)) << QStringList{"write", "%I"} << options << false;
      QTest::newRow(qPrintable("erase" + how)) << QStringList{"erase"} << options << false;
      QTest::newRow(qPrintable("fill" + how)) << QStringList{"fill", "5A"} << options << false;
      QTest::newRow(qPrintable("poke" + how)) << QStringList{"poke", "7F", "01"} << options << false;
    }
    QTest::newRow("write, x16") << QStringList{"write", "%I"} << QStringList{} << true;
  }

  // --backup reads the whole chip and keeps it in the folder before the first frame that
  // changes the chip (by frames, or streamed after the probe); the same contents are
  // kept once.
  void backupBeforeChanging() {
    QFETCH(QStringList, command);
    QFETCH(QStringList, options);
    QFETCH(bool, x16);
    const int type = 1;
    const int size = chipSize(type);
    const QByteArray original = randomBytes(size, 81);
    const QByteArray image = randomBytes(size, 82);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    // Neither level of this path exists yet, so korvane-cli has to make both folders itself.
    const QString folder = path(QStringLiteral("kept/copies"));
    const QString name = commandName(command);
    // What the chip must hold at the end, by command; poke starts from the original and has its
    // one byte replaced below. The backup, by contrast, must hold the original in all cases.
    QByteArray changed = name == QLatin1String("write")   ? image
                         : name == QLatin1String("erase") ? QByteArray(size, '\xFF')
                         : name == QLatin1String("fill")  ? QByteArray(size, '\x5A')
                                                          : original;
    if (name == QLatin1String("poke")) changed[0x7F] = 0x01;
    QStringList log;
    if (options == kCompat) {
      // By frames the backup adds one whole read in front, and the command then runs as it would
      // without it. For write on this chip that is 256 READs, EWEN, 256 WRITEs, EWDS and 256
      // READs.
      log = readFrames(size) + expectedFrames(command, type, image);
    } else if (x16) {
      // The words that differ, as the backup's read found them.
      // The backup's read is read twice, and must agree, before anything is written.
      const QString whole = QStringLiteral("STREAM-READ 000+%1 x16").arg(size / 2);
      // Addresses and counts are in words for a sixteen-bit part, so the whole 256-byte chip is
      // 128 words. changedRuns compares two bytes at a time, and one differing byte makes its
      // whole word part of a run. The log expected here has no EWEN or EWDS line around the
      // writes.
      log = QStringList{"PROBE", whole, whole} + streamedWrites(changedRuns(original, image, 2), true) +
            QStringList{whole};
    } else if (name == QLatin1String("write")) {
      // The backup's read (twice) is the one write reads the chip with.
      log = expectedStreamed(command, type, original, image);
      // expectedStreamed starts with the probe and one read of the chip. Inserting a copy of entry
      // 1 at position 2 gives probe, read, read, and then the writes as before.
      log.insert(2, log[1]);
    } else {
      // erase, fill and poke need no read of their own, so the backup's two reads come on top.
      // mid(1) drops the probe that expectedStreamed puts first, as the board is probed once in a
      // run.
      const QString whole = QStringLiteral("STREAM-READ 000+%1").arg(size);
      log = QStringList{"PROBE", whole, whole} + expectedStreamed(command, type, original, image).mid(1);
    }
    QStringList kept;
    // The second pass uses a fresh board with the same contents and the same folder. It must write
    // the same log, so the chip is read again, but the folder still holds one file. A copy made
    // under a new time would make it two.
    for (const char* time : {"first", "again"}) {
      SimProcess sim;
      QVERIFY(startBoard(sim, type, original, x16 ? QStringList{"--org", "16"} : QStringList{}));
      const CliRun run = runCli(options + QStringList{"-p", sim.ptyPath(), "-t", chipName(type) + (x16 ? "x16" : ""),
                                                      "--backup", folder} +
                                withPaths(command));
      QVERIFY2(run.finished && run.status == 0, qPrintable(run.what()));
      QCOMPARE(describeEvery(sim.frames()), log);
      QCOMPARE(sim.chip(), changed);
      kept = QDir(folder).entryList(QDir::Files);
      QCOMPARE(kept.size(), 1);
      // Each run names the copy on standard error, the second one the file that was already there,
      // so that a user can find it.
      QVERIFY2(run.err.contains(folder + "/" + kept.front()), qPrintable(QString(time) + ": " + run.err));
    }
    // The copy's name ends in the first 8 hexadecimal digits of the SHA-256 of the contents, after
    // eight digits, six digits and the chip's type. The pattern is anchored at both ends, so
    // nothing may be added, and the digits come from the original and not from what was written.
    const QByteArray sha = QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex().left(8);
    const QString typeName = x16 ? QStringLiteral("9356x16") : QStringLiteral("9356");
    QVERIFY2(QRegularExpression("^\\d{8}-\\d{6}-" + typeName + "-" + QString::fromLatin1(sha) + "\\.bin$")
                 .match(kept.front())
                 .hasMatch(),
             qPrintable(kept.front()));
    // The copy holds the bytes as read from the chip before the change, raw, whichever way the
    // command talked to the board.
    QCOMPARE(readFile(folder + "/" + kept.front()), original);
    // A chip's contents may be private, so the folder must not be readable by the group or by
    // others, whatever the process's umask would allow.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
  }

  // A backup that cannot be kept changes nothing: the whole-memory read only, status 2.
  void backupRefused() {
    // A regular file stands where the folder should be, so the copy cannot be stored there under
    // any name.
    QVERIFY(writeFile(path(QStringLiteral("not-a-folder")), "x"));
    SimProcess sim;
    const QByteArray original = randomBytes(128, 83);
    QVERIFY(startBoard(sim, 0, original));
    const CliRun run = runCli({"--compat", "-p", sim.ptyPath(), "--backup", path(QStringLiteral("not-a-folder")), "erase"});
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("sauvegarde impossible, rien n'est changé"), qPrintable(run.err));
    // The 128 READs show that the refusal comes after the chip was read but before EWEN. An order
    // with the erase first would lose the contents that could not be kept.
    QCOMPARE(describeAll(sim.frames()), readFrames(128));
    QCOMPARE(sim.chip(), original);
  }

  // The messages are looked for as parts of standard error, so a row may give just the piece that
  // tells its case. Rows without %A name no board at all.
  void refusedArguments_data() {
    QTest::addColumn<QStringList>("arguments");  // %A, %B: the two boards' ports
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown command") << QStringList{"-p", "%A", "frob"} << "commande inconnue : frob";
    QTest::newRow("no command") << QStringList{"-p", "%A"} << "aucune commande";
    QTest::newRow("--changed-only with verify") << QStringList{"-p", "%A", "--changed-only", "verify", "x.bin"}
                                                << "--changed-only ne s'applique qu'à write";
    QTest::newRow("--backup with read") << QStringList{"-p", "%A", "--backup", "/tmp", "read", "x.bin"}
                                        << "--backup ne s'applique qu'à write, erase, fill, poke et production";
    QTest::newRow("--count with write") << QStringList{"-p", "%A", "--count", "3", "write", "x.bin"}
                                        << "--count et --journal ne s'appliquent qu'à production";
    QTest::newRow("--csv without --journal") << QStringList{"-p", "%A", "--csv", "production", "lot.ini"}
                                             << "--csv ne s'applique qu'à --journal";
    QTest::newRow("-t with production") << QStringList{"-p", "%A", "-t", "9346", "production", "lot.ini"}
                                        << "production prend le type de puce du fichier de lot, pas -t";
    QTest::newRow("--count 0") << QStringList{"-p", "%A", "--count", "0", "production", "lot.ini"}
                               << "--count attend un nombre de puces, au moins 1 : 0";
    QTest::newRow("--journal with a port") << QStringList{"-p", "%A", "--journal", "production", "lot.ini"}
                                           << "--journal ne prend ni port ni --count";
    QTest::newRow("production without a port") << QStringList{"production", "lot.ini"} << "aucun port";
    QTest::newRow("no port") << QStringList{"erase"} << "aucun port";
    QTest::newRow("unknown type") << QStringList{"-p", "%A", "-t", "9347", "erase"} << "type de puce inconnu : 9347";
    QTest::newRow("unknown type 93c96") << QStringList{"-p", "%A", "-t", "93c96", "blank"} << "type de puce inconnu";
    // The first address past the end of each chip: 80 is 128 on a 9346, 800 is 2048 on a 9386, and
    // 100 is 256 on a 9356. The bound therefore has to follow the type given with -t.
    QTest::newRow("peek 80 on a 9346") << QStringList{"-p", "%A", "peek", "80"} << "adresse incorrecte : 80";
    QTest::newRow("peek 0x800 on a 9386") << QStringList{"-p", "%A", "-t", "9386", "peek", "0x800"}
                                          << "adresse incorrecte : 0x800";
    QTest::newRow("poke 100 on a 9356") << QStringList{"-p", "%A", "-t", "9356", "poke", "100", "00"}
                                        << "adresse incorrecte : 100";
    QTest::newRow("peek 7G") << QStringList{"-p", "%A", "peek", "7G"} << "adresse incorrecte : 7G";
    // A prefix without digits must not be read as address 0, which would be a valid one.
    QTest::newRow("peek 0x") << QStringList{"-p", "%A", "peek", "0x"} << "adresse incorrecte";
    // 100 is 256, one more than a byte holds. It has to be refused and not cut down to 00, which
    // poke would then write.
    QTest::newRow("poke byte 100") << QStringList{"-p", "%A", "poke", "7F", "100"} << "octet incorrect : 100";
    QTest::newRow("poke byte zz") << QStringList{"-p", "%A", "poke", "7F", "zz"} << "octet incorrect : zz";
    QTest::newRow("fill 1FF") << QStringList{"-p", "%A", "fill", "1FF"} << "octet incorrect : 1FF";
    QTest::newRow("fill without byte") << QStringList{"-p", "%A", "fill"} << "fill attend 1 argument";
    QTest::newRow("read without file") << QStringList{"-p", "%A", "read"} << "read attend 1 argument";
    QTest::newRow("poke without byte") << QStringList{"-p", "%A", "poke", "7F"} << "poke attend 2 argument";
    QTest::newRow("erase with an argument") << QStringList{"-p", "%A", "erase", "00"} << "erase attend 0 argument";
    QTest::newRow("--no-verify with verify") << QStringList{"-p", "%A", "--no-verify", "verify", "%O"}
                                             << "--no-verify";
    QTest::newRow("timeout 0") << QStringList{"-p", "%A", "--timeout", "0", "erase"} << "délai incorrect";
    QTest::newRow("unknown format") << QStringList{"-p", "%A", "-f", "elf", "read", "%O"} << "format inconnu : elf";
    QTest::newRow("unknown option") << QStringList{"-p", "%A", "--force", "erase"} << "option inconnue « --force »";
    QTest::newRow("option without its value") << QStringList{"-p", "%A", "erase", "-t"}
                                              << "l'option « -t » attend une valeur";
    QTest::newRow("sum without a port") << QStringList{"sum"} << "aucun port";
    QTest::newRow("--file with read") << QStringList{"-p", "%A", "--file", "%O", "read", "%O"}
                                      << "--file ne s'applique qu'à sum";
    QTest::newRow("--file without a port, with verify") << QStringList{"--file", "%O", "verify", "%O"}
                                                        << "--file ne s'applique qu'à sum";
    QTest::newRow("--swap-bytes with dump") << QStringList{"-p", "%A", "--swap-bytes", "dump"} << "--swap-bytes";
    QTest::newRow("--swap-bytes with sum of the chip") << QStringList{"-p", "%A", "--swap-bytes", "sum"}
                                                       << "--swap-bytes";
    // Each of these gives one chip's data or changes one address, so a second port is refused
    // before either is opened. The command text is split at the blanks to make separate arguments.
    for (const char* command : {"read %O", "dump", "peek 0", "poke 0 0", "sum"}) {
      QTest::newRow(qPrintable(QStringLiteral("two ports with %1").arg(QLatin1String(command))))
          << QStringList{"-p", "%A", "-p", "%B"} + QString::fromLatin1(command).split(QLatin1Char(' '))
          << "ne prend qu'un seul port";
    }
    // The same port given twice would have two runs talking to one board at once.
    QTest::newRow("one port twice") << QStringList{"-p", "%A", "-p", "%A", "erase"} << "plusieurs fois";
    QTest::newRow("unknown type 9346x8") << QStringList{"-p", "%A", "-t", "9346x8", "read", "%O"}
                                         << "type de puce inconnu : 9346x8";
    QTest::newRow("x16 with --compat") << QStringList{"-p", "%A", "--compat", "-t", "93c46x16", "read", "%O"}
                                       << "--compat ne lit ni n'écrit une puce x16";
    // These commands have no streamed form and a sixteen-bit part cannot be served by frames, so
    // the combination is refused before the board is asked anything.
    for (const char* command : {"erase", "fill 00", "peek 0", "poke 0 0"}) {
      QTest::newRow(qPrintable(QStringLiteral("x16 with %1").arg(QLatin1String(command))))
          << QStringList{"-p", "%A", "-t", "93c66x16"} + QString::fromLatin1(command).split(QLatin1Char(' '))
          << "passe par les trames de trois octets, qui ne servent pas une puce x16";
    }
    QTest::newRow("-t auto with two ports") << QStringList{"-p", "%A", "-p", "%B", "-t", "auto", "erase"}
                                            << "-t auto ne prend qu'un seul port";
    QTest::newRow("-t auto with sum --file") << QStringList{"-p", "%A", "-t", "auto", "sum", "--file", "%O"}
                                             << "-t auto demande la carte";
    // With -t auto the size is not known before the board has answered, but an address beyond the
    // largest chip is wrong for all of them and can be refused at once, with that range in the
    // message.
    QTest::newRow("peek 800 with -t auto") << QStringList{"-p", "%A", "-t", "auto", "peek", "800"}
                                           << "adresse incorrecte : 800 (000 à 7FF pour une 93c86, la plus grande)";
    QTest::newRow("detect with an argument") << QStringList{"-p", "%A", "detect", "x"} << "detect attend 0 argument";
    // Only the board's clocks, by their kHz; full speed is 1000, never 0.
    for (const char* clock : {"100", "0", "500", "2000", "-50", "50k", ""})
      QTest::newRow(qPrintable(QStringLiteral("--clock '%1'").arg(QLatin1String(clock))))
          << QStringList{"-p", "%A", "--clock", clock, "read", "%O"}
          << QStringLiteral("--clock attend 1000, 250, 50 ou 10 (kHz) : %1").arg(QLatin1String(clock));
    QTest::newRow("--clock with sum --file") << QStringList{"-p", "%A", "--clock", "50", "sum", "--file", "%O"}
                                             << "--clock ne s'applique qu'à une commande de la carte";
    QTest::newRow("two ports with detect") << QStringList{"-p", "%A", "-p", "%B", "detect"}
                                           << "ne prend qu'un seul port";
  }

  // The arguments here are the test's own copy of the row's cell, so replacing %A and %B in it
  // leaves the table as it was.
  void refusedArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    SimProcess a, b;
    QVERIFY(startBoard(a, 0, {}));
    const bool two = arguments.contains(QStringLiteral("%B"));
    // The second board is started just for the rows that name it; the loop at the end skips it in
    // the others.
    if (two) QVERIFY(startBoard(b, 0, {}));
    for (QString& argument : arguments)
      argument = argument == QLatin1String("%A") ? a.ptyPath() : argument == QLatin1String("%B") ? b.ptyPath() : argument;

    const CliRun run = runCli(withPaths(arguments));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith(QLatin1String("korvane-cli: ")) && run.err.contains(message), qPrintable(run.err));
    // A refused read must not have created its output file, not even an empty one.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out.bin"))));

    // Nothing reached either board: a frame sent now is the first each one logs.
    for (SimProcess* sim : {&a, &b}) {
      // The marker takes the place of a timed wait for silence. The board logs frames in the order
      // they arrive, so a frame sent by the refused command would stand before READ 005. peek with
      // --compat sends exactly one frame and no probe, which keeps the expected log to one line.
      if (sim == &b && !two) continue;
      const CliRun marker = runCli({"--compat", "-p", sim->ptyPath(), "peek", "5"});
      QCOMPARE(marker.status, 0);
      QCOMPARE(describeAll(sim->frames()), QStringList{QStringLiteral("READ 005")});
    }
  }

  // Files that cannot be used: status 2 with the file named, nothing sent.
  void refusedFiles_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Placed>("placed");

    const QByteArray image = randomBytes(128, 41);
    QByteArray hex;
    for (int a = 0; a < 128; a += 16) hex += intelHexRecord(0, a, image.mid(a, 16)) + '\n';
    const QByteArray end = intelHexRecord(1, 0, {}) + '\n';
    // Cutting at the last colon removes the whole last record, so the text covers 00 to 6F and has
    // no bytes for 70 to 7F.
    const QByteArray withoutLast = hex.left(hex.lastIndexOf(':'));
    QByteArray srec;
    for (int a = 0; a < 128; a += 16) srec += sRecordLine(1, a, image.mid(a, 16)) + '\n';
    const QByteArray srecEnd = sRecordLine(9, 0, {}) + '\n';

    QTest::newRow("write, missing file") << "write" << "none.bin" << Placed::nothing();
    QTest::newRow("verify, missing file") << "verify" << "none.hex" << Placed::nothing();
    QTest::newRow("write, a folder") << "write" << "folder.bin" << Placed::folder();
    // Opening a FIFO that nobody writes to would block, so the file's kind has to be found out
    // first. The time limit on the run below turns a hang into a failure.
    QTest::newRow("verify, a FIFO") << "verify" << "pipe.bin" << Placed::fifo();
    QTest::newRow("write, raw one byte short") << "write" << "short.bin" << Placed::file(image.left(127));
    QTest::newRow("write, raw one byte long") << "write" << "long.bin" << Placed::file(image + 'x');
    // Raw contents must have the chip's exact size: 256 bytes are refused for the default 9346
    // although its first half would fit.
    QTest::newRow("verify, raw of a 9356") << "verify" << "big.bin" << Placed::file(image + image);
    QTest::newRow("write, empty raw") << "write" << "empty.bin" << Placed::file({});
    QTest::newRow("write, hex checksum wrong")
        << "write" << "sum.hex" << Placed::file(withChecksumBroken(hex + end, 0));
    QTest::newRow("write, hex line garbage") << "write" << "junk.hex" << Placed::file(hex + ":zz\n" + end);
    // The missing end record is not the reason here: srecCatFiles has a complete file without one,
    // and it is accepted. This one also lacks the last 16 addresses, which is how a truncated file
    // shows.
    QTest::newRow("write, hex without end record, last address missing")
        << "write" << "open.hex" << Placed::file(withoutLast);
    // One byte at 0x80, the first address past a 9346, must refuse the whole file; it may not be
    // dropped silently while the rest is written.
    QTest::newRow("write, hex beyond the chip")
        << "write" << "beyond.hex" << Placed::file(hex + intelHexRecord(0, 0x80, "\x12") + '\n' + end);
    // The last record holds 15 bytes from 0x70, so it ends at 0x7E, and address 0x7F alone has no
    // value. Its record is well formed, so the gap has to be noticed by the coverage of the chip.
    QTest::newRow("verify, hex missing the last address")
        << "verify" << "gap.hex"
        << Placed::file(withoutLast + intelHexRecord(0, 0x70, image.mid(0x70, 15)) + '\n' + end);
    // The file has 8 data records while S5 says 7.
    QTest::newRow("write, srec wrong count")
        << "write" << "count.srec" << Placed::file(srec + sRecordLine(5, 7, {}) + '\n' + srecEnd);
    QTest::newRow("write, srec beyond the chip")
        << "write" << "beyond.s19" << Placed::file(srec + sRecordLine(1, 0x80, "\x34") + '\n' + srecEnd);
    QTest::newRow("sum --file, raw one byte short") << "sum" << "short.bin" << Placed::file(image.left(127));
    QTest::newRow("sum --file, missing file") << "sum" << "none.s19" << Placed::nothing();
    // For read the path is the output. It must be found unusable before the chip is read, since no
    // frame may have been sent.
    QTest::newRow("read into a folder") << "read" << "outdir" << Placed::folder();
    QTest::newRow("read into a missing folder") << "read" << "nowhere/chip.bin" << Placed::nothing();
  }

  // What stood at the path stays as it was.
  void refusedFiles() {
    QFETCH(QString, command);
    QFETCH(QString, fileName);
    QFETCH(Placed, placed);
    QVERIFY(place(path(fileName), placed));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}));

    // sum takes its file through --file, the other commands as their argument.
    const QStringList arguments = command == QLatin1String("sum") ? QStringList{"sum", "--file", path(fileName)}
                                                                   : QStringList{command, path(fileName)};
    const CliRun run = runCli(QStringList{"-p", sim.ptyPath()} + arguments, {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith(QStringLiteral("korvane-cli: ") + path(fileName)), qPrintable(run.err));
    // One line naming the file, and nothing after it: a follow-up message about the port or the
    // verification would mean the command went on.
    QCOMPARE(run.errLines().size(), 1);

    const CliRun marker = runCli({"--compat", "-p", sim.ptyPath(), "peek", "5"});
    QCOMPARE(marker.status, 0);
    QCOMPARE(describeAll(sim.frames()), QStringList{QStringLiteral("READ 005")});
    // Whatever place() put there must be unchanged, and where it put nothing there must still be
    // nothing, so a refused command neither replaces nor creates a file.
    QVERIFY(holds(path(fileName), placed));
  }

  // The board fails: status 3 at once, the run stops at the failing frame, EWDS still
  // goes out after a wrong acknowledgement, a failed read leaves no file.
  void boardFailures_data() {
    // A fault names the frame it strikes, counted from 1 over the whole run. After a wrong reply
    // the expected frames end in EWDS; after silence or a hang-up they end at the failing frame,
    // as there is no answer left to wait for.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("frames");  // ops received, "OP*n" repeated
    QTest::addColumn<QString>("message");
    const QString silent = QStringLiteral("pas de réponse de la carte en 300 ms");
    const QString hangup = QStringLiteral("la carte a raccroché la ligne");
    QTest::newRow("read, first frame silent") << QStringList{"read", "%O"} << "1:silent" << "READ" << silent;
    QTest::newRow("read, frame 100 silent") << QStringList{"read", "%O"} << "100:silent" << "READ*100" << silent;
    QTest::newRow("read -, frame 50 silent") << QStringList{"read", "-"} << "50:silent" << "READ*50" << silent;
    QTest::newRow("peek, silent") << QStringList{"peek", "3"} << "1:silent" << "READ" << silent;
    QTest::newRow("write, frame 5 silent") << QStringList{"write", "%I"} << "5:silent" << "EWEN WRITE*4" << silent;
    // Frame 1 is EWEN, 2 to 129 are the WRITEs and 130 is EWDS, so frame 140 is the tenth READ of
    // the read-back. Writing is already disabled by then and needs no further EWDS.
    QTest::newRow("write, read-back silent")
        << QStringList{"write", "%I"} << "140:silent" << "EWEN WRITE*128 EWDS READ*10" << silent;
    QTest::newRow("erase, ERAL silent") << QStringList{"erase"} << "2:silent" << "EWEN ERAL" << silent;
    QTest::newRow("write, EWEN refused") << QStringList{"write", "%I"} << "1:wrong" << "EWEN EWDS"
                                         << QStringLiteral("EWEN refusé par la carte (réponse EE)");
    QTest::newRow("write, first WRITE refused")
        << QStringList{"write", "%I"} << "2:wrong" << "EWEN WRITE EWDS"
        << QStringLiteral("WRITE refusé par la carte à 0x000 (réponse EE)");
    // WRITE number 128 is frame 129 and goes to address 0x7F. The message must show the reply that
    // was received, here 00 where other rows have EE.
    QTest::newRow("write, last WRITE refused")
        << QStringList{"write", "%I"} << "129:wrong:00" << "EWEN WRITE*128 EWDS"
        << QStringLiteral("WRITE refusé par la carte à 0x07F (réponse 00)");
    // A refused EWDS is a failure of the whole run even though each byte was written. It is not
    // sent a second time, and the read-back does not take place.
    QTest::newRow("write, EWDS refused") << QStringList{"write", "%I"} << "130:wrong" << "EWEN WRITE*128 EWDS"
                                         << QStringLiteral("EWDS refusé par la carte (réponse EE)");
    QTest::newRow("erase, ERAL refused") << QStringList{"erase"} << "2:wrong" << "EWEN ERAL EWDS"
                                         << QStringLiteral("ERAL refusé par la carte (réponse EE)");
    QTest::newRow("fill, WRAL refused") << QStringList{"fill", "55"} << "2:wrong:04" << "EWEN WRAL EWDS"
                                        << QStringLiteral("WRAL refusé par la carte (réponse 04)");
    QTest::newRow("poke, WRITE refused") << QStringList{"poke", "10", "20"} << "2:wrong" << "EWEN WRITE EWDS"
                                         << QStringLiteral("WRITE refusé par la carte à 0x010 (réponse EE)");
    QTest::newRow("read, hang-up before the first reply")
        << QStringList{"read", "%O"} << "1:hangup-before" << "READ" << hangup;
    QTest::newRow("write, hang-up before the third reply")
        << QStringList{"write", "%I"} << "3:hangup-before" << "EWEN WRITE WRITE" << hangup;
    // The third reply arrives before the line drops, so the loss is met at a different point than
    // in the row above. The message is left open; the status and the frames are checked as usual.
    QTest::newRow("write, hang-up after the third reply")
        << QStringList{"write", "%I"} << "3:hangup-after" << "EWEN WRITE WRITE" << QString();
  }

  void boardFailures() {
    QFETCH(QStringList, command);
    QFETCH(QString, fault);
    QFETCH(QString, frames);
    QFETCH(QString, message);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), randomBytes(128, 51)));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, {"--fault", fault}));

    // Well within QProcess's own limit: the time limit of one reply ends the run.
    const CliRun run = runCli(QStringList{"--compat", "-p", sim.ptyPath(), "--timeout", "300"} + withPaths(command), {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    // Also holds for read to standard output, where 49 bytes had arrived before the silent frame:
    // the data is printed once the whole chip has been read, or not at all.
    QCOMPARE(run.out, QByteArray());
    if (!message.isEmpty()) QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A run that failed must not also claim that the verification succeeded.
    QVERIFY(!run.err.contains(kVerifySucceeded));
    QCOMPARE(opsOf(sim.frames()), expandOps(frames));
    // No file from a failed read, not even a temporary one.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("in.bin")});
  }

  // A reply later than a time limit under 100 ms is no reply, even when it comes while
  // the port could still be waiting for it: frame 1 is answered at once, frame 2 not at
  // all, and a lone byte follows 80 ms after the first reply.
  void aReplyAfterAShortTimeLimitIsNoReply() {
    SimProcess sim;
    // Two faults on one board: the stray byte is due 80 ms after the first reply, while the second
    // frame's limit of 40 ms has long run out by then. If the limit were stretched to 100 ms, the
    // stray byte would pass for the second reply and a third READ would go out.
    QVERIFY(startBoard(sim, 0, {}, {"--fault", "1:stray:80", "--fault", "2:silent"}));
    const CliRun run = runCli({"--compat", "-p", sim.ptyPath(), "--timeout", "40", "read", "-"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains("pas de réponse de la carte en 40 ms"), qPrintable(run.err));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(opsOf(sim.frames()), expandOps("READ READ"));
  }

  // A port held by another program is refused (status 3) without a byte sent.
  void portInUse_data() {
    QTest::addColumn<bool>("heldByCli");
    QTest::newRow("another korvane-cli") << true;
    QTest::newRow("flock on the device") << false;
  }

  void portInUse() {
    QFETCH(bool, heldByCli);
    SimProcess sim;
    // The other program's frame gets no reply: it holds the port until it is stopped.
    QVERIFY(startBoard(sim, 0, {}, heldByCli ? QStringList{"--fault", "1:silent"} : QStringList{}));
    QProcess holder;
    int fd = -1;
    // A failed check returns from the test at once, so the guard frees the port and stops the
    // other process on each way out. Both steps are harmless when that kind of holder is not in
    // use.
    auto release = qScopeGuard([&] {
      if (fd >= 0) ::close(fd);
      holder.kill();
      holder.waitForFinished(5000);
    });
    if (heldByCli) {
      // The holder waits up to 20 s for a reply that does not come, longer than the 10 s the
      // second run is given, so the port stays taken for all of the check.
      startCli(holder, {"--compat", "-p", sim.ptyPath(), "--timeout", "20000", "peek", "0"});
      QVERIFY(holder.waitForStarted(10000));
      QVERIFY(sim.waitForFrames(1));  // it has the port: its frame went out
    } else {
      // O_NONBLOCK keeps the open from waiting on the line. O_CLOEXEC keeps the descriptor out of
      // the korvane-cli started below: a flock belongs to the open file, so an inherited copy
      // would hold the lock in that process too.
      fd = ::open(QFile::encodeName(sim.ptyPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      QVERIFY(fd >= 0);
      QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }

    const CliRun run = runCli({"-p", sim.ptyPath(), "fill", "00"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(QStringLiteral("port %1 déjà utilisé par un autre programme").arg(sim.ptyPath())),
             qPrintable(run.err));

    // Once the holder lets go, the next frame the board logs is a marker's.
    release.dismiss();
    if (fd >= 0) ::close(fd);
    holder.kill();
    holder.waitForFinished(5000);
    const CliRun marker = runCli({"--compat", "-p", sim.ptyPath(), "peek", "7"});
    QCOMPARE(marker.status, 0);
    // A holding korvane-cli left its own peek of address 0 in the log; with the plain lock nothing
    // came before. In neither case may a frame of the refused fill appear.
    QStringList expected{QStringLiteral("READ 007")};
    if (heldByCli) expected.prepend(QStringLiteral("READ 000"));
    QCOMPARE(describeAll(sim.frames()), expected);
    // The refused command was fill 00, so a chip that is still FF throughout shows that it had no
    // effect.
    QCOMPARE(sim.chip(), QByteArray(128, '\xFF'));
  }

  // A port that cannot be opened: status 3 with the reason; in gang mode the other
  // boards still do their part.
  void portsThatCannotBeOpened_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("gang");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing device") << "/dev/korvane-no-such-port" << false
                                    << "port /dev/korvane-no-such-port introuvable";
    // The reason after the colon is the system's and is not compared, so the expected text stops
    // there. The row works for any wording of it.
    QTest::newRow("regular file") << "%F" << false << "impossible d'ouvrir le port %F : ";
    QTest::newRow("missing device beside a board") << "/dev/korvane-no-such-port" << true
                                                   << "port /dev/korvane-no-such-port introuvable";
  }

  void portsThatCannotBeOpened() {
    QFETCH(QString, port);
    QFETCH(bool, gang);
    QFETCH(QString, message);
    // The message names the port, so the same path has to be put into both. It is known only now,
    // because the folder is made anew for each row.
    port = withPaths({port}).first();
    message.replace(QStringLiteral("%F"), port);
    QVERIFY(writeFile(path(QStringLiteral("not-a-port")), QByteArray()));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, randomBytes(128, 91)));
    QStringList arguments{"--timeout", "300", "-p", port};
    if (gang) arguments << "-p" << sim.ptyPath();
    const CliRun run = runCli(kCompat + arguments + QStringList{"erase"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (gang) {
      // The board that works must be erased to the end and say so, although the status of the
      // whole run is 3 because of the other port.
      QVERIFY2(run.errLines().contains(sim.ptyPath() + QStringLiteral(" : réussi")), qPrintable(run.err));
      // The failure once, in the port's result line.
      QCOMPARE(run.errLines().filter(port + QStringLiteral(" : ")),
               QStringList{port + QStringLiteral(" : échec : ") + message});
      QCOMPARE(sim.chip(), QByteArray(128, '\xFF'));
      QCOMPARE(describeAll(sim.frames()), expectedFrames({"erase"}, 0, {}));
    } else {
      // An ordinary file named as a port must not have received frames as if it were one.
      QCOMPARE(readFile(path(QStringLiteral("not-a-port"))), QByteArray());
    }
  }

  // --swap-bytes in each format, to a file and to standard output: the file read holds
  // the chip's byte pairs exchanged, verify --swap-bytes accepts it, and write
  // --swap-bytes programs another board with the first one's bytes.
  void swappedFiles_data() {
    // With "-" the file is passed on as standard output of one command and standard input of the
    // next. The first character tells the test which reader to use, without relying on the format
    // korvane-cli chose.
    QTest::addColumn<QString>("fileName");  // "-": standard output, then standard input
    QTest::addColumn<QStringList>("formatOption");
    QTest::addColumn<char>("firstCharacter");  // 0: raw
    QTest::newRow("bin") << "chip.bin" << QStringList{} << '\0';
    QTest::newRow("ihex") << "chip.hex" << QStringList{} << ':';
    QTest::newRow("srec") << "chip.s19" << QStringList{} << 'S';
    QTest::newRow("bin, standard output") << "-" << QStringList{} << '\0';
    QTest::newRow("ihex, standard output") << "-" << QStringList{"-f", "ihex"} << ':';
  }

  void swappedFiles() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, formatOption);
    QFETCH(char, firstCharacter);
    const int type = 1;
    const int size = chipSize(type);
    const QByteArray contents = randomBytes(size, 91);
    SimProcess source;
    QVERIFY(startBoard(source, type, contents));
    const bool standard = fileName == QLatin1String("-");
    const QString file = standard ? fileName : path(fileName);
    const QStringList options = QStringList{"-t", chipName(type), "--swap-bytes"} + formatOption;

    const CliRun read = runCli(QStringList{"--compat", "-p", source.ptyPath()} + options + QStringList{"read", file});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    const QByteArray text = standard ? read.out : readFile(path(fileName));
    // Raw text is the contents already; the two text formats are decoded by the test's own readers
    // first. Bytes 12 34 on the chip must come out as 34 12 in the file.
    std::optional<QByteArray> saved = text;
    if (firstCharacter == ':') saved = readIntelHexFile(text, size);
    if (firstCharacter == 'S') saved = readSRecordFile(text, size);
    QVERIFY(saved);
    QCOMPARE(*saved, swapped(contents));
    QCOMPARE(source.chip(), contents);

    // For a named file nothing is fed in, and runCli just closes standard input.
    const QByteArray input = standard ? text : QByteArray();
    // The option has to be given again: the file carries no mark of being swapped, and compared as
    // it stands it would differ wherever the two bytes of a pair do.
    const CliRun verify = runCli(QStringList{"--compat", "-p", source.ptyPath()} + options + QStringList{"verify", file}, input);
    QVERIFY2(verify.finished && verify.status == 0, qPrintable(verify.what()));
    QCOMPARE(verify.errLines(), QStringList{});
    QCOMPARE(describeAll(source.frames()), readFrames(size) + readFrames(size));

    SimProcess target;
    QVERIFY(startBoard(target, type, QByteArray(size, '\xFF')));
    const CliRun write = runCli(QStringList{"--compat", "-p", target.ptyPath()} + options + QStringList{"write", file}, input);
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    // Exchanging the pairs on the way out and again on the way in gives the first chip's bytes
    // back, so the WRITE frames must carry the unswapped contents.
    QCOMPARE(target.chip(), contents);
    QCOMPARE(describeAll(target.frames()), expectedFrames({"write", file}, type, contents));
  }

  // sum --file: the same bytes in every format print the same lines, those of the bytes
  // (swapped with --swap-bytes); no port is needed.
  void sumOfFiles_data() {
    QTest::addColumn<QString>("fileName");  // "-": standard input
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");  // the file's contents
    QTest::addColumn<QByteArray>("bytes");  // what the checksums are of
    const QByteArray image = randomBytes(256, 95);
    QString hex, srec;
    for (int a = 0; a < 256; a += 16) {
      // Both text forms carry the same 256 bytes in 16-byte records, so the rows for them have to
      // print the same checksums as the raw one; a sum over the file's text would differ.
      hex += QString::fromLatin1(intelHexRecord(0, a, image.mid(a, 16))) + '\n';
      srec += QString::fromLatin1(sRecordLine(1, a, image.mid(a, 16))) + '\n';
    }
    hex += QStringLiteral(":00000001FF\n");
    srec += QString::fromLatin1(sRecordLine(9, 0, {})) + '\n';
    // Latin-1 maps each byte to the character of the same number, and the test turns it back in
    // the same way, so raw bytes survive the QString column unchanged. UTF-8 would not give back
    // bytes above 7F.
    const QString raw = QString::fromLatin1(image);
    QTest::newRow("bin") << "f.bin" << QStringList{} << raw << image;
    QTest::newRow("ihex") << "f.hex" << QStringList{} << hex << image;
    QTest::newRow("srec") << "f.s19" << QStringList{} << srec << image;
    QTest::newRow("-f srec on .dat") << "f.dat" << QStringList{"-f", "srec"} << srec << image;
    QTest::newRow("standard input, raw") << "-" << QStringList{} << raw << image;
    QTest::newRow("standard input, ihex") << "-" << QStringList{"-f", "ihex"} << hex << image;
    QTest::newRow("bin, --swap-bytes") << "f.bin" << QStringList{"--swap-bytes"} << raw << swapped(image);
    QTest::newRow("ihex, --swap-bytes") << "f.hex" << QStringList{"--swap-bytes"} << hex << swapped(image);
  }

  void sumOfFiles() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray contents = text.toLatin1();
    const bool standard = fileName == QLatin1String("-");
    if (!standard) QVERIFY(writeFile(path(fileName), contents));
    // No -p is given and no board is started: the type alone says how many bytes the file must
    // hold.
    const CliRun run = runCli(QStringList{"-t", "9356"} + options +
                                  QStringList{"sum", "--file", standard ? fileName : path(fileName)},
                              standard ? contents : QByteArray());
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, checksumText(bytes));
  }

  // Mismatches: status 1, one line per differing address (16 at most) and the count.
  void mismatchReports_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("options");   // the board's
    QTest::addColumn<QByteArray>("initial");    // the chip at the start
    QTest::addColumn<QByteArray>("image");      // in.bin, when the command takes it
    QTest::addColumn<QByteArray>("expected");   // what the command compares with
    QTest::addColumn<QByteArray>("found");      // the chip as read
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("firstAddress");      // of what is compared
    QTest::addColumn<QByteArray>("chip");       // the chip at the end

    const QByteArray blank(128, '\xFF');
    // A stuck cell keeps FF from the blank start. Both ends of the image are set to 12 and 34 so
    // that they surely differ from FF; a random byte might happen to be FF and hide the fault.
    for (const QString& stuck : {QStringLiteral("0"), QStringLiteral("7F"), QStringLiteral("0,7F")}) {
      QByteArray image = randomBytes(128, 61);
      image[0] = 0x12;
      image[0x7F] = 0x34;
      QByteArray found = image;
      for (const QString& a : stuck.split(QLatin1Char(','))) found[a.toInt(nullptr, 16)] = '\xFF';
      QTest::newRow(qPrintable("write, stuck " + stuck))
          << QStringList{"write", "%I"} << 0 << QStringList{"--stuck", stuck} << blank << image << image << found
          << kVerifyFailed << 0 << found;
    }
    {
      const QByteArray image = randomBytes(128, 62);
      QByteArray chip = image;
      // Every eighth of 128 addresses gives 16 differences, the most that are listed in full.
      for (int a = 0; a < 128; a += 8) chip[a] = char(~chip[a]);
      QTest::newRow("verify, 16 differences") << QStringList{"verify", "%I"} << 0 << QStringList{} << chip << image
                                              << image << chip << kVerifyFailed << 0 << chip;
    }
    {
      const QByteArray image = randomBytes(512, 63);
      QByteArray chip = image;
      // The addresses run from 1 to 481 in steps of 30. The 17th is counted in the total but gets
      // no line of its own, which differenceReport reproduces.
      for (int i = 0; i < 17; ++i) chip[i * 30 + 1] = char(~chip[i * 30 + 1]);
      QTest::newRow("verify, 17 differences on a 9366") << QStringList{"verify", "%I"} << 2 << QStringList{} << chip
                                                        << image << image << chip << kVerifyFailed << 0 << chip;
    }
    {
      const QByteArray chip = randomBytes(128, 64);
      QByteArray image = chip;
      // Each of the 128 addresses differs, so the report has 16 lines and a total of 128.
      for (char& b : image) b = char(~b);
      QTest::newRow("verify, every address differs") << QStringList{"verify", "%I"} << 0 << QStringList{} << chip
                                                     << image << image << chip << kVerifyFailed << 0 << chip;
    }
    {
      // Both ends and a middle address are written. FE differs from FF in a single bit, which must
      // be enough for the chip not to count as blank.
      QByteArray chip = blank;
      chip[0] = 0x00;
      chip[0x40] = 0x12;
      chip[0x7F] = char(0xFE);
      QTest::newRow("blank, three bytes written") << QStringList{"blank"} << 0 << QStringList{} << chip << QByteArray()
                                                  << blank << chip << kNotBlank << 0 << chip;
    }
    {
      // An unswapped file compared as a swapped one: both bytes of each unequal pair.
      QByteArray chip(128, '\0');
      // With the pairs exchanged the file asks for 12 at 0x11 and 34 at 0x7E, while the chip has
      // them at 0x10 and 0x7F. That makes four differing addresses for two non-zero bytes.
      chip[0x10] = 0x12;
      chip[0x7F] = 0x34;
      QTest::newRow("verify --swap-bytes of an unswapped file")
          << QStringList{"verify", "%I", "--swap-bytes"} << 0 << QStringList{} << chip << chip << swapped(chip) << chip
          << kVerifyFailed << 0 << chip;
    }
    // poke compares its single byte, so expected and found are one byte long and the report's
    // address comes from firstAddress, 0x7F. The cell keeps FF, and the chip ends as it began.
    QTest::newRow("poke onto a stuck cell")
        << QStringList{"poke", "7F", "00"} << 0 << QStringList{"--stuck", "7F"} << blank << QByteArray()
        << QByteArray(1, '\0') << QByteArray(1, '\xFF') << kVerifyFailed << 0x7F << blank;
  }

  void mismatchReports() {
    QFETCH(QStringList, command);
    QFETCH(int, type);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, found);
    QFETCH(QString, summary);
    QFETCH(int, firstAddress);
    QFETCH(QByteArray, chip);
    if (!image.isEmpty()) QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, initial, options));

    const CliRun run = runCli(QStringList{"--compat", "-p", sim.ptyPath(), "-t", chipName(type)} + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    // Status 1 means that the chip's contents are not as wanted, as against 2 for refused input
    // and 3 for a port or board that failed.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.errLines(), commandName(command) == QLatin1String("blank")
                                 ? blankReport(found)
                                 : mismatchReport(expected, found, summary, firstAddress));

    // The whole command ran, write-disabled before the read-back.
    const std::vector<LoggedFrame> frames = sim.frames();
    // A mismatch is found after the whole chip has been read, so the frames are those of a command
    // that succeeded; the run does not stop at the first difference.
    QCOMPARE(describeAll(frames), expectedFrames(command, type, image));
    QCOMPARE(unanswered(frames), 0);
    QCOMPARE(sim.chip(), chip);
  }

  // Three boards at once: one result line per port, naming it; the highest status.
  void gangMode_data() {
    // The second of the three boards is the one that may fail, so that there is a good one on
    // either side of it. The columns with middle in their names are used just when the expected
    // status is not 0.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("initial");         // every board's chip at the start
    QTest::addColumn<QByteArray>("image");           // in.bin
    QTest::addColumn<QByteArray>("chip");            // a board's chip at the end, once it has succeeded
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("middleOptions");  // the second board's
    // When that board fails: its result lines, the frames it received and its chip at the end.
    QTest::addColumn<QStringList>("middleLines");
    QTest::addColumn<QStringList>("middleFrames");
    QTest::addColumn<QByteArray>("middleChip");
    const int type = 1;
    const QByteArray random = randomBytes(chipSize(type), 71);
    const QByteArray other = randomBytes(chipSize(type), 72);
    const QByteArray erased(chipSize(type), '\xFF');
    const QStringList write{"write", "%I"};
    {
      // The stuck cell keeps its first byte.
      QByteArray found = other;
      // The cell keeps the old random byte, which must differ from the new one at 0x40 for the row
      // to have a mismatch to report. Writing and read-back still run to the end, so the frames
      // are the usual ones.
      found[0x40] = random[0x40];
      QTest::newRow("write, a stuck cell on one board")
          << write << random << other << other << 1 << QStringList{"--stuck", "40"}
          << mismatchReport(other, found, kVerifyFailed) << expectedFrames(write, type, other) << found;
    }
    QTest::newRow("write, all good") << write << random << other << other << 0 << QStringList{} << QStringList{}
                                     << QStringList{} << QByteArray();
    QTest::newRow("erase") << QStringList{"erase"} << random << other << erased << 0 << QStringList{} << QStringList{}
                           << QStringList{} << QByteArray();
    QTest::newRow("fill") << QStringList{"fill", "3C"} << random << other << QByteArray(chipSize(type), '\x3C') << 0
                          << QStringList{} << QStringList{} << QStringList{} << QByteArray();
    QTest::newRow("verify") << QStringList{"verify", "%I"} << random << random << random << 0 << QStringList{}
                            << QStringList{} << QStringList{} << QByteArray();
    {
      // The faulty reply reads 00.
      QByteArray found = erased;
      // Frame 65 of blank reads address 0x40, as the first reads address 0. Just the reply is
      // false: the report shows 00 there while the chip is still erased at the end.
      found[0x40] = '\0';
      QTest::newRow("blank, one board not blank")
          << QStringList{"blank"} << erased << other << erased << 1 << QStringList{"--fault", "65:wrong:00"}
          << blankReport(found) << readFrames(chipSize(type))
          << erased;
    }
    // The board has carried out ERAL before withholding its reply, hence the erased chip beside
    // the failure. The frames stop there without EWDS, and 3 is the status of the run.
    QTest::newRow("erase, one board silent")
        << QStringList{"erase"} << random << other << erased << 3 << QStringList{"--fault", "2:silent"}
        << QStringList{QStringLiteral("échec : pas de réponse de la carte en 300 ms")}
        << QStringList{QStringLiteral("EWEN"), QStringLiteral("ERAL")} << erased;
  }

  void gangMode() {
    QFETCH(QStringList, command);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, chip);
    QFETCH(int, status);
    QFETCH(QStringList, middleOptions);
    QFETCH(QStringList, middleLines);
    QFETCH(QStringList, middleFrames);
    QFETCH(QByteArray, middleChip);
    const int type = 1;
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess boards[3];
    QStringList arguments{"-t", "9356", "--timeout", "300"};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(startBoard(boards[i], type, initial, i == 1 ? middleOptions : QStringList{}));
      arguments << "-p" << boards[i].ptyPath();
    }

    const CliRun run = runCli(kCompat + arguments + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, QByteArray());

    // Each error line must begin with the name of one of the ports. Stripping that prefix gives
    // the lines the same command reports with a single board, and seen gathers them so that the
    // last check can find lines that belong to no board.
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
      const QString prefix = boards[i].ptyPath() + QStringLiteral(" : ");
      QStringList lines;
      for (const QString& line : run.errLines())
        if (line.startsWith(prefix)) lines << line.mid(prefix.size());
      seen += lines;
      QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
      if (i == 1 && status != 0) {
        // Its own lines under its own name.
        QCOMPARE(lines, middleLines);
        QCOMPARE(describeAll(boards[i].frames()), middleFrames);
        QCOMPARE(boards[i].chip(), middleChip);
      } else {
        // A good board gives a single line even when its neighbour failed, and its frames and chip
        // are those of a run on its own.
        QCOMPARE(lines, QStringList{QStringLiteral("réussi")});
        QCOMPARE(boards[i].chip(), chip);
        QCOMPARE(describeAll(boards[i].frames()), expectedFrames(command, type, image));
        QCOMPARE(unanswered(boards[i].frames()), 0);
      }
    }
    // Nothing but the three boards' lines.
    QCOMPARE(seen.size(), run.errLines().size());
  }

  // The boards are served side by side: while the first one withholds its reply, the
  // other two get their whole command.
  void gangBoardsRunAtOnce() {
    SimProcess boards[3];
    // The limit is far beyond the length of the test, so the first board keeps its run waiting and
    // korvane-cli cannot end by itself.
    QStringList arguments{"--timeout", "60000"};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(startBoard(boards[i], 0, {}, i == 0 ? QStringList{"--fault", "1:silent"} : QStringList{}));
      arguments << "-p" << boards[i].ptyPath();
    }
    QProcess cli;
    startCli(cli, kCompat + arguments + QStringList{"fill", "42"});
    QVERIFY(cli.waitForStarted(10000));
    // The process is still waiting for the first board when the test is done or a check fails, so
    // it has to be killed on each way out.
    auto stop = qScopeGuard([&] {
      cli.kill();
      cli.waitForFinished(5000);
    });
    // fill takes three frames: EWEN, WRAL and EWDS. If the boards were served one after the other,
    // these two would receive nothing while the first one is silent. The chip is polled, as its
    // contents may show a moment after the frame is logged.
    for (int i = 1; i < 3; ++i) {
      QVERIFY(boards[i].waitForFrames(3));
      QTRY_COMPARE(boards[i].chip(), QByteArray(128, '\x42'));
    }
    QVERIFY(boards[0].waitForFrames(1));
    // The first board's reply is still awaited.
    QCOMPARE(cli.state(), QProcess::Running);
    QCOMPARE(describeAll(boards[0].frames()), QStringList{QStringLiteral("EWEN")});
    for (int i = 1; i < 3; ++i) QCOMPARE(describeAll(boards[i].frames()), expectedFrames({"fill", "42"}, 0, {}));
  }

  // The firmware on the emulated AVR: write then verify a 9356, with each image the
  // build makes (one a speed, all of them packaged) at its own speed. The emulated
  // board loses bytes sent at another speed, so -b must reach the port, and an image
  // built at a speed other than its name's hears nothing.
  void avrBoardWriteAndVerify_data() {
    // One row a speed, as each image is built for its own; a wrong image then fails under the name
    // of its speed.
    QTest::addColumn<QString>("baud");
    for (const char* baud : {"9600", "19200", "38400", "57600", "115200"})
      QTest::newRow(qPrintable(QStringLiteral("%1 baud").arg(QLatin1String(baud)))) << QString(baud);
  }

  void avrBoardWriteAndVerify() {
    QFETCH(QString, baud);
    const QString executable = binDir() + QStringLiteral("/korvane-avr-board");
    // The emulated board is an optional part of the build, so its absence skips the test.
    if (!QFileInfo(executable).isExecutable()) QSKIP("korvane-avr-board not built");
    const int type = 1;
    const QByteArray image = randomBytes(chipSize(type), 81);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), image));
    SimProcess board;
    // startBoard runs the other executable with the same --type option. No contents are given, so
    // the board starts in its own way and the write below has to supply each byte.
    QVERIFY(startBoard(board, type, {}, {"--firmware", baud}, executable));
    const QStringList line{"-p", board.ptyPath(), "-b", baud, "-t", "9356"};
    const CliRun write = runCli(kCompat + line + QStringList{"write", path(QStringLiteral("in.bin"))});
    QVERIFY2(write.finished, qPrintable(write.what()));
    QCOMPARE(write.status, 0);
    QCOMPARE(write.errLines(), QStringList{kVerifySucceeded});
    const CliRun verify = runCli(kCompat + line + QStringList{"verify", path(QStringLiteral("in.bin"))});
    QVERIFY2(verify.finished, qPrintable(verify.what()));
    QCOMPARE(verify.status, 0);
    QCOMPARE(board.chip(), image);
    // The log spans both commands: the frames of a write with its read-back, then the 256 READs of
    // verify.
    QCOMPARE(describeAll(board.frames()),
             expectedFrames({"write", "in.bin"}, type, image) + readFrames(chipSize(type)));
  }

  // At the wrong speed the emulated board hears nothing: the reply's time limit ends
  // the run; the right speed then gets the marker frame through, and only it.
  void avrBoardAtAnotherSpeedHearsNothing() {
    const QString executable = binDir() + QStringLiteral("/korvane-avr-board");
    if (!QFileInfo(executable).isExecutable()) QSKIP("korvane-avr-board not built");
    SimProcess board;
    QVERIFY(startBoard(board, 0, {}, {"--firmware", "115200", "--init", "random:3"}, executable));
    // The time limit is short because no reply will come: bytes sent at 9600 baud do not reach a
    // board running at 115200.
    const CliRun wrong = runCli({"--compat", "-p", board.ptyPath(), "-b", "9600", "--timeout", "300", "peek", "5"});
    QVERIFY2(wrong.finished, qPrintable(wrong.what()));
    QCOMPARE(wrong.status, 3);
    const CliRun marker = runCli({"--compat", "-p", board.ptyPath(), "-b", "115200", "peek", "7"});
    QCOMPARE(marker.status, 0);
    // The contents are the board's own random ones, so the expected byte is taken from its chip.
    // The comparison shows that the reply, too, is received properly at the right speed.
    QCOMPARE(marker.out.trimmed(), hex2(uint8_t(board.chip()[7])).toLatin1());
    // The peek of address 5 left no trace, not even a broken frame that the firmware might have
    // joined with the next one.
    QCOMPARE(describeAll(board.frames()), QStringList{QStringLiteral("READ 007")});
  }

  // A chip that ignores programming: both boards refuse the first WRITE (the emulated
  // one as its firmware does, korvane-sim when told to), and write ends with status 3
  // after EWDS.
  void writeToAChipThatIgnoresIt_data() {
    // korvane-sim is told to refuse by --refuse-ignored-writes, while the firmware does it by
    // itself. The same expectations for both keep the two boards in agreement.
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("options");
    const QStringList avr{"--firmware", "9600"};
    QTest::newRow("korvane-avr-board, absent chip") << "korvane-avr-board" << avr + QStringList{"--chip", "absent"};
    QTest::newRow("korvane-avr-board, write-protected chip")
        << "korvane-avr-board" << avr + QStringList{"--chip", "write-protected"};
    QTest::newRow("korvane-sim, absent chip")
        << "korvane-sim" << QStringList{"--chip", "absent", "--refuse-ignored-writes"};
    QTest::newRow("korvane-sim, write-protected chip")
        << "korvane-sim" << QStringList{"--chip", "write-protected", "--refuse-ignored-writes"};
  }

  void writeToAChipThatIgnoresIt() {
    QFETCH(QString, board);
    QFETCH(QStringList, options);
    const QString executable = binDir() + QLatin1Char('/') + board;
    if (!QFileInfo(executable).isExecutable()) QSKIP("board not built");
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), randomBytes(128, 53)));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, options + QStringList{"--init", "random:59"}, executable));
    // Taken before the write, as the board chose the contents itself; the chip must read the same
    // afterwards.
    const QByteArray contents = sim.chip();
    const CliRun run = runCli({"--compat", "-p", sim.ptyPath(), "write", path(QStringLiteral("in.bin"))});
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    // The reply EA has its own message, that the chip did not take the write. It is distinct from
    // the general refusal that boardFailures sees for other wrong replies.
    QVERIFY2(run.err.contains(QStringLiteral("la puce n'a pas pris l'écriture à 0x000 (EA)")), qPrintable(run.err));
    QCOMPARE(opsOf(sim.frames()), expandOps(QStringLiteral("EWEN WRITE EWDS")));
    // Entry 0 is EWEN, so entry 1 is the first WRITE, and its logged reply must be the one the
    // message was made from.
    QCOMPARE(sim.frames()[1].reply, std::optional<int>(0xEA));
    QCOMPARE(sim.chip(), contents);
  }
};

// The guiless main makes a QCoreApplication, which is enough for QProcess and needs no display.
// The class with Q_OBJECT stands in a source file and not in a header, so the moc output has to be
// included after it.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
