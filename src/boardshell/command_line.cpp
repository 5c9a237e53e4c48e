/*
 * Walks the arguments from left to right, looks each option up in one table of shared and
 * board-specific entries, and hands its value to that entry's function. Those functions write
 * straight into the caller's variables, so options read before an error have already taken effect.
 * The option builders at the end make entries for that table, while addressWithinChip is for
 * afterwards, when the type is settled, since --type may come last.
 */
#include "boardshell/command_line.h"

#include "boardshell/chip_contents.h"
#include "boardshell/language.h"
#include "boardshell/parse_number.h"
#include "protocol/eeprom_types.h"
#include "protocol/hex.h"

namespace korvane::boardshell {

namespace {

// The position of the matching name is the type index that the rest of the program uses.
std::string takeType(std::string_view value, BoardOptions& o) {
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    if (protocol::chipName(t) == value) {
      o.type = t;
      return {};
    }
  return say("--type doit être 9346, 9356, 9366, 9376 ou 9386", "--type must be 9346, 9356, 9366, 9376 or 9386");
}

std::string takeChip(std::string_view value, bool absentForFrames, BoardOptions& o) {
  constexpr std::string_view kAbsentFor = "absent:";
  // absent:N, N one to seven decimal digits and not zero.
  int frames = 0;
  // The length limit comes before the parse and keeps the count within an int: 9999999 is the
  // largest. "absent:12" gives 12, "absent:0" fails the last test, and a board without this form
  // falls through to the error below.
  const bool absentFor = absentForFrames && value.starts_with(kAbsentFor) &&
                         value.size() <= kAbsentFor.size() + 7 &&
                         parseNumber(value.substr(kAbsentFor.size()), frames) && frames > 0;
  if (value == "present") {
    o.chip = ChipFitting::Present;
  } else if (value == "absent") {
    o.chip = ChipFitting::Absent;
  } else if (value == "write-protected") {
    o.chip = ChipFitting::WriteProtected;
  } else if (absentFor) {
    // The socket starts empty; the count is only stored here, for the board to act on.
    o.chip = ChipFitting::Absent;
    o.absentFrames = frames;
  } else {
    return absentForFrames ? say("--chip doit être present, absent, absent:N (N de 1 à 9999999) ou write-protected",
                                 "--chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected")
                           : say("--chip doit être present, absent ou write-protected",
                                 "--chip must be present, absent or write-protected");
  }
  return {};
}

}  // namespace

std::string parseCommandLine(int argc, char** argv, const CommandLineRules& rules,
                             const std::vector<OwnOption>& own, BoardOptions& o) {
  std::vector<OwnOption> options{
      {"--type", true, [&o](std::string_view v) { return takeType(v, o); }},
      {"--init", true,
       [&o, &rules](std::string_view v) {
         // The text itself is kept, because initialContents parses it again. The parsed choice is
         // thrown away: only its error matters here.
         o.init = std::string(v);
         InitChoice checked;
         return rules.initCheckedWhenParsed ? parseInit(v, checked) : std::string();
       }},
      {"--log", true, [&o](std::string_view v) { o.logPath = std::string(v); return std::string(); }},
      {"--dump", true, [&o](std::string_view v) { o.dumpPath = std::string(v); return std::string(); }},
      {"--chip", true, [&o, &rules](std::string_view v) { return takeChip(v, rules.absentForFrames, o); }},
  };
  // The board's entries go last and the search below does not stop at its first match, so an own
  // option with a shared name replaces the shared one.
  options.insert(options.end(), own.begin(), own.end());

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      if (rules.helpEndsParsing) return {};
      // Help is only noted here: a later mistake on the line still returns its error.
      continue;
    }
    if (rules.versionOption && arg == "--version") {
      o.version = true;
      continue;
    }
    if (!arg.starts_with("--"))
      return say("argument inattendu « %1 » (voir --help)", "unexpected argument '%1' (see --help)", {arg});

    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    // Only the first '=' splits, so --init=file:a=b gives the value "file:a=b". With --log= the
    // value is empty but counts as given, so the next argument is not consumed.
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // Catches --help=ANYTHING, which the exact comparison above misses. Without this rule it goes
    // on to the table like other names.
    if (rules.helpEndsParsing && name == "--help") {
      o.help = true;
      return {};
    }
    const OwnOption* option = nullptr;
    for (const OwnOption& candidate : options)
      if (candidate.name == name) option = &candidate;
    // A switch given a value, as in --switch=1, gets the same error as an unknown name.
    if (!option || (hasValue && !option->takesValue))
      return say("option inconnue « %1 » (voir --help)", "unknown option '%1' (see --help)", {name});
    if (option->takesValue && !hasValue) {
      if (i + 1 >= argc) return say("l'option « %1 » attend une valeur", "%1 needs a value", {name});
      // The next argument is taken as it stands, even if it begins with "--", and the increment
      // keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (std::string error = option->take(value); !error.empty()) return error;
  }
  return {};
}

// The entry holds a reference to org16, which must outlive the parsing; a refused value leaves it
// unchanged.
OwnOption orgOption(bool& org16) {
  return {"--org", true, [&org16](std::string_view value) {
            if (value != "8" && value != "16") return say("--org doit être 8 ou 16", "--org must be 8 or 16");
            org16 = value == "16";
            return std::string();
          }};
}

OwnOption extensionVersionOption(int& version) {
  return {"--extension-version", true, [&version](std::string_view value) {
            if (value != "1" && value != "2")
              return say("--extension-version doit être 1 ou 2", "--extension-version must be 1 or 2");
            // Only "1" and "2" get this far, so anything but "1" means 2.
            version = value == "1" ? 1 : 2;
            return std::string();
          }};
}

// Addresses count from zero: with a size of 128 bytes, hex 7F passes and hex 80 is refused, the
// message naming 7F as the last.
std::string addressWithinChip(std::string_view option, uint32_t address, int type) {
  const uint32_t size = static_cast<uint32_t>(protocol::chipSize(type));
  if (address < size) return {};
  return say("%1 : l'adresse %2 est au-delà de la %3 (dernière adresse %4)",
             "%1: address %2 is beyond the %3 (last address %4)",
             {option, protocol::hexDigits(address, 1), protocol::chipName(type), protocol::hexDigits(size - 1, 1)});
}

}  // namespace korvane::boardshell
