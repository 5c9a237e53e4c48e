#include "boardshell/command_line.h"

#include <cstdio>

#include "boardshell/chip_contents.h"
#include "boardshell/parse_number.h"
#include "protocol/eeprom_types.h"

namespace korvane::boardshell {

namespace {

std::string takeType(std::string_view value, BoardOptions& o) {
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    if (protocol::chipName(t) == value) {
      o.type = t;
      return {};
    }
  return "--type must be 9346, 9356, 9366, 9376 or 9386";
}

std::string takeChip(std::string_view value, bool absentForFrames, BoardOptions& o) {
  constexpr std::string_view kAbsentFor = "absent:";
  // absent:N, N one to seven decimal digits and not zero.
  int frames = 0;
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
    o.chip = ChipFitting::Absent;
    o.absentFrames = frames;
  } else {
    return absentForFrames ? "--chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected"
                           : "--chip must be present, absent or write-protected";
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
         o.init = std::string(v);
         InitChoice checked;
         return rules.initCheckedWhenParsed ? parseInit(v, checked) : std::string();
       }},
      {"--log", true, [&o](std::string_view v) { o.logPath = std::string(v); return std::string(); }},
      {"--dump", true, [&o](std::string_view v) { o.dumpPath = std::string(v); return std::string(); }},
      {"--chip", true, [&o, &rules](std::string_view v) { return takeChip(v, rules.absentForFrames, o); }},
  };
  options.insert(options.end(), own.begin(), own.end());

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      if (rules.helpEndsParsing) return {};
      continue;
    }
    if (rules.versionOption && arg == "--version") {
      o.version = true;
      continue;
    }
    if (!arg.starts_with("--")) return "unexpected argument '" + std::string(arg) + "' (see --help)";

    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (rules.helpEndsParsing && name == "--help") {
      o.help = true;
      return {};
    }
    const OwnOption* option = nullptr;
    for (const OwnOption& candidate : options)
      if (candidate.name == name) option = &candidate;
    if (!option || (hasValue && !option->takesValue)) return "unknown option '" + std::string(name) + "' (see --help)";
    if (option->takesValue && !hasValue) {
      if (i + 1 >= argc) return std::string(name) + " needs a value";
      value = argv[++i];
    }
    if (std::string error = option->take(value); !error.empty()) return error;
  }
  return {};
}

std::string addressWithinChip(std::string_view option, uint32_t address, int type) {
  const uint32_t size = static_cast<uint32_t>(protocol::chipSize(type));
  if (address < size) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%s: address %X is beyond the %s (last address %X)", std::string(option).c_str(),
                address, std::string(protocol::chipName(type)).c_str(), size - 1);
  return text;
}

}  // namespace korvane::boardshell
