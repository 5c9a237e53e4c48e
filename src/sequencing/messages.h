// The words of the programmer core, in one place: the specified boxes of the dispatcher
// and the two sequences, and the words for every way a job or a request to the board's
// extension can end, which both front ends show, so that the same fault reads the same
// on every path. The progress display's captions are here too. They are written in
// French and given in the user's language (protocol/words.h); the constants below are
// their French sources, which translated() turns into the user's words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/hex.h"
#include "protocol/words.h"
#include "sequencing/job.h"
#include "sequencing/session_events.h"

namespace korvane::sequencing::text {

// A byte as two upper-case hexadecimal digits; an address as 0x and three digits.
using protocol::hexAddress;
using protocol::hexByte;

inline constexpr char kExecutionError[] = QT_TRANSLATE_NOOP("core", "Erreur d'exécution");
inline constexpr char kUnexpected[] = QT_TRANSLATE_NOOP("core", "Erreur inattendue !");
inline constexpr char kReceptionFormat[] = QT_TRANSLATE_NOOP("core", "Erreur de format de réception !");
inline constexpr char kVerifySucceeded[] = QT_TRANSLATE_NOOP("core", "Le test de vérification a réussi !");
inline constexpr char kVerifyFailed[] = QT_TRANSLATE_NOOP("core", "Le test de vérification a échoué !");
inline constexpr char kWrongFileSize[] = QT_TRANSLATE_NOOP("core", "La taille du fichier est incorrecte !");
inline constexpr char kFileOperationFailed[] = QT_TRANSLATE_NOOP(
    "core", "Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer.");

inline constexpr char kCaptionVerifySucceeded[] = QT_TRANSLATE_NOOP("core", "Ecriture EEPROM");
inline constexpr char kCaptionWrongFileSize[] = QT_TRANSLATE_NOOP("core", "Erreur 27");
inline constexpr char kCaptionFileOperationFailed[] = QT_TRANSLATE_NOOP("core", "Erreur 28");
inline constexpr char kCaptionVerifyFailed[] = QT_TRANSLATE_NOOP("core", "Erreur 35");
inline constexpr char kCaptionProgrammingRefused[] = QT_TRANSLATE_NOOP("core", "Erreur 36");
inline constexpr char kCaptionUnexpected[] = QT_TRANSLATE_NOOP("core", "Erreur 37");
inline constexpr char kCaptionReceptionFormat[] = QT_TRANSLATE_NOOP("core", "Erreur 38");

inline constexpr char kProgress[] = QT_TRANSLATE_NOOP("core", "Progression");
inline constexpr char kProgressReading[] = QT_TRANSLATE_NOOP("core", "Progression -> phase de lecture");
inline constexpr char kProgressWriting[] = QT_TRANSLATE_NOOP("core", "Progression -> phase d'écriture");
inline constexpr char kProgressVerifying[] =
    QT_TRANSLATE_NOOP("core", "Progression -> phase de lecture (vérification)");

// An empty socket, however it was found.
inline constexpr char kNoChip[] =
    QT_TRANSLATE_NOOP("core", "aucune puce ne répond (support vide, puce mal insérée ou non alimentée)");

// One of the constants above in the user's language.
std::string translated(const char* source);

struct Box {
  std::string caption;
  std::string text;
  bool operator==(const Box&) const = default;
};
// The box a notice is shown in.
Box boxOf(const Notice& notice);
// The caption of the box for an operation's refused acknowledgement ("Erreur 29" ...).
std::string refusedCaption(Pending operation);

// Why a request to the extension did not end well, in words for the user.
std::string describe(const ExtensionReport& report);
// How a job ended, in words for the user (empty when it simply succeeded). The
// differences themselves are told by mismatchLines.
std::string describe(const JobOutcome& outcome);
// A detection's verdict, as a sentence: the type(s) found, or why none.
std::string describeDetection(const protocol::ext::Detection& detection);
// What repeated reads saw at one address: "lu 3A ×2, 7A ×1 (bit 6 instable)"; with its
// address in front, "0x07F : lu …".
std::string unstableValues(const Instability& instability);
std::string unstableLine(const Instability& instability);
// At most 16 lines "0x07F : lu 3A ×2, 7A ×1 (bit 6 instable)", then the count.
std::vector<std::string> unstableLines(const JobOutcome& outcome);
// At most 16 lines "0x07F: fichier 12, puce FF" (blank check: "0x07F: FF attendu,
// puce A5"), then the count.
std::vector<std::string> mismatchLines(const std::vector<Difference>& differences, bool blankCheck);

// One change of the progress display; what is left empty stays as it is. A front end
// applies the position first, then the caption, then shows or hides the display.
struct DisplayChange {
  std::optional<int> position = {};         // 0..100
  std::optional<std::string> caption = {};  // the display's title
  std::optional<bool> shown = {};
};
// Turns where a sequence stands into what the display shows: a sequence starts with the
// bar at 0, its caption and the display shown; a new stage while shown changes the
// caption first and then the bar; the end puts the bar to 0 under "Progression", hidden.
class ProgressDisplay {
 public:
  std::vector<DisplayChange> apply(const Progress& progress);

 private:
  bool shown_ = false;
  Stage stage_ = Stage::Reading;
};

}  // namespace korvane::sequencing::text
