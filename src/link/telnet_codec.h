// The telnet layer of a network serial port (RFC 854, RFC 2217): what a client sends and
// receives around the line's bytes, without any I/O.
//
// On the wire every 0xFF data byte (IAC) is doubled, both ways: a blank chip is all FF.
// The server's commands (WILL, WONT, DO, DONT and an option) and subnegotiations
// (IAC SB option ... IAC SE) are taken out of the stream, wherever the network has split
// it, and never reach the session as data. The client asks for binary transmission both
// ways (so that no CR is followed by a NUL), suppressed go-ahead, and COM-PORT-OPTION,
// with which it sets the line: speed, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::link::telnet {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands, client to server; the server answers each with its number
// plus kServerReply.
enum ComPortCommand : uint8_t {
  kSetBaudrate = 1,
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetControl = 5,
};
constexpr uint8_t kServerReply = 100;
// SET-CONTROL values, and SET-PARITY's and SET-STOPSIZE's.
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOff = 12;
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kOneStopBit = 1;

// Appends data to out with every IAC doubled.
void appendEscaped(Bytes& out, const uint8_t* data, std::size_t count);
// IAC verb option.
Bytes command(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, the payload's IAC doubled.
Bytes subnegotiation(uint8_t option, const Bytes& payload);

// One thing the server said that is not data.
struct Event {
  enum class Kind { Option, Subnegotiation };
  Kind kind = Kind::Option;
  uint8_t verb = 0;  // WILL, WONT, DO or DONT; 0 for a subnegotiation
  uint8_t option = 0;
  Bytes payload;  // a subnegotiation's bytes after the option, IAC undoubled

  bool operator==(const Event&) const = default;
};

// Splits what the server sends into data and events, keeping its place between calls.
// Other commands (NOP, GA, a break, ...) carry nothing for the session and are dropped.
class Decoder {
 public:
  void feed(const uint8_t* bytes, std::size_t count, Bytes& data, std::vector<Event>& events);

 private:
  enum class State { Data, Iac, Option, SubOption, Sub, SubIac };
  State state_ = State::Data;
  Event pending_;
};

// The client's side of the negotiation: what it asks for, how it answers the server, and
// what the server has said about the line.
class Client {
 public:
  enum class ComPort { Unknown, Accepted, Refused };

  // Every option starts off at both ends (WONT and DONT), and is not acknowledged again.
  Client();

  // Our requests: binary both ways, suppressed go-ahead both ways, COM-PORT-OPTION.
  Bytes greeting();
  // Takes in one event of the server, appending to out whatever answers it.
  void handle(const Event& event, Bytes& out);
  // The subnegotiations that set the line to baud, 8N1, no flow control, DTR and RTS off.
  static Bytes lineSettings(uint32_t baud);

  ComPort comPort() const { return comPort_; }
  // Whether the server has answered a COM-PORT-OPTION command (kSetBaudrate ...).
  bool answered(uint8_t command) const;
  // The speed the server answered SET-BAUDRATE with (0 before).
  uint32_t answeredBaud() const { return answeredBaud_; }

 private:
  // Whether we take on the option at our end (DO from the server) or at its end (WILL).
  static bool wanted(uint8_t option);
  void say(uint8_t verb, uint8_t option, Bytes& out);
  static void refuse(uint8_t verb, uint8_t option, Bytes& out);

  // What we last said of each option, so that an agreement is not answered in a loop.
  uint8_t ourSide_[256];    // WILL or WONT
  uint8_t theirSide_[256];  // DO or DONT
  ComPort comPort_ = ComPort::Unknown;
  uint32_t answers_ = 0;  // bit n: command n answered
  uint32_t answeredBaud_ = 0;
};

}  // namespace korvane::link::telnet
