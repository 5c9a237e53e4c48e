// Captions and texts of the boxes shown by the dispatcher and the two sequences.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::sequencing::text {

// A byte as two upper-case hexadecimal digits, as the READ result and the messages show it.
inline std::string hexByte(uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

inline constexpr char kExecutionError[] = "Erreur d'exécution";
inline constexpr char kUnexpected[] = "Erreur inattendue !";
inline constexpr char kReceptionFormat[] = "Erreur de format de réception !";
inline constexpr char kVerifySucceeded[] = "Le test de vérification a réussi !";
inline constexpr char kVerifyFailed[] = "Le test de vérification a échoué !";
inline constexpr char kWrongFileSize[] = "La taille du fichier est incorrecte !";
inline constexpr char kFileOperationFailed[] =
    "Impossible d'exécuter l'une des opérations suivantes :\nOuvrir, Rechercher, Lire, Fermer.";

inline constexpr char kCaptionVerifySucceeded[] = "Ecriture EEPROM";
inline constexpr char kCaptionWrongFileSize[] = "Erreur 27";
inline constexpr char kCaptionFileOperationFailed[] = "Erreur 28";
inline constexpr char kCaptionVerifyFailed[] = "Erreur 35";
inline constexpr char kCaptionProgrammingRefused[] = "Erreur 36";
inline constexpr char kCaptionUnexpected[] = "Erreur 37";
inline constexpr char kCaptionReceptionFormat[] = "Erreur 38";

inline constexpr char kProgress[] = "Progression";
inline constexpr char kProgressReading[] = "Progression -> phase de lecture";
inline constexpr char kProgressWriting[] = "Progression -> phase d'écriture";
inline constexpr char kProgressVerifying[] = "Progression -> phase de lecture (vérification)";

}  // namespace korvane::sequencing::text
