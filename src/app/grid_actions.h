// What the grid offers besides showing the chip: saving its bytes (the chip as read, or
// the grid with its edits), comparing them with a file, copying a selection, the
// checksums of the chip and of a selection, and files of 16-bit words with their bytes
// exchanged. Items of the grid's context menu and shortcuts of the window; saving,
// comparing and checksums only while the grid holds a confirmed picture of the chip.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/memory_grid.h"

class QAction;
class QWidget;

namespace korvane::sequencing {
class Session;
struct Difference;
}

namespace korvane::app {

struct GridStanding;

// How many bytes differ from what they were compared with (a file, or the grid's edits)
// and the address of the first, in the words of the comparison's box. At least one
// difference.
QString differencesText(const std::vector<sequencing::Difference>& differences, MemoryGridModel::ComparedWith against);

class GridActions : public QObject {
  Q_OBJECT

 public:
  // Boxes and file choosers are shown over window, which owns the object; refreshOffers
  // brings every action of the grid up to date with where the picture and the board
  // stand.
  GridActions(QWidget* window, const sequencing::Session& session, MemoryGridView& grid,
              std::function<void()> refreshOffers);

  QAction* saveAction() const { return save_; }
  // Saving the grid as it shows the chip, edits included: an item of the grid's menu
  // only while the grid shows edits (see gridShowsEdits).
  QAction* saveGridAction() const { return saveGrid_; }
  bool gridShowsEdits() const;
  QAction* compareAction() const { return compare_; }
  QAction* copyAction() const { return copy_; }
  QAction* checksumsAction() const { return checksums_; }
  // Checked: files saved, compared and loaded hold 16-bit words with their two bytes
  // exchanged.
  QAction* swapFilesAction() const { return swapFiles_; }
  QAction* backupsAction() const { return backups_; }

  // Saving, comparing and the checksums are offered while the picture is confirmed;
  // saving the grid, while it shows edits too.
  void offer(const GridStanding& standing);

  // A chip image chosen for the grid, in any format, its words exchanged when files
  // are; nothing when cancelled or refused (told in a box: caption, "refusal : why").
  std::optional<std::vector<uint8_t>> chooseFile(const QString& caption, const QString& refusal) const;

  // Save the chip's bytes as read, or the grid's with its edits, compare them with a
  // file, copy the selected cells, show the checksums, open the backup folder.
  void SaveContents();
  void SaveGridWithEdits();
  void CompareWithFile();
  void CopySelection();
  void ShowChecksums();
  void OpenBackupFolder();

 private:
  // Bytes saved where the save dialog (titled title) says, in the format of the name
  // typed or of the filter chosen; a failure told in a box that begins with failed.
  void saveBytes(std::vector<uint8_t> bytes, const QString& title, const QString& failed);

  QWidget* window_;
  const sequencing::Session& session_;
  MemoryGridView& grid_;
  std::function<void()> refreshOffers_;
  QAction* save_;
  QAction* saveGrid_;
  QAction* compare_;
  QAction* copy_;
  QAction* checksums_;
  QAction* swapFiles_;
  QAction* backups_;
};

}  // namespace korvane::app
