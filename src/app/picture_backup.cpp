#include "app/picture_backup.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/words.h"
#include "imagefile/backup.h"
#include "protocol/eeprom_types.h"
#include "sequencing/session.h"

namespace korvane::app {

bool keepBackupOfPicture(const sequencing::Session& session, std::string* error) {
  if (!session.ImageConfirmed) return true;
  const imagefile::Backup kept =
      sequencing::keepChipBackup(session, protocol::Part{session.EepromType, false}, imagefile::defaultBackupFolder());
  if (!kept.saved)
    std::fprintf(stderr, "korvane: %s\n",
                 Words::tr("sauvegarde de la puce impossible : %1").arg(QString::fromStdString(kept.error)).toUtf8().constData());
  if (error) *error = kept.error;
  return kept.saved;
}

}  // namespace korvane::app
