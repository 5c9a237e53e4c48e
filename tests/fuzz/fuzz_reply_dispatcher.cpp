// The sequencer (dispatcher, whole-memory read, programming from a file) driven by a
// little program of window actions and arrivals, over a scripted port.
//
// Each operation is one opcode byte followed by its arguments:
//   0 reopen T        close the port, choose type T, open it again (the type can only
//                     be changed while the port is closed; closing and opening clear
//                     every pending operation and the bytes still on the line)
//   1 read all        Button3Click
//   2 program F       ButtonWRITEfichierClick with file F: the right size (two
//                     contents), the wrong size, a folder, a missing name, or cancelled
//                     (as the window does it: nothing while programming is pending, and
//                     the file chooser first); or an image from memory programmed
//                     without read-back
//   3 command I A A D a single instruction as the window's handlers issue it
//   4 arrive N M ...  N+1 bytes arrive; the event announces them as mode M says
//   5 hang up         the line goes: writes fail, reads fail once the line is empty
//   6 write fails     the next write fails once (a timeout)
//   7 read fails      the next read fails once
// Instruction-group actions (1, 2, 3) happen only while the session is idle, as in the
// window. After every step the program-wide state is checked: at most one operation
// pending, memory pictures within 0..255, SequencePosition within 0..MaxAddress, at
// most one frame outstanding, and every frame sent decodes (with the board's own
// decoder) as an instruction for the selected type within its address range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "sequencing/session.h"
#include "support/scripted_session.h"

using namespace korvane;
using protocol::Instruction;
using sequencing::Pending;

namespace {

// The scripted line, with the check that every write is one whole frame.
class FrameLink : public testing::ScriptedLink {
 public:
  int Write(const uint8_t* buffer, int count) override {
    const int written = ScriptedLink::Write(buffer, count);  // throws when the line says so
    FUZZ_CHECK(count == 3, "a write of %d bytes", count);
    return written;
  }
};

// The recording window, with what the sequencer may report checked as it is reported.
class CheckedWindow : public testing::RecordingWindow {
 public:
  CheckedWindow() { keepLog = false; }
  void reportDifferences(const std::vector<sequencing::Difference>& differences) override {
    FUZZ_CHECK(!differences.empty(), "a verification marked no difference");
    RecordingWindow::reportDifferences(differences);
  }
  void reportReadResult(std::optional<uint8_t> byte) override {
    RecordingWindow::reportReadResult(byte);
    // Emptied when a READ is sent, two digits when its reply comes.
    FUZZ_CHECK(byte ? readResult.size() == 2 && std::isxdigit(uint8_t(readResult[0])) &&
                          std::isxdigit(uint8_t(readResult[1])) && std::stoi(readResult, nullptr, 16) == *byte
                    : readResult.empty(),
               "read result \"%s\" for %d", readResult.c_str(), byte ? int(*byte) : -1);
  }
  void reportProgress(const sequencing::Progress& progress) override {
    const size_t before = progressHistory.size();
    RecordingWindow::reportProgress(progress);
    for (size_t i = before; i < progressHistory.size(); ++i)
      FUZZ_CHECK(progressHistory[i] >= 0 && progressHistory[i] <= 100, "progress %d", progressHistory[i]);
  }
  void reportNotice(const sequencing::Notice& notice) override {
    RecordingWindow::reportNotice(notice);
    if (trace) std::fprintf(stderr, "box: %s\n", boxes.back().toUtf8().constData());
  }
  // KORVANE_FUZZ_TRACE=1 prints every box, to follow a finding.
  const bool trace = std::getenv("KORVANE_FUZZ_TRACE") != nullptr;
};

// A frame the line recorded; FrameLink has checked that it has three bytes.
protocol::Frame sentFrame(const QByteArray& f) { return {uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2])}; }

// Programming files prepared once: for each type two images of its size, plus a file
// of no type's size and a folder. Each is removed from the file system as soon as it is
// made and reached through /proc/self/fd while its descriptor stays open, so nothing is
// left behind however the run ends (libFuzzer leaves without running atexit handlers).
std::string imagePath[protocol::kEepromTypeCount][2];
std::string wrongSizePath;
std::string folderPath;
std::string missingPath;

std::string anonymousFile(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/korvane-fuzz-XXXXXX";
  const int fd = ::mkstemp(name);
  FUZZ_CHECK(fd >= 0, "cannot create a temporary file");
  ::unlink(name);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "cannot write %s", name);
  return "/proc/self/fd/" + std::to_string(fd);
}

struct Rig {
  FrameLink link;
  CheckedWindow window;
  sequencing::Session session{link, window};
  size_t framesChecked = 0;
  int outstanding = 0;  // frames written since the last arrival event
};

// Whether any cell lies outside 0..255. Runs after every step over 4096 cells, so it
// has no comparison in its loop (each would be a call under the fuzzer's
// instrumentation); the cells are then searched one by one only on a violation.
bool outsideByteRange(const std::array<int32_t, sequencing::kImageCells>& cells) {
  int32_t high = 0;
  for (int32_t v : cells) high |= v & ~0xFF;  // also catches negative values
  return high != 0;
}

void checkState(Rig& rig, const char* step) {
  FUZZ_CHECK(rig.session.PendingCount() <= 1, "after %s: %d operations pending", step, rig.session.PendingCount());
  FUZZ_CHECK(rig.session.EepromType >= 0 && rig.session.EepromType < protocol::kEepromTypeCount, "after %s: type %d", step,
             rig.session.EepromType);
  const auto& type = protocol::kEepromTypes[rig.session.EepromType];
  FUZZ_CHECK(rig.session.AddressBitCount == type.addressBitCount && rig.session.MaxAddress == type.maxAddress,
             "after %s: type %d with %d bits, highest %d", step, rig.session.EepromType, rig.session.AddressBitCount,
             rig.session.MaxAddress);
  FUZZ_CHECK(rig.session.SequencePosition >= 0 && rig.session.SequencePosition <= rig.session.MaxAddress,
             "after %s: SequencePosition %d beyond 0..%d", step, rig.session.SequencePosition, rig.session.MaxAddress);
  if (outsideByteRange(rig.session.EepromImage) || outsideByteRange(rig.session.FileImage)) {
    for (int i = 0; i < sequencing::kImageCells; ++i) {
      FUZZ_CHECK(rig.session.EepromImage[i] >= 0 && rig.session.EepromImage[i] <= 255, "after %s: EepromImage[%d] = %d",
                 step, i, rig.session.EepromImage[i]);
      FUZZ_CHECK(rig.session.FileImage[i] >= 0 && rig.session.FileImage[i] <= 255, "after %s: FileImage[%d] = %d", step, i,
                 rig.session.FileImage[i]);
    }
  }
  for (int i = 0; i < sequencing::kAddressBitCells; ++i)
    FUZZ_CHECK(rig.session.AddressBits[i] == 0 || rig.session.AddressBits[i] == 1, "after %s: AddressBits[%d] = %d", step, i,
               rig.session.AddressBits[i]);
  FUZZ_CHECK(rig.outstanding <= 1, "after %s: %d frames sent without a reply between", step, rig.outstanding);
  for (; rig.framesChecked < rig.link.frames.size(); ++rig.framesChecked) {
    const protocol::Frame f = sentFrame(rig.link.frames[rig.framesChecked]);
    const protocol::DecodedFrame d = protocol::decodeFrame(f);
    FUZZ_CHECK(d.valid() && d.type == rig.session.EepromType, "after %s: frame %02X %02X %02X is no frame for type %d", step,
               f[0], f[1], f[2], rig.session.EepromType);
    FUZZ_CHECK(!d.address || *d.address <= uint32_t(rig.session.MaxAddress), "after %s: frame for address %u", step,
               *d.address);
  }
}

// The frame just sent by a sequence is for the address it is at, with its byte.
void checkSequenceFrame(Rig& rig, size_t framesBefore, const char* step) {
  if (rig.link.frames.size() == framesBefore) return;
  const protocol::DecodedFrame d = protocol::decodeFrame(sentFrame(rig.link.frames.back()));
  if (rig.session.ReadAllPending) {
    FUZZ_CHECK(d.instruction == Instruction::Read && d.address == uint32_t(rig.session.SequencePosition),
               "after %s: read-all at %d sent %s", step, rig.session.SequencePosition,
               protocol::instructionName(d.instruction).data());
  } else if (rig.session.FileWritePending) {
    FUZZ_CHECK(d.instruction == Instruction::Write && d.address == uint32_t(rig.session.SequencePosition) &&
                   d.data == uint8_t(rig.session.EepromImage[rig.session.SequencePosition]),
               "after %s: programming at %d sent %s", step, rig.session.SequencePosition,
               protocol::instructionName(d.instruction).data());
  }
}

// A single instruction as the window issues it once its fields are accepted.
void issueCommand(Rig& rig, Instruction instruction, int32_t address, uint8_t data) {
  sequencing::Session& session = rig.session;
  if (address > session.MaxAddress) return;  // the field refuses it
  const size_t framesBefore = rig.link.frames.size();
  try {
    switch (instruction) {
      case Instruction::Read: session.Read(address); break;
      case Instruction::Write: session.Write(address, data); break;
      case Instruction::Erase: session.Erase(address); break;
      case Instruction::Ewen: session.Ewen(); break;
      case Instruction::Ewds: session.Ewds(); break;
      case Instruction::Eral: session.Eral(); break;
      case Instruction::Wral: session.Wral(data); break;
    }
  } catch (const std::exception&) {
    // The window shows the exception; the session was never reported busy.
    FUZZ_CHECK(!rig.window.busy, "a failed write reported the session busy");
    return;
  }
  const size_t sent = rig.link.frames.size() - framesBefore;
  FUZZ_CHECK(sent <= 1, "one instruction sent %zu frames", sent);
  rig.outstanding += static_cast<int>(sent);
  if (sent == 1) {
    const protocol::Frame f = sentFrame(rig.link.frames.back());
    const protocol::DecodedFrame d = protocol::decodeFrame(f);
    FUZZ_CHECK(d.valid() && d.instruction == instruction, "%s sent %02X %02X %02X",
               std::string(protocol::instructionName(instruction)).c_str(), f[0], f[1], f[2]);
    FUZZ_CHECK(rig.window.busy, "the session is not reported busy while %s is pending",
               std::string(protocol::instructionName(instruction)).c_str());
  }
}

void arrivalEvent(Rig& rig, int count) {
  rig.outstanding = 0;
  const size_t framesBefore = rig.link.frames.size();
  const int boxesBefore = static_cast<int>(rig.window.boxes.size());
  rig.session.ComPort1RxChar(count);
  const size_t sent = rig.link.frames.size() - framesBefore;
  rig.outstanding = static_cast<int>(sent);
  FUZZ_CHECK(sent <= 1, "one arrival sent %zu frames", sent);
  const int shown = static_cast<int>(rig.window.boxes.size()) - boxesBefore;
  FUZZ_CHECK(shown <= 1, "one arrival showed %d boxes", shown);
  checkSequenceFrame(rig, framesBefore, "an arrival");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int t = 0; t < protocol::kEepromTypeCount; ++t) {
    const int32_t size = protocol::chipSize(t);
    std::vector<uint8_t> a(size), b(size, 0xFF);
    for (int32_t i = 0; i < size; ++i) a[i] = static_cast<uint8_t>(i * 37 + 11);
    imagePath[t][0] = anonymousFile(a);
    imagePath[t][1] = anonymousFile(b);
  }
  wrongSizePath = anonymousFile(std::vector<uint8_t>(100, 0x5A));
  char folder[] = "/tmp/korvane-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(folder) != nullptr, "cannot create a temporary folder");
  const int folderFd = ::open(folder, O_RDONLY | O_DIRECTORY);
  FUZZ_CHECK(folderFd >= 0, "cannot open %s", folder);
  ::rmdir(folder);
  folderPath = "/proc/self/fd/" + std::to_string(folderFd);
  missingPath = folderPath + "/missing.bin";  // nothing can be made in a removed folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig rig;
  fuzz::InputReader in(data, size);
  while (!in.empty()) {
    const uint8_t op = in.byte() % 8;
    const size_t framesBefore = rig.link.frames.size();
    switch (op) {
      case 0: {  // close, choose the type, open
        const int type = in.byte() % protocol::kEepromTypeCount;
        rig.session.PortClosed();
        rig.session.SelectEepromType(type);
        rig.session.PortOpened();
        rig.link = FrameLink{};
        rig.framesChecked = 0;
        rig.outstanding = 0;
        rig.window.busy = false;
        checkState(rig, "reopen");
        break;
      }
      case 1:
        if (rig.window.busy) break;
        try {
          rig.session.StartReadAll();
        } catch (const std::exception&) {
          // A failed first frame: the window shows the exception; the read stays
          // pending with the group disabled until the port is closed.
        }
        rig.outstanding += static_cast<int>(rig.link.frames.size() - framesBefore);
        checkSequenceFrame(rig, framesBefore, "Button3Click");
        checkState(rig, "Button3Click");
        break;
      case 2: {
        const uint8_t choice = in.byte() % 7;
        if (rig.window.busy) break;
        if (choice == 6) {
          // The command line's programming: the image from memory, no read-back.
          std::vector<uint8_t> image(static_cast<size_t>(rig.session.MaxAddress + 1));
          for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
          try {
            rig.session.ProgramImage(image.data(), false);
          } catch (const std::exception&) {
            // A failed first frame: the command line reports the line as gone.
          }
          rig.outstanding += static_cast<int>(rig.link.frames.size() - framesBefore);
          checkSequenceFrame(rig, framesBefore, "ProgramImage");
          checkState(rig, "ProgramImage");
          break;
        }
        if (rig.session.FileWritePending != 0) break;
        std::optional<std::string> chosen;
        switch (choice) {
          case 0:
          case 1: chosen = imagePath[rig.session.EepromType][choice]; break;
          case 2: chosen = wrongSizePath; break;
          case 3: chosen = folderPath; break;
          case 4: chosen = missingPath; break;
          default: break;  // cancelled
        }
        if (chosen) rig.session.StartProgramming(*chosen);
        rig.outstanding += static_cast<int>(rig.link.frames.size() - framesBefore);
        checkSequenceFrame(rig, framesBefore, "ButtonWRITEfichierClick");
        checkState(rig, "ButtonWRITEfichierClick");
        break;
      }
      case 3: {
        const auto instruction = protocol::kAllInstructions[in.byte() % protocol::kAllInstructions.size()];
        const int32_t address = static_cast<int32_t>(in.number(2) & 0xFFF);
        const uint8_t value = in.byte();
        if (rig.window.busy) break;
        issueCommand(rig, instruction, address, value);
        checkState(rig, "a command");
        break;
      }
      case 4: {
        size_t got = 0;
        const size_t wanted = static_cast<size_t>(in.byte() % 16) + 1;
        const uint8_t mode = in.byte();
        const uint8_t* bytes = in.take(wanted, got);
        rig.link.input.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(got));
        const int waiting = static_cast<int>(rig.link.input.size());
        if (waiting == 0) break;  // the port announces nothing
        // The event announces what was waiting when it was raised: all of it, or fewer
        // when more came in before it ran; or more when the line went meanwhile.
        int count = waiting;
        switch (mode & 3) {
          case 1: count = std::max(1, waiting - 1 - (mode >> 2) % 4); break;
          case 2: count = waiting + 1 + (mode >> 2) % 4; break;
          default: break;
        }
        arrivalEvent(rig, count);
        checkState(rig, "an arrival");
        // Bytes left waiting are announced again, unless a window action comes first.
        if (mode & 0x80) {
          for (int i = 0; i < 16 && !rig.link.input.isEmpty(); ++i) {
            arrivalEvent(rig, static_cast<int>(rig.link.input.size()));
            checkState(rig, "a further arrival");
          }
        }
        break;
      }
      case 5: rig.link.hungUp = true; break;
      case 6: rig.link.failNextWrite = true; break;
      default: rig.link.failNextRead = true; break;
    }
  }
  return 0;
}
