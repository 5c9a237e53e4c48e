#include "app/main_window.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include "app/board_requests.h"
#include "app/grid_actions.h"
#include "app/grid_edits.h"
#include "app/memory_grid.h"
#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "link/widgets/com_led.h"
#include "link/com_port.h"
#include "link/widgets/com_setup_dialog.h"
#include "protocol/eeprom_types.h"
#include "sequencing/job.h"
#include "version.h"
#include "app/words.h"

namespace korvane::app {

namespace {

// Shortest time between two paintings of the progress bar: ten a second.
constexpr int kProgressPaintMs = 100;

// How long the port may serve replies back to back before the event loop gets a turn
// (under one frame of a 60 Hz screen).
constexpr int kReplyWaitMs = 15;

// The window's colours, as the light 3-D face, the tooltip background and the named
// colours of the classic desktop palette.
const QColor k3DLight(0xE3, 0xE3, 0xE3);
const QColor kInfoBk(0xFF, 0xFF, 0xE1);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);
// The text of the display fields and of the type group while they are disabled: grey, as
// the text of controls that cannot be used, yet dark enough to read at over 5:1 on the
// fields' light grey and on the group's yellow. The style's own grey gives 1.6:1.
const QColor kDisabledText(0x5E, 0x5E, 0x5E);
// The line that tells where a verification failed: dark red, as the marked cells are
// red, at over 6:1 on the window's face.
const QColor kDifferencesText(0xA0, 0x00, 0x00);

QFont pixelFont(const QStringList& families, int pixels, bool bold = false, bool italic = false) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// MS Sans Serif where the system has it; elsewhere the closest common faces with
// Arial's metrics, so that captions fit the controls as laid out.
QStringList windowFontFamilies() {
#ifdef Q_OS_WIN
  return {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial")};
#else
  return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("MS Sans Serif"),
          QStringLiteral("DejaVu Sans")};
#endif
}

#ifndef Q_OS_WIN
// Liberation Sans is a little wider than MS Sans Serif: at 11 pixels "Adresse Hex" needs
// 63 pixels where its label has 60. Drawing its letters 0.35 pixel closer together keeps
// the face and its height and brings every caption inside its control. The horizontal
// metrics are left unhinted so that these widths do not depend on the desktop's settings.
constexpr qreal kSubstituteLetterSpacing = -0.35;
#endif

// The window's font at the given character height.
QFont windowFont(int pixels, bool bold = false, bool italic = false) {
  QFont font = pixelFont(windowFontFamilies(), pixels, bold, italic);
#ifndef Q_OS_WIN
  font.setLetterSpacing(QFont::AbsoluteSpacing, kSubstituteLetterSpacing);
  font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
  return font;
}

// The window is laid out to the pixel in colours of its own. It is drawn by Fusion with
// Fusion's light palette and the window's face on top, each colour with the text colour
// that goes with it: desktop styles that paint faces in colours of their own (a dark
// theme's) would otherwise put light text on the window's light faces, or dark red on
// dark headers.
QStyle* windowStyle(QObject* owner) {
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  if (fusion) fusion->setParent(owner);
  return fusion;
}

QPalette windowPalette(const QStyle* style) {
  QPalette palette = style ? style->standardPalette() : QPalette();
  palette.setColor(QPalette::Window, k3DLight);
  return palette;
}

void setBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Disabled, the widget and its children draw their text in kDisabledText.
void readableWhenDisabled(QWidget* widget) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, kDisabledText);
  widget->setPalette(palette);
}

template <class W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
  auto* b = place(new QPushButton(caption, parent), name, l, t, w, h);
  b->setAutoDefault(false);
  return b;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h) {
  return place(new QLineEdit(text, parent), name, l, t, w, h);
}

}  // namespace

// --- Type chooser --------------------------------------------------------------------

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent), box_(new QGroupBox(caption, this)), buttons_(new QButtonGroup(this)) {
  box_->setObjectName(QStringLiteral("RadioGroup1Box"));
  buttons_->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* radio = new QRadioButton(items[i], box_);
    radio->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
    buttons_->addButton(radio, i);
  }
  item(0)->setChecked(true);
  // Mouse and keyboard selection both check a new item.
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) emit itemSelected(id);
  });
}

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) { item(index)->setChecked(true); }

QRadioButton* RadioGroup::item(int index) const { return static_cast<QRadioButton*>(buttons_->button(index)); }

// --- Construction --------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Korvane " KORVANE_VERSION));
  setFont(windowFont(11));
  QStyle* style = windowStyle(this);
  setPalette(windowPalette(style));
  setAutoFillBackground(true);
  buildControls();
  if (style) {
    setStyle(style);
    for (QWidget* widget : findChildren<QWidget*>())
      if (widget != StringGrid1 && !StringGrid1->isAncestorOf(widget)) widget->setStyle(style);
    StringGrid1->useStyle(style);
  }
  nameForScreenReaders();
  progressPaint_ = new QTimer(this);
  progressPaint_->setSingleShot(true);
  progressPaint_->setInterval(kProgressPaintMs);
  connect(progressPaint_, &QTimer::timeout, ProgressBar1, [this] { ProgressBar1->setUpdatesEnabled(true); });
  session_ = std::make_unique<sequencing::Session>(*ComPort1, *this);
  StringGrid1->gridModel()->setSession(session_.get());
  buildActions();
  buildGridMenu();
  explainConditions();
  connectHandlers();
  // The grid's headers are part of its model; its data cells start blank.
}

TForm1::~TForm1() = default;

// The grid's actions, its edits and the board's requests, each talking to the session
// and the grid; the window's members point at their actions.
void TForm1::buildActions() {
  const auto refreshOffers = [this] { updateGridActions(); };
  gridActions_ = new GridActions(this, *session_, *StringGrid1, refreshOffers);
  ActionSave = gridActions_->saveAction();
  ActionSaveGrid = gridActions_->saveGridAction();
  ActionCompare = gridActions_->compareAction();
  ActionCopy = gridActions_->copyAction();
  ActionChecksums = gridActions_->checksumsAction();
  ActionSwapFiles = gridActions_->swapFilesAction();
  ActionBackups = gridActions_->backupsAction();

  boardRequests_ = new BoardRequests(this, *session_, refreshOffers);
  ActionFastRead = boardRequests_->fastReadAction();
  ActionVerifiedRead = boardRequests_->verifiedReadAction();
  ActionDetect = boardRequests_->detectAction();
  ActionOrg16 = boardRequests_->org16Action();
  ActionSlowClock = boardRequests_->slowClockAction();

  gridEdits_ = new GridEdits(this, *session_, *StringGrid1, *gridActions_, *boardRequests_, refreshOffers);
  EditStack = gridEdits_->stack();
  ActionUndo = gridEdits_->undoAction();
  ActionRedo = gridEdits_->redoAction();
  ActionPaste = gridEdits_->pasteAction();
  ActionDropEdits = gridEdits_->dropEditsAction();
  ActionLoadIntoGrid = gridEdits_->loadIntoGridAction();
  ActionProgramChanges = gridEdits_->programChangesAction();
  ViewGroup = gridEdits_->viewGroup();
  ActionViewBytes = gridEdits_->viewAction(GridView::Bytes);
  ActionViewWordsHighFirst = gridEdits_->viewAction(GridView::WordsHighFirst);
  ActionViewWordsLowFirst = gridEdits_->viewAction(GridView::WordsLowFirst);
  connect(boardRequests_, &BoardRequests::wordsRead, gridEdits_,
          [this] { gridEdits_->showView(GridView::WordsHighFirst); });
}

void TForm1::buildControls() {
  ComPort1 = new link::ComPort(this);
  ComPort1->setObjectName(QStringLiteral("ComPort1"));
  // A sequence's replies are served as they land, the window getting its turn at least
  // once a screen frame.
  ComPort1->setReplyWait(kReplyWaitMs);

  QStringList typeItems;
  for (const auto& type : protocol::kEepromTypes)
    typeItems << QString::fromLatin1(type.itemText.data(), static_cast<int>(type.itemText.size()));
  RadioGroup1 = place(new RadioGroup(Words::tr("Type d'eeprom"), typeItems, this), "RadioGroup1", 0, 0, 129, 105);
  RadioGroup1->box()->setGeometry(0, 0, 129, 105);
  setBackground(RadioGroup1->box(), kYellow);
  for (int i = 0; i < protocol::kEepromTypeCount; ++i) RadioGroup1->item(i)->setGeometry(8, 16 + i * 17, 118, 17);
  // Disabled while the port is open, the group still tells which type is chosen.
  readableWhenDisabled(RadioGroup1);

  Button9 = button(this, "Button9", Words::tr("Configuration"), 8, 112, 105, 33);
  ComLed1 = place(new link::ComLed(this), "ComLed1", 48, 160, 25, 25);
  ComLed1->setComPort(ComPort1);
  Button1 = button(this, "Button1", Words::tr("Ouverture du port"), 8, 192, 105, 25);
  Button2 = button(this, "Button2", Words::tr("Fermeture du port"), 8, 224, 105, 25);
  Button2->setEnabled(false);

  GroupBox1 = place(new QGroupBox(Words::tr("Instructions"), this), "GroupBox1", 136, 0, 305, 257);
  setBackground(GroupBox1, kInfoBk);
  GroupBox1->setEnabled(false);
  Label3 = place(new QLabel(Words::tr("Adresse Hex"), GroupBox1), "Label3", 80, 16, 60, 13);
  Label4 = place(new QLabel(Words::tr("Donnée Hex"), GroupBox1), "Label4", 152, 16, 60, 13);
  ButtonREAD = button(GroupBox1, "ButtonREAD", QStringLiteral("READ"), 8, 32, 65, 25);
  ButtonEWEN = button(GroupBox1, "ButtonEWEN", QStringLiteral("EWEN"), 80, 160, 65, 25);
  ButtonERASE = button(GroupBox1, "ButtonERASE", QStringLiteral("ERASE"), 8, 96, 65, 25);
  ButtonWRITE = button(GroupBox1, "ButtonWRITE", QStringLiteral("WRITE"), 8, 64, 65, 25);
  ButtonERAL = button(GroupBox1, "ButtonERAL", QStringLiteral("ERAL"), 8, 160, 65, 25);
  ButtonWRAL = button(GroupBox1, "ButtonWRAL", QStringLiteral("WRAL"), 8, 128, 65, 25);
  ButtonEWDS = button(GroupBox1, "ButtonEWDS", QStringLiteral("EWDS"), 152, 160, 65, 25);
  for (QPushButton* b : {ButtonREAD, ButtonEWEN, ButtonERASE, ButtonWRITE, ButtonERAL, ButtonWRAL, ButtonEWDS})
    b->setEnabled(false);
  Edit1read = edit(GroupBox1, "Edit1read", QStringLiteral("000"), 80, 32, 65, 21);
  Edit3erase = edit(GroupBox1, "Edit3erase", QStringLiteral("000"), 80, 96, 65, 21);
  Edit5write = edit(GroupBox1, "Edit5write", QStringLiteral("000"), 80, 64, 64, 21);
  Edit2donneeREAD = edit(GroupBox1, "Edit2donneeREAD", QString(), 152, 32, 65, 21);
  Edit2donneeREAD->setFont(windowFont(11, true));
  Edit2donneeREAD->setEnabled(false);
  readableWhenDisabled(Edit2donneeREAD);  // the byte read, never editable
  Edit4donneeWRITE = edit(GroupBox1, "Edit4donneeWRITE", QStringLiteral("00"), 152, 64, 65, 21);
  Button3 = button(GroupBox1, "Button3", Words::tr("READ : lecture de toute la mémoire"), 8, 192, 257, 25);
  EditWRALdata = edit(GroupBox1, "EditWRALdata", QStringLiteral("00"), 152, 128, 65, 21);
  ButtonWRITEfichier = button(GroupBox1, "ButtonWRITEfichier",
                              Words::tr("WRITE : écriture à partir des données d'un fichier"), 8, 224, 257, 25);
  ButtonWRITEfichier->setEnabled(false);
  Edit1 = edit(GroupBox1, "Edit1", QStringLiteral("FF"), 152, 96, 65, 21);
  Edit1->setFont(windowFont(11, true));
  Edit1->setEnabled(false);
  readableWhenDisabled(Edit1);

  StringGrid1 = place(new MemoryGridView(this), "StringGrid1", 0, 256, 433, 129);
  StringGrid1->setFont(pixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                  QStringLiteral("DejaVu Sans")},
                                 12, true));
  {
    // Red on the white cells and on the light face of the headers.
    QPalette palette = StringGrid1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, kRed);
    palette.setColor(QPalette::WindowText, kRed);
    palette.setColor(QPalette::ButtonText, kRed);
    palette.setColor(QPalette::Button, k3DLight);
    palette.setColor(QPalette::Window, k3DLight);
    StringGrid1->setPalette(palette);
  }

  GroupBox2 = place(new QGroupBox(Words::tr("Progression"), this), "GroupBox2", 0, 384, 433, 49);
  setBackground(GroupBox2, kYellow);
  ProgressBar1 = place(new QProgressBar(GroupBox2), "ProgressBar1", 8, 16, 417, 25);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  GroupBox2->setVisible(false);

  Label5 = place(new QLabel(QStringLiteral("korvane.example.org"), this), "Label5", 48, 432, 308, 20);
  Label5->setFont(windowFont(16, true, true));
  Label5->setTextFormat(Qt::PlainText);
  Label5->setTextInteractionFlags(Qt::NoTextInteraction);
  {
    QPalette palette = Label5->palette();
    palette.setColor(QPalette::WindowText, kPurple);
    Label5->setPalette(palette);
  }

  // Tab order, window first, then inside the instruction group.
  QWidget* windowOrder[] = {Button1, Button2, Button9, GroupBox1, StringGrid1, RadioGroup1, GroupBox2};
  for (size_t i = 0; i + 1 < std::size(windowOrder); ++i) setTabOrder(windowOrder[i], windowOrder[i + 1]);
  QWidget* groupOrder[] = {ButtonREAD,       ButtonEWEN, ButtonERASE,  ButtonWRITE,        ButtonERAL, ButtonWRAL,
                           ButtonEWDS,       Edit1read,  Edit3erase,   Edit5write,         Edit2donneeREAD,
                           Edit4donneeWRITE, Button3,    EditWRALdata, ButtonWRITEfichier, Edit1};
  for (size_t i = 0; i + 1 < std::size(groupOrder); ++i) setTabOrder(groupOrder[i], groupOrder[i + 1]);

  // The client area fits the controls.
  setFixedSize(childrenRect().united(QRect(0, 0, 1, 1)).bottomRight().x() + 1,
               childrenRect().bottomRight().y() + 1);
}

// The names a screen reader speaks. Without them every entry field would be announced by
// its group's title, "Instructions", and the grid by nothing; so each field is named by
// its instruction's row and its column. The lamp names itself after the port's state.
void TForm1::nameForScreenReaders() {
  const struct {
    QLineEdit* field;
    const char* name;
  } fields[] = {
      {Edit1read, QT_TRANSLATE_NOOP("korvane", "READ, adresse hex")},
      {Edit2donneeREAD, QT_TRANSLATE_NOOP("korvane", "READ, donnée hex")},
      {Edit5write, QT_TRANSLATE_NOOP("korvane", "WRITE, adresse hex")},
      {Edit4donneeWRITE, QT_TRANSLATE_NOOP("korvane", "WRITE, donnée hex")},
      {Edit3erase, QT_TRANSLATE_NOOP("korvane", "ERASE, adresse hex")},
      {Edit1, QT_TRANSLATE_NOOP("korvane", "ERASE, donnée hex")},
      {EditWRALdata, QT_TRANSLATE_NOOP("korvane", "WRAL, donnée hex")},
  };
  for (const auto& f : fields) f.field->setAccessibleName(translated(f.name));
  StringGrid1->setAccessibleName(Words::tr("Contenu de l'EEPROM"));
}

void TForm1::buildGridMenu() {
  GridMenu = new QMenu(this);
  GridMenu->setObjectName(QStringLiteral("GridMenu"));
  GridMenu->addActions({ActionSave, ActionCompare, ActionCopy, ActionChecksums});
  GridMenu->addSeparator();
  GridMenu->addActions({ActionUndo, ActionRedo, ActionPaste, ActionDropEdits, ActionLoadIntoGrid, ActionProgramChanges});
  GridMenu->addSeparator();
  GridMenu->addActions({ActionFastRead, ActionVerifiedRead, ActionDetect, ActionOrg16, ActionSlowClock});
  GridMenu->addSeparator();
  GridMenu->addActions(ViewGroup->actions());
  GridMenu->addSeparator();
  GridMenu->addAction(ActionSwapFiles);
  GridMenu->addAction(ActionBackups);
  // Saving the grid with its edits is an item only while there are edits to save.
  connect(GridMenu, &QMenu::aboutToShow, this, [this] {
    if (gridActions_->gridShowsEdits())
      GridMenu->insertAction(ActionCompare, ActionSaveGrid);
    else
      GridMenu->removeAction(ActionSaveGrid);
  });
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { GridMenu->popup(StringGrid1->viewport()->mapToGlobal(at)); });
  updateGridActions();
}

void TForm1::explainConditions() {
  const QString writing = Words::tr("EWEN d'abord : il autorise l'écriture de la puce, EWDS l'interdit.");
  for (QPushButton* b : {ButtonWRITE, ButtonERASE, ButtonWRAL, ButtonERAL, ButtonWRITEfichier}) b->setToolTip(writing);
  const QString read = Words::tr("« READ : lecture de toute la mémoire » d'abord.");
  for (QPushButton* b : {ButtonREAD, ButtonEWEN, ButtonEWDS}) b->setToolTip(read);

  const QString picture = Words::tr("Offert quand la grille montre toute la puce lue et que rien n'est en cours.");
  const QString board = Words::tr("Offert quand le port est ouvert et que rien n'est en cours.");
  const struct {
    QAction* action;
    QString tip;
  } entries[] = {
      {ActionSave, picture},
      {ActionCompare, picture},
      {ActionChecksums, picture},
      {ActionLoadIntoGrid, picture},
      {ActionUndo, Words::tr("Offert après une modification de la grille.")},
      {ActionRedo, Words::tr("Offert après une modification annulée.")},
      {ActionPaste, Words::tr("Offert quand des cellules de la puce lue sont sélectionnées.")},
      {ActionDropEdits, Words::tr("Offert quand la grille a des modifications.")},
      {ActionProgramChanges,
       Words::tr("Offert quand une modification diffère de la puce lue, le port ouvert et rien en cours.")},
      {ActionFastRead, board},
      {ActionVerifiedRead, board},
      {ActionDetect, board},
  };
  for (const auto& entry : entries) {
    entry.action->setToolTip(entry.tip);
    entry.action->setStatusTip(entry.tip);
  }
  GridMenu->setToolTipsVisible(true);
}

void TForm1::connectHandlers() {
  auto wire = [this](QPushButton* b, void (TForm1::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { runGuarded(this, [&] { (this->*handler)(); }); });
  };
  wire(Button1, &TForm1::Button1Click);
  wire(Button2, &TForm1::Button2Click);
  wire(Button9, &TForm1::Button9Click);
  wire(ButtonREAD, &TForm1::ButtonREADClick);
  wire(Button3, &TForm1::Button3Click);
  wire(ButtonEWEN, &TForm1::ButtonEWENClick);
  wire(ButtonEWDS, &TForm1::ButtonEWDSClick);
  wire(ButtonWRITE, &TForm1::ButtonWRITEClick);
  wire(ButtonERAL, &TForm1::ButtonERALClick);
  wire(ButtonERASE, &TForm1::ButtonERASEClick);
  wire(ButtonWRAL, &TForm1::ButtonWRALClick);
  wire(ButtonWRITEfichier, &TForm1::ButtonWRITEfichierClick);
  connect(RadioGroup1, &RadioGroup::itemSelected, this,
          [this] { runGuarded(this, [this] { RadioGroup1Click(); }); });
  ComPort1->setOnRxChar(
      [this](link::ComPort&, int count) { runGuarded(this, [this, count] { ComPort1RxChar(count); }); });
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!centred_) {
    centred_ = true;
    centreOnScreen();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!gridEdits_->mayCloseWindow()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::centreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

// --- Port control --------------------------------------------------------------------

void TForm1::Button1Click() {
  try {
    ComPort1->setConnected(true);
  } catch (const link::EComPort& e) {
    // A refused opening ends the handler here: the component's own text, and what it
    // means for this port in the words the command line uses too.
    dialogs().exceptionMessage(this, QString::fromUtf8(e.what()) + QStringLiteral("\n") +
                                         QString::fromStdString(link::openFailureWords(
                                             ComPort1->settings().port.toStdString(), e)));
    return;
  }
  Button1->setEnabled(false);
  Button2->setEnabled(true);
  GroupBox1->setEnabled(true);
  Button9->setEnabled(false);
  RadioGroup1->setEnabled(false);
  Edit1read->setText(QStringLiteral("000"));
  Edit5write->setText(QStringLiteral("000"));
  Edit4donneeWRITE->setText(QStringLiteral("00"));
  Edit3erase->setText(QStringLiteral("000"));
  EditWRALdata->setText(QStringLiteral("00"));
  for (QPushButton* b : {ButtonREAD, ButtonEWEN, ButtonEWDS, ButtonWRITE, ButtonWRAL, ButtonERAL, ButtonERASE})
    b->setEnabled(false);
  Button3->setEnabled(true);
  ButtonWRITEfichier->setEnabled(false);
  ProgressBar1->setValue(0);
  GroupBox2->setVisible(false);
  session_->PortOpened();
  StringGrid1->gridModel()->ClearGrid();
  updateGridActions();
}

void TForm1::Button2Click() {
  ComPort1->setConnected(false);
  Button1->setEnabled(true);
  Button2->setEnabled(false);
  GroupBox1->setEnabled(false);
  Button9->setEnabled(true);
  RadioGroup1->setEnabled(true);
  session_->PortClosed();
  boardRequests_->portClosed();
  StringGrid1->gridModel()->clearMarks();
  updateGridActions();
  ProgressBar1->setValue(0);
  GroupBox2->setVisible(false);
}

void TForm1::Button9Click() { link::ShowSetupDialog(*ComPort1, this); }

void TForm1::RadioGroup1Click() {
  session_->SelectEepromType(RadioGroup1->itemIndex());
  // Edits belong to the chip they were made for: a new type drops them, as one step
  // that undo takes back.
  MemoryGridModel* grid = StringGrid1->gridModel();
  grid->changeEdits(grid->changesTo({}), Words::tr("Changement de type"));
  updateGridActions();
}

void TForm1::Button3Click() {
  if (session_->ReadAllPending != 0) return;
  session_->StartReadAll();
  // Inside the disabled group: usable once the read has ended.
  enableReadButtons();
}

void TForm1::ButtonWRITEfichierClick() {
  if (session_->FileWritePending != 0) return;
  const std::optional<std::string> path = chooseImageFile();
  if (!path) return;
  keepBackupBeforeChange();
  session_->StartProgramming(*path);
}

void TForm1::ComPort1RxChar(int count) { session_->ComPort1RxChar(count); }

void TForm1::updateGridActions() {
  // Nothing outstanding: no three-byte frame, no request to the board's extension.
  const bool idle = session_->PendingCount() == 0 && !session_->ExtensionRunning();
  GridStanding standing;
  standing.confirmed = session_->ImageConfirmed && idle;
  // The board can take a request: the port open and nothing under way, which is when
  // the instruction group is usable (a sequence reports busy before its first frame).
  standing.boardFree = idle && ComPort1->connected() && GroupBox1->isEnabled();
  gridActions_->offer(standing);
  gridEdits_->offer(standing);
  boardRequests_->offer(standing);
}

// --- What the session reports ----------------------------------------------------------

void TForm1::reportBusy(bool busy) {
  GroupBox1->setEnabled(!busy);
  // Every instruction and sequence is busy from its start to its end: the moments the
  // picture's standing can change.
  updateGridActions();
}

void TForm1::enableReadButtons() {
  ButtonREAD->setEnabled(true);
  ButtonEWEN->setEnabled(true);
  ButtonEWDS->setEnabled(true);
}

void TForm1::reportReadResult(std::optional<uint8_t> byte) {
  Edit2donneeREAD->setText(byte ? QString::fromStdString(sequencing::text::hexByte(*byte)) : QString());
}

void TForm1::reportProgress(const sequencing::Progress& progress) {
  for (const sequencing::text::DisplayChange& change : progressDisplay_.apply(progress)) {
    if (change.position) setProgressPosition(*change.position);
    if (change.caption) setProgressCaption(*change.caption);
    if (change.shown) setProgressVisible(*change.shown);
  }
}

// QProgressBar::setValue repaints the bar before returning: between a reply and the
// next frame. So the value is set at once with the bar's updates off, and one
// single-shot timer turns them back on, which paints the latest value: at most ten
// paintings a second, and the last value always shown.
void TForm1::setProgressPosition(int position) {
  ProgressBar1->setUpdatesEnabled(false);
  ProgressBar1->setValue(position);
  if (!progressPaint_->isActive()) progressPaint_->start();
}

void TForm1::setProgressCaption(const std::string& caption) {
  GroupBox2->setTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
}

void TForm1::setProgressVisible(bool visible) {
  if (visible) ProgressBar1->setUpdatesEnabled(true);  // the group shows with its bar
  if (visible && LabelDifferences) LabelDifferences->hide();  // the group takes its place
  GroupBox2->setVisible(visible);
}

void TForm1::reportPicture(sequencing::PictureChange change) {
  if (change == sequencing::PictureChange::Redrawn)
    StringGrid1->gridModel()->RefreshGrid();
  else
    StringGrid1->gridModel()->ClearGrid();
}

void TForm1::reportDifferences(const std::vector<sequencing::Difference>& differences) {
  StringGrid1->gridModel()->markDifferences(differences);
  // Only a verification of a programming from a file marks cells through the session.
  showDifferences(differences, MemoryGridModel::ComparedWith::File);
}

void TForm1::showDifferences(const std::vector<sequencing::Difference>& differences,
                             MemoryGridModel::ComparedWith against) {
  if (differences.empty()) return;
  const QModelIndex first = StringGrid1->gridModel()->indexOf(differences.front().address);
  StringGrid1->setCurrentIndex(first);
  StringGrid1->scrollTo(first);
  if (!LabelDifferences) {
    LabelDifferences = place(new QLabel(this), "LabelDifferences", 8, 400, 417, 17);
    LabelDifferences->setTextFormat(Qt::PlainText);
    LabelDifferences->setStyle(style());
    QPalette palette = LabelDifferences->palette();
    palette.setColor(QPalette::WindowText, kDifferencesText);
    LabelDifferences->setPalette(palette);
    // The line lasts as long as the marks it tells of.
    connect(StringGrid1->gridModel(), &MemoryGridModel::marksChanged, LabelDifferences, &QWidget::hide);
  }
  LabelDifferences->setText(differencesText(differences, against));
  // In the progress group's place, which is hidden once the read-back is over.
  LabelDifferences->setVisible(!GroupBox2->isVisible());
}

// The window's own jobs: the board's requests and the changes run, each told by its owner.
void TForm1::reportJobEnded(const sequencing::JobOutcome& outcome) {
  // Reads voted on that disagreed left their majority in the grid: where it is no chip's.
  if (outcome.failure == sequencing::JobFailure::Unstable) StringGrid1->gridModel()->markUnstable(outcome.unstable);
  if (outcome.tag != GridEdits::kChangesTag) {
    boardRequests_->jobEnded(outcome);
    return;
  }
  // Once the changes run has begun writing it sends EWEN, and EWDS after it whenever the
  // line still answers: the write buttons show the chip's write enable as the run left
  // it. A run that wrote nothing (stopped before, or with nothing to write) sent neither.
  const bool wrote = outcome.route != sequencing::WriteRoute::None &&
                     (outcome.status != sequencing::JobStatus::Done || outcome.unitsWritten > 0);
  if (wrote) setWriteButtonsEnabled(outcome.writingLeftEnabled);
  gridEdits_->jobEnded(outcome);
  if (outcome.failure == sequencing::JobFailure::Mismatch)
    showDifferences(outcome.differences, MemoryGridModel::ComparedWith::Edits);
}

void TForm1::scheduleWakeUp(int ms) { boardRequests_->scheduleWakeUp(ms); }

void TForm1::reportNotice(const sequencing::Notice& notice) {
  // A verification told in a box is the read-back of a programming from a file (the
  // changes run is a job, which tells its own): the grid shows the chip before the box.
  if (notice.kind == sequencing::Notice::Kind::VerifySucceeded) gridEdits_->fileProgrammed();
  const sequencing::text::Box box = sequencing::text::boxOf(notice);
  dialogs().messageBox(this, QString::fromStdString(box.caption), QString::fromStdString(box.text));
}

std::optional<std::string> TForm1::chooseImageFile() {
  const std::optional<QString> name = dialogs().openFileName(this);
  if (!name) return std::nullopt;
  return QFile::encodeName(*name).toStdString();
}

}  // namespace korvane::app
