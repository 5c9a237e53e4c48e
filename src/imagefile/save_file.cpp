// saveImageFile: a temporary file beside the target, renamed over it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "imagefile/image_file.h"
#include "imagefile/internal.h"

namespace korvane::imagefile {

namespace {

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Writes all of text, through short writes and EINTR; errno tells why it stopped.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool saveImageFile(const std::string& path, Format format, const uint8_t* bytes, std::size_t size,
                   std::string* error) {
  using internal::errorText;
  using internal::quotedPath;
  using internal::said;
  const std::string text = formatImage(bytes, size, format);
  if (text.empty())
    return fail(error,
                said(QT_TRANSLATE_NOOP("imagefile", "image de taille invalide (%1 octets)"), {std::to_string(size)}));

  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty())
    return fail(error, said(QT_TRANSLATE_NOOP("imagefile", "%1 ne nomme pas un fichier"), {quotedPath(path)}));

  // Hidden, in the same folder, so that rename() replaces the file in one step.
  std::string temporary = (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return fail(error, said(QT_TRANSLATE_NOOP("imagefile", "impossible de créer un fichier dans le dossier %1 : %2"),
                            {quotedPath(folder), errorText(errno)}));

  // mkstemp gives 0600; the image gets the usual 0644, or the mode of the file it replaces.
  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 0777;

  int err = 0;
  const char* step = nullptr;  // what failed, with the file as %1 and the system's reason as %2
  if (::fchmod(fd, mode) != 0) {
    err = errno;
    step = QT_TRANSLATE_NOOP("imagefile", "réglage des droits de %1 impossible : %2");
  } else if (!writeAll(fd, text)) {
    err = errno;
    step = QT_TRANSLATE_NOOP("imagefile", "écriture de %1 impossible : %2");
  } else if (::fsync(fd) != 0) {
    err = errno;
    step = QT_TRANSLATE_NOOP("imagefile", "écriture sur disque de %1 impossible : %2");
  }
  if (::close(fd) != 0 && step == nullptr) {
    err = errno;
    step = QT_TRANSLATE_NOOP("imagefile", "fermeture de %1 impossible : %2");
  }
  if (step == nullptr && ::rename(temporary.c_str(), path.c_str()) != 0) {
    err = errno;
    step = QT_TRANSLATE_NOOP("imagefile", "remplacement de %1 impossible : %2");
  }
  if (step != nullptr) {
    ::unlink(temporary.c_str());
    return fail(error, said(step, {quotedPath(path), errorText(err)}));
  }
  // Makes the rename itself durable; the file is complete either way, so a failure here
  // is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace korvane::imagefile
