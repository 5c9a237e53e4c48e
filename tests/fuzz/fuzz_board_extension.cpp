// The extension's codec (protocol/board_extension.h) and the boards' request
// recogniser and request record (boardshell/) on arbitrary bytes.
//
// Input: byte 0 picks the piece size (1..16) the read stream parser is fed in; the
// whole input is then
// - parsed as a read stream: a block that checks must encode (with the CRC computed
//   here) to bytes found in the input; after the end, an error or garbage nothing but
//   garbage may come;
// - offered to every record parser (info, write answer, detection, clock answer, range
//   and clock parameters):
//   whatever one accepts must encode back to the same bytes;
// - fed to a RequestRecogniser in pieces at times taken from the input, with expire()
//   between: a block that checks must check here too and lie within its write, a write
//   ends with exactly one last block or an idle or refused block, and the record of
//   every request, with the following bytes as its reply, must be one JSON object.
#include <QByteArray>
#include <QJsonDocument>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "boardshell/request_recogniser.h"
#include "boardshell/request_record.h"
#include "fuzz_check.h"
#include "protocol/board_extension.h"

using namespace korvane;
using namespace korvane::protocol::ext;

namespace {

void fuzzReadStream(std::span<const uint8_t> in, size_t piece) {
  ReadStreamParser parser;
  std::vector<uint8_t> consumed;  // the bytes since the current item began
  bool over = false;
  for (size_t at = 0; at < in.size(); at += piece) {
    const auto chunk = in.subspan(at, std::min(piece, in.size() - at));
    for (const auto& item : parser.feed(chunk)) {
      if (over) {
        FUZZ_CHECK(item.kind == ReadStreamParser::Item::Kind::Garbage, "an item after the stream was over");
        continue;
      }
      if (item.kind == ReadStreamParser::Item::Kind::Block) {
        const auto& b = item.block;
        FUZZ_CHECK(b.data.size() <= 255, "block of %zu bytes", b.data.size());
        const std::vector<uint8_t> encoded = readBlock(b.address, b.data);
        const bool found = std::search(in.begin(), in.end(), encoded.begin(), encoded.end()) != in.end();
        FUZZ_CHECK(!b.crcOk || (!b.data.empty() && found), "a block that checks is not in the input");
      } else {
        over = true;
      }
    }
  }
  FUZZ_CHECK(parser.finished() == over, "finished() %d, but an end seen %d", parser.finished(), over);
}

void fuzzRecords(std::span<const uint8_t> in) {
  if (const auto info = parseInfoRecord(in)) {
    const std::vector<uint8_t> again = infoRecord(*info);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), in.begin(), in.end()), "info record does not encode back");
  }
  if (const auto answer = parseWriteAnswer(in)) {
    const std::vector<uint8_t> again = writeAnswerRecord(*answer);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), in.begin(), in.end()), "write answer does not encode back");
  }
  if (const auto detection = parseDetection(in)) {
    const std::vector<uint8_t> again = detectionRecord(*detection);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), in.begin(), in.end()), "detection does not encode back");
  }
  if (const auto khz = parseClockAnswer(in)) {
    const std::vector<uint8_t> again = clockRecord(*khz);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), in.begin(), in.end()), "clock answer does not encode back");
  }
  if (in.size() >= 6) {
    Params p{};
    std::copy(in.begin(), in.begin() + 6, p.begin());
    if (const auto khz = parseClockParams(p)) {
      const auto again = clockRequest(*khz);
      FUZZ_CHECK(again && std::equal(again->begin() + 3, again->end(), p.begin(), p.end()),
                 "clock parameters do not encode back");
    }
    for (Request request : {Request::Read, Request::Write}) {
      const auto range = parseRangeParams(request, p);
      if (!range) continue;
      FUZZ_CHECK(rangeFits(*range), "a range that does not fit was taken");
      const auto again = request == Request::Read ? readRequest(*range) : writeRequest(*range);
      FUZZ_CHECK(again && std::equal(again->begin() + 3, again->end(), p.begin(), p.end()),
                 "range parameters do not encode back");
    }
  }
}

void fuzzRecogniser(std::span<const uint8_t> in) {
  constexpr int64_t kGap = 60, kIdle = 500;
  boardshell::RequestRecogniser recogniser(kGap, kIdle);
  fuzz::InputReader reader(in.data(), in.size());
  int64_t now = 0;
  std::optional<Range> write;
  uint32_t nextAddress = 0;
  auto check = [&](const boardshell::Recognised& item) {
    using Kind = boardshell::Recognised::Kind;
    switch (item.kind) {
      case Kind::Frame:
        FUZZ_CHECK(!write, "a frame in the middle of a write");
        FUZZ_CHECK(!isHeader(item.frame), "a header frame handed out as a frame");
        break;
      case Kind::Request: {
        FUZZ_CHECK(!write, "a request in the middle of a write");
        FUZZ_CHECK(isHeader(item.frame), "a request without its header");
        if (item.request == Request::Write && item.range) {
          write = item.range;
          nextAddress = item.range->first;
        }
        const std::vector<uint8_t> reply(in.begin(), in.begin() + std::min<size_t>(in.size(), 40));
        const std::string line = boardshell::requestRecord(1, item, reply);
        FUZZ_CHECK(QJsonDocument::fromJson(QByteArray::fromStdString(line)).isObject(), "record is no JSON: %s",
                   line.c_str());
        break;
      }
      case Kind::WriteBlock:
        FUZZ_CHECK(write.has_value(), "a block outside a write");
        FUZZ_CHECK(item.address == nextAddress, "block at %u, expected %u", item.address, nextAddress);
        FUZZ_CHECK(item.blockChecks == writeBlockChecks(item.block), "block check disagrees");
        if (!item.blockChecks || item.lastBlock) {
          if (item.blockChecks) {
            nextAddress += uint32_t(item.data().size()) / uint32_t(unitBytes(write->org16));
            FUZZ_CHECK(nextAddress == write->end(), "last block ends at %u, the write at %u", nextAddress, write->end());
          }
          write.reset();
        } else {
          nextAddress += uint32_t(item.data().size()) / uint32_t(unitBytes(write->org16));
          FUZZ_CHECK(nextAddress < write->end(), "block beyond its write");
        }
        break;
      case Kind::WriteIdle:
        FUZZ_CHECK(write.has_value(), "idle outside a write");
        FUZZ_CHECK(item.address >= nextAddress && item.address <= write->end(), "idle at %u", item.address);
        write.reset();
        break;
    }
    FUZZ_CHECK(recogniser.writeUnderWay() == write.has_value(), "write under way disagrees");
  };
  while (!reader.empty()) {
    const uint8_t step = reader.byte();
    now += (step >> 4) * int64_t{20};  // 0..300: within and beyond the gap, and the idle time together
    size_t got = 0;
    const uint8_t* chunk = reader.take(step & 0x0F, got);
    recogniser.feed(chunk, got, now);
    while (auto item = recogniser.next()) check(*item);
    if (auto item = recogniser.expire(now)) check(*item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> in(data + 1, size - 1);
  fuzzReadStream(in, size_t{1} + (data[0] & 0x0F));
  fuzzRecords(in);
  fuzzRecogniser(in);
  return 0;
}
