/*
 * Reduces the engine's detailed job outcomes to the few cases a station acts on. A detection goes
 * through socketOf; a write goes through chipEndOf, whose answer resultOf turns into the journal's
 * word. The functions keep no state.
 */
#include "production/outcomes.h"

#include <algorithm>

#include "production/journal.h"

namespace korvane::production {

using sequencing::JobFailure;
using sequencing::JobStatus;

Socket socketOf(const sequencing::JobOutcome& detection, const protocol::Part& lotPart) {
  switch (detection.failure) {
    case JobFailure::Unsupported: return Socket::Unseen;
    case JobFailure::NoChip: return Socket::Empty;
    case JobFailure::None:
    case JobFailure::UnknownChip:
    // These go on to the candidate list: an ambiguous detection still counts as the lot's chip
    // when one candidate is the lot's part.
    case JobFailure::Ambiguous: break;
    default: return Socket::BoardFailed;
  }
  // An unfinished detection that names no failure says nothing about the chip, so it must not pass
  // for OtherChip.
  if (detection.status != JobStatus::Done && detection.failure == JobFailure::None) return Socket::BoardFailed;
  const bool ours = detection.detection &&
                    std::find(detection.detection->candidates.begin(), detection.detection->candidates.end(),
                              lotPart) != detection.detection->candidates.end();
  return ours ? Socket::LotChip : Socket::OtherChip;
}

ChipEnd chipEndOf(const sequencing::JobOutcome& write) {
  if (write.status == JobStatus::Done) return ChipEnd::Programmed;
  if (write.status == JobStatus::Cancelled) return ChipEnd::Interrupted;
  if (write.failure == JobFailure::Mismatch) return ChipEnd::VerifyFailed;
  // Only a stopped write with one of these two codes blames the chip; other failures count against
  // the board.
  const bool refusedByChip =
      write.failure == JobFailure::ExtensionFault && write.extension &&
      write.extension->fault == sequencing::ExtensionReport::Fault::WriteStopped &&
      (write.extension->code == protocol::ext::kReplyNotProgrammed ||
       write.extension->code == protocol::ext::kReplyChipBusy);
  return refusedByChip ? ChipEnd::ChipFailed : ChipEnd::BoardFailed;
}

QString resultOf(ChipEnd end) {
  switch (end) {
    case ChipEnd::Programmed: return results::kProgrammed;
    case ChipEnd::VerifyFailed: return results::kVerifyFailed;
    case ChipEnd::Interrupted: return results::kInterrupted;
    case ChipEnd::ChipFailed:
    // Both ends share one word, so the journal's result alone does not tell them apart.
    case ChipEnd::BoardFailed: break;
  }
  return results::kFailed;
}

}  // namespace korvane::production
