#include "link/network_backend.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "link/com_error.h"
#include "link/network_port.h"

namespace korvane::link {

namespace {

// The connection's bound, the name's lookup included: a few seconds, not TCP's minutes.
constexpr int kConnectMs = 4000;
// How long the opening waits for the server's telnet answers before it carries on.
constexpr int kNegotiationMs = 2000;
// A reply waited for, as on the serial line.
constexpr int kReplyMs = 100;

int remainingMs(const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

int errnoForSocket(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::HostNotFoundError: return ENOENT;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    default: return EIO;
  }
}

// The addresses of host, within the deadline. The system's lookup cannot be bounded, so
// it runs on a thread of its own, left behind if it does not answer in time.
int lookUp(const QString& host, const QDeadlineTimer& deadline, QList<QHostAddress>* addresses) {
  if (QHostAddress literal; literal.setAddress(host)) {
    *addresses = {literal};
    return 0;
  }
  auto answer = std::make_shared<std::promise<QHostInfo>>();
  std::future<QHostInfo> result = answer->get_future();
  std::thread([host, answer] { answer->set_value(QHostInfo::fromName(host)); }).detach();
  if (result.wait_for(std::chrono::milliseconds(remainingMs(deadline))) != std::future_status::ready) return ETIMEDOUT;
  const QHostInfo info = result.get();
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return ENOENT;
  *addresses = info.addresses();
  return 0;
}

}  // namespace

NetworkBackend::~NetworkBackend() {
  ++generation_;
  if (!socket_) return;
  QObject::disconnect(socket_.get(), nullptr, context_, nullptr);
  socket_->abort();
}

void NetworkBackend::connectTo(const QString& name) {
  const std::optional<NetworkPort> where = parseNetworkPort(name);
  if (!where) throw EComPort(ComError::Open, EINVAL);
  const QDeadlineTimer deadline(kConnectMs);
  QList<QHostAddress> addresses;
  if (const int code = lookUp(where->host, deadline, &addresses)) throw EComPort(ComError::Open, code);
  // Each address in turn ("localhost" may be ::1 first, with the server on 127.0.0.1).
  int code = ETIMEDOUT;
  for (const QHostAddress& address : addresses) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(address, where->port);
    if (socket->waitForConnected(std::max(1, remainingMs(deadline)))) {
      socket_ = std::move(socket);
      break;
    }
    code = deadline.hasExpired() ? ETIMEDOUT : errnoForSocket(socket->error());
    if (deadline.hasExpired()) break;
  }
  if (!socket_) throw EComPort(ComError::Open, code);
  rfc2217_ = where->kind == NetworkPort::Kind::Rfc2217;
}

void NetworkBackend::open(const PortSettings& settings, bool replyReads) {
  close();
  connectTo(settings.port);
  // Three-byte frames and one-byte replies: no coalescing of small segments.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  decoder_ = {};
  client_ = {};
  data_.clear();
  notice_.clear();
  lost_ = false;
  dropSeen_ = false;
  try {
    if (rfc2217_) negotiate(settings.port, settings.effectiveBaud());
    pump();
    if (lost_) throw EComPort(ComError::SetCommState, EIO);
  } catch (...) {
    forget();
    throw;
  }
  // A banner, or what came before this opening, is no reply to its first frame.
  data_.clear();
  replyReads_ = replyReads;
  watching_ = true;
  const quint64 opening = ++generation_;
  // The bytes are taken in as soon as the socket has them (a connection's last bytes
  // before it closes included); the component hears of them from the event loop.
  QObject::connect(socket_.get(), &QTcpSocket::readyRead, context_, [this, opening] {
    if (opening == generation_) onReadable();
  });
  QObject::connect(socket_.get(), &QTcpSocket::disconnected, context_, [this, opening] {
    if (opening == generation_) onDropped();
  });
  QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, context_,
                   [this, opening](QAbstractSocket::SocketError error) {
                     if (opening != generation_) return;
                     if (error == QAbstractSocket::RemoteHostClosedError ||
                         socket_->state() != QAbstractSocket::ConnectedState)
                       onDropped();
                   });
}

void NetworkBackend::negotiate(const QString& name, qint32 baud) {
  const QDeadlineTimer deadline(kNegotiationMs);
  const auto waitUntil = [&](const auto& done) {
    while (!done())
      if (!pumpWaiting(deadline)) return false;
    return true;
  };
  send(client_.greeting());
  waitUntil([&] { return client_.comPort() != telnet::Client::ComPort::Unknown; });
  if (lost_) throw EComPort(ComError::SetCommState, EIO);
  if (client_.comPort() != telnet::Client::ComPort::Accepted) {
    notice_ = noLineSettingsWords(name);
    return;
  }
  send(telnet::Client::lineSettings(uint32_t(baud)));
  // The answers a server gives; DTR's and RTS's may never come, and are not waited for.
  const bool answered = waitUntil([&] {
    for (uint8_t command : {telnet::kSetBaudrate, telnet::kSetDatasize, telnet::kSetParity, telnet::kSetStopsize,
                            telnet::kSetControl})
      if (!client_.answered(command)) return false;
    return true;
  });
  if (lost_) throw EComPort(ComError::SetCommState, EIO);
  if (answered && client_.answeredBaud() != uint32_t(baud))
    notice_ = otherSpeedWords(name, qint64(client_.answeredBaud()), baud);
}

void NetworkBackend::send(const telnet::Bytes& bytes) {
  if (bytes.empty() || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  socket_->flush();
}

void NetworkBackend::pump() {
  if (!socket_ || !socket_->isOpen()) return;
  const QByteArray raw = socket_->readAll();
  if (raw.isEmpty()) return;
  if (!rfc2217_) {
    data_ += raw;
    return;
  }
  telnet::Bytes data;
  std::vector<telnet::Event> events;
  decoder_.feed(reinterpret_cast<const uint8_t*>(raw.constData()), std::size_t(raw.size()), data, events);
  data_.append(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  telnet::Bytes answers;
  for (const telnet::Event& event : events) client_.handle(event, answers);
  send(answers);
}

bool NetworkBackend::pumpWaiting(const QDeadlineTimer& deadline) {
  if (!socket_) return false;
  if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(remainingMs(deadline))) {
    if (socket_->state() != QAbstractSocket::ConnectedState) onDropped();
    return false;
  }
  pump();
  return true;
}

bool NetworkBackend::hungUp() const {
  return inUse() && (lost_ || socket_->state() != QAbstractSocket::ConnectedState);
}

void NetworkBackend::onReadable() {
  const qsizetype before = data_.size();
  pump();
  if (!watching_ || data_.size() == before) return;
  const quint64 opening = generation_;
  QMetaObject::invokeMethod(
      context_,
      [this, opening] {
        if (opening == generation_ && watching_ && !data_.isEmpty()) listener_.inputHeld();
      },
      Qt::QueuedConnection);
}

void NetworkBackend::onDropped() {
  if (!socket_ || dropSeen_) return;
  dropSeen_ = true;
  pump();
  lost_ = true;
  const quint64 opening = generation_;
  QMetaObject::invokeMethod(
      context_,
      [this, opening] {
        if (opening != generation_ || !watching_) return;
        watching_ = false;
        listener_.lineLost(EIO);
      },
      Qt::QueuedConnection);
}

void NetworkBackend::takeHeld(QByteArray& into) {
  pump();
  into += data_;
  data_.clear();
}

PortBackend::Received NetworkBackend::readHeld(uint8_t* buffer, int count) {
  const int n = int(std::min<qint64>(count, data_.size()));
  if (n <= 0) return {};
  std::copy_n(data_.constData(), n, reinterpret_cast<char*>(buffer));
  data_.remove(0, n);
  return {n, 0};
}

PortBackend::Received NetworkBackend::readReply(uint8_t* buffer, int count) {
  if (!socket_) return {0, EBADF};
  const QDeadlineTimer deadline(kReplyMs, Qt::PreciseTimer);
  while (data_.isEmpty() && !lost_)
    if (!pumpWaiting(deadline)) break;
  if (data_.isEmpty() && lost_) return {0, EIO};
  return readHeld(buffer, count);
}

int NetworkBackend::write(const uint8_t* buffer, int count, qint64 boundMs, qint64 /*characterUs*/) {
  if (!socket_) return EBADF;
  if (hungUp()) return EIO;
  const QDeadlineTimer deadline(boundMs);
  qint64 written;
  if (rfc2217_) {
    telnet::Bytes escaped;
    telnet::appendEscaped(escaped, buffer, std::size_t(count));
    written = socket_->write(reinterpret_cast<const char*>(escaped.data()), qint64(escaped.size())) -
              qint64(escaped.size()) + count;
  } else {
    written = socket_->write(reinterpret_cast<const char*>(buffer), count);
  }
  if (written != count) return EIO;
  socket_->flush();
  while (socket_->bytesToWrite() > 0) {
    if (socket_->waitForBytesWritten(std::max(1, remainingMs(deadline)))) continue;
    if (socket_->state() != QAbstractSocket::ConnectedState) return EIO;
    if (deadline.hasExpired()) return ETIMEDOUT;
  }
  return 0;
}

void NetworkBackend::forget() {
  ++generation_;
  watching_ = false;
  if (!socket_) return;
  QObject::disconnect(socket_.get(), nullptr, context_, nullptr);
  socket_->abort();
  // Deleted from the event loop: this may run inside one of the socket's own signals.
  socket_.release()->deleteLater();
}

void NetworkBackend::close() {
  forget();
  data_.clear();
  lost_ = false;
  notice_.clear();
}

void NetworkBackend::release(QByteArray& into) {
  pump();
  into += data_;
  data_.clear();
  forget();
}

}  // namespace korvane::link
