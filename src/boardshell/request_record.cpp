/*
 * Builds the JSON log line of an extension request and judges when its reply has fully arrived.
 * requestRecord() appends the request's own members first, then the reply's first byte, then
 * either the error code or the summary chosen by request kind. The summary helpers return text
 * that starts with a comma, or nothing when a probe, clock or detect reply does not parse, so
 * their results can be appended as they are. replyComplete() keeps no state between calls and
 * works from the bytes it is given.
 */
#include "boardshell/request_record.h"

#include "board_link.h"
#include "protocol/hex.h"
#include "protocol/eeprom_types.h"

namespace korvane::boardshell {

namespace ext = protocol::ext;

namespace {

void appendHex(std::string& text, uint8_t byte) { text += protocol::hexByte(byte); }

std::string quotedHex(std::span<const uint8_t> bytes) {
  std::string text = "\"";
  for (uint8_t b : bytes) appendHex(text, b);
  return text + '"';
}

// The span points at the by-value parameter, which lives until the inner call has built its
// string.
std::string quotedHex(uint8_t byte) { return quotedHex(std::span<const uint8_t>(&byte, 1)); }

// The result goes into the JSON without quotes, so an out-of-range type becomes a real null. The
// range check also keeps such a number from reaching chipName().
std::string typeName(int type) {
  return type >= 0 && type < protocol::kEepromTypeCount ? std::string(protocol::chipName(type)) : "null";
}

std::string_view opName(ext::Request request) {
  switch (request) {
    case ext::Request::Probe: return "PROBE";
    case ext::Request::Read: return "STREAM-READ";
    case ext::Request::Write: return "STREAM-WRITE";
    case ext::Request::Detect: return "DETECT";
    case ext::Request::Clock: return "CLOCK";
    case ext::Request::Unknown: break;
  }
  return "INVALID";
}

// The whole reply goes to a fresh parser in one call. Blocks with a failed CRC still count in
// "blocks" and "bytes", and status stays null until an end record is seen.
std::string readSummary(std::span<const uint8_t> reply) {
  ext::ReadStreamParser parser;
  int blocks = 0, bad = 0;
  size_t bytes = 0;
  std::string status = "null";
  for (const auto& item : parser.feed(reply)) {
    if (item.kind == ext::ReadStreamParser::Item::Kind::Block) {
      ++blocks;
      bytes += item.block.data.size();
      if (!item.block.crcOk) ++bad;
    } else if (item.kind == ext::ReadStreamParser::Item::Kind::End) {
      status = quotedHex(item.status);
    }
  }
  return ",\"blocks\":" + std::to_string(blocks) + ",\"bytes\":" + std::to_string(bytes) +
         ",\"bad_blocks\":" + std::to_string(bad) + ",\"status\":" + status;
}

std::string writeSummary(std::span<const uint8_t> reply) {
  int answers = 0;
  std::optional<ext::WriteAnswer> last;
  // Answers are four bytes each, and an incomplete one at the end is ignored: ten bytes count as
  // two answers, with last taken from bytes 4 to 7.
  for (size_t at = 0; at + 4 <= reply.size(); at += 4) {
    ++answers;
    last = ext::parseWriteAnswer(reply.subspan(at, 4));
  }
  return ",\"blocks\":" + std::to_string(answers) + ",\"status\":" + (last ? quotedHex(last->status) : "null") +
         ",\"at\":" + (last ? std::to_string(last->address) : "null");
}

std::string detectSummary(std::span<const uint8_t> reply) {
  const std::optional<ext::Detection> d = ext::parseDetection(reply);
  if (!d) return {};
  std::string text = ",\"status\":" + quotedHex(d->status) + ",\"bits\":" + std::to_string(d->addressBits) +
                     ",\"candidates\":[";
  for (size_t i = 0; i < d->candidates.size(); ++i) {
    if (i) text += ',';
    text += "{\"type\":" + typeName(d->candidates[i].type) + ",\"org\":" + (d->candidates[i].org16 ? "16" : "8") + '}';
  }
  return text + ']';
}

std::string clockSummary(std::span<const uint8_t> reply) {
  const std::optional<uint32_t> khz = ext::parseClockAnswer(reply);
  return khz ? ",\"clock\":" + std::to_string(*khz) : std::string();
}

std::string probeSummary(std::span<const uint8_t> reply) {
  const std::optional<ext::BoardInfo> info = ext::parseInfoRecord(reply);
  if (!info) return {};
  return ",\"version\":" + std::to_string(info->version) + ",\"baud\":" + std::to_string(info->baud) +
         ",\"capabilities\":" + quotedHex(info->capabilities) + ",\"block\":" + std::to_string(info->blockBytes);
}

}  // namespace

std::string requestRecord(uint64_t n, const Recognised& r, std::span<const uint8_t> reply,
                          std::string_view moreMembers) {
  std::string line = "{\"n\":" + std::to_string(n) + ",\"frame\":" + quotedHex(r.frame) + ",\"op\":\"";
  line += opName(r.request);
  line += '"';
  if (r.request != ext::Request::Probe) line += ",\"params\":" + quotedHex(r.params);
  if (r.request == ext::Request::Read || r.request == ext::Request::Write) {
    const ext::Params& p = r.params;
    // The first parameter byte carries both the type and the sixteen-bit flag, so the flag is
    // masked off before the name is looked up.
    line += ",\"type\":" + typeName(p[0] & ~BOARD_EXT_ORG16);
    line += ",\"org\":";
    line += (p[0] & BOARD_EXT_ORG16) ? "16" : "8";
    // Address and count come high byte first: 01 2C reads as 1 << 8 | 44, which is 300.
    line += ",\"addr\":" + std::to_string(p[1] << 8 | p[2]) + ",\"count\":" + std::to_string(p[3] << 8 | p[4]);
    if (r.request == ext::Request::Read)
      line += std::string(",\"sequential\":") + ((p[5] & BOARD_EXT_SEQUENTIAL) ? "true" : "false");
  }
  if (r.request == ext::Request::Clock) {
    // Parsed apart from the raw "params" member, so refused parameters still show their bytes
    // beside a null "khz".
    const std::optional<uint32_t> khz = ext::parseClockParams(r.params);
    line += ",\"khz\":" + (khz ? std::to_string(*khz) : std::string("null"));
  }
  line += ",\"reply\":" + (reply.empty() ? std::string("null") : quotedHex(reply[0]));
  // Needs both bytes; an error reply cut off after its first byte has no code to show and goes to
  // the summaries below.
  if (reply.size() >= 2 && reply[0] == BOARD_EXT_REPLY_ERROR) {
    line += ",\"error\":" + quotedHex(reply[1]);
  } else if (!reply.empty()) {
    switch (r.request) {
      case ext::Request::Probe: line += probeSummary(reply); break;
      case ext::Request::Read: line += readSummary(reply); break;
      case ext::Request::Write: line += writeSummary(reply); break;
      case ext::Request::Detect: line += detectSummary(reply); break;
      case ext::Request::Clock: line += clockSummary(reply); break;
      case ext::Request::Unknown: break;
    }
  }
  // Inserted as it stands, without escaping: the caller passes finished JSON members with no
  // leading comma.
  if (!moreMembers.empty()) {
    line += ',';
    line += moreMembers;
  }
  return line + '}';
}

// Meant to be asked again as the reply grows, with the bytes from its start each time and not just
// the new ones.
bool replyComplete(const Recognised& r, std::span<const uint8_t> reply) {
  if (reply.empty()) return false;
  if (reply[0] == BOARD_EXT_REPLY_ERROR) return reply.size() >= 2;
  switch (r.request) {
    // A wrong first byte completes the reply at once, since waiting for the full record length
    // could then last forever. Detect and Clock follow the same pattern.
    case ext::Request::Probe: return reply[0] != BOARD_EXT_REPLY_INFO || reply.size() >= BOARD_EXT_INFO_BYTES;
    case ext::Request::Detect: return reply[0] != BOARD_EXT_REPLY_DETECTED || reply.size() >= 5;
    case ext::Request::Clock: return reply[0] != BOARD_EXT_REPLY_CLOCK || reply.size() >= BOARD_EXT_CLOCK_BYTES;
    case ext::Request::Read: {
      // A new parser reads the reply from its beginning on every call, so no parsing state has to
      // survive between calls.
      ext::ReadStreamParser parser;
      parser.feed(reply);
      return parser.finished();
    }
    case ext::Request::Write: return false;
    case ext::Request::Unknown: return true;
  }
  return true;
}

}  // namespace korvane::boardshell
