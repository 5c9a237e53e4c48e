// The chip as last read, kept in the backup folder before anything changes it.
#pragma once

#include <string>

namespace korvane::sequencing {
class Session;
}

namespace korvane::app {

// Keeps the session's picture, when a read confirmed it, in the backup folder (once per
// content and type). False when it could not be kept: told on standard error, and in
// detail in error.
bool keepBackupOfPicture(const sequencing::Session& session, std::string* error = nullptr);

}  // namespace korvane::app
