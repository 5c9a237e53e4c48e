// readRegularFile: the whole of a regular file, read without trusting what the name
// points to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imagefile/image_file.h"
#include "imagefile/internal.h"

namespace korvane::imagefile {

namespace internal {

std::string said(const char* source, std::initializer_list<std::string_view> values) {
  return words::arg(words::translate("imagefile", source), values);
}

std::string quotedPath(std::string_view path) {
  std::string shown;
  for (char c : path) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return said(QT_TRANSLATE_NOOP("imagefile", "« %1 »"), {shown});
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace internal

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

FileRead unusable(std::string reason) {
  FileRead result;
  result.status = ReadStatus::Unusable;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::size_t minBytes, std::size_t maxBytes) {
  using internal::errorText;
  using internal::quotedPath;
  using internal::said;
  // Non-blocking, so that opening a FIFO without a writer does not hang; no controlling
  // terminal, should the name be a terminal device.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0)
    return unusable(
        said(QT_TRANSLATE_NOOP("imagefile", "impossible d'ouvrir %1 : %2"), {quotedPath(path), errorText(errno)}));
  // Only a regular file has a size known in advance; a directory, a device or a pipe is
  // refused before anything is read from it.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return unusable(
        said(QT_TRANSLATE_NOOP("imagefile", "impossible d'examiner %1 : %2"), {quotedPath(path), errorText(errno)}));
  if (!S_ISREG(info.st_mode))
    return unusable(said(QT_TRANSLATE_NOOP("imagefile", "%1 n'est pas un fichier ordinaire"), {quotedPath(path)}));
  if (info.st_size < 0)
    return unusable(said(QT_TRANSLATE_NOOP("imagefile", "%1 a une taille invalide"), {quotedPath(path)}));

  FileRead result;
  result.fileSize = static_cast<uint64_t>(info.st_size);
  if (result.fileSize < minBytes || result.fileSize > maxBytes) {
    result.status = ReadStatus::OutOfRange;
    const bool large = result.fileSize > maxBytes;
    result.reason =
        said(large ? QT_TRANSLATE_NOOP("imagefile", "%1 est trop grand (%2 octets, au plus %3)")
                   : QT_TRANSLATE_NOOP("imagefile", "%1 est trop petit (%2 octets, au moins %3)"),
             {quotedPath(path), std::to_string(result.fileSize), std::to_string(large ? maxBytes : minBytes)});
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(result.fileSize));
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    const ssize_t n = ::read(file.get(), result.bytes.data() + done, result.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return unusable(
          said(QT_TRANSLATE_NOOP("imagefile", "lecture de %1 impossible : %2"), {quotedPath(path), errorText(errno)}));
    if (n == 0)
      return unusable(said(QT_TRANSLATE_NOOP("imagefile", "%1 a raccourci pendant la lecture"), {quotedPath(path)}));
    done += static_cast<std::size_t>(n);
  }
  result.status = ReadStatus::Read;
  return result;
}

}  // namespace korvane::imagefile
