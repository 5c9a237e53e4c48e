// ParseHexField on arbitrary text in a real QLineEdit (offscreen platform), with the
// message boxes answered by a recorder.
//
// Input: byte 0 chooses the field (READ, WRITE address, WRITE data, ERASE, WRAL data)
// and, with its top bit, how the text is given; byte 1 the chip type, which bounds the
// address fields; the rest is the field's text: UTF-8, invalid sequences included, or
// (top bit set) raw UTF-16, which can also hold unpaired surrogates.
//
// Either the field is accepted: nothing was shown, the text is exactly `digits`
// characters 0-9/A-F and the value is that number, within 0..MaxAddress for an address
// and 0..255 for a byte; or it is refused: exactly one box was shown, the field is
// empty, and the text was not such a number within range. Text that is such a number
// is refused only by the range message, which names the highest address.
#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "app/entry_fields.h"
#include "app/user_dialogs.h"
#include "fuzz_check.h"
#include "protocol/eeprom_types.h"
#include "support/recording_dialogs.h"

using namespace korvane;

namespace {

struct Rule {
  const app::FieldRule* rule;
  const char* name;
};
constexpr std::array<Rule, 5> kRules{{{&app::fields::kRead, "READ"},
                                      {&app::fields::kWriteAddress, "WRITE address"},
                                      {&app::fields::kWriteData, "WRITE data"},
                                      {&app::fields::kErase, "ERASE"},
                                      {&app::fields::kWralData, "WRAL data"}}};

testing::RecordingDialogs* recorder = nullptr;
QLineEdit* field = nullptr;

// The text as exactly `digits` characters 0-9 or A-F, or nothing.
std::optional<int> plainHex(const QString& text, int digits) {
  if (text.size() != digits) return std::nullopt;
  int value = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    int d;
    if (u >= u'0' && u <= u'9')
      d = u - u'0';
    else if (u >= u'A' && u <= u'F')
      d = u - u'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + d;
  }
  return value;
}

bool isRuleCaption(const app::FieldRule& rule, const QString& caption) {
  if (caption == QString::fromUtf8(rule.lengthCaption)) return true;
  for (int i = 0; i < rule.digits; ++i)
    if (rule.charCaptions[i] && caption == QString::fromUtf8(rule.charCaptions[i])) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_hex_field";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole run
  recorder = new testing::RecordingDialogs;
  app::setDialogs(recorder);
  field = new QLineEdit;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Rule& chosen = kRules[(data[0] & 0x7F) % kRules.size()];
  const bool utf16 = (data[0] & 0x80) != 0;
  const app::FieldRule& rule = *chosen.rule;
  const int32_t maxAddress = protocol::kEepromTypes[data[1] % protocol::kEepromTypeCount].maxAddress;

  QString text;
  if (utf16) {
    for (size_t i = 2; i + 1 < size; i += 2) text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
  } else {
    text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  }
  field->setText(text);
  const QString before = field->text();
  recorder->shown.clear();

  const std::optional<int> result = app::ParseHexField(nullptr, *field, rule, maxAddress);

  const bool address = rule.rangeText != nullptr;
  const int highest = address ? maxAddress : 255;
  const std::optional<int> expected = plainHex(before, rule.digits);
  const QByteArray shown = before.toUtf8().toHex(' ');
  if (result) {
    FUZZ_CHECK(recorder->shown.isEmpty(), "%s field \"%s\" accepted after %d boxes", chosen.name, shown.constData(),
               int(recorder->shown.size()));
    FUZZ_CHECK(*result >= 0 && *result <= highest, "%s field \"%s\" gave %d, beyond 0..%d", chosen.name,
               shown.constData(), *result, highest);
    FUZZ_CHECK(expected && *expected == *result, "%s field \"%s\" gave %d, not its %d hex digits", chosen.name,
               shown.constData(), *result, rule.digits);
    FUZZ_CHECK(field->text() == before, "%s field changed on acceptance", chosen.name);
  } else {
    FUZZ_CHECK(recorder->shown.size() == 1, "%s field \"%s\" refused after %d boxes", chosen.name, shown.constData(),
               int(recorder->shown.size()));
    const testing::Shown& box = recorder->shown.front();
    FUZZ_CHECK(field->text().isEmpty(), "%s field \"%s\" not emptied on refusal", chosen.name, shown.constData());
    FUZZ_CHECK(!expected || *expected > highest, "%s field \"%s\" refused though it is %d (highest %d)", chosen.name,
               shown.constData(), expected.value_or(-1), highest);
    if (expected) {
      // Only the range can be wrong: the plain message naming the highest address.
      const QString limit = QStringLiteral("%1").arg(maxAddress, 3, 16, QLatin1Char('0')).toUpper();
      FUZZ_CHECK(address && box.kind == QLatin1String("plain") && box.text.endsWith(limit),
                 "%s field \"%s\": range message \"%s\"", chosen.name, shown.constData(), box.text.toUtf8().constData());
    } else {
      FUZZ_CHECK(box.kind == QLatin1String("box") && isRuleCaption(rule, box.caption), "%s field \"%s\": box \"%s\"",
                 chosen.name, shown.constData(), box.caption.toUtf8().constData());
    }
  }
  return 0;
}
