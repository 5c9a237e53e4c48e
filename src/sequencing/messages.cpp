/*
 * Turns the ways a job, a request to the extension or a detection can end into sentences, boxes
 * and lines for the user. Nearly every text starts as a French literal marked with
 * QT_TRANSLATE_NOOP, is chosen first, and is then looked up and filled in through said(). The
 * overload of describe for a job settles a stop first, then goes by the failure, handing over to
 * the one for extension reports, to describeDetection or to refusedWords where they have the
 * words. The functions keep no state; ProgressDisplay does, so its apply() must see a sequence's
 * reports in order, up to the ended one.
 */
#include "sequencing/messages.h"

#include "protocol/hex.h"
#include "protocol/words.h"

namespace korvane::sequencing::text {

namespace {

namespace ext = protocol::ext;

using Fault = ExtensionReport::Fault;

// The names go into the sentences as they are, without translation. ReadAll and FileWrite share
// the names of the single operations, so a refusal inside a whole read or a file write reads as
// READ or WRITE.
const char* instructionName(Pending operation) {
  switch (operation) {
    case Pending::Read:
    case Pending::ReadAll: return "READ";
    case Pending::Write:
    case Pending::FileWrite: return "WRITE";
    case Pending::Ewen: return "EWEN";
    case Pending::Ewds: return "EWDS";
    case Pending::Eral: return "ERAL";
    case Pending::Erase: return "ERASE";
    case Pending::Wral: return "WRAL";
  }
  // Reached only by a value outside the cases above. With no default in the switch, a compiler
  // that checks enum switches can point out an operation added later.
  return "";
}

// The French source in the user's language, with its values put in.
std::string said(const char* source) { return words::translate("core", source); }

// The lookup must see the French pattern with its %1, %2 still in place, so values go in only
// afterwards; a translation may then put them in another order. The views may point into
// temporaries such as hexByte(code), which live until the end of the caller's full expression.
std::string said(const char* source, std::initializer_list<std::string_view> values) {
  return words::arg(words::translate("core", source), values);
}

std::string number(std::size_t n) { return std::to_string(n); }

// A sentence with the address where it happened, and the same sentence without one.
struct WithAddress {
  // Both are untranslated sources, to be passed to said() once one is chosen. The address is not
  // the same placeholder everywhere: %2 in writeCode's patterns, %1 in the kStopped ones.
  const char* at;
  const char* plain;
};

// A write the board reports by one of its codes, where it knows the address; for ERAL
// and WRAL, instruction names the one the chip did not take. The patterns have the code
// as %1 and the address, when there is one, as %2.
std::string writeCode(uint8_t code, const char* instruction, const std::optional<uint32_t>& address) {
  // instruction is null for a write to one address. When it is given, these two codes name it and
  // leave the address out: a refused ERAL gives "la puce n'a pas pris ERAL (EA)". Any other code
  // goes on to the patterns below, which do not mention the instruction.
  if (instruction && code == ext::kReplyNotProgrammed)
    return said(QT_TRANSLATE_NOOP("core", "la puce n'a pas pris %1 (EA)"), {instruction});
  if (instruction && code == ext::kReplyChipBusy)
    return said(QT_TRANSLATE_NOOP("core", "la puce est restée occupée après %1 (EB)"), {instruction});
  // Left uninitialised here, so each case, the default included, has to set both sentences before
  // the return reads one.
  WithAddress pattern;
  switch (code) {
    case ext::kReplyNotProgrammed:
      pattern = {QT_TRANSLATE_NOOP("core", "la puce n'a pas pris l'écriture à %2 (EA)"),
                 QT_TRANSLATE_NOOP("core", "la puce n'a pas pris l'écriture (EA)")};
      break;
    case ext::kReplyChipBusy:
      pattern = {QT_TRANSLATE_NOOP("core", "la puce est restée occupée après l'écriture à %2 (EB)"),
                 QT_TRANSLATE_NOOP("core", "la puce est restée occupée après l'écriture (EB)")};
      break;
    case ext::kWriteCrc:
      pattern = {QT_TRANSLATE_NOOP("core", "bloc abîmé sur la ligne, écriture arrêtée à %2 (EC)"),
                 QT_TRANSLATE_NOOP("core", "bloc abîmé sur la ligne, écriture arrêtée (EC)")};
      break;
    case ext::kWriteIdle:
      pattern = {QT_TRANSLATE_NOOP("core", "la carte a attendu les données en vain à %2 (ED)"),
                 QT_TRANSLATE_NOOP("core", "la carte a attendu les données en vain (ED)")};
      break;
    // A code without words of its own is shown as its hexadecimal value; this is the only pattern
    // here that uses %1.
    default:
      pattern = {QT_TRANSLATE_NOOP("core", "écriture arrêtée à %2 (%1)"),
                 QT_TRANSLATE_NOOP("core", "écriture arrêtée (%1)")};
      break;
  }
  // Both values are passed whichever pattern was chosen, so that the address stays %2 even where
  // the code is spelled out in the text. Without an address the plain sentence is taken, which has
  // no %2, and the empty string goes unused.
  return said(address ? pattern.at : pattern.plain, {hexByte(code), address ? hexAddress(*address) : std::string()});
}

// An operation the board refused with its reply: the instruction as %1, the reply as %2.
std::string refusedFrame(const std::string& instruction, uint8_t reply) {
  return said(QT_TRANSLATE_NOOP("core", "%1 refusé par la carte (réponse %2)"), {instruction, hexByte(reply)});
}

std::string refusedWords(Pending operation, uint8_t reply, const std::optional<uint32_t>& address) {
  // ERASE counts with the writes because it acts on one address; ERAL and WRAL act on the whole
  // chip, so an address would mean nothing in their sentence.
  const bool writes = operation == Pending::Write || operation == Pending::FileWrite || operation == Pending::Erase;
  const bool whole = operation == Pending::Eral || operation == Pending::Wral;
  // These two replies tell what the chip did rather than that the board refused, so they get the
  // words a streamed write gets. A Write at 0x07F answered kReplyNotProgrammed gives "la puce n'a
  // pas pris l'écriture à 0x07F (EA)"; a Wral is named instead and its address dropped.
  if ((writes || whole) && (reply == ext::kReplyNotProgrammed || reply == ext::kReplyChipBusy))
    return writeCode(reply, whole ? instructionName(operation) : nullptr, whole ? std::nullopt : address);
  // Only operations on one address show it. EWEN, EWDS, ERAL, WRAL and a ReadAll take the shorter
  // sentence below, even when an address is given.
  if (address && (writes || operation == Pending::Read))
    return said(QT_TRANSLATE_NOOP("core", "%1 refusé par la carte à %3 (réponse %2)"),
                {instructionName(operation), hexByte(reply), hexAddress(*address)});
  return refusedFrame(instructionName(operation), reply);
}

std::string noReply(int waitedMs) {
  return said(QT_TRANSLATE_NOOP("core", "pas de réponse de la carte en %1 ms"), {std::to_string(waitedMs)});
}

std::string lineLost(const std::string& detail) {
  return said(QT_TRANSLATE_NOOP("core", "liaison perdue avec la carte : %1"), {detail});
}

// kNoChip is a source of its own, so it is translated separately before it goes into the outer
// sentence.
std::string noChipDetected() { return said(QT_TRANSLATE_NOOP("core", "aucune puce détectée : %1"), {said(kNoChip)}); }

// How a stopped job left the chip.
constexpr WithAddress kStoppedLeftEnabled{
    QT_TRANSLATE_NOOP("core",
                      "interrompu à l'adresse %1 : la puce est partiellement écrite, écriture toujours activée"),
    QT_TRANSLATE_NOOP("core", "interrompu : la puce est partiellement écrite, écriture toujours activée")};
constexpr WithAddress kStoppedDisabled{
    QT_TRANSLATE_NOOP("core", "interrompu à l'adresse %1 : la puce est partiellement écrite, écriture désactivée"),
    QT_TRANSLATE_NOOP("core", "interrompu : la puce est partiellement écrite, écriture désactivée")};
constexpr WithAddress kStoppedBeforeWriting{QT_TRANSLATE_NOOP("core", "interrompu à l'adresse %1 : rien n'a été écrit"),
                                            QT_TRANSLATE_NOOP("core", "interrompu : rien n'a été écrit")};
constexpr WithAddress kStoppedReading{
    QT_TRANSLATE_NOOP("core", "interrompu à l'adresse %1 : rien n'est gardé de la lecture"),
    QT_TRANSLATE_NOOP("core", "interrompu : rien n'est gardé de la lecture")};

}  // namespace

// Gives callers outside this namespace's unnamed part the plain lookup. source has to be the
// French text exactly as marked under "core", not words already translated.
std::string translated(const char* source) { return said(source); }

// Write and FileWrite part here, though instructionName joins them: "Erreur 32" for a single
// write, "Erreur 36" for programming from a file. The two reads have no caption for a refusal and
// leave the switch for "Erreur 37".
std::string refusedCaption(Pending operation) {
  switch (operation) {
    case Pending::Ewen: return said(QT_TRANSLATE_NOOP("core", "Erreur 29"));
    case Pending::Ewds: return said(QT_TRANSLATE_NOOP("core", "Erreur 30"));
    case Pending::Eral: return said(QT_TRANSLATE_NOOP("core", "Erreur 31"));
    case Pending::Write: return said(QT_TRANSLATE_NOOP("core", "Erreur 32"));
    case Pending::Wral: return said(QT_TRANSLATE_NOOP("core", "Erreur 33"));
    case Pending::Erase: return said(QT_TRANSLATE_NOOP("core", "Erreur 34"));
    case Pending::FileWrite: return said(kCaptionProgrammingRefused);
    case Pending::Read:
    case Pending::ReadAll: break;
  }
  return said(kCaptionUnexpected);
}

// Only a refusal looks at the notice's operation, and it changes the caption alone: the text is
// kExecutionError for all of them.
Box boxOf(const Notice& notice) {
  const auto box = [](const char* caption, const char* text) { return Box{said(caption), said(text)}; };
  switch (notice.kind) {
    case Notice::Kind::Refused: return {refusedCaption(notice.operation), said(kExecutionError)};
    case Notice::Kind::Unexpected: return box(kCaptionUnexpected, kUnexpected);
    case Notice::Kind::ReceptionFailed: return box(kCaptionReceptionFormat, kReceptionFormat);
    case Notice::Kind::VerifySucceeded: return box(kCaptionVerifySucceeded, kVerifySucceeded);
    case Notice::Kind::VerifyFailed: return box(kCaptionVerifyFailed, kVerifyFailed);
    case Notice::Kind::WrongFileSize: return box(kCaptionWrongFileSize, kWrongFileSize);
    case Notice::Kind::FileUnusable:
      if (notice.reason.empty()) return box(kCaptionFileOperationFailed, kFileOperationFailed);
      // The reason is added as it comes, without a lookup, on a line of its own after the
      // translated sentence.
      return {said(kCaptionFileOperationFailed), said(kFileOperationFailed) + "\n" + notice.reason};
  }
  return box(kCaptionUnexpected, kUnexpected);
}

// The fault decides which fields are read: code, failedAddress, waitedMs, board or detail. An
// empty result stands for Fault::None, so a new fault needs a case here or it will read as no
// fault.
std::string describe(const ExtensionReport& r) {
  switch (r.fault) {
    case Fault::None: return {};
    case Fault::ThreeByteBoard:
      return r.kind == ExtensionReport::Kind::Detected
                 ? said(QT_TRANSLATE_NOOP(
                       "core", "la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce"))
                 : said(QT_TRANSLATE_NOOP(
                       "core", "la carte ne parle que les trames de trois octets : elle ne sait pas le faire"));
    case Fault::Capabilities:
      // Without a board description the capabilities are shown as 0.
      return said(QT_TRANSLATE_NOOP("core", "la carte ne sait pas le faire (capacités %1)"),
                  {hexByte(r.board ? r.board->capabilities : 0)});
    case Fault::Silent: return noReply(r.waitedMs);
    case Fault::Refused:
      return said(QT_TRANSLATE_NOOP("core", "la carte refuse la demande (AF %1)"), {hexByte(r.code)});
    case Fault::Garbled:
      return said(QT_TRANSLATE_NOOP("core", "réponse inattendue de la carte (%1)"), {hexByte(r.code)});
    case Fault::BlockTwice:
      return said(
          QT_TRANSLATE_NOOP("core", "bloc à %1 illisible deux fois de suite (CRC) : rien n'est gardé de cette lecture"),
          {hexAddress(r.failedAddress.value_or(0))});
    // Here, as for the blocks above and below, a missing address is shown as address 0.
    case Fault::Incomplete:
      return said(QT_TRANSLATE_NOOP(
                      "core", "la carte a fini la lecture avant l'adresse %1 : rien n'est gardé de cette lecture"),
                  {hexAddress(r.failedAddress.value_or(0))});
    case Fault::OutOfRange:
      return said(QT_TRANSLATE_NOOP("core", "bloc hors de la plage demandée à %1"),
                  {hexAddress(r.failedAddress.value_or(0))});
    // The null instruction keeps to the words for a write at an address, the same ones
    // refusedWords gives a single write.
    case Fault::WriteStopped: return writeCode(r.code, nullptr, r.failedAddress);
    // detail holds the refused instruction's name here, while under PortFailed it is the text put
    // after "liaison perdue avec la carte".
    case Fault::FrameRefused: return refusedFrame(r.detail, r.code);
    case Fault::PortFailed: return lineLost(r.detail);
    case Fault::Cancelled: return said(QT_TRANSLATE_NOOP("core", "interrompu"));
  }
  return {};
}

std::string describeDetection(const protocol::ext::Detection& d) {
  using protocol::ext::Verdict;
  switch (d.verdict()) {
    // front() needs at least one candidate, so the verdict One must come with a non-empty list.
    case Verdict::One: return said(QT_TRANSLATE_NOOP("core", "puce détectée : %1"), {d.candidates.front().name()});
    case Verdict::Two:
      // The sentence relies on the order of the candidates: the first is the smaller part, whose
      // addresses wrap, and the last the larger one, whose two halves would hold the same bytes.
      return said(QT_TRANSLATE_NOOP("core",
                                    "la moitié haute d'une %2 se lit exactement comme la moitié basse : c'est une "
                                    "%1, dont les adresses reviennent au début au-delà de sa taille, ou une %2 "
                                    "qui garde deux fois les mêmes octets"),
                  {d.candidates.front().name(), d.candidates.back().name()});
    case Verdict::None: return noChipDetected();
    case Verdict::Odd:
      return said(QT_TRANSLATE_NOOP("core", "la puce répond après %1 bits d'adresse, ce qui n'est aucun type connu"),
                  {std::to_string(d.addressBits)});
  }
  return {};
}

std::string describe(const JobOutcome& o) {
  // A stop is told before the failure is looked at, so a cancelled job never shows the words of a
  // failure.
  if (o.status == JobStatus::Cancelled) {
    const bool writing = o.kind == JobKind::Write || o.kind == JobKind::Erase || o.kind == JobKind::Fill ||
                         o.kind == JobKind::Poke;
    // The route tells whether the chip may have changed. A Fill stopped at 0x010 with the route
    // still None gives "interrompu à l'adresse 0x010 : rien n'a été écrit"; once a route is set
    // the chip is called partly written, and writingLeftEnabled picks the ending. Any kind not
    // listed as writing gets the reading words.
    const WithAddress& stopped = writing && o.route != WriteRoute::None
                                     ? (o.writingLeftEnabled ? kStoppedLeftEnabled : kStoppedDisabled)
                                 : writing ? kStoppedBeforeWriting
                                           : kStoppedReading;
    if (o.address) return said(stopped.at, {hexAddress(*o.address)});
    return said(stopped.plain);
  }
  switch (o.failure) {
    case JobFailure::None: return {};
    case JobFailure::Mismatch: return said(kVerifyFailed);
    case JobFailure::Refused: return refusedWords(o.operation.value_or(Pending::Write), o.reply.value_or(0), o.address);
    case JobFailure::NoReply:
      // The extension's report, when there is one, has its own waiting time and words, so it goes
      // before the job's waitedMs.
      if (o.extension) return describe(*o.extension);
      return noReply(o.waitedMs);
    case JobFailure::LineLost:
      return o.detail.empty() ? said(QT_TRANSLATE_NOOP("core", "la carte a raccroché la ligne")) : lineLost(o.detail);
    case JobFailure::Unsupported:
      // An x16 part gets its own reason, since the three-byte frames cannot serve it at all. A
      // report about detection is left out: there the trouble is finding the part, not its
      // organisation, and the general sentence below fits.
      if (o.part.org16 && o.extension && o.extension->kind != ExtensionReport::Kind::Detected)
        return o.extension->fault == Fault::ThreeByteBoard
                   ? said(QT_TRANSLATE_NOOP("core",
                                            "puce x16 : la carte ne parle que les trames de trois octets, qui ne "
                                            "la lisent ni ne l'écrivent"))
                   : said(QT_TRANSLATE_NOOP("core",
                                            "puce x16 : la carte ne sait pas la lire ou l'écrire (capacités %1)"),
                          {hexByte(o.extension->board ? o.extension->board->capabilities : 0)});
      [[fallthrough]];
    case JobFailure::ExtensionFault: return o.extension ? describe(*o.extension) : std::string();
    case JobFailure::NoChip: return noChipDetected();
    case JobFailure::UnknownChip:
    // Both failures leave the wording to the detection's verdict, which already tells no known
    // type from two possible ones.
    case JobFailure::Ambiguous: return o.detection ? describeDetection(*o.detection) : std::string();
    case JobFailure::OutOfRange:
      // substr(2) drops the "0x" to match the "000" written in the pattern: 0x200 on a part ending
      // at 0x1FF reads "200 (000 à 1FF pour une …)".
      return said(QT_TRANSLATE_NOOP("core", "adresse incorrecte : %1 (000 à %2 pour une %3)"),
                  {hexAddress(static_cast<uint32_t>(o.address.value_or(0))).substr(2),
                   hexAddress(o.part.lastAddress()).substr(2), o.part.name()});
    case JobFailure::FramesOnlyPart:
      return said(QT_TRANSLATE_NOOP("core",
                                    "puce x16 : les trames de trois octets de cette commande ne la servent pas "
                                    "(read, write, verify, blank, dump et sum seulement)"));
    case JobFailure::BackupFailed:
      return said(QT_TRANSLATE_NOOP("core", "sauvegarde impossible, rien n'est changé : %1"), {o.detail});
    case JobFailure::ImageUnusable: return o.detail;
    case JobFailure::ClockUnsupported: {
      const std::string khz = std::to_string(o.clockKhz);
      // No report means the board's extension was never in question, because the request allowed
      // only three-byte frames. With a report, the sentence blames the board: it has no extension,
      // or its version and capabilities are shown.
      if (!o.extension)
        return said(QT_TRANSLATE_NOOP("core", "horloge de %1 kHz impossible : seule l'extension de la carte règle "
                                              "l'horloge, et les trames de trois octets seules sont demandées ; rien "
                                              "n'est envoyé à la puce"),
                    {khz});
      if (o.extension->fault == Fault::ThreeByteBoard)
        return said(QT_TRANSLATE_NOOP("core", "horloge de %1 kHz impossible : la carte ne parle que les trames de "
                                              "trois octets ; rien n'est envoyé à la puce"),
                    {khz});
      return said(QT_TRANSLATE_NOOP("core", "horloge de %1 kHz impossible : la carte ne sait pas régler l'horloge de "
                                            "la puce (version %2, capacités %3) ; rien n'est envoyé à la puce"),
                  {khz, std::to_string(o.extension->board ? o.extension->board->version : 0),
                   hexByte(o.extension->board ? o.extension->board->capabilities : 0)});
    }
    case JobFailure::Unstable:
      // Both forms are whole marked literals, so each can be collected and translated by itself.
      // The count of addresses chooses, not the count of reads.
      return said(o.unstable.size() > 1 ? QT_TRANSLATE_NOOP("core", "%1 lectures : %2 adresses instables")
                                        : QT_TRANSLATE_NOOP("core", "%1 lectures : %2 adresse instable"),
                  {std::to_string(o.reads), number(o.unstable.size())});
  }
  return {};
}

std::string unstableValues(const Instability& u) {
  std::string seen;
  for (size_t k = 0; k < u.seen.size(); ++k)
    seen += (k ? ", " : "") + hexByte(u.seen[k].first) + " ×" + std::to_string(u.seen[k].second);
  std::vector<int> bits;
  // From the highest bit down, so the list reads like the byte: 3A and 7A differ by 0x40, which
  // gives "6"; a mask of 0x41 gives "6, 0".
  for (int b = 7; b >= 0; --b)
    if (u.flipped & (1 << b)) bits.push_back(b);
  std::string names;
  for (size_t k = 0; k < bits.size(); ++k) names += (k ? ", " : "") + std::to_string(bits[k]);
  return said(bits.size() == 1 ? QT_TRANSLATE_NOOP("core", "lu %1 (bit %2 instable)")
                               : QT_TRANSLATE_NOOP("core", "lu %1 (bits %2 instables)"),
              {seen, names});
}

std::string unstableLine(const Instability& u) {
  return said(QT_TRANSLATE_NOOP("core", "%1 : %2"), {hexAddress(static_cast<uint32_t>(u.address)), unstableValues(u)});
}

std::vector<std::string> unstableLines(const JobOutcome& o) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < o.unstable.size() && i < 16; ++i) lines.push_back(unstableLine(o.unstable[i]));
  // The total is added only when lines were left out: 16 addresses give 16 lines, 17 give 16 lines
  // and the total.
  if (o.unstable.size() > 16)
    lines.push_back(said(QT_TRANSLATE_NOOP("core", "%1 adresses instables en tout"), {number(o.unstable.size())}));
  return lines;
}

std::vector<std::string> mismatchLines(const std::vector<Difference>& differences, bool blankCheck) {
  // Both patterns take address, expected and found in the same order, so the loop need not know
  // which check was made.
  const char* line = blankCheck ? QT_TRANSLATE_NOOP("core", "%1: %2 attendu, puce %3")
                                : QT_TRANSLATE_NOOP("core", "%1: fichier %2, puce %3");
  std::vector<std::string> lines;
  for (size_t i = 0; i < differences.size() && i < 16; ++i) {
    const Difference& d = differences[i];
    lines.push_back(said(line, {hexAddress(static_cast<uint32_t>(d.address)), hexByte(d.expected), hexByte(d.found)}));
  }
  // Unlike in unstableLines, the count always closes the list and covers the differences not
  // shown; an empty list gives this line alone.
  lines.push_back(said(QT_TRANSLATE_NOOP("core", "%1 octet(s) différent(s) en tout"), {number(differences.size())}));
  return lines;
}

std::vector<DisplayChange> ProgressDisplay::apply(const Progress& p) {
  if (p.ended) {
    // Forgetting that the display is shown makes the next report open it again, with its caption,
    // as a new sequence.
    shown_ = false;
    return {{.position = 0, .caption = said(kProgress), .shown = false}};
  }
  // Multiplying first keeps the integer division from giving 0 until the end: 100 of 512 gives
  // 10000 / 512 = 19. A total of 0 gives 0 instead of a division by zero. The result stays within
  // 0..100 as long as done does not pass total.
  const int position = p.total > 0 ? static_cast<int>(p.done * 100 / p.total) : 0;
  const auto caption = [](Stage stage) {
    switch (stage) {
      case Stage::Reading: return said(kProgressReading);
      case Stage::Writing: return said(kProgressWriting);
      case Stage::Verifying: return said(kProgressVerifying);
    }
    return said(kProgress);
  };
  // stage_ means something only while shown_ is true, so it is set here without being compared.
  if (!shown_) {
    shown_ = true;
    stage_ = p.stage;
    return {{.position = position, .caption = caption(p.stage), .shown = true}};
  }
  if (p.stage != stage_) {
    // The new caption comes before the bar moves.
    stage_ = p.stage;
    // Two changes are needed: within a single one the front end applies the position before the
    // caption, and the bar would move under the old title.
    return {{.caption = caption(p.stage)}, {.position = position}};
  }
  // Same stage: the caption and visibility stay empty, which leaves them as they are.
  return {{.position = position}};
}

}  // namespace korvane::sequencing::text
