// What can fail on the serial port, and the exception that says so.
#pragma once

#include <QSerialPort>
#include <stdexcept>
#include <string>

namespace korvane::link {

// What failed; each has the fixed text that the error message starts with.
enum class ComError {
  Open,          // "Unable to open com port"
  SetupComm,     // "SetupComm function failed"
  SetCommState,  // "SetCommState function failed"
  SetTimeouts,   // "SetCommTimeouts failed"
  Purge,         // "PurgeComm function failed"
  Write,         // "WriteFile function failed"
  Read,          // "ReadFile function failed"
};

const char* comErrorText(ComError error);

// A failure of the port. what() is the error text followed by
// " (win error code: N)", N being the operating system's error code.
class EComPort : public std::runtime_error {
 public:
  EComPort(ComError error, int systemCode);
  ComError error() const { return error_; }
  int systemCode() const { return systemCode_; }

 private:
  ComError error_;
  int systemCode_;
};

// What a refused opening of port means, in the user's words ("port /dev/ttyUSB0
// introuvable"): the same for the window and the command line. A network port's words
// name its host and port (network_port.h).
std::string openFailureWords(const std::string& port, const EComPort& error);

// The errno that stands for one of QSerialPort's failures. QSerialPort keeps the errno of
// its failures only as text, and on a hang-up it even reports a stale one, so they are
// mapped by kind:
//   DeviceNotFoundError -> ENOENT      PermissionError -> EACCES     OpenError -> EBUSY
//   NotOpenError -> EBADF              UnsupportedOperationError -> EINVAL
//   TimeoutError -> ETIMEDOUT          Read/Write/Resource/UnknownError -> EIO
int errnoFor(QSerialPort::SerialPortError error);

}  // namespace korvane::link
