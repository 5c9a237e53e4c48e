// What the grid offers besides showing the chip: saving its bytes, comparing them with a
// file, copying a selection, the checksums of the chip and of a selection, and files of
// 16-bit words with their bytes exchanged. A context menu of the grid and shortcuts of
// the window; saving, comparing and checksums only while the grid holds a confirmed
// picture of the chip.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "app/user_dialogs.h"
#include "app/window_action.h"
#include "imagefile/backup.h"
#include "imagefile/checksums.h"
#include "imagefile/image_file.h"
#include "link/com_port.h"

namespace korvane::app {

namespace {

constexpr char kCompareCaption[] = "Comparaison";
constexpr char kSaveCaption[] = "Enregistrement";
constexpr char kChecksumsCaption[] = "Sommes de contrôle";

QString checksumText(const std::vector<uint8_t>& bytes) {
  return QString::fromStdString(imagefile::checksumLines(imagefile::checksumsOf(bytes.data(), bytes.size())));
}

QString hexAddress(int address) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 3, 16, QLatin1Char('0')).toUpper();
}

// The extension each save filter adds, in the order of kSaveFilters.
constexpr imagefile::Format kSaveFormats[] = {imagefile::Format::Raw, imagefile::Format::IntelHex,
                                              imagefile::Format::SRecord};
constexpr const char* kSaveExtensions[] = {".bin", ".hex", ".srec"};

// The format of a typed extension, when it is one the save dialog offers.
std::optional<imagefile::Format> savedFormat(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("bin")) return imagefile::Format::Raw;
  if (suffix == QLatin1String("hex")) return imagefile::Format::IntelHex;
  if (suffix == QLatin1String("srec") || suffix == QLatin1String("s19") || suffix == QLatin1String("mot"))
    return imagefile::Format::SRecord;
  return std::nullopt;
}

}  // namespace

void TForm1::buildGridActions() {
  ActionSave = windowAction(this, this, QStringLiteral("Enregistrer le contenu sous…"), "ActionSave",
                            QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveContents(); });
  ActionCompare = windowAction(this, this, QStringLiteral("Comparer avec un fichier…"), "ActionCompare",
                               QKeySequence(Qt::CTRL | Qt::Key_D), [this] { CompareWithFile(); });
  ActionCopy = windowAction(this, this, QStringLiteral("Copier"), "ActionCopy", QKeySequence(Qt::CTRL | Qt::Key_C),
                            [this] { CopySelection(); });
  ActionChecksums = windowAction(this, this, QStringLiteral("Sommes de contrôle…"), "ActionChecksums",
                                 QKeySequence(Qt::CTRL | Qt::Key_K), [this] { ShowChecksums(); });
  ActionBackups = windowAction(this, this, QStringLiteral("Ouvrir le dossier des sauvegardes"), "ActionBackups",
                               QKeySequence(), [this] { OpenBackupFolder(); });
  ActionSwapFiles = new QAction(QStringLiteral("Fichiers en mots permutés"), this);
  ActionSwapFiles->setObjectName(QStringLiteral("ActionSwapFiles"));
  ActionSwapFiles->setCheckable(true);

  buildEditActions();

  GridMenu = new QMenu(this);
  GridMenu->setObjectName(QStringLiteral("GridMenu"));
  GridMenu->addActions({ActionSave, ActionCompare, ActionCopy, ActionChecksums});
  GridMenu->addSeparator();
  GridMenu->addActions({ActionUndo, ActionRedo, ActionPaste, ActionDropEdits, ActionLoadIntoGrid, ActionProgramChanges});
  GridMenu->addSeparator();
  GridMenu->addActions({ActionFastRead, ActionDetect, ActionOrg16});
  GridMenu->addSeparator();
  GridMenu->addActions(ViewGroup->actions());
  GridMenu->addSeparator();
  GridMenu->addAction(ActionSwapFiles);
  GridMenu->addAction(ActionBackups);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { GridMenu->popup(StringGrid1->viewport()->mapToGlobal(at)); });
  updateGridActions();
}

void TForm1::SaveContents() {
  updateGridActions();
  if (!ActionSave->isEnabled()) return;
  const std::optional<std::pair<QString, int>> chosen = dialogs().saveFileName(this);
  if (!chosen) return;
  QString path = chosen->first;
  std::optional<imagefile::Format> format = savedFormat(path);
  if (!format) {
    const int filter = std::clamp(chosen->second, 0, 2);
    format = kSaveFormats[filter];
    path += QLatin1String(kSaveExtensions[filter]);
  }
  std::vector<uint8_t> bytes = session_->ChipBytes();
  if (ActionSwapFiles->isChecked()) imagefile::swapBytePairs(bytes);
  std::string error;
  if (!imagefile::saveImageFile(QFile::encodeName(path).toStdString(), *format, bytes.data(), bytes.size(), &error))
    dialogs().messageBox(this, QString::fromUtf8(kSaveCaption),
                         QStringLiteral("Impossible d'enregistrer le contenu :\n%1").arg(QString::fromStdString(error)));
}

std::optional<std::vector<uint8_t>> TForm1::chooseGridFile(const QString& caption, const QString& refusal) {
  const std::optional<QString> name = dialogs().openFileName(this);
  if (!name) return std::nullopt;
  const std::string path = QFile::encodeName(*name).toStdString();
  imagefile::LoadResult file =
      imagefile::loadImageFile(path, imagefile::formatFromExtension(path), session_->MaxAddress + 1);
  if (file.status != imagefile::LoadStatus::Loaded) {
    dialogs().messageBox(this, caption, QStringLiteral("%1 :\n%2").arg(refusal, QString::fromStdString(file.reason)));
    return std::nullopt;
  }
  if (ActionSwapFiles->isChecked()) imagefile::swapBytePairs(file.bytes);
  return std::move(file.bytes);
}

void TForm1::CompareWithFile() {
  updateGridActions();
  if (!ActionCompare->isEnabled()) return;
  const std::optional<std::vector<uint8_t>> file =
      chooseGridFile(QString::fromUtf8(kCompareCaption), QStringLiteral("Comparaison impossible"));
  if (!file) return;
  const std::vector<sequencing::Difference> differences = session_->Differences(file->data());
  StringGrid1->gridModel()->markDifferences(differences);
  if (differences.empty()) {
    dialogs().messageBox(this, QString::fromUtf8(kCompareCaption), QStringLiteral("Le contenu est identique au fichier."));
    return;
  }
  dialogs().messageBox(this, QString::fromUtf8(kCompareCaption),
                       QStringLiteral("%1 octet(s) diffèrent du fichier ; le premier à l'adresse %2.")
                           .arg(differences.size())
                           .arg(QStringLiteral("%1").arg(differences.front().address, 3, 16, QLatin1Char('0')).toUpper()));
}

// The chip's checksums, edits included; with more than one byte selected, those of the
// selected bytes too, in address order.
void TForm1::ShowChecksums() {
  updateGridActions();
  if (!ActionChecksums->isEnabled()) return;
  // The picture as the grid shows it: edits included.
  const std::vector<uint8_t> chip = StringGrid1->gridModel()->pictureWithEdits();
  QString text = QStringLiteral("Contenu (%1 octets) :\n").arg(chip.size()) + checksumText(chip);
  std::vector<int> addresses;
  for (const QModelIndex& index : StringGrid1->selectionModel()->selectedIndexes())
    for (int address : StringGrid1->gridModel()->cellAddresses(index))
      if (address <= session_->MaxAddress) addresses.push_back(address);
  std::sort(addresses.begin(), addresses.end());
  if (addresses.size() > 1) {
    std::vector<uint8_t> selected;
    for (int a : addresses) selected.push_back(chip[static_cast<size_t>(a)]);
    text += QStringLiteral("\nSélection (%1 octets, de %2 à %3) :\n")
                .arg(selected.size())
                .arg(hexAddress(addresses.front()), hexAddress(addresses.back())) +
            checksumText(selected);
  }
  dialogs().messageBox(this, QString::fromUtf8(kChecksumsCaption), text.trimmed());
}

// The folder where the chip is kept before every change, made if missing, in the
// desktop's file manager.
void TForm1::OpenBackupFolder() {
  const std::string folder = imagefile::defaultBackupFolder();
  std::string error = "aucun dossier (ni XDG_STATE_HOME ni HOME)";
  if (folder.empty() || !imagefile::makeBackupFolder(folder, &error)) {
    dialogs().messageBox(this, QStringLiteral("Sauvegardes"),
                         QStringLiteral("Dossier des sauvegardes introuvable : %1").arg(QString::fromStdString(error)));
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void TForm1::CopySelection() {
  // Row by row, in address order; blank cells and cells beyond the chip carry no byte.
  std::map<int, std::map<int, QString>> rows;
  for (const QModelIndex& index : StringGrid1->selectionModel()->selectedIndexes()) {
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
