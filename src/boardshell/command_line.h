// The command line every board takes: the options they share, and the parsing of a
// board's whole command line with the options that are its own.
//
// Shared: --type, --init, --log, --dump, --chip and --help (-h). Values follow their
// option as the next argument or after '=' (--type=9366).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "boardshell/chip_fitting.h"

namespace korvane::boardshell {

struct BoardOptions {
  bool help = false;
  bool version = false;
  int type = 0;              // type index 0..4 (9346 .. 9386)
  std::string init = "ff";   // the text of --init, for initialContents()
  std::string logPath;
  std::string dumpPath;
  ChipFitting chip = ChipFitting::Present;
  int absentFrames = 0;      // --chip absent:N: a chip is fitted after the Nth frame
};

// An option of the board's own.
struct OwnOption {
  std::string_view name;  // "--delay-ms"
  bool takesValue;
  // Takes the value (empty for a switch). Returns an error text, empty when fine.
  std::function<std::string(std::string_view value)> take;
};

// Where the boards' command lines have always differed.
struct CommandLineRules {
  // korvane-avr-board: --help (also --help=ANYTHING) shows the help at once, whatever
  // follows it. korvane-sim: the whole command line must be right first.
  bool helpEndsParsing = false;
  bool versionOption = false;          // --version is known (korvane-sim)
  // A bad --init is a command-line error (korvane-sim); otherwise it shows only when
  // the contents are made (korvane-avr-board).
  bool initCheckedWhenParsed = false;
  bool absentForFrames = false;        // --chip absent:N is known (korvane-avr-board)
};

// Parses argv[1..] into options, the shared ones and the board's own. Returns an
// error text, empty on success (options.help and options.version tell what to do).
std::string parseCommandLine(int argc, char** argv, const CommandLineRules& rules,
                             const std::vector<OwnOption>& own, BoardOptions& options);

// --org 8|16: the chip's organisation, sixteen-bit words with 16 (ORG open).
OwnOption orgOption(bool& org16);

// --extension-version 1|2: the extension's version the board speaks (1: without the chip
// clock).
OwnOption extensionVersionOption(int& version);

// An address option's cell (a hex byte address) that a chip of type does not have:
// the error text, empty when the chip has it.
std::string addressWithinChip(std::string_view option, uint32_t address, int type);

}  // namespace korvane::boardshell
