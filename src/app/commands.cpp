// The seven single-instruction buttons. Each checks its own pending flag and its entry
// fields, with their messages; the session then sends the instruction.
#include <QLineEdit>
#include <cstdio>
#include <ctime>
#include <QPushButton>

#include "app/entry_fields.h"
#include "app/main_window.h"
#include "imagefile/backup.h"
#include "protocol/eeprom_types.h"

namespace korvane::app {

void TForm1::setWriteButtonsEnabled(bool enabled) {
  for (QPushButton* b : {ButtonWRITE, ButtonERASE, ButtonWRAL, ButtonERAL, ButtonWRITEfichier}) b->setEnabled(enabled);
}

// Before the first frame of an instruction that changes the chip: the picture, when a
// read confirmed it, kept in the backup folder (once per content and type). A backup
// that cannot be kept is told on standard error and changes nothing the button does.
bool TForm1::keepBackupOfPicture(std::string* error) {
  if (!session_->ImageConfirmed) return true;
  const std::vector<uint8_t> bytes = session_->ChipBytes();
  const imagefile::Backup kept =
      imagefile::keepBackup(imagefile::defaultBackupFolder(), std::string(protocol::chipName(session_->EepromType)),
                            bytes.data(), bytes.size(), std::time(nullptr));
  if (!kept.saved) std::fprintf(stderr, "korvane: sauvegarde de la puce impossible : %s\n", kept.error.c_str());
  if (error) *error = kept.error;
  return kept.saved;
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
  keepBackupOfPicture();
  session_->Write(*address, *data);
}

void TForm1::ButtonERASEClick() {
  if (session_->ErasePending != 0) return;
  const std::optional<int> address = ParseHexField(this, *Edit3erase, fields::kErase, session_->MaxAddress);
  if (!address) return;
  keepBackupOfPicture();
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
  keepBackupOfPicture();
  session_->Eral();
}

void TForm1::ButtonWRALClick() {
  if (session_->WralPending != 0) return;
  const std::optional<int> data = ParseHexField(this, *EditWRALdata, fields::kWralData, session_->MaxAddress);
  if (!data) return;
  keepBackupOfPicture();
  session_->Wral(*data);
}

}  // namespace korvane::app
