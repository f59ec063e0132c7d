#pragma once

#include <QDialog>

#include "profiles/site_import.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace vantrel {

class ProfileStore;

// "Import sites…": a source (those found where their programs keep them,
// or a file of a chosen kind), then a preview of what it holds: each site
// with the name it will get, its host, protocol and user, whether its
// password comes along, and what cannot be kept. Sites already here are
// marked and left unticked. Import adds the ticked ones in one write.
class TfrmImportSites : public QDialog {
  Q_OBJECT

 public:
  TfrmImportSites(ProfileStore& store, const QList<ImportSource>& found, QWidget* parent = nullptr);

  // Reads a source into the preview; false when it could not be read (the
  // user has been told why and the preview is empty).
  bool loadSource(ImportFormat format, const QString& path);
  // Adds the ticked sites (what "Import" does); false when nothing was
  // added (nothing ticked, or the store refused: the user has been told).
  bool importChosen();

  int added() const { return added_; }

 private:
  void sourceChosen(int index);
  void showPlan();

  ProfileStore& store_;
  QList<ImportCandidate> plan_;
  int added_ = 0;
  QComboBox* cbxSource_;
  QLabel* lblNotes_;
  QTreeWidget* lvSites_;
  QCheckBox* cbxDesktop_;
  QPushButton* btnImport_;
};

// "Export sites…": the profiles with a tick each, "Include passwords"
// (off), and Export, which asks where to write the FileZilla site list.
class TfrmExportSites : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmExportSites(ProfileStore& store, QWidget* parent = nullptr);

  // Writes the ticked sites to path; false when the file could not be
  // written (the user has been told).
  bool exportTo(const QString& path);

 private:
  ProfileStore& store_;
  QTreeWidget* lvSites_;
  QCheckBox* cbxPasswords_;
};

// Sources found in the user's home folder, the dialog on them, and the
// number of sites added.
int RunImportSites(ProfileStore& store, QWidget* parent, std::optional<ImportSource> start = std::nullopt);
void RunExportSites(ProfileStore& store, QWidget* parent);

}  // namespace vantrel
