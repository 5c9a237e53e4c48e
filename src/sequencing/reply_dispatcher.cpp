// The arrival event: one reply byte per event, attributed by the pending flags.
#include <vector>

#include "protocol/frames.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

std::string hexByte(uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

}  // namespace

void Session::ComPort1RxChar(int count) {
  try {
    dispatch(count);
  } catch (...) {
    // Whatever failed (reading the port, sending a sequence's next frame), the rest
    // of the event is skipped and nothing is rolled back.
    window_.reportMessage(text::kCaptionReceptionFormat, text::kReceptionFormat);
  }
}

void Session::dispatch(int count) {
  using namespace protocol;
  if (count < 1) count = 1;
  // Only the first byte is the reply; bytes that came with it are consumed unread. One
  // byte is what nearly every event brings: no allocation for a few.
  uint8_t few[16];
  std::vector<uint8_t> many;
  uint8_t* buffer = few;
  if (count > int(sizeof few)) {
    many.resize(static_cast<size_t>(count));
    buffer = many.data();
  }
  const int got = port_.Read(buffer, count);
  if (got < 1) return;  // nothing was there after all: no reply to attribute
  const uint8_t reply = buffer[0];

  // Each test sees the flags as earlier branches of this same event left them.
  bool handled = false;
  if (EwenPending) {
    acknowledge(EwenPending, reply, kAckEwen, "Erreur 29");
    handled = true;
  }
  if (EwdsPending) {
    acknowledge(EwdsPending, reply, kAckEwds, "Erreur 30");
    handled = true;
  }
  if (EralPending) {
    if (reply == kAckEral) ImageConfirmed = confirmedBeforeChange_;
    acknowledge(EralPending, reply, kAckEral, "Erreur 31");
    handled = true;
  }
  if (WritePending) {
    if (reply == kAckWrite) ImageConfirmed = confirmedBeforeChange_;
    acknowledge(WritePending, reply, kAckWrite, "Erreur 32");
    handled = true;
  }
  if (WralPending) {
    if (reply == kAckWral) ImageConfirmed = confirmedBeforeChange_;
    acknowledge(WralPending, reply, kAckWral, "Erreur 33");
    handled = true;
  }
  if (ErasePending) {
    if (reply == kAckErase) ImageConfirmed = confirmedBeforeChange_;
    acknowledge(ErasePending, reply, kAckErase, "Erreur 34");
    handled = true;
  }
  if (ReadPending) {
    ReadPending = 0;
    window_.reportReadResult(hexByte(reply));
    window_.reportBusy(false);
    handled = true;
  }
  if (ReadAllPending) {
    readStep(reply);
    handled = true;
  }
  // Tested after the read-all flag, so the acknowledgement that switches programming
  // to its read-back is never stored as the byte of address 0.
  if (FileWritePending) {
    writeStep(reply);
    handled = true;
  }
  if (!handled) window_.reportMessage(text::kCaptionUnexpected, text::kUnexpected);
}

void Session::acknowledge(int32_t& flag, uint8_t reply, uint8_t expected, const char* caption) {
  if (reply != expected) {
    // A refused command, whichever: the picture is no longer taken for the chip's.
    ImageConfirmed = false;
    window_.reportMessage(caption, text::kExecutionError);
  }
  flag = 0;
  window_.reportBusy(false);
}

}  // namespace korvane::sequencing
