// The hexadecimal entry fields: three three-digit addresses and two two-digit data bytes.
// A field is examined only when its command's button is pressed, and refused on its
// first defect with a numbered message; the field is then emptied.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;
class QWidget;

namespace korvane::app {

struct FieldRule {
  int digits;                           // 3 for an address, 2 for a data byte
  const char* lengthCaption;            // "Erreur 04" ...
  std::array<const char*, 3> charCaptions;  // bad character at position 1, 2, 3
  const char* rangePrefix;              // address fields only; nullptr for data
};

namespace fields {
inline constexpr FieldRule kRead{3, "Erreur 04", {"Erreur 05", "Erreur 06", "Erreur 07"},
                                 "L'adresse doit être comprise entre 000 et "};
inline constexpr FieldRule kWriteAddress{3, "Erreur 09", {"Erreur 10", "Erreur 11", "Erreur 12"},
                                         "L'adresse doit être comprise entre 000 et "};
inline constexpr FieldRule kWriteData{2, "Erreur 14", {"Erreur 15", "Erreur 16", nullptr}, nullptr};
inline constexpr FieldRule kErase{3, "Erreur 18", {"Erreur 19", "Erreur 20", "Erreur 21"},
                                  "L'adresse Hex. doit être comprise entre 000 et "};
inline constexpr FieldRule kWralData{2, "Erreur 23", {"Erreur 24", "Erreur 25", nullptr}, nullptr};
}  // namespace fields

// Validates and converts a field; an address must not exceed maxAddress, the selected
// chip's highest. On refusal the message has been shown (and closed) and the field
// emptied; nothing is returned.
std::optional<int> ParseHexField(QWidget* parent, QLineEdit& field, const FieldRule& rule, int32_t maxAddress);

}  // namespace korvane::app
