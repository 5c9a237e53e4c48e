// The serial settings dialog: six drop-down lists (port, baud rate, data bits, stop bits,
// parity, flow control) in a " Settings " group, with OK and Cancel. The port's list also
// takes a typed name (a network port, rfc2217://HOST:PORT or socket://HOST:PORT). It only shows and
// collects choices; ShowSetupDialog applies them, as one batch, on OK.
#pragma once

#include <QDialog>
#include <QStringList>

#include "link/com_port.h"

class QComboBox;

namespace korvane::link {

class ComSetupDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows current; every list starts on its value.
  explicit ComSetupDialog(const PortSettings& current, QWidget* parent = nullptr);

  // The settings the dialog was opened with, changed by the six choices (the port as shown
  // or typed; left as it was when the field is blank). "Custom" baud
  // rate selects the custom rate; "Custom" flow control changes nothing.
  PortSettings chosenSettings() const;

  // The choices of the fixed lists, in the order shown.
  static QStringList baudRateChoices();
  static QStringList dataBitsChoices();
  static QStringList stopBitsChoices();
  static QStringList parityChoices();
  static QStringList flowControlChoices();

  // The ports offered: the serial ports the system lists, plus current when it is not
  // among them (a pseudo-terminal, a port that has gone), sorted by name.
  static QStringList portChoices(const QString& current);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PortSettings initial_;
  QComboBox* port_;
  QComboBox* baudRate_;
  QComboBox* dataBits_;
  QComboBox* stopBits_;
  QComboBox* parity_;
  QComboBox* flowControl_;
};

// Shows the settings dialog for port modally; OK applies its choices as one batch (they
// take effect at the next opening). Returns whether OK was pressed.
bool ShowSetupDialog(ComPort& port, QWidget* parent = nullptr);

}  // namespace korvane::link
