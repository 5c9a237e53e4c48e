// The record a board keeps of every frame it received: one JSON object per line,
//   {"n":1,"frame":"000300","op":"READ","type":9346,"addr":0,"data":null,"reply":"FF"}
// n counts complete frames from 1; op is READ, WRITE, ERASE, EWEN, EWDS, ERAL, WRAL or
// INVALID; type is the chip the frame was built for (null if none); addr and data are
// numbers or null; reply is the byte sent back in hex, null when none was sent. A board
// may add members of its own after reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/frames.h"

namespace korvane::protocol {

// The record of frame number n as one line of JSON, without the newline. moreMembers,
// when given, is put in the object after reply as it is: "name":value pairs separated
// by commas, without a leading comma.
std::string frameRecord(uint64_t n, const Frame& frame, std::optional<uint8_t> reply,
                        std::string_view moreMembers = {});

}  // namespace korvane::protocol
