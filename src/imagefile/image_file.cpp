// Format names, the Intel HEX and S-record readers and writers, and loading.
#include "imagefile/image_file.h"

#include "protocol/hex.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "imagefile/internal.h"

namespace korvane::imagefile {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

using protocol::hexAddress;
// Keeps only the low eight bits of value; the S-record writer relies on this when it passes an
// inverted sum.
std::string hexByte(unsigned value) { return protocol::hexByte(static_cast<uint8_t>(value)); }

using internal::said;

// What is wrong on a line of the file.
std::string atLine(int line, const std::string& what) {
  return said(QT_TRANSLATE_NOOP("imagefile", "ligne %1 : %2"), {std::to_string(line), what});
}

// Words that several records' checks share.
constexpr char kDataAfterEnd[] = QT_TRANSLATE_NOOP("imagefile", "données après l'enregistrement de fin");
constexpr char kTooShort[] = QT_TRANSLATE_NOOP("imagefile", "enregistrement trop court");
constexpr char kBadChecksum[] = QT_TRANSLATE_NOOP("imagefile", "somme de contrôle incorrecte");
constexpr char kBadLength[] =
    QT_TRANSLATE_NOOP("imagefile", "longueur incorrecte pour un enregistrement %1");  // an S-record's, named by %1

// What stops a load: its status and reason.
struct Problem {
  LoadStatus status;
  std::string reason;
};
using Outcome = std::optional<Problem>;

// For faults in the text itself; addresses that do not fit the chip are reported as WrongCoverage
// instead.
Problem malformed(int line, const std::string& what) { return {LoadStatus::Malformed, atLine(line, what)}; }

LoadResult failure(LoadStatus status, std::string reason) {
  LoadResult result;
  result.status = status;
  result.reason = std::move(reason);
  return result;
}

LoadResult failure(Problem problem) { return failure(problem.status, std::move(problem.reason)); }

// The cells of the chip, filled as the records give them.
class Image {
 public:
  // Both vectors have one entry per cell. The size must already have passed validSize, since a
  // negative one would turn into a huge count in the casts.
  explicit Image(int32_t size) : bytes_(static_cast<std::size_t>(size)), given_(static_cast<std::size_t>(size)) {}

  // Stores one byte, whatever order the records come in. Giving an address twice is accepted when
  // both values agree, and refused when they differ, so no record silently overrides another.
  Outcome put(uint64_t address, uint8_t value, int line) {
    if (address >= bytes_.size())
      return Problem{
          LoadStatus::WrongCoverage,
          atLine(line, said(QT_TRANSLATE_NOOP("imagefile", "adresse %1 hors de la puce"), {hexAddress(address)}))};
    // given_ is needed because a cell holding 00 cannot otherwise be told from one never written.
    if (given_[address] && bytes_[address] != value)
      return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "adresse %1 déjà donnée avec une autre valeur"),
                                  {hexAddress(address)}));
    given_[address] = 1;
    bytes_[address] = value;
    return std::nullopt;
  }

  // Every address given: the bytes; otherwise the first address missing.
  LoadResult finish() {
    // Gaps are not filled with a default value: a single missing cell fails the load. The message
    // names the lowest one, and adds the total when there are several.
    const auto first = std::find(given_.begin(), given_.end(), 0);
    if (first != given_.end()) {
      const auto missing = std::count(given_.begin(), given_.end(), 0);
      return failure(LoadStatus::WrongCoverage,
                     said(missing > 1 ? QT_TRANSLATE_NOOP(
                                            "imagefile", "adresse %1 absente du fichier (%2 adresses absentes en tout)")
                                      : QT_TRANSLATE_NOOP("imagefile", "adresse %1 absente du fichier"),
                          {hexAddress(static_cast<uint64_t>(first - given_.begin())), std::to_string(missing)}));
    }
    LoadResult result;
    result.status = LoadStatus::Loaded;
    // Moves the cells out, so this is the last call to make on an Image.
    result.bytes = std::move(bytes_);
    return result;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<char> given_;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes written as pairs of hexadecimal digits in `digits`, which starts at the
// 1-based column `column` of the line.
Outcome decodeHex(std::string_view digits, int line, std::size_t column, std::vector<uint8_t>& out) {
  // The parsers pass the same buffer for every line, so the previous record has to go first.
  out.clear();
  // All characters are checked before any is converted, so the -1 of hexValue never reaches the
  // shifts below. A bad character is thus also reported ahead of an odd digit count.
  for (std::size_t i = 0; i < digits.size(); ++i)
    if (hexValue(digits[i]) < 0)
      return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "caractère non hexadécimal en colonne %1"),
                                  {std::to_string(column + i)}));
  if (digits.size() % 2 != 0)
    return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "nombre impair de chiffres hexadécimaux")));
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1])));
  return std::nullopt;
}

// The sum is not reduced here; callers mask it to eight bits.
unsigned sumOf(const std::vector<uint8_t>& bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

// Most significant byte first: 12 34 (hex) gives 1234. The caller must make sure that from + count
// stays within the record.
uint64_t bigEndian(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[from + i];
  return value;
}

// Calls onLine(number, text) for each line that is not blank, without its line end and
// trailing white space; stops at the first problem.
template <typename OnLine>
Outcome forEachLine(std::string_view content, OnLine onLine) {
  int number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view text = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    // Blank lines are counted too, so that the number in a message matches the line seen in an
    // editor.
    ++number;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\v' || text.back() == '\f'))
      text.remove_suffix(1);
    if (text.empty()) continue;
    if (Outcome problem = onLine(number, text)) return problem;
  }
  return std::nullopt;
}

// Decodes and checks each record in turn, puts its data into the Image, and leaves the coverage
// check to finish(). base, segmented and ended carry over from line to line, so the order of the
// records matters: an address record applies to the data records after it.
LoadResult parseIntelHex(std::string_view content, int32_t size) {
  Image image(size);
  bool ended = false;
  bool segmented = false;  // after an 02 record: offsets wrap within 64 KiB
  uint64_t base = 0;
  std::vector<uint8_t> record;
  const Outcome problem = forEachLine(content, [&](int line, std::string_view text) -> Outcome {
    if (ended) return malformed(line, said(kDataAfterEnd));
    if (text.front() != ':')
      return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "« : » attendu en début de ligne")));
    if (Outcome bad = decodeHex(text.substr(1), line, 2, record)) return bad;
    // The shortest record has a count, two address bytes, a type and a checksum, which makes 5
    // bytes with no data.
    if (record.size() < 5) return malformed(line, said(kTooShort));
    const std::size_t count = record[0];
    if (record.size() != count + 5)
      return malformed(line, said(QT_TRANSLATE_NOOP(
                                      "imagefile", "l'enregistrement annonce %1 octets de données mais en contient %2"),
                                  {std::to_string(count), std::to_string(record.size() - 5)}));
    // The checksum byte brings the whole record to 0 mod 256: the end record 00 00 00 01 FF adds
    // up to 100 hex.
    if ((sumOf(record, record.size()) & 0xFFu) != 0) return malformed(line, said(kBadChecksum));
    const uint64_t offset = bigEndian(record, 1, 2);
    const uint8_t type = record[3];
    // Types other than data have a fixed length, compared here with the announced count.
    const auto needLength = [&](std::size_t wanted) -> Outcome {
      if (count == wanted) return std::nullopt;
      return malformed(line,
                       said(QT_TRANSLATE_NOOP("imagefile", "longueur incorrecte pour un enregistrement de type %1"),
                            {hexByte(type)}));
    };
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < count; ++i) {
          // With a segment base of 10000 hex and offset FFFF, the second data byte lands at 10000,
          // since only the offset wraps. With a linear base the sum carries on to 20000 and wraps
          // at 32 bits only.
          const uint64_t address = segmented ? base + ((offset + i) & 0xFFFFu) : (base + offset + i) & 0xFFFFFFFFu;
          if (Outcome bad = image.put(address, record[4 + i], line)) return bad;
        }
        return std::nullopt;
      case 0x01:
        // From here on, a further line that is not blank is refused by the test at the top.
        ended = true;
        return needLength(0);
      case 0x02:
        segmented = true;
        base = bigEndian(record, 4, 2) << 4;
        return needLength(2);
      case 0x04:
        segmented = false;
        base = bigEndian(record, 4, 2) << 16;
        return needLength(2);
      case 0x03:
      case 0x05:
        return needLength(4);  // a start address: nothing to do with it here
      default:
        return malformed(line,
                         said(QT_TRANSLATE_NOOP("imagefile", "type d'enregistrement %1 inconnu"), {hexByte(type)}));
    }
  });
  if (problem) return failure(*problem);
  return image.finish();
}

// Follows the same path as the Intel HEX reader, but each record carries its full address, so no
// base is kept. What lasts between lines is the end flag and the number of data records, which S5
// and S6 are checked against.
LoadResult parseSRecord(std::string_view content, int32_t size) {
  Image image(size);
  bool ended = false;
  uint64_t dataRecords = 0;
  std::vector<uint8_t> record;
  const Outcome problem = forEachLine(content, [&](int line, std::string_view text) -> Outcome {
    if (ended) return malformed(line, said(kDataAfterEnd));
    if (text.front() != 'S')
      return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "« S » attendu en début de ligne")));
    // Address length of each record type; 0 for an unknown one.
    static constexpr std::array<std::size_t, 10> kAddressLength{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    // A line holding just "S" gets '?', which the next test rejects as an unknown type.
    const char type = text.size() > 1 ? text[1] : '?';
    // The range test comes first because the type digit indexes the table; S4 fails on its 0
    // entry.
    if (type < '0' || type > '9' || kAddressLength[type - '0'] == 0)
      return malformed(line, said(QT_TRANSLATE_NOOP("imagefile", "type d'enregistrement inconnu")));
    const std::size_t addressLength = kAddressLength[type - '0'];
    if (Outcome bad = decodeHex(text.substr(2), line, 3, record)) return bad;
    if (record.empty()) return malformed(line, said(kTooShort));
    const std::size_t count = record[0];
    // The count covers address, data and checksum but not itself: S9030000FC announces 3 and
    // decodes to 4 bytes.
    if (record.size() != count + 1)
      return malformed(line,
                       said(QT_TRANSLATE_NOOP("imagefile", "l'enregistrement annonce %1 octets mais en contient %2"),
                            {std::to_string(count), std::to_string(record.size() - 1)}));
    // Ensures that the address can be read and that dataLength below, being unsigned, does not
    // wrap.
    if (count < addressLength + 1) return malformed(line, said(kTooShort));
    // Here the total including the checksum must be FF, not 0 as in Intel HEX: 03 + 00 + 00 + FC =
    // FF.
    if ((sumOf(record, record.size()) & 0xFFu) != 0xFFu) return malformed(line, said(kBadChecksum));
    const uint64_t address = bigEndian(record, 1, addressLength);
    const std::size_t dataLength = count - addressLength - 1;
    const std::string name = std::string("S") + type;
    switch (type) {
      case '0':
        return std::nullopt;  // a header, free text
      case '1':
      case '2':
      case '3':
        // Data records count even when they carry no bytes; S0 and the end records do not.
        ++dataRecords;
        for (std::size_t i = 0; i < dataLength; ++i)
          if (Outcome bad = image.put(address + i, record[1 + addressLength + i], line)) return bad;
        return std::nullopt;
      case '5':
      case '6':
        if (dataLength != 0) return malformed(line, said(kBadLength, {name}));
        // In S5 and S6 the address field holds the number of data records seen so far, two bytes
        // wide in S5 and three in S6.
        if (address != dataRecords)
          return malformed(
              line, said(QT_TRANSLATE_NOOP("imagefile",
                                           "l'enregistrement %1 compte %2 enregistrements de données au lieu de %3"),
                         {name, std::to_string(address), std::to_string(dataRecords)}));
        return std::nullopt;
      default:  // S7, S8, S9: the end, with a start address that is not used here
        ended = true;
        if (dataLength != 0) return malformed(line, said(kBadLength, {name}));
        return std::nullopt;
    }
  });
  if (problem) return failure(*problem);
  return image.finish();
}

std::string wrongSize(uint64_t fileSize, int32_t size) {
  // The window's box for it says the first part alone.
  return said(QT_TRANSLATE_NOOP("imagefile", "la taille du fichier est incorrecte : %1 octets, la puce en a %2"),
              {std::to_string(fileSize), std::to_string(size)});
}

// Must hold before size is cast to an unsigned type or used to allocate an Image, so the public
// loaders and parseImage each test it first.
bool validSize(int32_t size) { return size > 0 && size <= kMaxImageSize; }

std::string invalidSize(int32_t size) {
  return said(QT_TRANSLATE_NOOP("imagefile", "taille de puce invalide (%1 octets)"), {std::to_string(size)});
}

// One record: the prefix (":" or "S1"), then each byte of body and the checksum.
void appendRecord(std::string& out, std::string_view prefix, const std::vector<uint8_t>& body, unsigned checksum) {
  // The checksum may have bits set above the low eight; hexByte drops them.
  out += prefix;
  for (uint8_t b : body) out += hexByte(b);
  out += hexByte(checksum);
  out += '\n';
}

// The address field has two bytes and no 02 or 04 record is written, so this form suits images of
// up to 65536 bytes.
std::string formatIntelHex(const uint8_t* bytes, std::size_t size) {
  std::string out;
  std::vector<uint8_t> body;
  for (std::size_t at = 0; at < size; at += 16) {
    // The last record is shorter when the size is not a multiple of 16: 40 bytes give records of
    // 16, 16 and 8.
    const std::size_t n = std::min<std::size_t>(16, size - at);
    body.assign({static_cast<uint8_t>(n), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), 0x00});
    body.insert(body.end(), bytes + at, bytes + at + n);
    // Two's complement of the sum. The outer mask matters when the low byte of the sum is 0: 100
    // hex minus 0 has to become 00.
    appendRecord(out, ":", body, (0x100u - (sumOf(body, body.size()) & 0xFFu)) & 0xFFu);
  }
  out += ":00000001FF\n";
  return out;
}

// Writes a header, S1 data records, an S5 with their number and an S9 end, the shape parseSRecord
// checks. S1 addresses have two bytes, hence the same limit of 65536 bytes.
std::string formatSRecord(const uint8_t* bytes, std::size_t size) {
  std::string out;
  static constexpr std::string_view kHeader = "korvane";
  // Two address bytes, seven letters and the checksum make a count of 0A.
  std::vector<uint8_t> body{static_cast<uint8_t>(2 + kHeader.size() + 1), 0x00, 0x00};
  body.insert(body.end(), kHeader.begin(), kHeader.end());
  // The one's complement of the sum; its upper bits are cut off when the byte is printed.
  appendRecord(out, "S0", body, ~sumOf(body, body.size()));
  std::size_t records = 0;
  for (std::size_t at = 0; at < size; at += 16, ++records) {
    const std::size_t n = std::min<std::size_t>(16, size - at);
    body.assign({static_cast<uint8_t>(2 + n + 1), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)});
    body.insert(body.end(), bytes + at, bytes + at + n);
    appendRecord(out, "S1", body, ~sumOf(body, body.size()));
  }
  // The record count takes the place of the address, and 03 covers its two bytes and the checksum.
  // A 40-byte image has three data records, so the body is 03 00 03 and the checksum F9.
  body.assign({0x03, static_cast<uint8_t>(records >> 8), static_cast<uint8_t>(records)});
  appendRecord(out, "S5", body, ~sumOf(body, body.size()));
  out += "S9030000FC\n";
  return out;
}

}  // namespace

// Exact, case-sensitive names; anything else gives nullopt, leaving the caller to report it.
std::optional<Format> formatFromName(std::string_view name) {
  if (name == "bin") return Format::Raw;
  if (name == "ihex") return Format::IntelHex;
  if (name == "srec") return Format::SRecord;
  return std::nullopt;
}

Format formatFromExtension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Only the last path component is searched, so a dot in a folder name does not count:
  // "lot.hex/image" is Raw.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Format::Raw;
  // Only the last extension decides, in either case: "A.HEX" is Intel HEX, "a.hex.bin" is Raw.
  const std::string extension = lowerCase(name.substr(dot + 1));
  for (const char* e : {"hex", "ihx", "ihex", "eep"})
    if (extension == e) return Format::IntelHex;
  for (const char* e : {"srec", "s19", "s28", "s37", "mot"})
    if (extension == e) return Format::SRecord;
  return Format::Raw;
}

// Checks the chip size itself, since it can be called without going through the file loaders. A
// raw image only has to match in length; the text formats go to their parser, which checks
// coverage cell by cell.
LoadResult parseImage(std::string_view content, Format format, int32_t size) {
  if (!validSize(size)) return failure(LoadStatus::Unusable, invalidSize(size));
  if (format == Format::Raw) {
    if (content.size() != static_cast<std::size_t>(size))
      return failure(LoadStatus::WrongCoverage, wrongSize(content.size(), size));
    LoadResult result;
    result.status = LoadStatus::Loaded;
    result.bytes.assign(content.begin(), content.end());
    return result;
  }
  if (content.size() > kMaxTextFileSize)
    return failure(LoadStatus::Unusable,
                   said(QT_TRANSLATE_NOOP("imagefile", "fichier trop grand (%1 octets, au plus %2)"),
                        {std::to_string(content.size()), std::to_string(kMaxTextFileSize)}));
  return format == Format::IntelHex ? parseIntelHex(content, size) : parseSRecord(content, size);
}

namespace {

// The view points into file.bytes, so the FileRead must outlive it.
std::string_view contentOf(const FileRead& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

// A raw file is compared with the chip by its size, before it is read.
LoadResult loadRaw(const std::string& path, int32_t size) {
  // Equal lower and upper limits accept the chip's exact size alone; another size comes back as
  // OutOfRange and is reported as wrong coverage, not as an unreadable file.
  const FileRead file = readRegularFile(path, static_cast<std::size_t>(size), static_cast<std::size_t>(size));
  switch (file.status) {
    case ReadStatus::Unusable: return failure(LoadStatus::Unusable, file.reason);
    case ReadStatus::OutOfRange: return failure(LoadStatus::WrongCoverage, wrongSize(file.fileSize, size));
    case ReadStatus::Read: break;
  }
  return parseImage(contentOf(file), Format::Raw, size);
}

// An Intel HEX or S-record file; with rawAtChipSize, a file of exactly the chip's size
// is taken as a raw image instead, whatever its name.
LoadResult loadText(const std::string& path, Format format, int32_t size, bool rawAtChipSize) {
  const FileRead file = readRegularFile(path, 0, kMaxTextFileSize);
  if (file.status != ReadStatus::Read) return failure(LoadStatus::Unusable, file.reason);
  // This cannot take over a usable text file: covering the chip needs at least two digits per
  // byte, so such a file is longer than the chip. With a 128-byte chip, a 128-byte "dump.hex" is
  // therefore read as raw.
  const bool raw = rawAtChipSize && file.fileSize == static_cast<uint64_t>(size);
  return parseImage(contentOf(file), raw ? Format::Raw : format, size);
}

}  // namespace

// The caller's format is final here: the extension is not looked at, and a text format gets no raw
// fallback.
LoadResult loadImageFile(const std::string& path, Format format, int32_t size) {
  if (!validSize(size)) return failure(LoadStatus::Unusable, invalidSize(size));
  if (format == Format::Raw) return loadRaw(path, size);
  return loadText(path, format, size, false);
}

// Here the extension picks the format, with the raw fallback switched on for the text formats.
LoadResult loadProgrammingFile(const std::string& path, int32_t size) {
  if (!validSize(size)) return failure(LoadStatus::Unusable, invalidSize(size));
  const Format named = formatFromExtension(path);
  if (named == Format::Raw) return loadRaw(path, size);
  return loadText(path, named, size, true);
}

std::string formatImage(const uint8_t* bytes, std::size_t size, Format format) {
  // An empty string tells the caller that the size was out of range, as every format yields some
  // text for a valid size.
  if (size == 0 || size > static_cast<std::size_t>(kMaxImageSize)) return {};
  switch (format) {
    case Format::Raw: return std::string(reinterpret_cast<const char*>(bytes), size);
    case Format::IntelHex: return formatIntelHex(bytes, size);
    case Format::SRecord: return formatSRecord(bytes, size);
  }
  return {};
}

// Works in place, and a second call restores the original. With an odd count the last byte stays
// put: 12 34 56 becomes 34 12 56.
void swapBytePairs(std::vector<uint8_t>& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace korvane::imagefile
