/*
 * Turns typed, pasted or file bytes into undoable edits over the memory picture and has them
 * written to the chip. Paste, load and drop end in the model's changeEdits, which works with the
 * one undo stack created here. The enabled state of the actions is also the gate: paste, load and
 * program first bring it up to date, then give up if their own action is disabled. ProgramChanges
 * hands a job to the session and returns; the result arrives later in jobEnded, which settles the
 * edits on success and otherwise leaves them in place and shows why.
 */
#include "app/grid_edits.h"


#include "sequencing/messages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QUndoStack>
#include <algorithm>

#include "app/board_requests.h"
#include "app/grid_actions.h"
#include "app/picture_backup.h"
#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "imagefile/image_file.h"
#include "sequencing/session.h"
#include "app/words.h"

namespace korvane::app {

namespace {

// Only marked for translation here; translated() looks the text up at each use.
constexpr char kEditsCaption[] = QT_TRANSLATE_NOOP("korvane", "Modifications");

// The data cells of a selection in address order.
std::vector<QModelIndex> selectedCells(const MemoryGridView* grid) {
  // selectedIndexes() promises no order, and the callers need one: offerPaste judges the first
  // cell, and pasting lays its bytes down in this order.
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
  // "0A1b 2C" gives 10, 27, 44. Pairs do not reach across white space: "A B" is rejected although
  // it has two digits, since each piece has an odd length.
  for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (token.size() % 2 != 0) return std::nullopt;
    for (int i = 0; i < token.size(); i += 2) {
      bool ok = false;
      const int byte = token.mid(i, 2).toInt(&ok, 16);
      if (!ok) return std::nullopt;
      bytes.push_back(byte);
    }
  }
  // Empty or blank text yields no pieces at all, so it is refused here rather than pasted as zero
  // bytes.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

// The order matters: the stack comes before the model and the undo actions that use it, and paste_
// before the first offerPaste(). The load, program and drop actions get their states from offer(),
// which is not called here.
GridEdits::GridEdits(QWidget* window, sequencing::Session& session, MemoryGridView& grid, const GridActions& files,
                     BoardRequests& board, std::function<void()> refreshOffers)
    : QObject(window),
      window_(window),
      session_(session),
      grid_(grid),
      files_(files),
      board_(board),
      refreshOffers_(std::move(refreshOffers)) {
  stack_ = new QUndoStack(this);
  grid_.gridModel()->setUndoStack(stack_);
  undo_ = stack_->createUndoAction(this, Words::tr("Annuler"));
  undo_->setObjectName(QStringLiteral("ActionUndo"));
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redo_ = stack_->createRedoAction(this, Words::tr("Rétablir"));
  redo_->setObjectName(QStringLiteral("ActionRedo"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  // A window shortcut works only for an action that belongs to a widget of that window, hence
  // addAction.
  for (QAction* a : {undo_, redo_}) {
    a->setShortcutContext(Qt::WindowShortcut);
    window->addAction(a);
  }
  paste_ = windowAction(this, window, Words::tr("Coller"), "ActionPaste", QKeySequence(Qt::CTRL | Qt::Key_V),
                        [this] { PasteIntoSelection(); });
  dropEdits_ = windowAction(this, window, Words::tr("Annuler les modifications"), "ActionDropEdits",
                            QKeySequence(), [this] { DropEdits(); });
  loadIntoGrid_ = windowAction(this, window, Words::tr("Charger un fichier dans la grille…"),
                               "ActionLoadIntoGrid", QKeySequence(Qt::CTRL | Qt::Key_L),
                               [this] { LoadFileIntoGrid(); });
  programChanges_ = windowAction(this, window, Words::tr("Programmer les modifications"),
                                 "ActionProgramChanges", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                 [this] { ProgramChanges(); });
  // Emitted on a new step, on undo and on redo alike, so the offers follow the edits whichever way
  // they change.
  connect(stack_, &QUndoStack::indexChanged, this, [this] { refreshOffers_(); });
  connect(grid_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { offerPaste(); });
  connect(grid_.gridModel(), &QAbstractItemModel::dataChanged, this, [this] { offerPaste(); });
  // A reset empties the selection without selectionChanged being emitted, so it has to be watched
  // separately.
  connect(grid_.gridModel(), &QAbstractItemModel::modelReset, this, [this] { offerPaste(); });
  offerPaste();

  // A QActionGroup is exclusive by default: checking one view's item unchecks the others.
  viewGroup_ = new QActionGroup(this);
  const struct {
    const char* text;
    const char* name;
    GridView view;
  } views[] = {
      {QT_TRANSLATE_NOOP("korvane", "Octets"), "ActionViewBytes", GridView::Bytes},
      {QT_TRANSLATE_NOOP("korvane", "Mots de 16 bits, poids fort d'abord"), "ActionViewWordsHighFirst", GridView::WordsHighFirst},
      {QT_TRANSLATE_NOOP("korvane", "Mots de 16 bits, poids faible d'abord"), "ActionViewWordsLowFirst", GridView::WordsLowFirst},
  };
  for (const auto& v : views) {
    QAction* a = new QAction(translated(v.text), viewGroup_);
    a->setObjectName(QString::fromLatin1(v.name));
    a->setCheckable(true);
    // Copied because the lambda outlives the local table that v refers to.
    const GridView view = v.view;
    connect(a, &QAction::triggered, this, [this, view] { grid_.setView(view); });
    // The enum's value is the index, so the GridView values must stay within the three places of
    // views_.
    views_[static_cast<size_t>(view)] = a;
  }
  // Only marks the item: setChecked does not emit triggered, so setView is not called.
  viewAction(GridView::Bytes)->setChecked(true);
}

// The children are deleted by ~QObject, after refreshOffers_ itself has been destroyed, so the
// connection must be cut in this body.
GridEdits::~GridEdits() {
  // The undo stack, a child, is cleared as it goes, when the window's session may be
  // gone already: it must not ask for the grid actions' states then.
  stack_->disconnect(this);
}

// Programming goes by real differences from the picture, dropping by the presence of edits. While
// the board is busy, edits can therefore still be dropped but not programmed.
void GridEdits::offer(const GridStanding& standing) {
  loadIntoGrid_->setEnabled(standing.confirmed);
  // Stays false without a confirmed picture and a free board; the edited picture is then not even
  // built.
  bool changed = false;
  if (standing.confirmed && standing.boardFree) {
    const std::vector<uint8_t> wanted = grid_.gridModel()->pictureWithEdits();
    changed = !session_.Differences(wanted.data()).empty();
  }
  programChanges_->setEnabled(changed);
  dropEdits_->setEnabled(!grid_.gridModel()->edits().empty());
  offerPaste();
}

void GridEdits::offerPaste() {
  const std::vector<QModelIndex> cells = selectedCells(&grid_);
  // The test for an empty selection must come first: front() on an empty vector is undefined.
  paste_->setEnabled(!cells.empty() && (grid_.gridModel()->flags(cells.front()) & Qt::ItemIsEditable));
}

// Checking the item does not emit triggered, so the grid has to be switched explicitly.
void GridEdits::showView(GridView view) {
  viewAction(view)->setChecked(true);
  grid_.setView(view);
}

// All or nothing: every check is made before the model is touched. Past the gate the selection has
// at least one cell, the first of them editable.
void GridEdits::PasteIntoSelection() {
  offerPaste();
  if (!paste_->isEnabled()) return;
  const std::vector<QModelIndex> cells = selectedCells(&grid_);
  MemoryGridModel* model = grid_.gridModel();
  const std::optional<std::vector<int>> bytes = hexBytes(QApplication::clipboard()->text());
  if (!bytes) {
    dialogs().messageBox(window_, translated(kEditsCaption),
                         Words::tr("Collage impossible : le presse-papiers ne contient pas d'octets en hexadécimal."));
    return;
  }
  // Into the cells selected, or from the one cell selected onward.
  std::vector<QModelIndex> targets = cells;
  // With two bytes a cell and the cell at address 4 selected, the targets become 4, 6, 8 and so on
  // up to MaxAddress. A selection of several cells is not extended.
  if (cells.size() == 1)
    for (int a = model->addressOf(cells[0]) + model->bytesPerCell(); a <= session_.MaxAddress; a += model->bytesPerCell())
      targets.push_back(model->indexOf(a));
  std::vector<int> addresses;
  // Stops at the first cell that cannot be edited instead of skipping it, so pasted bytes never
  // jump over a gap. A cell may stand for several bytes, filled in the order cellAddresses lists
  // them.
  for (const QModelIndex& cell : targets) {
    if (!(model->flags(cell) & Qt::ItemIsEditable)) break;
    for (int a : model->cellAddresses(cell)) addresses.push_back(a);
  }
  // Counted in bytes, not cells: three bytes for two single-byte cells are refused, while one byte
  // for two cells changes the first and leaves the second alone.
  if (bytes->size() > addresses.size()) {
    dialogs().messageBox(window_, translated(kEditsCaption),
                         Words::tr("Collage impossible : %1 octet(s) pour %2 case(s) de la puce lue.")
                             .arg(bytes->size())
                             .arg(addresses.size()));
    return;
  }
  // Handed over in one call, so that a single undo takes back the whole paste.
  std::vector<EditChange> changes;
  for (size_t i = 0; i < bytes->size(); ++i) changes.push_back({addresses[i], (*bytes)[i]});
  model->changeEdits(changes, Words::tr("Coller"));
}

void GridEdits::fileProgrammed() {
  MemoryGridModel* model = grid_.gridModel();
  // changesTo({}) gives the changes that lead from the present edits to none. DropEdits does the
  // same under another step name.
  model->changeEdits(model->changesTo({}), Words::tr("Écriture à partir d'un fichier"));
}

bool GridEdits::mayCloseWindow() {
  const int unprogrammed = grid_.gridModel()->unprogrammedEdits();
  if (unprogrammed == 0) return true;
  return dialogs().confirmClose(window_, translated(kEditsCaption),
                                Words::tr("Fermer la fenêtre sans programmer les modifications ?\n"
                                               "%1 octet(s) de la grille ne sont pas écrits dans la puce.")
                                    .arg(unprogrammed));
}

void GridEdits::DropEdits() {
  MemoryGridModel* model = grid_.gridModel();
  model->changeEdits(model->changesTo({}), Words::tr("Annuler les modifications"));
}

// The file's bytes become the edits: one wherever the file differs from the picture,
// none elsewhere.
void GridEdits::LoadFileIntoGrid() {
  // The action's state may be out of date, and this method can be called without the action, so
  // the state is worked out again before it is relied on.
  refreshOffers_();
  if (!loadIntoGrid_->isEnabled()) return;
  const std::optional<std::vector<uint8_t>> file =
      files_.chooseFile(translated(kEditsCaption), Words::tr("Chargement impossible"));
  if (!file) return;
  std::vector<EditChange> wanted;
  // The file is the expected side: where the picture has 0x41 and the file 0x42, the edit is 0x42.
  for (const sequencing::Difference& d : session_.Differences(file->data())) wanted.push_back({d.address, d.expected});
  MemoryGridModel* model = grid_.gridModel();
  // The file replaces the edits rather than adding to them: an earlier edit goes wherever the file
  // agrees with the picture.
  model->changeEdits(model->changesTo(wanted), Words::tr("Charger un fichier"));
}

void GridEdits::ProgramChanges() {
  refreshOffers_();
  if (!programChanges_->isEnabled()) return;
  // The chip as last read is kept before anything changes it; without that copy
  // nothing is sent.
  std::string error;
  if (!keepBackupOfPicture(session_, &error)) {
    dialogs().messageBox(window_, translated(kEditsCaption),
                         Words::tr("Sauvegarde de la puce impossible, rien n'est écrit :\n%1")
                             .arg(QString::fromStdString(error)));
    return;
  }
  // Only what differs from the picture, which stands for the chip: streamed on a board
  // with the extension (a part in 16-bit words only so), WRITE frames otherwise, then the
  // whole chip read back and compared.
  sequencing::JobRequest job;
  job.kind = sequencing::JobKind::Write;
  job.tag = kChangesTag;
  job.part = protocol::Part{session_.EepromType, board_.org16Action()->isChecked()};
  // The full contents, not a list of changes; the plan set next narrows the writing to what
  // differs.
  job.image = grid_.gridModel()->pictureWithEdits();
  job.plan = sequencing::WritePlan::ChangesOnly;
  job.pictureIsChip = true;
  job.clockKhz = board_.jobClock();
  session_.StartJob(std::move(job));
  // Worked out again now that the job has been handed over, since the offers depend on whether the
  // board is free.
  refreshOffers_();
}

void GridEdits::jobEnded(const sequencing::JobOutcome& outcome) {
  using sequencing::JobFailure;
  using sequencing::Notice;
  namespace text = sequencing::text;
  const auto box = [this](const text::Box& b) {
    dialogs().messageBox(window_, QString::fromStdString(b.caption), QString::fromStdString(b.text));
  };
  MemoryGridModel* model = grid_.gridModel();
  if (outcome.status == sequencing::JobStatus::Done) {
    // The chip holds every edit: they are the picture now, and the steps that made them
    // have nothing left to undo.
    model->applyEdits(model->changesTo({}));
    // Cleared after the edits are gone: clearing a stack with steps emits indexChanged, and the
    // offers refreshed by it must no longer see those edits.
    stack_->clear();
    box(text::boxOf({.kind = Notice::Kind::VerifySucceeded}));
    return;
  }
  // No failure below touches the edits or the undo stack, so the user can correct them or program
  // again.
  switch (outcome.failure) {
    case JobFailure::Mismatch:
      model->markDifferences(outcome.differences, MemoryGridModel::ComparedWith::Edits);
      box(text::boxOf({.kind = Notice::Kind::VerifyFailed}));
      return;
    case JobFailure::Refused: {
      // The instruction's own box, as its button gets it, and where and why.
      text::Box refused = text::boxOf({.kind = Notice::Kind::Refused,
                                       .operation = outcome.operation.value_or(sequencing::Pending::Write),
                                       .reply = outcome.reply.value_or(0)});
      dialogs().messageBox(window_, QString::fromStdString(refused.caption),
                           QString::fromStdString(refused.text) + QStringLiteral("\n") + sentence(text::describe(outcome)));
      return;
    }
    // Every other failure gets the general box below.
    default: break;
  }
  // A report of kind Read means the failure came while reading back, so the box must not say that
  // the programming failed. This is tested before Unsupported and is false when there is no
  // report.
  const bool readBack = outcome.extension && outcome.extension->kind == sequencing::ExtensionReport::Kind::Read;
  const QString failed = readBack ? Words::tr("La relecture a échoué")
                         : outcome.failure == JobFailure::Unsupported
                             ? Words::tr("Programmation des modifications impossible")
                             : Words::tr("La programmation des modifications a échoué");
  // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
  // first text is not taken for a place to fill.
  dialogs().messageBox(window_, translated(kEditsCaption),
                       Words::tr("%1 :\n%2").arg(failed, sentence(text::describe(outcome))));
}

}  // namespace korvane::app
