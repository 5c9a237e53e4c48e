// Programming from a file: one WRITE per address, each sent from the acknowledgement
// of the previous one, then a read-back of the whole chip compared with the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "protocol/frames.h"
#include "sequencing/messages.h"
#include "sequencing/session.h"

namespace korvane::sequencing {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ImageLoad LoadImageFile(const std::string& path, int32_t size, uint8_t* bytes) {
  // Non-blocking, so that opening a FIFO without a writer does not hang; no controlling
  // terminal, should the name be a terminal device.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return ImageLoad::Failed;
  // Only a regular file has a size that can be found by positioning; a directory, a
  // device or a pipe is refused before anything is read from it.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ImageLoad::Failed;
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0) return ImageLoad::Failed;
  if (end != size) return ImageLoad::WrongSize;
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return ImageLoad::Failed;
  int32_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(file.get(), bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ImageLoad::Failed;  // an error, or the file shrank meanwhile
    done += static_cast<int32_t>(n);
  }
  return ImageLoad::Loaded;
}

void Session::ChooseFileAndProgram() {
  if (FileWritePending != 0) return;
  const std::optional<std::string> path = window_.chooseImageFile();
  if (!path) return;
  StartProgramming(*path);
}

void Session::StartProgramming(const std::string& path) {
  try {
    const int32_t size = MaxAddress + 1;
    uint8_t bytes[kImageCells];
    switch (LoadImageFile(path, size, bytes)) {
      case ImageLoad::WrongSize:
        window_.messageBox(text::kCaptionWrongFileSize, text::kWrongFileSize);
        return;
      case ImageLoad::Failed:
        throw std::runtime_error("image file");
      case ImageLoad::Loaded: break;
    }
    ProgramImage(bytes);
  } catch (...) {
    // Steps already done stay done: a failed first frame leaves programming pending
    // with the group disabled until the port is closed.
    window_.messageBox(text::kCaptionFileOperationFailed, text::kFileOperationFailed);
  }
}

void Session::ProgramImage(const uint8_t* bytes, bool readBack) {
  for (int32_t i = 0; i <= MaxAddress; ++i) {
    EepromImage[i] = bytes[i];
    FileImage[i] = bytes[i];
  }
  readBackAfterProgramming_ = readBack;
  window_.refreshGrid();
  MarkPending(Pending::FileWrite);
  window_.setInstructionGroupEnabled(false);
  SequencePosition = 0;
  window_.setProgressPosition(0);
  window_.setProgressCaption(text::kProgressWriting);
  window_.setProgressVisible(true);
  SendWriteFrame(0, EepromImage[0]);
}

void Session::writeStep(uint8_t byte) {
  if (byte != protocol::kAckWrite) {
    // The address at SequencePosition was refused; those below it are written.
    window_.messageBox(text::kCaptionProgrammingRefused, text::kExecutionError);
    FileWritePending = 0;
    window_.setInstructionGroupEnabled(true);
    return;
  }
  if (SequencePosition < MaxAddress) {
    ++SequencePosition;
    setProgressFromPosition();
    SendWriteFrame(SequencePosition, EepromImage[SequencePosition]);
    return;
  }
  if (readBackAfterProgramming_) {
    startReadBack();
    return;
  }
  FileWritePending = 0;
  window_.setInstructionGroupEnabled(true);
  endProgressDisplay();
}

void Session::startReadBack() {
  FileWritePending = 0;
  VerifyPending = true;
  MarkPending(Pending::ReadAll);
  // The instruction group stays disabled, and the grid keeps showing the file's bytes
  // until the read-back ends.
  SequencePosition = 0;
  window_.setProgressCaption(text::kProgressVerifying);
  window_.setProgressPosition(0);
  SendReadFrame(0);
}

}  // namespace korvane::sequencing
