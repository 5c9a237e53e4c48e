/*
 * Words serial port failures twice: as a fixed English message carried by the exception with its
 * system code, and as a sentence for the user chosen by that code. errnoFor turns Qt's errors into
 * errno values, the same kind of code openFailureWords switches on, so the two must stay in step:
 * PermissionError becomes EACCES, which selects the dialout advice.
 */
#include "link/com_error.h"

#include <QCoreApplication>
#include <cerrno>
#include <string>

#include "link/network_port.h"

namespace korvane::link {

const char* comErrorText(ComError error) {
  switch (error) {
    case ComError::Open:
      return "Unable to open com port";
    case ComError::SetupComm:
      return "SetupComm function failed";
    case ComError::SetCommState:
      return "SetCommState function failed";
    case ComError::SetTimeouts:
      return "SetCommTimeouts failed";
    case ComError::Purge:
      return "PurgeComm function failed";
    case ComError::Write:
      return "WriteFile function failed";
    case ComError::Read:
      return "ReadFile function failed";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "Com port error";
}

// ComError::Open with code 2 gives "Unable to open com port (win error code: 2)". The label is
// fixed text; openFailureWords compares the number with errno constants.
EComPort::EComPort(ComError error, int systemCode)
    : std::runtime_error(std::string(comErrorText(error)) + " (win error code: " +
                         std::to_string(systemCode) + ")"),
      error_(error),
      systemCode_(systemCode) {}

// The component's own texts above stay as they are, in English; these are ours, in the
// user's language.
std::string openFailureWords(const std::string& port, const EComPort& e) {
  const QString name = QString::fromStdString(port);
  // Tested before the switch, so that a network port does not get the advice meant for local
  // devices.
  if (isNetworkPort(name)) return networkOpenFailureWords(name, e.systemCode(), e.what()).toStdString();
  QString words;
  switch (e.systemCode()) {
    case EBUSY:
      words = QCoreApplication::translate("link", "port %1 déjà utilisé par un autre programme").arg(name);
      break;
    case ENOENT: words = QCoreApplication::translate("link", "port %1 introuvable").arg(name); break;
    case EACCES:
      words = QCoreApplication::translate("link",
                                          "accès refusé au port %1 : ajoutez votre compte au groupe dialout (sudo "
                                          "usermod -aG dialout $USER) puis ouvrez une nouvelle session")
                  .arg(name);
      break;
    default:
      // Both values go in with one arg call, so a "%2" inside the port name is not replaced in
      // turn. The full what() text keeps the code visible.
      words = QCoreApplication::translate("link", "impossible d'ouvrir le port %1 : %2")
                  .arg(name, QString::fromStdString(e.what()));
      break;
  }
  return words.toStdString();
}

int errnoFor(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return ENOENT;
    case QSerialPort::PermissionError:
      return EACCES;
    case QSerialPort::OpenError:
      return EBUSY;
    case QSerialPort::NotOpenError:
      return EBADF;
    case QSerialPort::UnsupportedOperationError:
      return EINVAL;
    case QSerialPort::TimeoutError:
      return ETIMEDOUT;
    // NoError also gives EIO, so the result is never 0 and cannot be used to test for success.
    case QSerialPort::NoError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
    default:
      return EIO;
  }
}

}  // namespace korvane::link
