/*
 * Parses the --fault texts into a list of planned faults and looks them up by frame number. add
 * splits N:KIND[:ARG], finds the kind in kKinds and checks the argument against that kind's range;
 * it stores the fault only when everything passed, so a refused text leaves the plan as it was.
 * forFrame then scans the list for each frame asked about.
 */
#include "sim/fault_plan.h"

#include "boardshell/language.h"
#include "boardshell/parse_number.h"

namespace korvane::sim {

using boardshell::parseNumber;
using boardshell::say;

namespace {

struct KindName {
  std::string_view name;
  FaultKind kind;
  bool takesArg;
};

// takesArg only permits an argument: it may still be left out. A new kind that takes one also
// needs its own range check in add, or it falls under the Stray limits.
constexpr KindName kKinds[] = {
    {"wrong", FaultKind::Wrong, true},
    {"silent", FaultKind::Silent, false},
    {"extra", FaultKind::Extra, true},
    {"stray", FaultKind::Stray, true},
    {"hangup-before", FaultKind::HangupBefore, false},
    {"hangup-after", FaultKind::HangupAfter, false},
    {"corrupt", FaultKind::Corrupt, true},
    {"hangup-mid", FaultKind::HangupMid, true},
    {"busy", FaultKind::Busy, true},
};

}  // namespace

std::string FaultPlan::add(std::string_view text) {
  // "fault '1:x': " and what is wrong with it.
  auto wrong = [text](std::string_view french, std::string_view english,
                      std::initializer_list<std::string_view> values = {}) {
    return say("panne « %1 » : %2", "fault '%1': %2", {text, say(french, english, values)});
  };
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return say("panne « %1 » : pas de la forme N:GENRE[:ARG]", "fault '%1' is not N:KIND[:ARG]", {text});

  Fault fault;
  // Frames count from 1, so a fault on frame 0 would never be met.
  if (!parseNumber(text.substr(0, colon), fault.frame) || fault.frame == 0)
    return wrong("le numéro de trame doit valoir 1 ou plus", "the frame number must be 1 or more");

  std::string_view rest = text.substr(colon + 1);
  std::string_view kindText = rest;
  std::optional<std::string_view> argText;
  // "3:stray:50" gives kind "stray" and argument "50". A colon with nothing after it still counts
  // as an argument, so "2:silent:" is refused.
  if (const size_t c = rest.find(':'); c != std::string_view::npos) {
    kindText = rest.substr(0, c);
    argText = rest.substr(c + 1);
  }

  const KindName* kind = nullptr;
  for (const KindName& k : kKinds)
    if (k.name == kindText) kind = &k;
  if (!kind) return wrong("genre « %1 » inconnu", "unknown kind '%1'", {kindText});
  fault.kind = kind->kind;

  if (argText) {
    if (!kind->takesArg) return wrong("%1 ne prend pas d'argument", "%1 takes no argument", {kind->name});
    uint32_t value = 0;
    switch (fault.kind) {
      case FaultKind::Wrong:
        // Read as hex, so "1:wrong:10" replies 0x10, not ten; the other arguments are decimal by
        // default.
        if (!parseNumber(*argText, value, 16) || value > 0xFF)
          return wrong("l'octet de réponse doit être hexadécimal, de 00 à FF", "the reply byte must be hex 00..FF");
        break;
      case FaultKind::Extra:
        if (!parseNumber(*argText, value) || value < 1 || value > 4096)
          return wrong("le nombre doit aller de 1 à 4096", "the count must be 1..4096");
        break;
      case FaultKind::Corrupt:
      case FaultKind::Busy:
        if (!parseNumber(*argText, value) || value > 4095)
          return wrong("l'octet ou l'adresse doit aller de 0 à 4095", "the byte or address must be 0..4095");
        break;
      case FaultKind::HangupMid:
        if (!parseNumber(*argText, value) || value < 1 || value > 65535)
          return wrong("le nombre d'octets doit aller de 1 à 65535", "the byte count must be 1..65535");
        break;
      // Kinds without an argument were turned away above, which leaves Stray alone here.
      default:  // Stray
        if (!parseNumber(*argText, value) || value > 600000)
          return wrong("le délai doit aller de 0 à 600000 ms", "the delay must be 0..600000 ms");
        break;
    }
    // Left unset when no ARG was written, so that whoever carries out the fault can tell this from
    // an explicit 0 and apply the kind's default.
    fault.arg = value;
  }
  faults_.push_back(fault);
  return {};
}

std::vector<Fault> FaultPlan::forFrame(uint64_t n) const {
  std::vector<Fault> found;
  for (const Fault& f : faults_)
    if (f.frame == n) found.push_back(f);
  return found;
}

}  // namespace korvane::sim
