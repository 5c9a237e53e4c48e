// The core's whole-chip jobs fed reply bytes by hand: what each sends, and the outcome it
// ends with, where a real board cannot easily show it (a reply that never comes, a stop
// between two frames, a line that goes, an image of the wrong size).
#include <QtTest>

#include "protocol/board_extension.h"
#include "protocol/frames.h"
#include "sequencing/job.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "support/scripted_session.h"

using namespace korvane;
using namespace korvane::testing;
using sequencing::JobFailure;
using sequencing::JobKind;
using sequencing::JobRequest;
using sequencing::JobStatus;
using sequencing::Session;

namespace {

struct Fixture {
  ScriptedLink link;
  RecordingWindow window;
  Session session{link, window};

  Fixture() { session.PortOpened(); }
  void reply(uint8_t byte) {
    link.input += char(byte);
    session.ComPort1RxChar(1);
  }
  // The ops of every frame written, in order.
  QStringList ops() const {
    QStringList names;
    for (const QByteArray& f : link.frames) {
      const protocol::DecodedFrame d =
          protocol::decodeFrame({uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2])});
      const std::string_view name = protocol::instructionName(d.instruction);
      names << (d.valid() ? QString::fromLatin1(name.data(), qsizetype(name.size())) : QStringLiteral("?"));
    }
    return names;
  }
};

JobRequest framesJob(JobKind kind) {
  JobRequest job;
  job.kind = kind;
  job.part = protocol::Part{0, false};
  job.framesOnly = true;
  return job;
}

}  // namespace

class JobsTest : public QObject {
  Q_OBJECT

 private slots:
  // A job asking for a clock: the clock request right after the probe, and only its
  // answer naming the clock asked for lets the job reach the chip; a refusal, another
  // clock or silence ends the job with nothing sent to the chip.
  void clockBeforeTheChip_data() {
    QTest::addColumn<QByteArray>("answer");  // hex; empty: none comes
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("words");
    QTest::newRow("set") << QByteArray("AA0032") << int(JobFailure::None) << QString();
    QTest::newRow("refused") << QByteArray("AFEE") << int(JobFailure::ExtensionFault)
                             << "la carte refuse la demande (AF EE)";
    QTest::newRow("another clock") << QByteArray("AA000A") << int(JobFailure::ExtensionFault)
                                   << "réponse inattendue de la carte (AA)";
    QTest::newRow("silence") << QByteArray() << int(JobFailure::NoReply) << "pas de réponse de la carte en 1000 ms";
  }
  void clockBeforeTheChip() {
    QFETCH(QByteArray, answer);
    QFETCH(int, failure);
    QFETCH(QString, words);
    Fixture f;
    JobRequest job;
    job.kind = JobKind::Peek;
    job.part = protocol::Part{0, false};
    job.address = 0x42;
    job.clockKhz = 50;
    QVERIFY(f.session.StartJob(job));
    QCOMPARE(f.link.written().toHex(), QByteArray("00014b"));
    const std::vector<uint8_t> info = protocol::ext::infoRecord({2, 9600, 0x3F, 64});
    f.link.input += QByteArray(reinterpret_cast<const char*>(info.data()), qsizetype(info.size()));
    f.session.ComPort1RxChar(int(info.size()));
    QCOMPARE(f.link.frames.back().toHex(), QByteArray("000143003200000000"));
    const size_t sent = f.link.frames.size();
    if (answer.isEmpty()) {
      f.session.WakeUp();
    } else {
      f.link.input += QByteArray::fromHex(answer);
      f.session.ComPort1RxChar(int(answer.size() / 2));
    }
    if (failure == int(JobFailure::None)) {
      QCOMPARE(f.link.frames.size(), sent + 1);
      QCOMPARE(f.ops().back(), QString("READ"));
      f.reply(0x5A);
    } else {
      QCOMPARE(f.link.frames.size(), sent);
    }
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    QCOMPARE(int(f.window.outcomes[0].failure), failure);
    QCOMPARE(QString::fromStdString(sequencing::text::describe(f.window.outcomes[0])), words);
    QVERIFY(!f.session.JobRunning());
  }

  // A write whose image is not the part's size is refused before anything is sent.
  void imageOfAnotherSize() {
    Fixture f;
    JobRequest job = framesJob(JobKind::Write);
    job.image.assign(100, 0x5A);
    QVERIFY(f.session.StartJob(job));
    QVERIFY(f.link.frames.empty());
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    QCOMPARE(f.window.outcomes[0].failure, JobFailure::ImageUnusable);
    QVERIFY(!f.session.JobRunning());
    QVERIFY(!f.window.busy);
  }

  // Past the reply time limit the job ends NoReply; nothing more is sent to a line that
  // does not answer, not even EWDS, and the session takes a new job.
  void replyTimeLimit() {
    Fixture f;
    f.session.SetReplyTimeLimit(5);
    JobRequest job = framesJob(JobKind::Erase);
    QVERIFY(f.session.StartJob(job));
    QCOMPARE(f.ops(), QStringList{"EWEN"});
    f.reply(protocol::kAckEwen);
    QCOMPARE(f.ops(), (QStringList{"EWEN", "ERAL"}));
    QVERIFY(f.window.wakeUpMs > 0);
    QTest::qWait(10);
    f.session.WakeUp();
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    QCOMPARE(f.window.outcomes[0].failure, JobFailure::NoReply);
    QCOMPARE(f.window.outcomes[0].waitedMs, 5);
    QVERIFY(f.window.outcomes[0].writingLeftEnabled);
    QCOMPARE(f.ops(), (QStringList{"EWEN", "ERAL"}));
    QCOMPARE(f.session.PendingCount(), 0);
    QVERIFY(f.session.StartJob(framesJob(JobKind::Peek)));
  }

  // A stop asked for mid-write waits for the WRITE that is out, sends EWDS and ends
  // Cancelled at the first address not written.
  void stopBetweenTwoWrites() {
    Fixture f;
    JobRequest job = framesJob(JobKind::Write);
    job.plan = sequencing::WritePlan::Whole;
    job.verify = false;
    job.image.assign(128, 0x11);
    QVERIFY(f.session.StartJob(job));
    f.reply(protocol::kAckEwen);
    for (int a = 0; a < 5; ++a) f.reply(protocol::kAckWrite);
    f.session.CancelJob();
    QVERIFY(f.window.outcomes.empty());  // the sixth WRITE is still out
    f.reply(protocol::kAckWrite);
    QCOMPARE(f.ops().mid(6), (QStringList{"WRITE", "EWDS"}));
    f.reply(protocol::kAckEwds);
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    const sequencing::JobOutcome& o = f.window.outcomes[0];
    QCOMPARE(o.status, JobStatus::Cancelled);
    QCOMPARE(o.address, std::optional<uint32_t>(6));
    QVERIFY(!o.writingLeftEnabled);
    QCOMPARE(f.link.frames.size(), size_t{1 + 6 + 1});
  }

  // Three whole reads voted on, address by address: a bit seen both ways makes the
  // address unstable, the picture holds the strict majority and is not taken for the
  // chip's; reads that all agree leave it confirmed.
  void repeatedReadsVote_data() {
    QTest::addColumn<bool>("flaky");
    QTest::newRow("one bit flips once") << true;
    QTest::newRow("every read agrees") << false;
  }
  void repeatedReadsVote() {
    QFETCH(bool, flaky);
    Fixture f;
    JobRequest job = framesJob(JobKind::Read);
    job.reads = 3;
    QVERIFY(f.session.StartJob(job));
    for (int read = 0; read < 3; ++read)
      for (int a = 0; a < 128; ++a) {
        uint8_t byte = a == 0x05 ? 0x3A : uint8_t(a);
        if (flaky && read == 1 && a == 0x05) byte ^= 0x40;  // bit 6, in the second read
        if (a == 0x7F) byte = 0x11;
        f.reply(byte);
      }
    QCOMPARE(f.ops().size(), 3 * 128);
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    const sequencing::JobOutcome& o = f.window.outcomes[0];
    QCOMPARE(f.session.EepromImage[0x05], 0x3A);
    QCOMPARE(f.session.EepromImage[0x7F], 0x11);
    if (!flaky) {
      QCOMPARE(o.status, JobStatus::Done);
      QVERIFY(o.unstable.empty());
      QVERIFY(f.session.ImageConfirmed);
      return;
    }
    QCOMPARE(o.failure, JobFailure::Unstable);
    QCOMPARE(o.unstable.size(), size_t{1});
    QCOMPARE(o.unstable[0], (sequencing::Instability{0x05, {{0x3A, 2}, {0x7A, 1}}, 0x40}));
    QVERIFY(!f.session.ImageConfirmed);
    QCOMPARE(sequencing::text::unstableLines(o), std::vector<std::string>{"0x005 : lu 3A ×2, 7A ×1 (bit 6 instable)"});
    QCOMPARE(sequencing::text::describe(o), std::string("3 lectures : 1 adresse instable"));
  }

  // A line that goes mid-read ends the job LineLost with the system's words, and leaves
  // the picture unconfirmed.
  void lineLostMidRead() {
    Fixture f;
    QVERIFY(f.session.StartJob(framesJob(JobKind::Read)));
    for (int a = 0; a < 10; ++a) f.reply(uint8_t(a));
    f.session.LineLost("la carte a raccroché");
    QCOMPARE(f.window.outcomes.size(), size_t{1});
    QCOMPARE(f.window.outcomes[0].failure, JobFailure::LineLost);
    QVERIFY(!f.session.ImageConfirmed);
    QCOMPARE(f.session.PendingCount(), 0);
    QVERIFY(!f.session.JobRunning());
  }
};

QTEST_MAIN(JobsTest)
#include "test_jobs.moc"
