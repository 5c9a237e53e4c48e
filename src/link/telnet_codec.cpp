/*
 * Builds the bytes a telnet client sends and takes apart the bytes it receives, with no I/O of its
 * own. Decoder::feed runs a state machine over the input and splits it into line data and events;
 * an event given to Client::handle updates what is known of the server and may append an answer to
 * out. Client remembers the last verb it said for each option, and greeting records its requests
 * in the same tables, so a server that agrees to them gets no further answer.
 */
#include "link/telnet_codec.h"

namespace korvane::link::telnet {

void appendEscaped(Bytes& out, const uint8_t* data, std::size_t count) {
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

Bytes command(uint8_t verb, uint8_t option) { return {kIac, verb, option}; }

Bytes subnegotiation(uint8_t option, const Bytes& payload) {
  Bytes out{kIac, kSb, option};
  appendEscaped(out, payload.data(), payload.size());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

void Decoder::feed(const uint8_t* bytes, std::size_t count, Bytes& data, std::vector<Event>& events) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // state_ and pending_ outlive the call, so a sequence may be cut at any byte: an IAC ending
    // one buffer and an IAC starting the next give a single 0xFF in data.
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          data.push_back(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(b);
          state_ = State::Data;
        } else if (b >= kWill) {
          // 255 was taken by the branch above, so this test leaves exactly 251 to 254: WILL, WONT,
          // DO and DONT. The option byte is still to come.
          pending_ = Event{Event::Kind::Option, b, 0, {}};
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::SubOption;
        } else {
          state_ = State::Data;  // NOP, GA, a break...: nothing for the session
        }
        break;
      case State::Option:
        pending_.option = b;
        // The move leaves pending_ unspecified; that is harmless because both ways of starting an
        // event assign it whole.
        events.push_back(std::move(pending_));
        state_ = State::Data;
        break;
      case State::SubOption:
        pending_ = Event{Event::Kind::Subnegotiation, 0, b, {}};
        state_ = State::Sub;
        break;
      case State::Sub:
        if (b == kIac)
          state_ = State::SubIac;
        else
          pending_.payload.push_back(b);
        break;
      case State::SubIac:
        if (b == kIac) {
          pending_.payload.push_back(b);
          state_ = State::Sub;
        } else {
          // SE ends it; any other command is a server's mistake: the subnegotiation
          // ends there and the command is taken as it comes.
          events.push_back(std::move(pending_));
          state_ = State::Data;
          if (b != kSe) {
            state_ = State::Iac;
            // Steps back so that the loop reads this byte again in state Iac: after IAC SB 44 101,
            // the bytes IAC WILL 0 close the subnegotiation and then give a WILL 0 event. At i ==
            // 0 the unsigned index wraps, and the loop's ++i brings it back to 0.
            --i;
          }
        }
        break;
    }
  }
}

Client::Client() {
  for (int option = 0; option < 256; ++option) {
    ourSide_[option] = kWont;
    theirSide_[option] = kDont;
  }
}

bool Client::wanted(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

// Says verb of option unless that is already its state: a state is never acknowledged
// again (RFC 854), so that two ends that agree do not answer each other forever.
void Client::say(uint8_t verb, uint8_t option, Bytes& out) {
  // WILL and WONT speak of our end, DO and DONT of the server's, so the verb alone picks the
  // table.
  uint8_t& state = (verb == kWill || verb == kWont) ? ourSide_[option] : theirSide_[option];
  if (state == verb) return;
  state = verb;
  refuse(verb, option, out);
}

// Says verb of option whatever its state: a request we do not take is always refused.
void Client::refuse(uint8_t verb, uint8_t option, Bytes& out) {
  const Bytes words = command(verb, option);
  out.insert(out.end(), words.begin(), words.end());
}

Bytes Client::greeting() {
  Bytes out;
  say(kWill, kBinary, out);
  say(kDo, kBinary, out);
  say(kWill, kSuppressGoAhead, out);
  say(kDo, kSuppressGoAhead, out);
  say(kWill, kComPortOption, out);
  return out;
}

void Client::handle(const Event& event, Bytes& out) {
  if (event.kind == Event::Kind::Subnegotiation) {
    if (event.option != kComPortOption || event.payload.empty() || event.payload[0] <= kServerReply) return;
    // The test above leaves at least 1 here: a reply of 101 is command 1, kSetBaudrate.
    const uint8_t command = event.payload[0] - kServerReply;
    // answers_ has 32 bits, and a shift by 32 or more would be undefined.
    if (command >= 32) return;
    answers_ |= 1u << command;
    // The command byte and four speed bytes, highest first: 0, 1, 194, 0 is 115200. A shorter
    // reply still counts as answered but leaves answeredBaud_ alone.
    if (command == kSetBaudrate && event.payload.size() >= 5)
      answeredBaud_ = uint32_t(event.payload[1]) << 24 | uint32_t(event.payload[2]) << 16 |
                      uint32_t(event.payload[3]) << 8 | uint32_t(event.payload[4]);
    return;
  }
  const uint8_t option = event.option;
  switch (event.verb) {
    case kWill:
      if (wanted(option))
        say(kDo, option, out);
      else
        refuse(kDont, option, out);
      break;
    case kWont: say(kDont, option, out); break;
    case kDo:
      if (wanted(option))
        say(kWill, option, out);
      else
        refuse(kWont, option, out);
      // Set even when say stays silent, as it does when this DO agrees to the WILL of greeting.
      if (option == kComPortOption) comPort_ = ComPort::Accepted;
      break;
    case kDont:
      say(kWont, option, out);
      if (option == kComPortOption) comPort_ = ComPort::Refused;
      break;
    default: break;
  }
}

Bytes Client::lineSettings(uint32_t baud) {
  // Highest byte first: 9600 goes out as 1, 0, 0, 37, 128. A speed byte of 255 is doubled later,
  // by subnegotiation.
  const Bytes speed{kSetBaudrate, uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
  Bytes out;
  for (const Bytes& payload : {speed, Bytes{kSetDatasize, 8}, Bytes{kSetParity, kParityNone},
                               Bytes{kSetStopsize, kOneStopBit}, Bytes{kSetControl, kNoFlowControl},
                               Bytes{kSetControl, kDtrOff}, Bytes{kSetControl, kRtsOff}}) {
    const Bytes words = subnegotiation(kComPortOption, payload);
    out.insert(out.end(), words.begin(), words.end());
  }
  return out;
}

bool Client::answered(uint8_t command) const { return command < 32 && (answers_ >> command & 1u); }

}  // namespace korvane::link::telnet
