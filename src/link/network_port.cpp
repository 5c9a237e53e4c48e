/*
 * Turns a network port's URL into its kind, host and port, and words what the user is told when
 * such a port fails or behaves otherwise than asked. The parser peels the name from the outside
 * in: scheme, options after "?", one closing slash, then the port number behind the last colon.
 * The message functions take the whole name and parse it again, so no state is shared and a
 * malformed name still gets a message.
 */
#include "link/network_port.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>

namespace korvane::link {

QString NetworkPort::endpoint() const {
  // The parser lets a colon into a host only from inside brackets, so a colon here means IPv6. The
  // brackets go back on to keep the port apart: "::1" with 4000 gives "[::1]:4000".
  const QString shown = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
  return QStringLiteral("%1:%2").arg(shown).arg(port);
}

bool isNetworkPort(const QString& name) { return name.contains(QLatin1String("://")); }

std::optional<NetworkPort> parseNetworkPort(const QString& name) {
  const qsizetype schemeEnd = name.indexOf(QLatin1String("://"));
  if (schemeEnd < 0) return std::nullopt;
  NetworkPort result;
  const QString scheme = name.left(schemeEnd).toLower();
  if (scheme == QLatin1String("rfc2217"))
    result.kind = NetworkPort::Kind::Rfc2217;
  else if (scheme == QLatin1String("socket"))
    result.kind = NetworkPort::Kind::Socket;
  else
    return std::nullopt;

  QString rest = name.mid(schemeEnd + 3);
  // Options are cut off before the slash and the colon are looked for, as an option's value may
  // hold either. One unknown option refuses the whole name.
  if (const qsizetype query = rest.indexOf(QLatin1Char('?')); query >= 0) {
    for (const QString& option : rest.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
      const bool ignored = option == QLatin1String("ign_set_control") || option.startsWith(QLatin1String("logging="));
      if (!ignored) return std::nullopt;
    }
    rest.truncate(query);
  }
  if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);

  // The last colon, as an IPv6 address has its own: "[::1]:4000" splits into "[::1]" and "4000". A
  // result of -1 is a missing port, 0 an empty host.
  const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  QString host = rest.left(colon);
  if (host.startsWith(QLatin1Char('['))) {
    // Refuses "[]", and also "[::1]" without a port, whose last colon leaves "[:" as the host.
    if (!host.endsWith(QLatin1Char(']')) || host.size() < 3) return std::nullopt;
    host = host.mid(1, host.size() - 2);
  } else if (host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@'))) {
    return std::nullopt;
  }
  const QString digits = rest.mid(colon + 1);
  bool number = false;
  const uint port = digits.toUInt(&number);
  // toUInt accepts a leading plus, hence the separate test. The upper bound keeps the cast to
  // quint16 lossless.
  if (!number || digits.startsWith(QLatin1Char('+')) || port == 0 || port > 65535) return std::nullopt;
  result.host = host;
  result.port = quint16(port);
  return result;
}

namespace {

// The host and port a name stands for, or the name itself when it is malformed.
QString endpointOf(const QString& name) {
  const std::optional<NetworkPort> where = parseNetworkPort(name);
  return where ? where->endpoint() : name;
}

}  // namespace

QString networkOpenFailureWords(const QString& name, int code, const char* what) {
  const QString endpoint = endpointOf(name);
  switch (code) {
    case EINVAL:
      return QCoreApplication::translate(
                 "link", "port réseau %1 mal formé : rfc2217://HÔTE:PORT ou socket://HÔTE:PORT attendu")
          .arg(name);
    case ECONNREFUSED:
      return QCoreApplication::translate("link", "connexion refusée par %1 : aucun serveur de port série n'y écoute")
          .arg(endpoint);
    case ENOENT:
      // A name that does not parse falls through to the general words at the end.
      if (const std::optional<NetworkPort> where = parseNetworkPort(name))
        return QCoreApplication::translate("link", "hôte %1 inconnu (port %2)").arg(where->host).arg(where->port);
      break;
    case ETIMEDOUT:
      return QCoreApplication::translate("link", "pas de connexion à %1 en quelques secondes : l'hôte ne répond pas")
          .arg(endpoint);
    case ENETUNREACH: return QCoreApplication::translate("link", "réseau injoignable pour %1").arg(endpoint);
    case EIO: return QCoreApplication::translate("link", "connexion à %1 coupée pendant l'ouverture").arg(endpoint);
    default: break;
  }
  return QCoreApplication::translate("link", "impossible de se connecter à %1 : %2")
      .arg(endpoint, QString::fromUtf8(what));
}

QString connectionLostWords(const QString& name) {
  return QCoreApplication::translate("link", "connexion perdue avec %1 (%2)").arg(endpointOf(name), name);
}

QString noLineSettingsWords(const QString& name) {
  return QCoreApplication::translate("link",
                                     "%1 ne règle pas la ligne (pas de COM-PORT-OPTION, RFC 2217) : elle reste à "
                                     "la vitesse configurée sur le serveur")
      .arg(endpointOf(name));
}

QString otherSpeedWords(const QString& name, qint64 answered, qint64 asked) {
  return QCoreApplication::translate("link", "%1 garde la ligne à %2 bauds au lieu de %3")
      .arg(endpointOf(name))
      .arg(answered)
      .arg(asked);
}

}  // namespace korvane::link
