// Intel HEX and S-record text made and read by the tests' own code, never through the
// program's image file code: the records of hand-made files, whole files of an image,
// a reader of files as the program writes them, and the three forms of an image file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

namespace korvane::testing {

namespace records {

inline uint8_t byteSum(const QByteArray& bytes) {
  uint8_t sum = 0;
  for (char b : bytes) sum = uint8_t(sum + uint8_t(b));
  return sum;
}

// The bytes of a string of upper-case hexadecimal digit pairs; nothing if it is not one.
inline std::optional<QByteArray> digitPairs(const QByteArray& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return QByteArray::fromHex(text);
}

// Collects the bytes of data records into an image of `size` bytes, every address given
// exactly once and none beyond.
class Coverage {
 public:
  explicit Coverage(int size) : bytes_(size, '\0'), seen_(size_t(size), false) {}
  bool put(int address, const QByteArray& data) {
    for (int i = 0; i < data.size(); ++i) {
      const int a = address + i;
      if (a >= bytes_.size() || seen_[size_t(a)]) return false;
      seen_[size_t(a)] = true;
      bytes_[a] = data[i];
    }
    return true;
  }
  std::optional<QByteArray> image() const {
    if (std::find(seen_.begin(), seen_.end(), false) != seen_.end()) return std::nullopt;
    return bytes_;
  }

 private:
  QByteArray bytes_;
  std::vector<bool> seen_;
};

}  // namespace records

// One Intel HEX record, in upper case, without its line end.
inline QByteArray intelHexRecord(int type, int offset, const QByteArray& data) {
  QByteArray body;
  body.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type));
  body.append(data);
  body.append(char(uint8_t(0x100 - records::byteSum(body))));
  return ':' + body.toHex().toUpper();
}

// One S-record of kind 0 to 9, in upper case, without its line end: the address takes
// the 2, 3 or 4 bytes its kind gives it.
inline QByteArray sRecordLine(int kind, int address, const QByteArray& data) {
  const int addressBytes = (kind == 2 || kind == 6 || kind == 8) ? 3 : (kind == 3 || kind == 7) ? 4 : 2;
  QByteArray body;
  body.append(char(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) body.append(char((address >> (8 * i)) & 0xFF));
  body.append(data);
  body.append(char(uint8_t(~records::byteSum(body))));
  return 'S' + QByteArray::number(kind) + body.toHex().toUpper();
}

// Intel HEX of an image: 00 records of perRecord bytes from address 0, the end record,
// "\n" after each.
inline QByteArray intelHexFile(const QByteArray& bytes, int perRecord = 32) {
  QByteArray text;
  for (int at = 0; at < bytes.size(); at += perRecord) text += intelHexRecord(0, at, bytes.mid(at, perRecord)) + '\n';
  return text + intelHexRecord(1, 0, {}) + '\n';
}

// S-records of an image: an S0 header, S1 records of perRecord bytes from address 0, the
// S9 end, "\n" after each.
inline QByteArray sRecordFile(const QByteArray& bytes, int perRecord = 24) {
  QByteArray text = sRecordLine(0, 0, "test") + '\n';
  for (int at = 0; at < bytes.size(); at += perRecord) text += sRecordLine(1, at, bytes.mid(at, perRecord)) + '\n';
  return text + sRecordLine(9, 0, {}) + '\n';
}

// The text with the last hexadecimal digit of one line (0-based) changed: its checksum
// no longer matches.
inline QByteArray withChecksumBroken(QByteArray text, int line) {
  int end = -1;
  for (int n = 0; n <= line; ++n) end = text.indexOf('\n', end + 1);
  const QByteArray digits = "0123456789ABCDEF";
  text[end - 1] = digits[(digits.indexOf(text[end - 1]) + 1) % 16];
  return text;
}

// The image of `size` bytes in an Intel HEX file as the program writes it: 00 records
// with correct checksums in upper case, every address once, the 01 record last, every
// line ended by "\n". Nothing for any other text.
inline std::optional<QByteArray> readIntelHexFile(const QByteArray& text, int size) {
  if (!text.endsWith('\n')) return std::nullopt;
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  records::Coverage coverage(size);
  for (int n = 0; n < lines.size(); ++n) {
    if (!lines[n].startsWith(':')) return std::nullopt;
    const std::optional<QByteArray> b = records::digitPairs(lines[n].mid(1));
    if (!b || b->size() < 5 || b->size() != uint8_t(b->at(0)) + 5 || records::byteSum(*b) != 0) return std::nullopt;
    const int type = b->at(3);
    const bool last = n == lines.size() - 1;
    if (type == 0x01) return last && b->at(0) == 0 ? coverage.image() : std::nullopt;
    if (type != 0x00 || last) return std::nullopt;
    if (!coverage.put(uint8_t(b->at(1)) << 8 | uint8_t(b->at(2)), b->mid(4, b->size() - 5))) return std::nullopt;
  }
  return std::nullopt;
}

// The image of `size` bytes in an S-record file as the program writes it: an S0 header
// first or none, S1 records giving every address once, an S5 count that matches them or
// none, the S9 end last, correct checksums in upper case, every line ended by "\n".
// Nothing for any other text.
inline std::optional<QByteArray> readSRecordFile(const QByteArray& text, int size) {
  if (!text.endsWith('\n')) return std::nullopt;
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  records::Coverage coverage(size);
  int dataRecords = 0;
  bool counted = false;
  for (int n = 0; n < lines.size(); ++n) {
    if (lines[n].size() < 2 || lines[n][0] != 'S') return std::nullopt;
    const char type = lines[n][1];
    const std::optional<QByteArray> b = records::digitPairs(lines[n].mid(2));
    if (!b || b->size() < 4 || b->size() != uint8_t(b->at(0)) + 1 || records::byteSum(*b) != 0xFF)
      return std::nullopt;
    const int address = uint8_t(b->at(1)) << 8 | uint8_t(b->at(2));
    const bool last = n == lines.size() - 1;
    if (type == '9') return last ? coverage.image() : std::nullopt;
    if (last) return std::nullopt;
    if (type == '0') {
      if (n != 0) return std::nullopt;
    } else if (type == '1') {
      if (counted || !coverage.put(address, b->mid(3, b->size() - 4))) return std::nullopt;
      ++dataRecords;
    } else if (type == '5') {
      if (counted || address != dataRecords) return std::nullopt;
      counted = true;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The raw image: the file's bytes if there are `size` of them.
inline std::optional<QByteArray> readRawFile(const QByteArray& bytes, int size) {
  return bytes.size() == size ? std::optional(bytes) : std::nullopt;
}

// One form of an image file as the tests make and read it: the extension that names it,
// srec_cat's option for it (none for raw), the file of an image and the image of a file.
struct ImageForm {
  QString extension;
  QString srecCatOption;
  QByteArray (*write)(const QByteArray& image) = nullptr;
  std::optional<QByteArray> (*read)(const QByteArray& file, int size) = nullptr;
};

inline const ImageForm kRawForm{QStringLiteral(".bin"), QString(), [](const QByteArray& b) { return b; },
                                readRawFile};
inline const ImageForm kIntelHexForm{QStringLiteral(".hex"), QStringLiteral("-intel"),
                                     [](const QByteArray& b) { return intelHexFile(b); }, readIntelHexFile};
inline const ImageForm kSRecordForm{QStringLiteral(".srec"), QStringLiteral("-motorola"),
                                    [](const QByteArray& b) { return sRecordFile(b); }, readSRecordFile};

}  // namespace korvane::testing
