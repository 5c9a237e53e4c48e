#include "app/grid_actions.h"

#include "protocol/hex.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

#include "app/memory_grid.h"
#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "imagefile/backup.h"
#include "imagefile/checksums.h"
#include "imagefile/image_file.h"
#include "sequencing/session.h"
#include "app/words.h"

namespace korvane::app {

namespace {

constexpr char kCompareCaption[] = QT_TRANSLATE_NOOP("korvane", "Comparaison");
constexpr char kSaveCaption[] = QT_TRANSLATE_NOOP("korvane", "Enregistrement");
constexpr char kChecksumsCaption[] = QT_TRANSLATE_NOOP("korvane", "Sommes de contrôle");
constexpr char kBackupsCaption[] = QT_TRANSLATE_NOOP("korvane", "Sauvegardes");

QString checksumText(const std::vector<uint8_t>& bytes) {
  return QString::fromStdString(imagefile::checksumLines(imagefile::checksumsOf(bytes.data(), bytes.size()), imagefile::Words::User));
}

QString hexAddress(int address) { return QString::fromStdString(protocol::hexAddress(static_cast<uint32_t>(address))); }

// The extension each save filter adds, in the order of kSaveFilters.
constexpr imagefile::Format kSaveFormats[] = {imagefile::Format::Raw, imagefile::Format::IntelHex,
                                              imagefile::Format::SRecord};
// SaveContents indexes this table and kSaveFormats with the same filter number, so both must keep
// the same order and length, and its clamp must match them.
constexpr const char* kSaveExtensions[] = {".bin", ".hex", ".srec"};

// The format of a typed extension, when it is one the save dialog offers.
std::optional<imagefile::Format> savedFormat(const QString& path) {
  // Only the part after the last dot counts, in either case: "dump.v2.HEX" is Intel HEX, while a
  // name without a dot has an empty suffix and leaves the choice to the dialog's filter.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("bin")) return imagefile::Format::Raw;
  if (suffix == QLatin1String("hex")) return imagefile::Format::IntelHex;
  if (suffix == QLatin1String("srec") || suffix == QLatin1String("s19") || suffix == QLatin1String("mot"))
    return imagefile::Format::SRecord;
  return std::nullopt;
}

}  // namespace

QString differencesText(const std::vector<sequencing::Difference>& differences, MemoryGridModel::ComparedWith against) {
  const QString pattern = against == MemoryGridModel::ComparedWith::File
                              ? Words::tr("%1 octet(s) diffèrent du fichier ; le premier à l'adresse %2.")
                              : Words::tr("%1 octet(s) diffèrent des modifications ; le premier à l'adresse %2.");
  return pattern.arg(differences.size())
      .arg(QString::fromStdString(protocol::hexDigits(differences.front().address, 3)));
}

GridActions::GridActions(QWidget* window, const sequencing::Session& session, MemoryGridView& grid,
                         std::function<void()> refreshOffers)
    : QObject(window), window_(window), session_(session), grid_(grid), refreshOffers_(std::move(refreshOffers)) {
  save_ = windowAction(this, window, Words::tr("Enregistrer le contenu sous…"), "ActionSave",
                       QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveContents(); });
  saveGrid_ = windowAction(this, window, Words::tr("Enregistrer la grille avec les modifications sous…"),
                           "ActionSaveGrid", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                           [this] { SaveGridWithEdits(); });
  compare_ = windowAction(this, window, Words::tr("Comparer avec un fichier…"), "ActionCompare",
                          QKeySequence(Qt::CTRL | Qt::Key_D), [this] { CompareWithFile(); });
  copy_ = windowAction(this, window, Words::tr("Copier"), "ActionCopy", QKeySequence(Qt::CTRL | Qt::Key_C),
                       [this] { CopySelection(); });
  checksums_ = windowAction(this, window, Words::tr("Sommes de contrôle…"), "ActionChecksums",
                            QKeySequence(Qt::CTRL | Qt::Key_K), [this] { ShowChecksums(); });
  backups_ = windowAction(this, window, Words::tr("Ouvrir le dossier des sauvegardes"), "ActionBackups",
                          QKeySequence(), [this] { OpenBackupFolder(); });
  swapFiles_ = new QAction(Words::tr("Fichiers en mots permutés"), this);
  swapFiles_->setObjectName(QStringLiteral("ActionSwapFiles"));
  swapFiles_->setCheckable(true);
}

bool GridActions::gridShowsEdits() const { return grid_.gridModel()->showsEdits(); }

void GridActions::offer(const GridStanding& standing) {
  save_->setEnabled(standing.confirmed);
  saveGrid_->setEnabled(standing.confirmed && gridShowsEdits());
  compare_->setEnabled(standing.confirmed);
  checksums_->setEnabled(standing.confirmed);
}

// The chip as read: what the grid shows without its edits.
void GridActions::SaveContents() {
  refreshOffers_();
  if (!save_->isEnabled()) return;
  saveBytes(session_.ChipBytes(), Words::tr("Enregistrer le contenu sous"),
            Words::tr("Impossible d'enregistrer le contenu"));
}

void GridActions::SaveGridWithEdits() {
  refreshOffers_();
  if (!saveGrid_->isEnabled()) return;
  saveBytes(grid_.gridModel()->pictureWithEdits(), Words::tr("Enregistrer la grille avec les modifications sous"),
            Words::tr("Impossible d'enregistrer la grille"));
}

void GridActions::saveBytes(std::vector<uint8_t> bytes, const QString& title, const QString& failed) {
  const std::optional<std::pair<QString, int>> chosen = dialogs().saveFileName(window_, title);
  if (!chosen) return;
  QString path = chosen->first;
  std::optional<imagefile::Format> format = savedFormat(path);
  if (!format) {
    const int filter = std::clamp(chosen->second, 0, 2);
    format = kSaveFormats[filter];
    path += QLatin1String(kSaveExtensions[filter]);
  }
  if (swapFiles_->isChecked()) imagefile::swapBytePairs(bytes);
  std::string error;
  if (!imagefile::saveImageFile(QFile::encodeName(path).toStdString(), *format, bytes.data(), bytes.size(), &error))
    dialogs().messageBox(window_, translated(kSaveCaption),
                         Words::tr("%1 :\n%2").arg(failed, QString::fromStdString(error)));
}

std::optional<std::vector<uint8_t>> GridActions::chooseFile(const QString& caption, const QString& refusal) const {
  const std::optional<QString> name = dialogs().openFileName(window_);
  if (!name) return std::nullopt;
  const std::string path = QFile::encodeName(*name).toStdString();
  imagefile::LoadResult file =
      imagefile::loadImageFile(path, imagefile::formatFromExtension(path), session_.MaxAddress + 1);
  if (file.status != imagefile::LoadStatus::Loaded) {
    dialogs().messageBox(window_, caption, Words::tr("%1 :\n%2").arg(refusal, QString::fromStdString(file.reason)));
    return std::nullopt;
  }
  if (swapFiles_->isChecked()) imagefile::swapBytePairs(file.bytes);
  return std::move(file.bytes);
}

void GridActions::CompareWithFile() {
  refreshOffers_();
  if (!compare_->isEnabled()) return;
  const std::optional<std::vector<uint8_t>> file =
      chooseFile(translated(kCompareCaption), Words::tr("Comparaison impossible"));
  if (!file) return;
  const std::vector<sequencing::Difference> differences = session_.Differences(file->data());
  grid_.gridModel()->markDifferences(differences);
  if (differences.empty()) {
    dialogs().messageBox(window_, translated(kCompareCaption), Words::tr("Le contenu est identique au fichier."));
    return;
  }
  dialogs().messageBox(window_, translated(kCompareCaption), differencesText(differences, MemoryGridModel::ComparedWith::File));
}

// The checksums of the chip as read, and of the grid with its edits when they change
// it; with more than one byte selected, those of the selected bytes too, in address
// order, as the grid shows them.
void GridActions::ShowChecksums() {
  refreshOffers_();
  if (!checksums_->isEnabled()) return;
  const std::vector<uint8_t> read = session_.ChipBytes();
  const std::vector<uint8_t> shown = grid_.gridModel()->pictureWithEdits();
  QString text = Words::tr("Puce telle que lue (%1 octets) :\n").arg(read.size()) + checksumText(read);
  if (gridShowsEdits())
    text += QLatin1Char('\n') + Words::tr("Grille avec les modifications (%1 octets) :\n").arg(shown.size()) + checksumText(shown);
  std::vector<int> addresses;
  for (const QModelIndex& index : grid_.selectionModel()->selectedIndexes())
    for (int address : grid_.gridModel()->cellAddresses(index))
      if (address <= session_.MaxAddress) addresses.push_back(address);
  std::sort(addresses.begin(), addresses.end());
  if (addresses.size() > 1) {
    std::vector<uint8_t> selected;
    for (int a : addresses) selected.push_back(shown[static_cast<size_t>(a)]);
    text += QLatin1Char('\n') + Words::tr("Sélection (%1 octets, de %2 à %3) :\n")
                .arg(selected.size())
                .arg(hexAddress(addresses.front()), hexAddress(addresses.back())) +
            checksumText(selected);
  }
  dialogs().messageBox(window_, translated(kChecksumsCaption), text.trimmed());
}

// The folder where the chip is kept before every change, made if missing, in the
// desktop's file manager; on a desktop without one, its path in a box.
void GridActions::OpenBackupFolder() {
  const std::string folder = imagefile::defaultBackupFolder();
  std::string error = Words::tr("aucun dossier (ni XDG_STATE_HOME ni HOME)").toStdString();
  if (folder.empty() || !imagefile::makeBackupFolder(folder, &error)) {
    dialogs().messageBox(window_, translated(kBackupsCaption),
                         Words::tr("Dossier des sauvegardes introuvable : %1").arg(QString::fromStdString(error)));
    return;
  }
  const QString path = QString::fromStdString(folder);
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    dialogs().messageBox(window_, translated(kBackupsCaption),
                         Words::tr("Aucun programme n'a ouvert le dossier des sauvegardes. Il se trouve ici :\n%1")
                             .arg(path));
}

void GridActions::CopySelection() {
  // Row by row, in address order; blank cells and cells beyond the chip carry no byte.
  std::map<int, std::map<int, QString>> rows;
  for (const QModelIndex& index : grid_.selectionModel()->selectedIndexes()) {
    // A byte's two digits, or a word's four.
    static const QRegularExpression kHex(QStringLiteral("^([0-9A-F]{2}){1,2}$"));
    const QString text = index.data().toString();
    if (kHex.match(text).hasMatch()) rows[index.row()][index.column()] = text;
  }
  QStringList lines;
  for (const auto& [row, cells] : rows) {
    QStringList bytes;
    for (const auto& [column, text] : cells) bytes << text;
    lines << bytes.join(QLatin1Char(' '));
  }
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace korvane::app
