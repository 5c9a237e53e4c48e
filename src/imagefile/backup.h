// Backups of a chip's contents, taken before anything changes the chip: one file per
// content and chip type in a folder, named by date, time, type and the start of the
// contents' SHA-256, e.g. 20261217-101500-9386-3fa2c1d0.bin, written atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace korvane::imagefile {

// $XDG_STATE_HOME/korvane/sauvegardes, or ~/.local/state/korvane/sauvegardes when
// XDG_STATE_HOME is unset or not an absolute path; empty when neither is known.
std::string defaultBackupFolder();

// Makes the folder, and those above it, private to the user (0700) where missing; true
// when it exists, otherwise false with a French reason in *error.
bool makeBackupFolder(const std::string& folder, std::string* error);

struct Backup {
  bool saved = false;   // the contents are in the folder (written now, or already there)
  bool written = false;  // a new file was written
  std::string path;     // the file that holds them
  std::string error;    // French, one line, when not saved
};

// Keeps bytes[0..size-1] of a chip of this type ("9346" ...) in folder, made (0700) if
// missing. Contents already kept for the same type are not written again.
Backup keepBackup(const std::string& folder, const std::string& typeName, const uint8_t* bytes, std::size_t size,
                  std::time_t now);

}  // namespace korvane::imagefile
