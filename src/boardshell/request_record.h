// The log line of an extension request (the original frames keep the record of
// protocol/frame_record.h). One JSON object, numbered like the frame records, e.g.
//   {"n":4,"frame":"000152","op":"STREAM-READ","params":"000000008001","type":9346,
//    "org":8,"addr":0,"count":128,"sequential":true,"reply":"A6","blocks":2,"bytes":128,
//    "bad_blocks":0,"status":"00"}
// op is PROBE, STREAM-READ, STREAM-WRITE, DETECT, CLOCK, or INVALID for an unknown request.
// Then, for every request but the probe, params (the six bytes in hex); for a read or
// write type (null when MM names none), org (8 or 16), addr (first), count and, for a
// read, sequential; for the clock khz, the clock asked for (0: full speed; null for
// parameters the board refuses). reply is the reply's first byte in hex, null when none was sent.
// The summary of the reply follows:
//   AF EE                 "error":"EE"
//   PROBE                 "version","baud","capabilities" (hex),"block"
//   STREAM-READ           "blocks","bytes" (data bytes), "bad_blocks" (whose CRC fails),
//                         "status" (the end record's, hex; null without one)
//   STREAM-WRITE          "blocks" (answers), "status" (the last answer's, hex), "at"
//                         (its address)
//   DETECT                "status" (hex), "bits", "candidates":[{"type":9356,"org":8},...]
//   CLOCK                 "clock" (the kHz the answer AA KK KK says is in effect)
// A board may add members of its own at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "boardshell/request_recogniser.h"

namespace korvane::boardshell {

// request: a Recognised of kind Request; reply: every byte the board sent for it (for
// a streamed write, its block answers one after the other).
std::string requestRecord(uint64_t n, const Recognised& request, std::span<const uint8_t> reply,
                          std::string_view moreMembers = {});

// Whether the reply to a probe, a streamed read, a detection or an unknown request is
// whole: a board that watches its firmware's bytes logs the request then. A streamed
// write's answers come block by block (Recognised's WriteBlock and WriteIdle tell how
// many are due); it is never whole here. A reply that went wrong (bytes that are no
// record of the request) is whole at its first wrong byte.
bool replyComplete(const Recognised& request, std::span<const uint8_t> reply);

}  // namespace korvane::boardshell
