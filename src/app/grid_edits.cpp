// Edits in the grid: bytes typed, pasted or loaded from a file over the memory picture,
// each change a step of the undo stack, never sent to the chip until "Programmer les
// modifications" writes the addresses whose byte differs and reads the chip back. The
// grid's word views show and edit 16-bit words in either byte order.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>
#include <QUndoStack>
#include <algorithm>

#include "app/board_requests.h"
#include "app/grid_actions.h"
#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/picture_backup.h"
#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "imagefile/image_file.h"
#include "link/com_port.h"

namespace korvane::app {

namespace {

constexpr char kEditsCaption[] = "Modifications";

// The data cells of a selection in address order.
std::vector<QModelIndex> selectedCells(const MemoryGridView* grid) {
  QModelIndexList cells = grid->selectionModel()->selectedIndexes();
  const MemoryGridModel* model = grid->gridModel();
  std::sort(cells.begin(), cells.end(),
            [model](const QModelIndex& a, const QModelIndex& b) { return model->addressOf(a) < model->addressOf(b); });
  return {cells.begin(), cells.end()};
}

// Hexadecimal text as bytes in the order written: pairs of digits, with or without
// white space between them. Nothing when the text is anything else.
std::optional<std::vector<int>> hexBytes(const QString& text) {
  std::vector<int> bytes;
  for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (token.size() % 2 != 0) return std::nullopt;
    for (int i = 0; i < token.size(); i += 2) {
      bool ok = false;
      const int byte = token.mid(i, 2).toInt(&ok, 16);
      if (!ok) return std::nullopt;
      bytes.push_back(byte);
    }
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

void TForm1::buildEditActions() {
  EditStack = new QUndoStack(this);
  StringGrid1->gridModel()->setUndoStack(EditStack);
  ActionUndo = EditStack->createUndoAction(this, QStringLiteral("Annuler"));
  ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
  ActionUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  ActionRedo = EditStack->createRedoAction(this, QStringLiteral("Rétablir"));
  ActionRedo->setObjectName(QStringLiteral("ActionRedo"));
  ActionRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  for (QAction* a : {ActionUndo, ActionRedo}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  ActionPaste = windowAction(this, this, QStringLiteral("Coller"), "ActionPaste", QKeySequence(Qt::CTRL | Qt::Key_V),
                             [this] { PasteIntoSelection(); });
  ActionDropEdits = windowAction(this, this, QStringLiteral("Annuler les modifications"), "ActionDropEdits",
                                 QKeySequence(), [this] { DropEdits(); });
  ActionLoadIntoGrid = windowAction(this, this, QStringLiteral("Charger un fichier dans la grille…"),
                                    "ActionLoadIntoGrid", QKeySequence(Qt::CTRL | Qt::Key_L),
                                    [this] { LoadFileIntoGrid(); });
  ActionProgramChanges = windowAction(this, this, QStringLiteral("Programmer les modifications"),
                                      "ActionProgramChanges", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                      [this] { ProgramChanges(); });
  connect(EditStack, &QUndoStack::indexChanged, this, [this] { updateGridActions(); });

  ViewGroup = new QActionGroup(this);
  const struct {
    QAction** action;
    const char* text;
    const char* name;
    GridView view;
  } views[] = {
      {&ActionViewBytes, "Octets", "ActionViewBytes", GridView::Bytes},
      {&ActionViewWordsHighFirst, "Mots de 16 bits, poids fort d'abord", "ActionViewWordsHighFirst",
       GridView::WordsHighFirst},
      {&ActionViewWordsLowFirst, "Mots de 16 bits, poids faible d'abord", "ActionViewWordsLowFirst",
       GridView::WordsLowFirst},
  };
  for (const auto& v : views) {
    *v.action = new QAction(QString::fromUtf8(v.text), ViewGroup);
    (*v.action)->setObjectName(QString::fromLatin1(v.name));
    (*v.action)->setCheckable(true);
    const GridView view = v.view;
    connect(*v.action, &QAction::triggered, this, [this, view] { StringGrid1->setView(view); });
  }
  ActionViewBytes->setChecked(true);
}

void TForm1::PasteIntoSelection() {
  const std::vector<QModelIndex> cells = selectedCells(StringGrid1);
  if (cells.empty()) return;
  MemoryGridModel* model = StringGrid1->gridModel();
  const std::optional<std::vector<int>> bytes = hexBytes(QApplication::clipboard()->text());
  if (!bytes) {
    dialogs().messageBox(this, QString::fromUtf8(kEditsCaption),
                         QStringLiteral("Collage impossible : le presse-papiers ne contient pas d'octets en hexadécimal."));
    return;
  }
  // Into the cells selected, or from the one cell selected onward.
  std::vector<QModelIndex> targets = cells;
  if (cells.size() == 1)
    for (int a = model->addressOf(cells[0]) + model->bytesPerCell(); a <= session_->MaxAddress; a += model->bytesPerCell())
      targets.push_back(model->indexOf(a));
  std::vector<int> addresses;
  for (const QModelIndex& cell : targets) {
    if (!(model->flags(cell) & Qt::ItemIsEditable)) break;
    for (int a : model->cellAddresses(cell)) addresses.push_back(a);
  }
  if (bytes->size() > addresses.size()) {
    dialogs().messageBox(this, QString::fromUtf8(kEditsCaption),
                         QStringLiteral("Collage impossible : %1 octet(s) pour %2 case(s) de la puce lue.")
                             .arg(bytes->size())
                             .arg(addresses.size()));
    return;
  }
  std::vector<EditChange> changes;
  for (size_t i = 0; i < bytes->size(); ++i) changes.push_back({addresses[i], (*bytes)[i]});
  model->changeEdits(changes, QStringLiteral("Coller"));
}

void TForm1::DropEdits() {
  MemoryGridModel* model = StringGrid1->gridModel();
  model->changeEdits(model->changesTo({}), QStringLiteral("Annuler les modifications"));
}

// The file's bytes become the edits: one wherever the file differs from the picture,
// none elsewhere.
void TForm1::LoadFileIntoGrid() {
  updateGridActions();
  if (!ActionLoadIntoGrid->isEnabled()) return;
  const std::optional<std::vector<uint8_t>> file =
      gridActions_->chooseFile(QString::fromUtf8(kEditsCaption), QStringLiteral("Chargement impossible"));
  if (!file) return;
  std::vector<EditChange> wanted;
  for (const sequencing::Difference& d : session_->Differences(file->data())) wanted.push_back({d.address, d.expected});
  MemoryGridModel* model = StringGrid1->gridModel();
  model->changeEdits(model->changesTo(wanted), QStringLiteral("Charger un fichier"));
}

void TForm1::ProgramChanges() {
  updateGridActions();
  if (!ActionProgramChanges->isEnabled()) return;
  // The chip as last read is kept before anything changes it; without that copy
  // nothing is sent.
  std::string error;
  if (!keepBackupOfPicture(*session_, &error)) {
    dialogs().messageBox(this, QString::fromUtf8(kEditsCaption),
                         QStringLiteral("Sauvegarde de la puce impossible, rien n'est écrit :\n%1")
                             .arg(QString::fromStdString(error)));
    return;
  }
  const std::vector<uint8_t> wanted = StringGrid1->gridModel()->pictureWithEdits();
  changesRunning_ = true;
  boardRequests_->changesRunStarting();
  // A board with the extension gets streamed writes (the session probes it first); a
  // part in 16-bit words only those.
  if (session_->ProgramChanges(wanted.data(), true, ActionOrg16->isChecked()) == 0) changesRunning_ = false;
  updateGridActions();
}

void TForm1::changesRunEnded() {
  changesRunning_ = false;
  if (!session_->ImageConfirmed) return;
  MemoryGridModel* model = StringGrid1->gridModel();
  const std::vector<uint8_t> wanted = model->pictureWithEdits();
  if (!session_->Differences(wanted.data()).empty()) return;
  // The chip holds every edit: they are the picture now, and the steps that made them
  // have nothing left to undo.
  model->applyEdits(model->changesTo({}));
  EditStack->clear();
}

}  // namespace korvane::app
