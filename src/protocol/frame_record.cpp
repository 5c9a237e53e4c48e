/*
 * Formats one received frame as a line of JSON, taking the instruction, type, address and data
 * from decodeFrame.
 */
#include "protocol/frame_record.h"

#include "protocol/hex.h"

#include "protocol/eeprom_types.h"

namespace korvane::protocol {

namespace {

void appendHex(std::string& text, uint8_t byte) { text += hexByte(byte); }

template <typename T>
std::string numberOrNull(const std::optional<T>& value) {
  // to_string promotes a uint8_t to int, so a data byte 0x41 gives 65, not the letter A.
  return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string frameRecord(uint64_t n, const Frame& frame, std::optional<uint8_t> reply,
                        std::string_view moreMembers) {
  const DecodedFrame d = decodeFrame(frame);
  std::string line = "{\"n\":" + std::to_string(n) + ",\"frame\":\"";
  for (uint8_t b : frame) appendHex(line, b);
  line += "\",\"op\":\"";
  line += d.valid() ? instructionName(d.instruction) : "INVALID";
  line += "\",\"type\":";
  // No quotes are needed: the name is all digits, so 9346 reads as a JSON number.
  line += d.valid() ? chipName(d.type) : "null";
  // Null also for a valid EWEN, which has no address; op tells it from a refused frame.
  line += ",\"addr\":" + numberOrNull(d.address);
  line += ",\"data\":" + numberOrNull(d.data);
  line += ",\"reply\":";
  if (reply) {
    line += '"';
    appendHex(line, *reply);
    line += '"';
  } else {
    line += "null";
  }
  if (!moreMembers.empty()) {
    line += ',';
    line += moreMembers;
  }
  line += '}';
  return line;
}

}  // namespace korvane::protocol
