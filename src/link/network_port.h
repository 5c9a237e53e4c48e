// Network serial ports: "rfc2217://HOST:PORT" (telnet with COM-PORT-OPTION, RFC 2217,
// which also sets the line) and "socket://HOST:PORT" (the line's raw bytes over TCP, at
// the speed the server was set up for), as pyserial and esptool name them. HOST is a
// name, an IPv4 address or an IPv6 address in brackets; pyserial's options after "?"
// that change nothing here (ign_set_control, logging=...) are accepted.
#pragma once

#include <QString>
#include <optional>

namespace korvane::link {

struct NetworkPort {
  enum class Kind { Rfc2217, Socket };
  Kind kind = Kind::Rfc2217;
  QString host;  // without brackets
  quint16 port = 0;

  // "host:port", an IPv6 address in brackets: what the messages name.
  QString endpoint() const;
};

// Whether the name is a URL ("scheme://..."), whether or not we can use it; every other
// name is a local device.
bool isNetworkPort(const QString& name);

// The network port a name stands for; none for a local device or a URL that is not one
// of ours or is malformed.
std::optional<NetworkPort> parseNetworkPort(const QString& name);

// What the user is told, in the user's language, each naming the host and port.
// A refused opening of the network port name with this errno (see network_backend.h);
// what() is the component's text, for a failure that has no words of its own.
QString networkOpenFailureWords(const QString& name, int code, const char* what);
// The connection went in the middle of a job.
QString connectionLostWords(const QString& name);
// The server does not take COM-PORT-OPTION: the line stays as the server set it up.
QString noLineSettingsWords(const QString& name);
// The server answered SET-BAUDRATE with another speed than the one asked for.
QString otherSpeedWords(const QString& name, qint64 answered, qint64 asked);

}  // namespace korvane::link
