// The hexadecimal entry fields: three three-digit addresses and two two-digit data bytes.
// A field is examined only when its command's button is pressed, and refused on its
// first defect with a numbered message; the field is then emptied.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;
class QWidget;

namespace korvane::app {

struct FieldRule {
  int digits;                           // 3 for an address, 2 for a data byte
  const char* lengthCaption;            // QT_TRANSLATE_NOOP("korvane", "Erreur 04") ...
  std::array<const char*, 3> charCaptions;  // bad character at position 1, 2, 3
  const char* rangeText;                // address fields only, %1 the highest; nullptr for data
};

namespace fields {
inline constexpr FieldRule kRead{3, QT_TRANSLATE_NOOP("korvane", "Erreur 04"), {QT_TRANSLATE_NOOP("korvane", "Erreur 05"), QT_TRANSLATE_NOOP("korvane", "Erreur 06"), QT_TRANSLATE_NOOP("korvane", "Erreur 07")},
                                 QT_TRANSLATE_NOOP("korvane", "L'adresse doit être comprise entre 000 et %1")};
inline constexpr FieldRule kWriteAddress{3, QT_TRANSLATE_NOOP("korvane", "Erreur 09"), {QT_TRANSLATE_NOOP("korvane", "Erreur 10"), QT_TRANSLATE_NOOP("korvane", "Erreur 11"), QT_TRANSLATE_NOOP("korvane", "Erreur 12")},
                                         QT_TRANSLATE_NOOP("korvane", "L'adresse doit être comprise entre 000 et %1")};
inline constexpr FieldRule kWriteData{2, QT_TRANSLATE_NOOP("korvane", "Erreur 14"), {QT_TRANSLATE_NOOP("korvane", "Erreur 15"), QT_TRANSLATE_NOOP("korvane", "Erreur 16"), nullptr}, nullptr};
inline constexpr FieldRule kErase{3, QT_TRANSLATE_NOOP("korvane", "Erreur 18"), {QT_TRANSLATE_NOOP("korvane", "Erreur 19"), QT_TRANSLATE_NOOP("korvane", "Erreur 20"), QT_TRANSLATE_NOOP("korvane", "Erreur 21")},
                                  QT_TRANSLATE_NOOP("korvane", "L'adresse Hex. doit être comprise entre 000 et %1")};
inline constexpr FieldRule kWralData{2, QT_TRANSLATE_NOOP("korvane", "Erreur 23"), {QT_TRANSLATE_NOOP("korvane", "Erreur 24"), QT_TRANSLATE_NOOP("korvane", "Erreur 25"), nullptr}, nullptr};
}  // namespace fields

// Validates and converts a field; an address must not exceed maxAddress, the selected
// chip's highest. On refusal the message has been shown (and closed) and the field
// emptied; nothing is returned.
std::optional<int> ParseHexField(QWidget* parent, QLineEdit& field, const FieldRule& rule, int32_t maxAddress);

}  // namespace korvane::app
