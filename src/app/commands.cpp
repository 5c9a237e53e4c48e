// The seven single-instruction commands. Each turns one press into exactly one frame:
// check its fields, mark its operation pending, apply its effect on the memory picture
// and the grid, write the frame, and disable the instruction group until the reply.
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/entry_fields.h"
#include "app/main_window.h"
#include "link/com_port.h"
#include "program_state.h"
#include "protocol/commands.h"
#include "sequencing/pending.h"

namespace korvane::app {

using protocol::Instruction;
using sequencing::MarkPending;
using sequencing::Pending;

void TForm1::setWriteButtonsEnabled(bool enabled) {
  for (QPushButton* b : {ButtonWRITE, ButtonERASE, ButtonWRAL, ButtonERAL, ButtonWRITEfichier}) b->setEnabled(enabled);
}

void TForm1::ButtonREADClick() {
  if (state.ReadPending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit1read, fields::kRead);
  if (!address) return;
  protocol::DecomposeAddress(*address);
  MarkPending(Pending::Read);
  Edit2donneeREAD->setText(QString());
  protocol::BuildCommandFrame(Instruction::Read);
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonWRITEClick() {
  if (state.WritePending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit5write, fields::kWriteAddress);
  if (!address) return;
  protocol::DecomposeAddress(*address);
  const std::optional<int> data = ParseHexField(this, *Edit4donneeWRITE, fields::kWriteData);
  if (!data) return;
  MarkPending(Pending::Write);
  protocol::BuildCommandFrame(Instruction::Write, static_cast<uint8_t>(*data));
  state.EepromImage[*address] = *data;
  RefreshGrid();
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonERASEClick() {
  if (state.ErasePending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit3erase, fields::kErase);
  if (!address) return;
  protocol::DecomposeAddress(*address);
  MarkPending(Pending::Erase);
  protocol::BuildCommandFrame(Instruction::Erase);
  state.EepromImage[*address] = 255;
  RefreshGrid();
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonEWENClick() {
  if (state.EwenPending != 0) return;
  // Writing is offered at once, whatever the board will answer.
  setWriteButtonsEnabled(true);
  MarkPending(Pending::Ewen);
  protocol::BuildCommandFrame(Instruction::Ewen);
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonEWDSClick() {
  if (state.EwdsPending != 0) return;
  setWriteButtonsEnabled(false);
  MarkPending(Pending::Ewds);
  protocol::BuildCommandFrame(Instruction::Ewds);
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonERALClick() {
  if (state.EralPending != 0) return;
  for (int32_t a = 0; a <= state.MaxAddress; ++a) state.EepromImage[a] = 255;
  RefreshGrid();
  MarkPending(Pending::Eral);
  protocol::BuildCommandFrame(Instruction::Eral);
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

void TForm1::ButtonWRALClick() {
  if (state.WralPending != 0) return;
  const std::optional<int> data = ParseHexField(this, *EditWRALdata, fields::kWralData);
  if (!data) return;
  for (int32_t a = 0; a <= state.MaxAddress; ++a) state.EepromImage[a] = *data;
  RefreshGrid();
  MarkPending(Pending::Wral);
  protocol::BuildCommandFrame(Instruction::Wral, static_cast<uint8_t>(*data));
  protocol::WriteCommandFrame(*ComPort1);
  GroupBox1->setEnabled(false);
}

}  // namespace korvane::app
