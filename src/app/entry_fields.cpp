#include "app/entry_fields.h"

#include "protocol/hex.h"

#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <vector>

#include "app/user_dialogs.h"
#include "app/words.h"

namespace korvane::app {

namespace {

const char kAddressLength[] = QT_TRANSLATE_NOOP("korvane", "Adresse hexadécimale non valide (3 chiffres) !");
const char kAddressCharacter[] = QT_TRANSLATE_NOOP("korvane", "Adresse hexadécimale non valide !");
const char kDataInvalid[] = QT_TRANSLATE_NOOP("korvane", "Valeur hexadécimale non valide !");

// The characters as the user sees them: "é" is one, whether typed precomposed or as
// a letter and a combining accent.
std::vector<QString> visibleCharacters(const QString& text) {
  std::vector<QString> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int start = 0;
  while (finder.toNextBoundary() != -1) {
    const int end = finder.position();
    out.push_back(text.mid(start, end - start));
    start = end;
  }
  return out;
}

// Digit value of "0".."9" and "A".."F" only; lower case and everything else is refused.
int digitValue(const QString& character) {
  if (character.size() != 1) return -1;
  const char16_t c = character.at(0).unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::nullopt_t refuse(QWidget* parent, QLineEdit& field, const char* caption, const char* text) {
  dialogs().messageBox(parent, translated(caption), translated(text));
  field.setText(QString());
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseHexField(QWidget* parent, QLineEdit& field, const FieldRule& rule, int32_t maxAddress) {
  const bool address = rule.rangeText != nullptr;
  const std::vector<QString> characters = visibleCharacters(field.text());
  if (static_cast<int>(characters.size()) != rule.digits)
    return refuse(parent, field, rule.lengthCaption, address ? kAddressLength : kDataInvalid);
  int value = 0;
  for (int i = 0; i < rule.digits; ++i) {
    const int digit = digitValue(characters[i]);
    if (digit < 0) return refuse(parent, field, rule.charCaptions[i], address ? kAddressCharacter : kDataInvalid);
    value = value * 16 + digit;
  }
  if (address && value > maxAddress) {
    dialogs().plainMessage(parent, translated(rule.rangeText)
                                       .arg(QString::fromStdString(protocol::hexDigits(static_cast<uint32_t>(maxAddress), 3))));
    field.setText(QString());
    return std::nullopt;
  }
  return value;
}

}  // namespace korvane::app
