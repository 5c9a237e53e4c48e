/*
 * Builds the modal dialog that edits a port's line settings, and applies them when it is accepted.
 * ShowSetupDialog passes the port's settings to the constructor, which turns each value into the
 * text of a list entry; after OK, chosenSettings turns the texts back into values on top of the
 * initial settings. The tables and flow patterns at the top serve both directions, so a choice and
 * its meaning stay together. A value that no list offers shows as blank or as Custom, and survives
 * OK unless the user picks something else.
 */
#include "link/widgets/com_setup_dialog.h"

#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane::link {

namespace {

// Shared by the baud rate and flow control lists. Reading the dialog back compares texts with it,
// so both lists must offer exactly this string.
const char* const kCustom = "Custom";

struct FlowPattern {
  const char* name;
  RtsControl rts;
  bool outCtsFlow;
  bool xonXoff;
};

// What each named flow-control choice sets; no choice touches DSR flow or DTR.
constexpr FlowPattern kFlowPatterns[] = {
    {"Hardware", RtsControl::Handshake, true, false},
    {"Software", RtsControl::Disable, false, true},
    {"None", RtsControl::Disable, false, false},
};

// All four fields must match a pattern. XON/XOFF in one direction only, for instance, fits neither
// "Software" nor "None" and is shown as Custom.
QString flowControlName(const FlowControlSettings& flow) {
  for (const FlowPattern& p : kFlowPatterns) {
    if (flow.controlRts == p.rts && flow.outCtsFlow == p.outCtsFlow &&
        flow.xonXoffIn == p.xonXoff && flow.xonXoffOut == p.xonXoff)
      return QString::fromLatin1(p.name);
  }
  return QString::fromLatin1(kCustom);
}

// The order of the entries is the order in the list box, and the texts are the keys by which
// valueOf finds the value again, so they must be unique within a table.
const QList<QPair<QSerialPort::DataBits, QString>>& dataBitsTable() {
  static const QList<QPair<QSerialPort::DataBits, QString>> table = {
      {QSerialPort::Data5, QStringLiteral("5")},
      {QSerialPort::Data6, QStringLiteral("6")},
      {QSerialPort::Data7, QStringLiteral("7")},
      {QSerialPort::Data8, QStringLiteral("8")}};
  return table;
}

const QList<QPair<QSerialPort::StopBits, QString>>& stopBitsTable() {
  static const QList<QPair<QSerialPort::StopBits, QString>> table = {
      {QSerialPort::OneStop, QStringLiteral("1")},
      {QSerialPort::OneAndHalfStop, QStringLiteral("1.5")},
      {QSerialPort::TwoStop, QStringLiteral("2")}};
  return table;
}

const QList<QPair<QSerialPort::Parity, QString>>& parityTable() {
  static const QList<QPair<QSerialPort::Parity, QString>> table = {
      {QSerialPort::NoParity, QStringLiteral("None")},
      {QSerialPort::OddParity, QStringLiteral("Odd")},
      {QSerialPort::EvenParity, QStringLiteral("Even")},
      {QSerialPort::MarkParity, QStringLiteral("Mark")},
      {QSerialPort::SpaceParity, QStringLiteral("Space")}};
  return table;
}

template <typename T>
QString nameOf(const QList<QPair<T, QString>>& table, T value) {
  for (const auto& entry : table)
    if (entry.first == value) return entry.second;
  // makeList does not find this among the choices and leaves the box blank.
  return QString();
}

template <typename T>
bool valueOf(const QList<QPair<T, QString>>& table, const QString& name, T* value) {
  for (const auto& entry : table) {
    if (entry.second == name) {
      *value = entry.first;
      return true;
    }
  }
  // *value is left untouched, which lets chosenSettings keep the initial value when a box is
  // blank.
  return false;
}

template <typename T>
QStringList namesOf(const QList<QPair<T, QString>>& table) {
  QStringList names;
  for (const auto& entry : table) names << entry.second;
  return names;
}

QComboBox* makeList(const char* objectName, const QStringList& choices, const QString& current,
                    QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(objectName));
  combo->setEditable(false);
  combo->addItems(choices);
  combo->setCurrentIndex(choices.indexOf(current));  // -1 (blank) for a value not offered
  return combo;
}

}  // namespace

// Apart from Custom, the entries must be plain digits: the constructor looks the current speed up
// as QString::number writes it, and chosenSettings reads the choice back with toInt().
QStringList ComSetupDialog::baudRateChoices() {
  // 250000, 500000 and 1000000: the board's fastest firmware, exact at 16 MHz.
  return {QString::fromLatin1(kCustom), "110",    "300",    "600",    "1200",   "2400",  "4800",
          "9600",                       "14400",  "19200",  "38400",  "56000",  "57600", "115200",
          "128000",                     "250000", "256000", "500000", "1000000"};
}

QStringList ComSetupDialog::dataBitsChoices() { return namesOf(dataBitsTable()); }
QStringList ComSetupDialog::stopBitsChoices() { return namesOf(stopBitsTable()); }
QStringList ComSetupDialog::parityChoices() { return namesOf(parityTable()); }

QStringList ComSetupDialog::flowControlChoices() {
  QStringList names;
  for (const FlowPattern& p : kFlowPatterns) names << QString::fromLatin1(p.name);
  names << QString::fromLatin1(kCustom);
  return names;
}

QStringList ComSetupDialog::portChoices(const QString& current) {
  QStringList ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
    // The short name, such as COM3, is what Windows users know; elsewhere the full path, such as
    // /dev/ttyS0, is listed.
    ports << info.portName();
#else
    ports << info.systemLocation();
#endif
  }
  // Keeps the configured port on offer when the system does not list it, such as an unplugged
  // adapter or a network address; otherwise makeList would find no entry for it and start blank.
  if (!current.isEmpty() && !ports.contains(current)) ports << current;
  ports.removeDuplicates();
  // By name, with numbers in their numeric order (ttyS2 before ttyS10).
  QCollator collator;
  collator.setNumericMode(true);
  std::sort(ports.begin(), ports.end(),
            [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  return ports;
}

// Fills every list from current and keeps a copy in initial_, the base on which chosenSettings
// later builds. The widgets get a parent here or through their layout, so Qt deletes them with the
// dialog.
ComSetupDialog::ComSetupDialog(const PortSettings& current, QWidget* parent)
    : QDialog(parent), initial_(current) {
  setObjectName(QStringLiteral("ComSetupFrm"));
  setWindowTitle(QStringLiteral("Setup"));
  setModal(true);
  // A fixed dialog border: no resizing, no minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  auto* group = new QGroupBox(QStringLiteral(" Settings "), this);
  group->setObjectName(QStringLiteral("GroupSettings"));

  // A speed outside the list without customBaud, say 74880, matches no entry: the box starts blank
  // and the speed is kept unless another is chosen.
  const QString baudName = current.customBaud ? QString::fromLatin1(kCustom)
                                              : QString::number(current.baudRate);
  port_ = makeList("ComboPort", portChoices(current.port), current.port, group);
  // The port may also be typed: a board on another machine, rfc2217://HOST:PORT or
  // socket://HOST:PORT, beside the local devices listed. Typing adds nothing to the list.
  port_->setEditable(true);
  port_->setInsertPolicy(QComboBox::NoInsert);
  // Unlike the port, this list and those below stay read-only, so their text is either one of the
  // choices or blank.
  baudRate_ = makeList("ComboBaudRate", baudRateChoices(), baudName, group);
  dataBits_ = makeList("ComboDataBits", dataBitsChoices(),
                       nameOf(dataBitsTable(), current.dataBits), group);
  stopBits_ = makeList("ComboStopBits", stopBitsChoices(),
                       nameOf(stopBitsTable(), current.stopBits), group);
  parity_ = makeList("ComboParity", parityChoices(), nameOf(parityTable(), current.parity), group);
  flowControl_ = makeList("ComboFlowControl", flowControlChoices(),
                          flowControlName(current.flowControl), group);

  auto* grid = new QGridLayout(group);
  const QList<QPair<QString, QComboBox*>> rows = {
      {QStringLiteral("Port"), port_},           {QStringLiteral("Baud rate"), baudRate_},
      {QStringLiteral("Data bits"), dataBits_},  {QStringLiteral("Stop bits"), stopBits_},
      {QStringLiteral("Parity"), parity_},       {QStringLiteral("Flow control"), flowControl_}};
  for (int i = 0; i < rows.size(); ++i) {
    auto* label = new QLabel(rows[i].first, group);
    label->setBuddy(rows[i].second);
    rows[i].second->setMinimumWidth(120);
    grid->addWidget(label, i, 0);
    grid->addWidget(rows[i].second, i, 1);
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ButtonOK"));
  // Enter presses this button unless another push button has the focus.
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // Holds the window at its size hint, whatever the window manager makes of the fixed-size flag
  // above.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

PortSettings ComSetupDialog::chosenSettings() const {
  // Starting from the initial settings carries over what the dialog does not show, such as the DTR
  // and DSR fields of the flow control.
  PortSettings s = initial_;
  // An emptied or all-blank port field keeps the previous port; spaces around a typed address are
  // dropped.
  if (const QString port = port_->currentText().trimmed(); !port.isEmpty()) s.port = port;

  const QString baud = baudRate_->currentText();
  if (baud == QLatin1String(kCustom)) {
    // baudRate stays as it was, since the dialog has no field in which to enter a custom speed.
    s.customBaud = true;
  } else if (baudRate_->currentIndex() >= 0) {
    s.customBaud = false;
    // Reached only with an entry selected; a blank box has index -1 and leaves both baud fields
    // alone.
    s.baudRate = baud.toInt();
  }

  // These three write only when the text is found in the table, so their results need no check.
  valueOf(dataBitsTable(), dataBits_->currentText(), &s.dataBits);
  valueOf(stopBitsTable(), stopBits_->currentText(), &s.stopBits);
  valueOf(parityTable(), parity_->currentText(), &s.parity);

  const QString flow = flowControl_->currentText();
  // Custom matches no pattern, so choosing it leaves the flow control exactly as it was in
  // initial_, even if the dialog opened on "Hardware".
  for (const FlowPattern& p : kFlowPatterns) {
    if (flow == QLatin1String(p.name)) {
      s.flowControl.controlRts = p.rts;
      s.flowControl.outCtsFlow = p.outCtsFlow;
      s.flowControl.xonXoffIn = p.xonXoff;
      s.flowControl.xonXoffOut = p.xonXoff;
    }
  }
  return s;
}

void ComSetupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // centring again then would undo a move made by the user.
  if (event->spontaneous()) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // Works on the frame, title bar included, because move() places a window by its frame's corner.
  // In an available area of 1920 x 1040 at the origin, a frame of 300 x 260 goes to (810, 390).
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

// Blocks in exec() until the dialog closes. Returns false on Cancel or when the window is closed,
// with the port untouched; on OK it calls setSettings even if nothing was changed. The port must
// outlive the dialog, since it is used again afterwards.
bool ShowSetupDialog(ComPort& port, QWidget* parent) {
  ComSetupDialog dialog(port.settings(), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  port.setSettings(dialog.chosenSettings());
  return true;
}

}  // namespace korvane::link
