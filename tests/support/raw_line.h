// The PC's end of a board's serial line — a pseudo-terminal or a port — opened as a raw
// 8-bit terminal with plain POSIX calls: bytes pass untranslated, and a read returns as
// soon as one byte is there. Frames go out, reply bytes come back.
#pragma once

#include <termios.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvane::testing {

class RawLine {
 public:
  // How long the reads below wait unless told otherwise.
  static constexpr int kWaitMs = 10000;

  RawLine() = default;
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;
  ~RawLine() { close(); }

  // speed: a termios speed code (B9600, B115200 ...). On failure error() says why.
  bool open(const QString& path, speed_t speed = B9600);
  void close();
  int descriptor() const { return fd_; }
  // Why the last open, send or read failed.
  const QString& error() const { return error_; }

  // Writes all of the bytes, through short writes and interruptions.
  bool send(const void* data, std::size_t size);
  bool send(const QByteArray& bytes) { return send(bytes.constData(), std::size_t(bytes.size())); }

  // The next byte, however long it takes to come: one blocking read(). Nothing at the
  // end of the line or on an error.
  std::optional<uint8_t> nextByte();
  // The next byte, if it comes within timeoutMs.
  std::optional<uint8_t> readByte(int timeoutMs = kWaitMs);
  // What arrives of the next count bytes within timeoutMs.
  QByteArray read(int count, int timeoutMs = kWaitMs);
  // Writes one frame and returns the reply byte that comes within timeoutMs.
  std::optional<uint8_t> exchange(const QByteArray& frame, int timeoutMs = kWaitMs);

  // Whether a byte is there to be read now, without waiting.
  bool byteWaiting();
  // True once the other end is gone within timeoutMs: a read ends or fails.
  bool hungUp(int timeoutMs = kWaitMs);

 private:
  bool fail(const QString& what);
  int fd_ = -1;
  QString error_;
};

}  // namespace korvane::testing
