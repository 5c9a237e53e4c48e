// What the tests ask of the protocol beyond what the program itself uses: the reply an
// instruction expects, whether a byte is an acknowledgement, and a refusal's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/frames.h"

namespace korvane::testing {

// The acknowledgement an instruction expects; none for READ.
inline std::optional<uint8_t> expectedReply(protocol::Instruction instruction) {
  using protocol::Instruction;
  switch (instruction) {
    case Instruction::Read: return std::nullopt;
    case Instruction::Write: return protocol::kAckWrite;
    case Instruction::Erase: return protocol::kAckErase;
    case Instruction::Ewen: return protocol::kAckEwen;
    case Instruction::Ewds: return protocol::kAckEwds;
    case Instruction::Eral: return protocol::kAckEral;
    case Instruction::Wral: return protocol::kAckWral;
  }
  return std::nullopt;
}

// True for the six acknowledgement codes.
constexpr bool isAcknowledgement(uint8_t byte) { return byte >= protocol::kAckEwen && byte <= protocol::kAckEwds; }

// "all zero", ...
inline std::string_view refusalName(protocol::FrameRefusal refusal) {
  using protocol::FrameRefusal;
  switch (refusal) {
    case FrameRefusal::None: return "an instruction";
    case FrameRefusal::AllZero: return "all zero";
    case FrameRefusal::StartBitTooLow: return "start bit too low for any type";
    case FrameRefusal::AddressWidth: return "address width outside 7..11";
  }
  return "?";
}

}  // namespace korvane::testing
