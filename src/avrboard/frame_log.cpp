#include "avrboard/frame_log.h"

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"

namespace korvane::avrboard {

namespace {

using protocol::Instruction;

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

template <typename T>
std::string jsonNumber(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

DecodedFrame decodeFrame(const std::vector<uint8_t>& bytes) {
  DecodedFrame result;
  if (bytes.size() != 3) return result;
  const uint32_t f = (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];

  for (int t = 0; t < protocol::kEepromTypeCount; ++t) {
    const int32_t n = protocol::kEepromTypes[t].addressBitCount;
    const uint32_t mask = (1u << n) - 1;
    for (Instruction instruction : protocol::kAllInstructions) {
      const bool withData = instruction == Instruction::Write || instruction == Instruction::Wral;
      const bool withAddress = instruction == Instruction::Read || instruction == Instruction::Write ||
                               instruction == Instruction::Erase;
      const int32_t address = withAddress ? static_cast<int32_t>((withData ? f >> 8 : f) & mask) : 0;
      const uint8_t data = withData ? static_cast<uint8_t>(f) : 0;
      protocol::AddressBitsArray bits{};
      protocol::decomposeAddress(address, n, bits);
      if (protocol::buildFrame(instruction, n, bits, data) !=
          protocol::Frame{bytes[0], bytes[1], bytes[2]})
        continue;
      result.op = std::string(protocol::instructionName(instruction));
      result.type = std::stoi(std::string(protocol::chipName(t)));
      if (withAddress) result.address = address;
      if (withData) result.data = data;
      return result;
    }
  }
  return result;
}

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

bool FrameLog::open(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write the log " + path;
    return false;
  }
  return true;
}

void FrameLog::record(const std::vector<uint8_t>& bytes, std::optional<uint8_t> reply, int violations,
                      bool led) {
  if (!file_) return;
  const DecodedFrame decoded = decodeFrame(bytes);
  std::string line = "{\"n\":" + std::to_string(++count_) + ",\"frame\":\"" + hexBytes(bytes) +
                     "\",\"op\":\"" + decoded.op + "\",\"type\":" + jsonNumber(decoded.type) +
                     ",\"addr\":" + jsonNumber(decoded.address) + ",\"data\":" + jsonNumber(decoded.data) +
                     ",\"reply\":" + (reply ? "\"" + hexBytes({*reply}) + "\"" : std::string("null")) +
                     ",\"violations\":" + std::to_string(violations) + ",\"led\":" + (led ? "true" : "false") +
                     "}\n";
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
}

}  // namespace korvane::avrboard
