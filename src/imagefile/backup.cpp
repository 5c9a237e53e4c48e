/*
 * Stores a chip's contents in a folder unless an identical copy is already there. The folder is
 * made first, then the hash of the contents gives the end of the file name, which serves to find
 * earlier copies; only when none matches byte for byte is a dated file written. Each failure
 * returns early with the reason in the result and saved still false.
 */
#include "imagefile/backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "imagefile/checksums.h"
#include "imagefile/image_file.h"
#include "imagefile/internal.h"

namespace korvane::imagefile {

namespace {

std::string hexDigits(const uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

bool makeBackupFolder(const std::string& folder, std::string* error) {
  const std::filesystem::path path(folder);
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) return true;
  // Parents are made first, because mkdir creates a single level. The root is its own parent,
  // which ends the recursion there.
  if (path.has_parent_path() && path.parent_path() != path && !makeBackupFolder(path.parent_path().string(), error))
    return false;
  // EEXIST is accepted because the folder may have been created since the check above.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = internal::said(QT_TRANSLATE_NOOP("imagefile", "impossible de créer le dossier « %1 » : %2"),
                            {folder, std::strerror(errno)});
    return false;
  }
  return true;
}

std::string defaultBackupFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::filesystem::path(home) / ".local" / "state";
  }
  return (base / "korvane" / "sauvegardes").string();
}

Backup keepBackup(const std::string& folder, const std::string& typeName, const uint8_t* bytes, std::size_t size,
                  std::time_t now) {
  Backup backup;
  if (folder.empty()) {
    backup.error =
        internal::said(QT_TRANSLATE_NOOP("imagefile", "aucun dossier de sauvegarde (ni XDG_STATE_HOME ni HOME)"));
    return backup;
  }
  if (!makeBackupFolder(folder, &backup.error)) return backup;
  const Checksums sums = checksumsOf(bytes, size);
  // Four hash bytes give eight digits, so the tail looks like "-9346-3fa2c1d0.bin".
  const std::string tail = "-" + typeName + "-" + hexDigits(sums.sha256.data(), 4) + ".bin";
  // The same contents kept already, under any date: nothing to write.
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    const std::string name = entry.path().filename().string();
    // A name must be longer than the tail, since a date stands before it.
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    // With size as both lower and upper limit, a file of another length is not compared. The bytes
    // themselves are compared because four hash bytes alone can coincide.
    const FileRead kept = readRegularFile(entry.path().string(), size, size);
    if (kept.status == ReadStatus::Read && std::equal(kept.bytes.begin(), kept.bytes.end(), bytes)) {
      backup.saved = true;
      backup.path = entry.path().string();
      return backup;
    }
  }
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  backup.path = (std::filesystem::path(folder) / (stamp + tail)).string();
  // No equal copy was found above, so a file already bearing this name is left alone rather than
  // overwritten.
  if (std::filesystem::exists(backup.path, code)) {
    backup.error =
        internal::said(QT_TRANSLATE_NOOP("imagefile", "« %1 » existe déjà avec un autre contenu"), {backup.path});
    return backup;
  }
  if (!saveImageFile(backup.path, Format::Raw, bytes, size, &backup.error)) return backup;
  backup.saved = true;
  backup.written = true;
  return backup;
}

}  // namespace korvane::imagefile
