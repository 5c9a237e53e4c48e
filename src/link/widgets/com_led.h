// The connection lamp: a 25 x 25 blue lamp, lit exactly while its port is open and dark
// otherwise. It follows ComPort::connectionChanged; nothing else drives it.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "link/com_port.h"

namespace korvane::link {

class ComLed : public QWidget {
  Q_OBJECT

 public:
  explicit ComLed(QWidget* parent = nullptr);

  // The port whose state the lamp shows; nullptr leaves it dark.
  void setComPort(ComPort* port);
  ComPort* comPort() const { return port_; }

  bool isLit() const { return lit_; }

  // What a screen reader calls the lamp: "Port ouvert" while lit, "Port fermé" while dark.
  static QString accessibleNameFor(bool lit);

  QSize sizeHint() const override { return QSize(kSize, kSize); }

  static constexpr int kSize = 25;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void setLit(bool lit);

  QPointer<ComPort> port_;
  QMetaObject::Connection connection_;
  QMetaObject::Connection destroyedConnection_;
  bool lit_ = false;
};

}  // namespace korvane::link
