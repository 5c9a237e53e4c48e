// A network serial port (rfc2217:// or socket://, see network_port.h) behind the
// component: a TCP connection to a port server such as ser2net, with the telnet layer of
// RFC 2217 (telnet_codec.h) for rfc2217://.
//
// Opening connects within a few seconds (the name's lookup included), then, for
// rfc2217://, negotiates binary transmission and COM-PORT-OPTION and sets the line
// (speed, 8N1, no flow control, DTR and RTS off), waiting a bounded time for the answers
// the server gives and never for DTR's and RTS's, which a server serving a
// pseudo-terminal does not give. A server without COM-PORT-OPTION leaves the line at its
// own speed, and notice() says so. What arrived before the end of the opening (a banner,
// the server's options) is no reply to this opening and is dropped.
//
// The input is held here, decoded, taken in as soon as the socket has it (even from
// inside Qt's waits) and announced with inputHeld; the system tier is always empty. The
// listener hears from the event loop only (queued), never from inside one of our calls.
// A connection closed or reset by the server is a line gone: EIO, as a board that hung
// up.
//
// Error codes of the opening: EINVAL for a malformed name, ENOENT for an unknown host,
// ECONNREFUSED, ETIMEDOUT (no connection within the bound), ENETUNREACH, else EIO.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <memory>

#include "link/port_backend.h"
#include "link/telnet_codec.h"

namespace korvane::link {

class NetworkBackend final : public PortBackend {
 public:
  // context: the component, in whose thread the notifications arrive.
  NetworkBackend(QObject* context, Listener& listener) : context_(context), listener_(listener) {}
  ~NetworkBackend() override;

  void open(const PortSettings& settings, bool replyReads) override;
  void close() override;
  void release(QByteArray& into) override;
  bool inUse() const override { return socket_ != nullptr; }
  bool hungUp() const override;
  qint64 held() const override { return data_.size(); }
  void takeHeld(QByteArray& into) override;
  Received readHeld(uint8_t* buffer, int count) override;
  int queuedInput() const override { return 0; }
  Received read(uint8_t*, int) override { return {}; }
  int readAll(QByteArray&) override { return 0; }
  bool canReadReplies() const override { return inUse() && replyReads_; }
  Received readReply(uint8_t* buffer, int count) override;
  int write(const uint8_t* buffer, int count, qint64 boundMs, qint64 characterUs) override;
  void discardOutput() override {}
  bool watchesInput() const override { return false; }
  void setInputWatched(bool) override {}
  void stopWatching() override { watching_ = false; }
  QString notice() const override { return notice_; }

 private:
  void connectTo(const QString& name);
  void negotiate(const QString& name, qint32 baud);
  // Takes in what the socket holds: data onto data_, the server's telnet words answered.
  void pump();
  // Waits until the socket has something, up to deadline, and takes it in. False when
  // nothing came (and lost_ when the connection has gone).
  bool pumpWaiting(const QDeadlineTimer& deadline);
  void send(const telnet::Bytes& bytes);
  void onReadable();
  // The connection has gone: what it still holds is taken in, the listener told later.
  void onDropped();
  void forget();

  QObject* context_;
  Listener& listener_;
  std::unique_ptr<QTcpSocket> socket_;
  bool rfc2217_ = false;
  bool replyReads_ = false;
  bool watching_ = false;
  bool lost_ = false;
  bool dropSeen_ = false;  // the connection's end is told once
  quint64 generation_ = 0;  // each opening's; queued signals of an earlier one are dropped
  telnet::Decoder decoder_;
  telnet::Client client_;
  QByteArray data_;  // the line's bytes, decoded, not yet handed over
  QString notice_;
};

}  // namespace korvane::link
