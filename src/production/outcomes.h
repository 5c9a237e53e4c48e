// What a production station makes of the engine's outcomes, the same for every front
// end: what a detection says of the socket, and how a chip's write ended.
#pragma once

#include <QString>

#include "protocol/eeprom_types.h"
#include "sequencing/job.h"

namespace korvane::production {

enum class Socket {
  Unseen,     // the board cannot see its socket (no detection): someone must say when
  Empty,      // no chip answers
  LotChip,    // a chip of the lot's part
  OtherChip,  // another chip, or one of no known type: refused, to be taken out
  BoardFailed,
};
// A detection that was not cancelled, against the lot's part.
Socket socketOf(const sequencing::JobOutcome& detection, const protocol::Part& lotPart);

enum class ChipEnd {
  Programmed,
  VerifyFailed,  // the read-back differs from the image
  ChipFailed,    // the chip would not take a byte (EA, EB): the board is well and goes on
  BoardFailed,
  Interrupted,   // stopped, the chip left write-disabled
};
ChipEnd chipEndOf(const sequencing::JobOutcome& write);

// The result the journal records for it.
QString resultOf(ChipEnd end);

}  // namespace korvane::production
