// The main window: port control, the type chooser, the instruction group with its
// entry fields, the memory grid and the progress group.
#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

#include "sequencing/messages.h"
#include "sequencing/session.h"
#include "sequencing/session_events.h"
#include "app/memory_grid.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QUndoStack;
class QMenu;
class QProgressBar;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvane::link {
class ComPort;
class ComLed;
}  // namespace korvane::link

namespace korvane::app {

class BoardRequests;
class GridActions;
class GridEdits;
class MemoryGridView;

// The EEPROM type chooser: a titled group of five exclusive items.
class RadioGroup : public QWidget {
  Q_OBJECT

 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int itemIndex() const;
  void setItemIndex(int index);
  QGroupBox* box() const { return box_; }
  QRadioButton* item(int index) const;

 signals:
  // The user selected an item (with the mouse or the keyboard).
  void itemSelected(int index);

 private:
  QGroupBox* box_;
  QButtonGroup* buttons_;
};

class TForm1 : public QWidget, public sequencing::SessionEvents {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, named as in the window's layout.
  QPushButton* Button1;
  link::ComPort* ComPort1;
  QPushButton* Button2;
  link::ComLed* ComLed1;
  QPushButton* Button9;
  QGroupBox* GroupBox1;
  QPushButton* ButtonREAD;
  QPushButton* ButtonEWEN;
  QPushButton* ButtonERASE;
  QPushButton* ButtonWRITE;
  QPushButton* ButtonERAL;
  QPushButton* ButtonWRAL;
  QPushButton* ButtonEWDS;
  QLineEdit* Edit1read;
  QLineEdit* Edit3erase;
  QLineEdit* Edit5write;
  QLabel* Label3;
  QLabel* Label4;
  QLineEdit* Edit2donneeREAD;
  QLineEdit* Edit4donneeWRITE;
  MemoryGridView* StringGrid1;
  QPushButton* Button3;
  RadioGroup* RadioGroup1;
  QGroupBox* GroupBox2;
  QProgressBar* ProgressBar1;
  QLabel* Label5;
  QLineEdit* EditWRALdata;
  QPushButton* ButtonWRITEfichier;
  QLineEdit* Edit1;
  // The grid's context menu, and its actions, which are also the window's shortcuts. They
  // belong to the grid's actions (grid_actions.h), its edits (grid_edits.h) and the
  // board's requests (board_requests.h); these members point at them.
  QMenu* GridMenu;
  QAction* ActionSave;
  // In the grid's menu, after ActionSave, only while the grid shows edits.
  QAction* ActionSaveGrid;
  QAction* ActionCompare;
  QAction* ActionCopy;
  QAction* ActionChecksums;
  // Checked: files saved and compared hold 16-bit words with their two bytes exchanged.
  QAction* ActionSwapFiles;
  QAction* ActionBackups;
  // Edits laid over the picture: their undo stack, and what the grid does with them.
  QUndoStack* EditStack;
  QAction* ActionUndo;
  QAction* ActionRedo;
  QAction* ActionPaste;
  QAction* ActionDropEdits;
  QAction* ActionLoadIntoGrid;
  QAction* ActionProgramChanges;
  // The grid's view: bytes, or 16-bit words high byte first or low byte first.
  QActionGroup* ViewGroup;
  QAction* ActionViewBytes;
  QAction* ActionViewWordsHighFirst;
  QAction* ActionViewWordsLowFirst;
  // The board's extension: the whole chip read in one streamed request, the chip in the
  // socket asked for, and whether that chip is organised in 16-bit words (ORG at VCC),
  // which the fast read and the programming of the changes go by.
  QAction* ActionFastRead;
  // The whole chip read three times, voted on address by address.
  QAction* ActionVerifiedRead;
  QAction* ActionDetect;
  QAction* ActionOrg16;
  QAction* ActionSlowClock;
  // After a failed verification, a line under the grid, where the hidden progress group
  // stands: how many bytes differ and where the first is, for as long as the grid marks
  // them. Made at the first failure.
  QLabel* LabelDifferences = nullptr;

  // Handlers.
  void Button1Click();
  void Button2Click();
  void Button9Click();
  void ButtonREADClick();
  void RadioGroup1Click();
  void Button3Click();
  void ButtonEWENClick();
  void ButtonEWDSClick();
  void ButtonWRITEClick();
  void ButtonERALClick();
  void ButtonERASEClick();
  void ButtonWRALClick();
  void ButtonWRITEfichierClick();
  void ComPort1RxChar(int count);
  // Saving and comparing are offered only while the grid holds a confirmed picture;
  // programming the changes, while the port is open too and an edit differs from it:
  // where the picture and the board stand, told to the objects that own the actions.
  void updateGridActions();

  // What the window asks of the board's extension (board_requests.h).
  BoardRequests& boardRequests() { return *boardRequests_; }

  // The programmer session this window shows.
  sequencing::Session& session() { return *session_; }
  const sequencing::Session& session() const { return *session_; }

  // What the session reports.
  void reportProgress(const sequencing::Progress& progress) override;
  void reportPicture(sequencing::PictureChange change) override;
  // Busy: the instruction group disabled; idle: enabled again.
  void reportBusy(bool busy) override;
  // The core's box, as the catalogue words it.
  void reportNotice(const sequencing::Notice& notice) override;
  // The marks last until the grid is next drawn or cleared, or the port closed.
  void reportDifferences(const std::vector<sequencing::Difference>& differences) override;
  void reportReadResult(std::optional<uint8_t> byte) override;
  // The extension's reports and its time limit: the board requests' (board_requests.h).
  void reportJobEnded(const sequencing::JobOutcome& outcome) override;
  void scheduleWakeUp(int ms) override;

 protected:
  void showEvent(QShowEvent* event) override;
  // With edits not programmed the user is asked first, and may keep the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void nameForScreenReaders();
  void connectHandlers();
  void buildActions();
  // The grid's context menu: the actions of the grid, of the edits and of the board.
  void buildGridMenu();
  // Tooltips on the buttons and menu entries that are not always offered: what offers
  // them. Shown when they are greyed too.
  void explainConditions();
  void centreOnScreen();
  // The progress group and its bar (0..100).
  void setProgressPosition(int position);
  void setProgressCaption(const std::string& caption);
  void setProgressVisible(bool visible);
  // WRITE, ERASE, WRAL, ERAL and programming: offered after EWEN, withdrawn after EWDS,
  // the changes run's included.
  void setWriteButtonsEnabled(bool enabled);
  // READ, EWEN and EWDS become usable once a whole-memory read has been started.
  void enableReadButtons();
  // A verification failed: the grid goes to the first differing cell and selects it,
  // and the line under the grid tells how many bytes differ from what was wanted
  // (against: "du fichier").
  void showDifferences(const std::vector<sequencing::Difference>& differences, MemoryGridModel::ComparedWith against);
  // Before an instruction that changes the chip: the picture kept in the backup folder,
  // unless a verified read found it unstable, which a box tells.
  void keepBackupBeforeChange();
  // The file chooser for programming; nothing when cancelled.
  std::optional<std::string> chooseImageFile();

  std::unique_ptr<sequencing::Session> session_;
  bool centred_ = false;
  // Turns the progress bar's updates back on after a step (see setProgressPosition).
  QTimer* progressPaint_ = nullptr;
  // What the progress group shows of where a sequence stands.
  sequencing::text::ProgressDisplay progressDisplay_;
  GridActions* gridActions_ = nullptr;
  GridEdits* gridEdits_ = nullptr;
  BoardRequests* boardRequests_ = nullptr;
};

}  // namespace korvane::app
