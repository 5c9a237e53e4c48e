// Bytes for images and chips that look like anything a chip may hold, the same for the
// same seed on every run.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace korvane::testing {

inline QByteArray randomBytes(int size, quint32 seed) {
  QByteArray bytes(size, '\0');
  QRandomGenerator generator(seed);
  for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

}  // namespace korvane::testing
