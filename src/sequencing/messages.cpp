#include "sequencing/messages.h"

#include "protocol/hex.h"


namespace korvane::sequencing::text {

namespace {

namespace ext = protocol::ext;

using Fault = ExtensionReport::Fault;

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
  return "";
}

// A write the board reports by one of its codes, where it knows the address.
std::string writeCode(uint8_t code, const std::string& what, const std::optional<uint32_t>& address) {
  const std::string at = address ? " à " + hexAddress(*address) : std::string();
  switch (code) {
    case ext::kReplyNotProgrammed: return "la puce n'a pas pris " + what + at + " (EA)";
    case ext::kReplyChipBusy: return "la puce est restée occupée après " + what + at + " (EB)";
    case ext::kWriteCrc: return "bloc abîmé sur la ligne, écriture arrêtée" + at + " (EC)";
    case ext::kWriteIdle: return "la carte a attendu les données en vain" + at + " (ED)";
    default: return "écriture arrêtée" + at + " (" + hexByte(code) + ")";
  }
}

std::string refusedWords(Pending operation, uint8_t reply, const std::optional<uint32_t>& address) {
  const bool writes = operation == Pending::Write || operation == Pending::FileWrite || operation == Pending::Erase;
  const bool whole = operation == Pending::Eral || operation == Pending::Wral;
  if ((writes || whole) && (reply == ext::kReplyNotProgrammed || reply == ext::kReplyChipBusy))
    return writeCode(reply, whole ? std::string(instructionName(operation)) : "l'écriture", whole ? std::nullopt : address);
  std::string words = std::string(instructionName(operation)) + " refusé par la carte";
  if (address && (writes || operation == Pending::Read)) words += " à " + hexAddress(*address);
  return words + " (réponse " + hexByte(reply) + ")";
}

}  // namespace

std::string refusedCaption(Pending operation) {
  switch (operation) {
    case Pending::Ewen: return "Erreur 29";
    case Pending::Ewds: return "Erreur 30";
    case Pending::Eral: return "Erreur 31";
    case Pending::Write: return "Erreur 32";
    case Pending::Wral: return "Erreur 33";
    case Pending::Erase: return "Erreur 34";
    case Pending::FileWrite: return kCaptionProgrammingRefused;
    case Pending::Read:
    case Pending::ReadAll: break;
  }
  return kCaptionUnexpected;
}

Box boxOf(const Notice& notice) {
  switch (notice.kind) {
    case Notice::Kind::Refused: return {refusedCaption(notice.operation), kExecutionError};
    case Notice::Kind::Unexpected: return {kCaptionUnexpected, kUnexpected};
    case Notice::Kind::ReceptionFailed: return {kCaptionReceptionFormat, kReceptionFormat};
    case Notice::Kind::VerifySucceeded: return {kCaptionVerifySucceeded, kVerifySucceeded};
    case Notice::Kind::VerifyFailed: return {kCaptionVerifyFailed, kVerifyFailed};
    case Notice::Kind::WrongFileSize: return {kCaptionWrongFileSize, kWrongFileSize};
    case Notice::Kind::FileUnusable:
      if (notice.reason.empty()) return {kCaptionFileOperationFailed, kFileOperationFailed};
      return {kCaptionFileOperationFailed, std::string(kFileOperationFailed) + "\n" + notice.reason};
  }
  return {kCaptionUnexpected, kUnexpected};
}

std::string describe(const ExtensionReport& r) {
  switch (r.fault) {
    case Fault::None: return {};
    case Fault::ThreeByteBoard:
      return r.kind == ExtensionReport::Kind::Detected
                 ? "la carte ne parle que les trames de trois octets : elle ne sait pas détecter la puce"
                 : "la carte ne parle que les trames de trois octets : elle ne sait pas le faire";
    case Fault::Capabilities:
      return "la carte ne sait pas le faire (capacités " + hexByte(r.board ? r.board->capabilities : 0) + ")";
    case Fault::Silent: return "pas de réponse de la carte en " + std::to_string(r.waitedMs) + " ms";
    case Fault::Refused: return "la carte refuse la demande (AF " + hexByte(r.code) + ")";
    case Fault::Garbled: return "réponse inattendue de la carte (" + hexByte(r.code) + ")";
    case Fault::BlockTwice:
      return "bloc à " + hexAddress(r.failedAddress.value_or(0)) +
             " illisible deux fois de suite (CRC) : rien n'est gardé de cette lecture";
    case Fault::Incomplete:
      return "la carte a fini la lecture avant l'adresse " + hexAddress(r.failedAddress.value_or(0)) +
             " : rien n'est gardé de cette lecture";
    case Fault::OutOfRange: return "bloc hors de la plage demandée à " + hexAddress(r.failedAddress.value_or(0));
    case Fault::WriteStopped: return writeCode(r.code, "l'écriture", r.failedAddress);
    case Fault::FrameRefused: return r.detail + " refusé par la carte (réponse " + hexByte(r.code) + ")";
    case Fault::PortFailed: return "liaison perdue avec la carte : " + r.detail;
    case Fault::Cancelled: return "interrompu";
  }
  return {};
}

std::string describeDetection(const protocol::ext::Detection& d) {
  using protocol::ext::Verdict;
  switch (d.verdict()) {
    case Verdict::One: return "puce détectée : " + d.candidates.front().name();
    case Verdict::Two:
      return "la moitié haute d'une " + d.candidates.back().name() +
             " se lit exactement comme la moitié basse : c'est une " + d.candidates.front().name() +
             ", dont les adresses reviennent au début au-delà de sa taille, ou une " + d.candidates.back().name() +
             " qui garde deux fois les mêmes octets";
    case Verdict::None: return std::string("aucune puce détectée : ") + kNoChip;
    case Verdict::Odd:
      return "la puce répond après " + std::to_string(d.addressBits) +
             " bits d'adresse, ce qui n'est aucun type connu";
  }
  return {};
}

std::string describe(const JobOutcome& o) {
  if (o.status == JobStatus::Cancelled) {
    std::string words = "interrompu";
    if (o.address) words += " à l'adresse " + hexAddress(*o.address);
    const bool writing = o.kind == JobKind::Write || o.kind == JobKind::Erase || o.kind == JobKind::Fill ||
                         o.kind == JobKind::Poke;
    if (writing && o.route != WriteRoute::None)
      words += o.writingLeftEnabled ? " : la puce est partiellement écrite, écriture toujours activée"
                                    : " : la puce est partiellement écrite, écriture désactivée";
    else if (writing)
      words += " : rien n'a été écrit";
    else
      words += " : rien n'est gardé de la lecture";
    return words;
  }
  switch (o.failure) {
    case JobFailure::None: return {};
    case JobFailure::Mismatch: return kVerifyFailed;
    case JobFailure::Refused: return refusedWords(o.operation.value_or(Pending::Write), o.reply.value_or(0), o.address);
    case JobFailure::NoReply:
      if (o.extension) return describe(*o.extension);
      return "pas de réponse de la carte en " + std::to_string(o.waitedMs) + " ms";
    case JobFailure::LineLost:
      return o.detail.empty() ? "la carte a raccroché la ligne" : "liaison perdue avec la carte : " + o.detail;
    case JobFailure::Unsupported:
      if (o.part.org16 && o.extension && o.extension->kind != ExtensionReport::Kind::Detected)
        return o.extension->fault == Fault::ThreeByteBoard
                   ? "puce x16 : la carte ne parle que les trames de trois octets, qui ne la lisent ni ne l'écrivent"
                   : "puce x16 : la carte ne sait pas la lire ou l'écrire (capacités " +
                         hexByte(o.extension->board ? o.extension->board->capabilities : 0) + ")";
      [[fallthrough]];
    case JobFailure::ExtensionFault: return o.extension ? describe(*o.extension) : std::string();
    case JobFailure::NoChip: return std::string("aucune puce détectée : ") + kNoChip;
    case JobFailure::UnknownChip:
    case JobFailure::Ambiguous: return o.detection ? describeDetection(*o.detection) : std::string();
    case JobFailure::OutOfRange:
      return "adresse incorrecte : " + hexAddress(static_cast<uint32_t>(o.address.value_or(0))).substr(2) + " (000 à " +
             hexAddress(o.part.lastAddress()).substr(2) + " pour une " + o.part.name() + ")";
    case JobFailure::FramesOnlyPart:
      return "puce x16 : les trames de trois octets de cette commande ne la servent pas (read, write, verify, blank, "
             "dump et sum seulement)";
    case JobFailure::BackupFailed: return "sauvegarde impossible, rien n'est changé : " + o.detail;
    case JobFailure::ImageUnusable: return o.detail;
    case JobFailure::ClockUnsupported: {
      std::string words = "horloge de " + std::to_string(o.clockKhz) + " kHz impossible : ";
      if (!o.extension)
        words += "seule l'extension de la carte règle l'horloge, et les trames de trois octets seules sont demandées";
      else if (o.extension->fault == Fault::ThreeByteBoard)
        words += "la carte ne parle que les trames de trois octets";
      else
        words += "la carte ne sait pas régler l'horloge de la puce (version " +
                 std::to_string(o.extension->board ? o.extension->board->version : 0) + ", capacités " +
                 hexByte(o.extension->board ? o.extension->board->capabilities : 0) + ")";
      return words + " ; rien n'est envoyé à la puce";
    }
    case JobFailure::Unstable:
      return std::to_string(o.reads) + " lectures : " + std::to_string(o.unstable.size()) + " adresse" +
             (o.unstable.size() > 1 ? "s instables" : " instable");
  }
  return {};
}

std::string unstableValues(const Instability& u) {
  std::string line = "lu ";
  for (size_t k = 0; k < u.seen.size(); ++k)
    line += (k ? ", " : "") + hexByte(u.seen[k].first) + " ×" + std::to_string(u.seen[k].second);
  std::vector<int> bits;
  for (int b = 7; b >= 0; --b)
    if (u.flipped & (1 << b)) bits.push_back(b);
  std::string names;
  for (size_t k = 0; k < bits.size(); ++k) names += (k ? ", " : "") + std::to_string(bits[k]);
  return line + (bits.size() == 1 ? " (bit " + names + " instable)" : " (bits " + names + " instables)");
}

std::string unstableLine(const Instability& u) {
  return hexAddress(static_cast<uint32_t>(u.address)) + " : " + unstableValues(u);
}

std::vector<std::string> unstableLines(const JobOutcome& o) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < o.unstable.size() && i < 16; ++i) lines.push_back(unstableLine(o.unstable[i]));
  if (o.unstable.size() > 16) lines.push_back(std::to_string(o.unstable.size()) + " adresses instables en tout");
  return lines;
}

std::vector<std::string> mismatchLines(const std::vector<Difference>& differences, bool blankCheck) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < differences.size() && i < 16; ++i) {
    const Difference& d = differences[i];
    const std::string at = hexAddress(static_cast<uint32_t>(d.address));
    lines.push_back(blankCheck ? at + ": " + hexByte(d.expected) + " attendu, puce " + hexByte(d.found)
                               : at + ": fichier " + hexByte(d.expected) + ", puce " + hexByte(d.found));
  }
  lines.push_back(std::to_string(differences.size()) + " octet(s) différent(s) en tout");
  return lines;
}

std::vector<DisplayChange> ProgressDisplay::apply(const Progress& p) {
  if (p.ended) {
    shown_ = false;
    return {{.position = 0, .caption = kProgress, .shown = false}};
  }
  const int position = p.total > 0 ? static_cast<int>(p.done * 100 / p.total) : 0;
  const auto caption = [](Stage stage) {
    switch (stage) {
      case Stage::Reading: return kProgressReading;
      case Stage::Writing: return kProgressWriting;
      case Stage::Verifying: return kProgressVerifying;
    }
    return kProgress;
  };
  if (!shown_) {
    shown_ = true;
    stage_ = p.stage;
    return {{.position = position, .caption = caption(p.stage), .shown = true}};
  }
  if (p.stage != stage_) {
    // The new caption comes before the bar moves.
    stage_ = p.stage;
    return {{.caption = caption(p.stage)}, {.position = position}};
  }
  return {{.position = position}};
}

}  // namespace korvane::sequencing::text
