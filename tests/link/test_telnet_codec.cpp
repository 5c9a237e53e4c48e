// The telnet layer of network ports and their names, as bytes and strings: IAC doubled
// both ways, commands and subnegotiations taken out of the stream wherever it is split,
// the client's answers to the server's options, the COM-PORT-OPTION settings on the
// wire, and which names are network ports.
#include <QtTest>

#include "link/network_port.h"
#include "link/telnet_codec.h"

using namespace korvane::link;
using namespace korvane::link::telnet;

// Checks the codec from the bytes upwards, with no socket. appendEscaped and Decoder work on raw
// wire bytes; Decoder splits them into plain data and a list of Events, and Client::handle takes
// such events and appends its replies to a buffer. The client tests build their events by hand, so
// they do not depend on the decoder. Rows write bytes as hex text, and results are turned back
// into text for readable failures.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::vector<Event>)

namespace {

// Two hex digits make one byte and an empty text gives no bytes. fromHex skips characters that are
// not hex digits.
Bytes hex(const char* text) {
  const QByteArray bytes = QByteArray::fromHex(text);
  return Bytes(bytes.begin(), bytes.end());
}

// Separates the bytes with spaces, so 00 and FF read as "00 ff" in a failure message.
QByteArray shown(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

// Gives one entry per event, in order; a subnegotiation's payload goes through the byte overload
// above and appears as hex pairs.
QString shown(const std::vector<Event>& events) {
  QStringList list;
  for (const Event& e : events)
    list << (e.kind == Event::Kind::Option
                 ? QStringLiteral("opt %1 %2").arg(e.verb).arg(e.option)
                 : QStringLiteral("sb %1 [%2]").arg(e.option).arg(QString::fromLatin1(shown(e.payload))));
  return list.join(QStringLiteral(", "));
}

Event option(uint8_t verb, uint8_t opt) { return Event{Event::Kind::Option, verb, opt, {}}; }
// The payload is written as the decoder should deliver it, with doubled IACs already reduced to
// one and without the closing IAC SE. The verb is set to 0, as only option events carry one.
Event sub(uint8_t opt, const char* payload) { return Event{Event::Kind::Subnegotiation, 0, opt, hex(payload)}; }

}  // namespace

class TelnetCodecTest : public QObject {
  Q_OBJECT

 private slots:
  void escapingDoublesEveryIac_data() {
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<Bytes>("wire");
    QTest::newRow("none") << hex("") << hex("");
    QTest::newRow("no FF") << hex("00014b0d0a") << hex("00014b0d0a");
    QTest::newRow("one FF") << hex("ff") << hex("ffff");
    QTest::newRow("a blank chip's bytes") << hex("ffffff") << hex("ffffffffffff");
    QTest::newRow("FF among others") << hex("00ff01fe") << hex("00ffff01fe");
  }

  void escapingDoublesEveryIac() {
    QFETCH(Bytes, data);
    QFETCH(Bytes, wire);
    Bytes out{0x42};  // appended after what is there
    appendEscaped(out, data.data(), data.size());
    // The separator is added only when there are wire bytes: one FF gives "42 ff ff", while no
    // data gives just "42" with no trailing space.
    QCOMPARE(shown(out), shown(Bytes{0x42}) + (wire.empty() ? "" : " ") + shown(wire));
    // And back: the decoder gives the data again, and nothing else.
    Decoder decoder;
    Bytes back;
    std::vector<Event> events;
    decoder.feed(wire.data(), wire.size(), back, events);
    QCOMPARE(shown(back), shown(data));
    QVERIFY(events.empty());
  }

  // What the server sends, split at every byte boundary and fed a byte at a time, gives
  // the same data and events as fed whole.
  void decoderTakesOutCommandsWhereverTheStreamIsSplit_data() {
    QTest::addColumn<Bytes>("wire");
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<std::vector<Event>>("events");
    QTest::newRow("data only") << hex("a54b56") << hex("a54b56") << std::vector<Event>{};
    QTest::newRow("doubled IAC") << hex("00ffff01") << hex("00ff01") << std::vector<Event>{};
    QTest::newRow("ser2net's greeting") << hex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c") << hex("")
                                        << std::vector<Event>{option(kWill, 3), option(kDo, 3), option(kWill, 1),
                                                              option(kDont, 1), option(kDo, 0), option(kWill, 0),
                                                              option(kDo, 44)};
    // 41 and 42 are data on either side of a subnegotiation for option 2c (44). The payload keeps
    // its command byte 65, followed by 0001c200, which is 115200.
    QTest::newRow("speed answer between data") << hex("41fffa2c650001c200fff042") << hex("4142")
                                               << std::vector<Event>{sub(44, "650001c200")};
    // Four FF bytes before the closing fff0 are two doubled ones, so the payload ends in ffff.
    // Taking one of them for the start of the closing IAC SE would cut it short.
    QTest::newRow("IAC doubled in a subnegotiation") << hex("fffa2c650001fffffffffff0") << hex("")
                                                     << std::vector<Event>{sub(44, "650001ffff")};
    // fff1 and fff9 are whole commands of two bytes with no option byte, so the 02 and 03 after
    // them are data and must be kept.
    QTest::newRow("NOP and GA dropped") << hex("01fff102fff903") << hex("010203") << std::vector<Event>{};
    QTest::newRow("banner text, then an option") << hex("6b6f0d0afffd00") << hex("6b6f0d0a")
                                                 << std::vector<Event>{option(kDo, 0)};
    // An IAC followed by fd inside the subnegotiation ends it without IAC SE. What was collected,
    // 6601, is still delivered, then the DO 0, and the last 41 is data again.
    QTest::newRow("subnegotiation ended by another command") << hex("fffa2c6601fffd0041") << hex("41")
                                                             << std::vector<Event>{sub(44, "6601"), option(kDo, 0)};
  }

  void decoderTakesOutCommandsWhereverTheStreamIsSplit() {
    QFETCH(Bytes, wire);
    QFETCH(Bytes, data);
    QFETCH(std::vector<Event>, events);
    // Feeds the wire in pieces that end at the given positions, which must rise, and then the
    // rest. One decoder serves all the pieces, so a command cut in half has to be carried from one
    // feed to the next.
    const auto check = [&](const std::vector<std::size_t>& cuts, const char* how) {
      Decoder decoder;
      Bytes gotData;
      std::vector<Event> gotEvents;
      std::size_t from = 0;
      for (std::size_t cut : cuts) {
        decoder.feed(wire.data() + from, cut - from, gotData, gotEvents);
        from = cut;
      }
      decoder.feed(wire.data() + from, wire.size() - from, gotData, gotEvents);
      QVERIFY2(gotData == data, qPrintable(QStringLiteral("%1: data %2").arg(how, shown(gotData))));
      QVERIFY2(gotEvents == events, qPrintable(QStringLiteral("%1: %2").arg(how, shown(gotEvents))));
    };
    check({}, "whole");
    // Cuts run from 1 to size - 1, so neither piece is empty: a wire of three bytes is cut at 1
    // and at 2.
    for (std::size_t cut = 1; cut < wire.size(); ++cut) check({cut}, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    // Cutting at every inner position makes each feed a single byte, so no command ever arrives
    // whole.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < wire.size(); ++cut) everyByte.push_back(cut);
    check(everyByte, "a byte at a time");
  }

  // After the greeting, each of the server's words and what the client answers.
  void clientAnswersTheServersOptions_data() {
    QTest::addColumn<std::vector<Event>>("said");
    QTest::addColumn<Bytes>("answers");
    QTest::addColumn<int>("comPort");  // Client::ComPort
    using CP = Client::ComPort;
    // The greeting has already offered or requested options 0, 3 and 44, so the server's matching
    // words are agreement and need no reply. Only WILL 1 is answered, with DONT 1.
    QTest::newRow("ser2net with rfc2217: echo refused, the rest agreed")
        << std::vector<Event>{option(kWill, 3), option(kDo, 3), option(kWill, 1), option(kDont, 1), option(kDo, 0),
                              option(kWill, 0), option(kDo, 44)}
        << hex("fffe01") << int(CP::Accepted);  // DONT ECHO: we echo nothing back
    // The client had offered option 44 in its greeting, so the server's DONT is acknowledged with
    // WONT 44, and this also settles comPort as Refused.
    QTest::newRow("plain telnet refuses COM-PORT-OPTION") << std::vector<Event>{option(kDont, 44)} << hex("fffc2c")
                                                          << int(CP::Refused);
    // Option 24 is 18 in hex, hence WONT 18 on the wire. Words about other options leave comPort
    // at Unknown.
    QTest::newRow("an unknown option asked of us") << std::vector<Event>{option(kDo, 24)} << hex("fffc18")
                                                   << int(CP::Unknown);
    QTest::newRow("an unknown option offered twice, refused twice") << std::vector<Event>{option(kWill, 5), option(kWill, 5)}
                                                      << hex("fffe05fffe05") << int(CP::Unknown);
    // The greeting asked for binary with DO 0, so the server's WONT changes that state and is
    // acknowledged with DONT 0.
    QTest::newRow("binary withdrawn by the server") << std::vector<Event>{option(kWont, 0)} << hex("fffe00")
                                                    << int(CP::Unknown);
    // Nothing changes for an option that is already off. Answering such words could set both ends
    // acknowledging each other without end.
    QTest::newRow("DONT of what is off: no answer") << std::vector<Event>{option(kDont, 1), option(kWont, 1)} << hex("")
                                                    << int(CP::Unknown);
  }

  void clientAnswersTheServersOptions() {
    QFETCH(std::vector<Event>, said);
    QFETCH(Bytes, answers);
    QFETCH(int, comPort);
    Client client;
    // Offers and requests options 0 and 3 in both directions, but only offers 44 (2c). The replies
    // expected in the rows follow from these five words.
    QCOMPARE(shown(client.greeting()), shown(hex("fffb00fffd00fffb03fffd03fffb2c")));
    Bytes out;
    for (const Event& e : said) client.handle(e, out);
    QCOMPARE(shown(out), shown(answers));
    QCOMPARE(int(client.comPort()), comPort);
  }

  void lineSettingsOnTheWire_data() {
    QTest::addColumn<uint>("baud");
    QTest::addColumn<Bytes>("wire");
    // The six settings that follow the speed, the same for any baud. Each is a command byte and a
    // value between fffa2c and fff0; 0208, for example, is command 02 with value 08.
    const Bytes rest = hex("fffa2c0208fff0fffa2c0301fff0fffa2c0401fff0fffa2c0501fff0fffa2c0509fff0fffa2c050cfff0");
    // The speed follows command 01 as four bytes, high byte first: 0001c200 is 115200.
    Bytes at115200 = hex("fffa2c010001c200fff0");
    at115200.insert(at115200.end(), rest.begin(), rest.end());
    QTest::newRow("115200") << 115200u << at115200;
    Bytes withIac = hex("fffa2c010001fffffffffff0");  // 131071: 00 01 FF FF, each FF doubled
    withIac.insert(withIac.end(), rest.begin(), rest.end());
    QTest::newRow("a speed holding FF") << 131071u << withIac;
  }

  void lineSettingsOnTheWire() {
    QFETCH(uint, baud);
    QFETCH(Bytes, wire);
    QCOMPARE(shown(Client::lineSettings(baud)), shown(wire));
  }

  void serverAnswersAreCounted() {
    Client client;
    Bytes out;
    QVERIFY(!client.answered(kSetBaudrate));
    // An answer carries the request's command number plus 100: 65 in hex is 101, the answer to
    // command 1. The four bytes after it are the speed the server reports, 00009600.
    client.handle(sub(44, "6500009600"), out);  // 38400
    client.handle(sub(44, "6608"), out);
    client.handle(sub(44, "0208"), out);  // a client's command, not an answer
    // Answers from the server must not be answered in turn.
    QVERIFY(out.empty());
    QVERIFY(client.answered(kSetBaudrate));
    QVERIFY(client.answered(kSetDatasize));
    // No answer to the parity command was fed, so its count must not be moved by the other
    // answers.
    QVERIFY(!client.answered(kSetParity));
    QCOMPARE(client.answeredBaud(), 38400u);
  }

  // The url column with an empty endpoint marks names that have the form of a URL but cannot be
  // used, so they are told apart from device names, where url is false.
  void networkPortNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("url");
    QTest::addColumn<QString>("endpoint");  // empty: not one of ours
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:3000" << true << "127.0.0.1:3000" << true;
    QTest::newRow("socket") << "socket://bench-pi.local:4001" << true << "bench-pi.local:4001" << false;
    QTest::newRow("upper-case scheme") << "RFC2217://host:1" << true << "host:1" << true;
    QTest::newRow("IPv6") << "socket://[::1]:3000" << true << "[::1]:3000" << false;
    // The option after the question mark is accepted but is no part of the endpoint, which stays
    // host and port only.
    QTest::newRow("pyserial's ign_set_control") << "rfc2217://h:2217?ign_set_control" << true << "h:2217" << true;
    QTest::newRow("pyserial's logging") << "socket://h:2217?logging=debug" << true << "h:2217" << false;
    QTest::newRow("no port") << "rfc2217://host" << true << "" << false;
    QTest::newRow("port 0") << "rfc2217://host:0" << true << "" << false;
    // 70000 is above 65535, the largest TCP port.
    QTest::newRow("port too high") << "rfc2217://host:70000" << true << "" << false;
    QTest::newRow("port not a number") << "socket://host:x1" << true << "" << false;
    QTest::newRow("no host") << "socket://:3000" << true << "" << false;
    // Without brackets it is unclear which colon starts the port, so the name is refused rather
    // than guessed at.
    QTest::newRow("IPv6 without brackets") << "socket://::1:3000" << true << "" << false;
    QTest::newRow("unknown option") << "rfc2217://h:1?poll_modem_typo" << true << "" << false;
    QTest::newRow("other scheme") << "telnet://h:23" << true << "" << false;
    QTest::newRow("a device") << "/dev/ttyUSB0" << false << "" << false;
    QTest::newRow("a bare device name") << "ttyS0" << false << "" << false;
  }

  void networkPortNames() {
    QFETCH(QString, name);
    QFETCH(bool, url);
    QFETCH(QString, endpoint);
    QFETCH(bool, rfc2217);
    QCOMPARE(isNetworkPort(name), url);
    const std::optional<NetworkPort> port = parseNetworkPort(name);
    // A name that did not parse is compared as an empty string, which is how the rows mark a
    // refusal.
    QCOMPARE(port ? port->endpoint() : QString(), endpoint);
    // The kind exists only for a parsed name; in the refused rows the rfc2217 column is just a
    // filler.
    if (port) QCOMPARE(port->kind == NetworkPort::Kind::Rfc2217, rfc2217);
  }
};

// Nothing here draws, so a main without a GUI application is enough and no display platform is
// needed.
QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "test_telnet_codec.moc"
