// Edits in the grid: bytes typed, pasted or loaded from a file over the memory picture,
// each change a step of the undo stack, never sent to the chip until "Programmer les
// modifications" writes the addresses whose byte differs and reads the chip back. The
// grid's word views show and edit 16-bit words in either byte order.
#pragma once

#include "sequencing/job.h"

#include <QObject>
#include <array>
#include <functional>

#include "app/memory_grid.h"

class QAction;
class QActionGroup;
class QUndoStack;
class QWidget;

namespace korvane::sequencing {
class Session;
}

namespace korvane::app {

class BoardRequests;
class GridActions;
struct GridStanding;

class GridEdits : public QObject {
  Q_OBJECT

 public:
  // Boxes are shown over window, which owns the object; files are chosen as the grid's
  // actions choose them, and the changes are programmed as the board requests say the
  // chip is organised. refreshOffers brings every action of the grid up to date with
  // where the picture and the board stand.
  GridEdits(QWidget* window, sequencing::Session& session, MemoryGridView& grid, const GridActions& files,
            BoardRequests& board, std::function<void()> refreshOffers);
  ~GridEdits() override;

  QUndoStack* stack() const { return stack_; }
  QAction* undoAction() const { return undo_; }
  QAction* redoAction() const { return redo_; }
  QAction* pasteAction() const { return paste_; }
  QAction* dropEditsAction() const { return dropEdits_; }
  QAction* loadIntoGridAction() const { return loadIntoGrid_; }
  QAction* programChangesAction() const { return programChanges_; }
  // The grid's view: bytes, or 16-bit words high byte first or low byte first.
  QActionGroup* viewGroup() const { return viewGroup_; }
  QAction* viewAction(GridView view) const { return views_[static_cast<size_t>(view)]; }

  // Loading a file is offered while the picture is confirmed; programming the changes,
  // while the board is free too and an edit differs from it; dropping them, while there
  // are any; pasting, while the first cell selected shows a byte of the picture (see
  // offerPaste).
  void offer(const GridStanding& standing);

  // Shows the grid in this view, its item checked.
  void showView(GridView view);
  // The changes run's job carries this tag.
  static constexpr int kChangesTag = 3;
  // The changes run has ended: on success its edits are the picture now; otherwise the
  // box says why, and after a failed verification the differing cells are marked.
  void jobEnded(const sequencing::JobOutcome& outcome);

  // A programming from a file has been verified: the chip holds the file's bytes, which
  // replaced every byte the edits were laid over. The edits are dropped, as one step
  // that undo takes back.
  void fileProgrammed();

  // Closing the window loses the edits not programmed: with any, the user is asked
  // first. True: the window may close.
  bool mayCloseWindow();

  // Pasted as hexadecimal text into the selection, all dropped, made from a file,
  // programmed into the chip.
  void PasteIntoSelection();
  void DropEdits();
  void LoadFileIntoGrid();
  void ProgramChanges();

 private:
  // Pasting lands from the first cell selected on: offered while that cell can be
  // edited, so neither before the chip has been read nor on a blank cell or one beyond
  // the chip. Brought up to date whenever the selection or the cells change.
  void offerPaste();

  QWidget* window_;
  sequencing::Session& session_;
  MemoryGridView& grid_;
  const GridActions& files_;
  BoardRequests& board_;
  std::function<void()> refreshOffers_;
  QUndoStack* stack_;
  QAction* undo_;
  QAction* redo_;
  QAction* paste_;
  QAction* dropEdits_;
  QAction* loadIntoGrid_;
  QAction* programChanges_;
  QActionGroup* viewGroup_;
  std::array<QAction*, 3> views_{};  // by GridView
};

}  // namespace korvane::app
