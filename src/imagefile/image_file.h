// Chip image files: a raw binary copy of the chip, Intel HEX, or Motorola S-record.
//
// An image covers exactly the addresses 0..size-1 of a chip. Loading checks that: a raw
// file must be exactly size bytes long; a text file must give every address once (a
// repeated address is accepted only with the same value), none outside the chip, with
// correct checksums and record types. Every refusal carries a French one-line reason
// for a message box or the command line.
//
// Formats written:
//   Intel HEX  type 00 records of 16 bytes, then the 01 end record
//   S-record   an S0 header "korvane", S1 records of 16 bytes, an S5 count, S9 end
// Lines end in "\n", hexadecimal digits are upper case.
//
// Formats read, besides what is written:
//   Intel HEX  records of any length; 02 (extended segment) and 04 (extended linear)
//              address records; 03 and 05 start addresses, ignored; lower-case digits,
//              CR LF line ends, trailing spaces and blank lines.
//   S-record   S2 and S3 data (24- and 32-bit addresses); S5 or S6 count, which must
//              match the data records before it; one S7, S8 or S9 end, last.
//   Both       records in any address order; the end record (Intel HEX 01, S-record
//              S7/S8/S9) may be missing, as converters leave it out when no start
//              address was given: the file must then still cover the chip exactly.
//
// Images are limited to kMaxImageSize bytes (the largest chip is 2 KiB), so 16-bit
// addresses always suffice when writing. No Qt: POSIX files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::imagefile {

enum class Format { Raw, IntelHex, SRecord };

// Largest image loaded or written.
inline constexpr int32_t kMaxImageSize = 65536;
// Largest Intel HEX or S-record file read; a larger one is Unusable, unread.
inline constexpr std::size_t kMaxTextFileSize = 1024 * 1024;

// "bin", "ihex" or "srec" (the names the command line's -f takes); nullopt otherwise.
std::optional<Format> formatFromName(std::string_view name);
// By the extension, case-insensitive: .hex .ihx .ihex .eep are Intel HEX; .srec .s19
// .s28 .s37 .mot are S-record; anything else (.bin, none) is Raw.
Format formatFromExtension(std::string_view path);

enum class LoadStatus {
  Loaded,
  Unusable,       // cannot be read: missing, not a regular file, too large, bad chip size
  WrongCoverage,  // well formed, but not exactly the addresses 0..size-1 (raw: wrong size)
  Malformed,      // a syntax, checksum or record error
};

struct LoadResult {
  LoadStatus status = LoadStatus::Unusable;
  std::string reason;          // empty when Loaded
  std::vector<uint8_t> bytes;  // size bytes when Loaded, empty otherwise
};

// Loads the image of a chip of `size` bytes from a file (see readRegularFile). A raw
// file of another size is refused by its size, unread.
LoadResult loadImageFile(const std::string& path, Format format, int32_t size);
// The file chosen for programming a chip of `size` bytes, whose format nobody named: a
// file of exactly `size` bytes is a raw image whatever its name; one of another size is
// read as Intel HEX or S-record when its extension says so, and is otherwise refused by
// its size (WrongCoverage), unread.
LoadResult loadProgrammingFile(const std::string& path, int32_t size);
// The same on the bytes of a file already in memory (standard input, fuzzing).
LoadResult parseImage(std::string_view content, Format format, int32_t size);

// The file's contents for an image of `size` bytes; empty when size is 0 or above
// kMaxImageSize.
std::string formatImage(const uint8_t* bytes, std::size_t size, Format format);

// Writes the image to `path` through a temporary file in the same folder, written
// completely and flushed to disk (fsync) before it is renamed over `path`. A new file
// gets the mode 0644, a replaced one keeps its permission bits. On failure returns
// false with a French reason in *error (when error is not null); any existing file at
// `path` is then untouched and no temporary file is left behind.
bool saveImageFile(const std::string& path, Format format, const uint8_t* bytes, std::size_t size,
                   std::string* error);

// The image of a chip kept as 16-bit words in the other byte order (x16 data dumped by a
// tool that stores words low byte first, say): bytes 0 and 1 exchanged, 2 and 3, and so
// on. Every chip size is even; a last byte of an odd size stays where it is. Swapping
// twice gives the bytes back.
void swapBytePairs(std::vector<uint8_t>& bytes);

// Reading a file a bench user named, safely: opened without blocking (a FIFO does not
// hang) and without becoming a controlling terminal; anything but a regular file is
// refused before a byte is read; a file whose size lies outside minBytes..maxBytes is
// refused by its size, unread; short reads and EINTR are handled, and the descriptor is
// closed on every path.
enum class ReadStatus { Read, Unusable, OutOfRange };

struct FileRead {
  ReadStatus status = ReadStatus::Unusable;
  std::string reason;          // French, one line; empty when Read
  std::vector<uint8_t> bytes;  // the whole file when Read
  uint64_t fileSize = 0;       // known when Read or OutOfRange
};

FileRead readRegularFile(const std::string& path, std::size_t minBytes, std::size_t maxBytes);

}  // namespace korvane::imagefile
