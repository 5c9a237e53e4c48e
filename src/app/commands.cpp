// The seven single-instruction buttons. Each checks its own pending flag and its entry
// fields, with their messages; the session then sends the instruction. Before the first
// frame of one that changes the chip, the picture is kept in the backup folder; a backup
// that cannot be kept changes nothing the button does. A picture that a verified read
// found unstable is no chip's: it is not kept, and a box says so.
#include <QLineEdit>
#include <QPushButton>

#include "app/entry_fields.h"
#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/picture_backup.h"
#include "app/user_dialogs.h"
#include "app/words.h"

namespace korvane::app {

void TForm1::setWriteButtonsEnabled(bool enabled) {
  for (QPushButton* b : {ButtonWRITE, ButtonERASE, ButtonWRAL, ButtonERAL, ButtonWRITEfichier}) b->setEnabled(enabled);
}

void TForm1::keepBackupBeforeChange() {
  if (StringGrid1->gridModel()->showsUnstable()) {
    dialogs().messageBox(this, Words::tr("Sauvegarde"),
                         Words::tr("Pas de sauvegarde de la puce : les lectures de « Lecture vérifiée » ne "
                                        "concordent pas, la grille ne montre pas ce que la puce contient."));
    return;
  }
  keepBackupOfPicture(*session_);
}

void TForm1::ButtonREADClick() {
  if (session_->ReadPending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit1read, fields::kRead, session_->MaxAddress);
  if (!address) return;
  session_->Read(*address);
}

void TForm1::ButtonWRITEClick() {
  if (session_->WritePending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit5write, fields::kWriteAddress, session_->MaxAddress);
  if (!address) return;
  // The address is taken in before the data field is examined.
  session_->DecomposeAddress(*address);
  const std::optional<int> data = ParseHexField(this, *Edit4donneeWRITE, fields::kWriteData, session_->MaxAddress);
  if (!data) return;
  keepBackupBeforeChange();
  session_->Write(*address, *data);
}

void TForm1::ButtonERASEClick() {
  if (session_->ErasePending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit3erase, fields::kErase, session_->MaxAddress);
  if (!address) return;
  keepBackupBeforeChange();
  session_->Erase(*address);
}

void TForm1::ButtonEWENClick() {
  if (session_->EwenPending != 0) return;
  // Writing is offered at once, whatever the board will answer.
  setWriteButtonsEnabled(true);
  session_->Ewen();
}

void TForm1::ButtonEWDSClick() {
  if (session_->EwdsPending != 0) return;
  setWriteButtonsEnabled(false);
  session_->Ewds();
}

void TForm1::ButtonERALClick() {
  if (session_->EralPending != 0) return;
  keepBackupBeforeChange();
  session_->Eral();
}

void TForm1::ButtonWRALClick() {
  if (session_->WralPending != 0) return;
  const std::optional<int> data = ParseHexField(this, *EditWRALdata, fields::kWralData, session_->MaxAddress);
  if (!data) return;
  keepBackupBeforeChange();
  session_->Wral(*data);
}

}  // namespace korvane::app
