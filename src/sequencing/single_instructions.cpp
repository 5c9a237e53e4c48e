// The seven single instructions. Each turns one request into exactly one frame: mark its
// operation pending, apply its effect on the memory picture, write the frame, and
// report busy until the reply.
#include "sequencing/session.h"

namespace korvane::sequencing {

using protocol::Instruction;

void Session::sendInstruction(Pending operation, Instruction instruction, uint8_t data) {
  MarkPending(operation);
  BuildCommandFrame(instruction, data);
  WriteCommandFrame();
  busy(true);
}

// A memory-changing instruction leaves the picture unconfirmed until its acknowledgement.
void Session::changeMemoryPicture() {
  confirmedBeforeChange_ = ImageConfirmed;
  ImageConfirmed = false;
}

void Session::Read(int32_t address) {
  if (ReadPending != 0) return;
  DecomposeAddress(address);
  MarkPending(Pending::Read);
  window_.reportReadResult(std::nullopt);
  BuildCommandFrame(Instruction::Read);
  WriteCommandFrame();
  busy(true);
}

void Session::Write(int32_t address, int32_t data) {
  if (WritePending != 0) return;
  DecomposeAddress(address);
  MarkPending(Pending::Write);
  changeMemoryPicture();
  BuildCommandFrame(Instruction::Write, static_cast<uint8_t>(data));
  EepromImage[address] = data;
  window_.reportPicture(PictureChange::Redrawn);
  WriteCommandFrame();
  busy(true);
}

void Session::Erase(int32_t address) {
  if (ErasePending != 0) return;
  DecomposeAddress(address);
  MarkPending(Pending::Erase);
  changeMemoryPicture();
  BuildCommandFrame(Instruction::Erase);
  EepromImage[address] = 255;
  window_.reportPicture(PictureChange::Redrawn);
  WriteCommandFrame();
  busy(true);
}

void Session::Ewen() {
  if (EwenPending != 0) return;
  sendInstruction(Pending::Ewen, Instruction::Ewen);
}

void Session::Ewds() {
  if (EwdsPending != 0) return;
  sendInstruction(Pending::Ewds, Instruction::Ewds);
}

void Session::Eral() {
  if (EralPending != 0) return;
  changeMemoryPicture();
  for (int32_t a = 0; a <= MaxAddress; ++a) EepromImage[a] = 255;
  window_.reportPicture(PictureChange::Redrawn);
  sendInstruction(Pending::Eral, Instruction::Eral);
}

void Session::Wral(int32_t data) {
  if (WralPending != 0) return;
  changeMemoryPicture();
  for (int32_t a = 0; a <= MaxAddress; ++a) EepromImage[a] = data;
  window_.reportPicture(PictureChange::Redrawn);
  sendInstruction(Pending::Wral, Instruction::Wral, static_cast<uint8_t>(data));
}

}  // namespace korvane::sequencing
