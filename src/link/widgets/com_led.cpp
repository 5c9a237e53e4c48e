/*
 * Paints the lamp and keeps its state in step with one port. Both the port's change signal and its
 * destruction end in setLit, which stores the state, renames the widget for screen readers and
 * schedules a repaint; paintEvent only picks colours from the stored state.
 */
#include "link/widgets/com_led.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QRadialGradient>

namespace korvane::link {

namespace {

// A screen reader reads the lamp as it reads a label: its name is the port's state.
QAccessibleInterface* lampAccessible(const QString& className, QObject* object) {
  // A null answer lets Qt go on to other factories and to the base class names.
  if (className == QLatin1String(ComLed::staticMetaObject.className()) && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
  return nullptr;
}

}  // namespace

ComLed::ComLed(QWidget* parent) : QWidget(parent) {
  // The static initialiser runs once per process, so further lamps do not install the factory
  // again.
  static const bool accessibleAsLabel = [] {
    QAccessible::installFactory(lampAccessible);
    return true;
  }();
  Q_UNUSED(accessibleAsLabel);
  setFixedSize(kSize, kSize);
  // setLit ignores an unchanged state, so the initial dark name has to be set here.
  setAccessibleName(accessibleNameFor(lit_));
}

QString ComLed::accessibleNameFor(bool lit) {
  return lit ? QStringLiteral("Port ouvert") : QStringLiteral("Port fermé");
}

void ComLed::setComPort(ComPort* port) {
  // Without this, the previous port would go on switching the lamp.
  if (connection_) disconnect(connection_);
  if (destroyedConnection_) disconnect(destroyedConnection_);
  port_ = port;
  if (port) {
    connection_ = connect(port, &ComPort::connectionChanged, this, &ComLed::setLit);
    // By the time destroyed is emitted the ComPort part is gone, so the lambda goes dark without
    // querying the port.
    destroyedConnection_ = connect(port, &QObject::destroyed, this, [this] { setLit(false); });
  }
  // The signal reports later changes only; a port that is already open is picked up here.
  setLit(port && port->connected());
}

void ComLed::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  setAccessibleName(accessibleNameFor(lit));  // announces the change to screen readers
  update();
}

void ComLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset keeps the outline inside the widget: 25 pixels leave a bulb 20 wide, with the light
  // spot 4 left of and 4 above its centre.
  const QRectF bulb = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);

  // A glass lamp lit from the upper left: a light spot fading into the body colour.
  QRadialGradient glass(bulb.center(), bulb.width() / 2.0,
                        bulb.center() - QPointF(bulb.width() / 5.0, bulb.height() / 5.0));
  if (lit_) {
    glass.setColorAt(0.0, QColor(0xE0, 0xF0, 0xFF));
    glass.setColorAt(0.35, QColor(0x40, 0x90, 0xFF));
    glass.setColorAt(1.0, QColor(0x00, 0x30, 0xB0));
  } else {
    glass.setColorAt(0.0, QColor(0x70, 0x78, 0x90));
    glass.setColorAt(0.35, QColor(0x28, 0x30, 0x48));
    glass.setColorAt(1.0, QColor(0x10, 0x14, 0x20));
  }
  painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.0));
  painter.setBrush(glass);
  painter.drawEllipse(bulb);
}

}  // namespace korvane::link
