// What one run of korvane-cli is asked to do, taken from its command line and checked
// before any port is opened: nothing is sent when the arguments are refused.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "imagefile/image_file.h"
#include "protocol/eeprom_types.h"

namespace korvane::cli {

// Exit statuses a script can rely on.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitMismatch = 1,  // verification or blank check failed
  kExitUsage = 2,     // usage error or unusable file
  kExitBoard = 3,     // port or board failure
  kExitInterrupted = 130,  // stopped by SIGINT or SIGTERM, the chip left write-disabled
};

enum class Command { Read, Write, Verify, Erase, Fill, Blank, Dump, Peek, Poke, Sum, Detect, Production };

struct Request {
  Command command = Command::Read;
  QStringList ports;
  int type = 0;  // 0 = 9346 ... 4 = 9386
  // -t 93c46x16 ...: the part is organised in sixteen-bit words (ORG open or high); only
  // the board's extension reads and writes it, each word high byte first.
  bool org16 = false;
  // -t auto: the board detects the type before the command runs with it.
  bool autoType = false;
  // --compat: the three-byte frames only, no probe of the board's extension.
  bool compat = false;
  qint32 baud = 9600;
  std::optional<imagefile::Format> format;  // -f; otherwise from the file's extension
  int timeoutMs = 1000;
  bool quiet = false;
  bool verify = true;
  bool changedOnly = false;  // write: only the addresses whose byte differs
  int readRepeated = 1;      // --read-repeated N: N whole reads voted on, address by address
  std::optional<uint32_t> clockKhz;  // --clock KHZ: the chip's clock for the command (1000: full speed)
  QString file;  // read, write, verify
  QString backupFolder;  // --backup: where the chip is kept before it is changed; sum --file (empty: the chip's checksums)
  bool swapBytes = false;  // --swap-bytes: the file's byte pairs exchanged as it is read or written
  int32_t address = 0;  // peek, poke
  uint8_t byte = 0;     // fill, poke
  // production JOB.ini: the job file is `file`.
  int count = 0;         // --count N: N chips per board back to back, no waiting (0: until stopped)
  bool journal = false;  // --journal: print the lot's rows, no board
  bool csv = false;      // --csv: the rows as CSV

  // The format of the request's file: -f, else the extension; standard input and
  // output are raw unless -f says otherwise.
  imagefile::Format fileFormat() const;
  // sum --file: the file's checksums, no board involved.
  bool fileOnly() const { return command == Command::Sum && !file.isEmpty(); }
  // Several boards at once.
  bool gang() const { return ports.size() > 1; }
  // Commands that read or write the whole chip: the board's streamed requests serve
  // them when it has the extension; the others always go by three-byte frames.
  bool streamable() const;
  // The type as -t names it ("93c46" ... "93c86", "x16" after it for sixteen-bit parts).
  QString typeName() const;
  protocol::Part part() const { return {type, org16}; }
};

// The command line's outcome: a request, or the exit status with what to print (help
// and version go to standard output with status 0, errors to standard error).
struct ParsedCommandLine {
  std::optional<Request> request;
  int exitStatus = kExitSuccess;
  QString output;
  QString error;
};

ParsedCommandLine parseCommandLine(const QStringList& arguments);

// "9346" ... "9386", "93c46" ... "93c86" in any case, each with "x16" after it for a
// part in sixteen-bit organisation.
std::optional<protocol::Part> parseChipType(const QString& text);
// "93c46" ... "93c86", with "x16" after it for a sixteen-bit part.
QString chipTypeName(int type, bool org16);
// Hexadecimal, with or without "0x"; nothing if it is not a number up to highest.
std::optional<int32_t> parseHexNumber(const QString& text, int32_t highest);

}  // namespace korvane::cli
