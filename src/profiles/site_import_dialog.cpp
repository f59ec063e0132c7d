/*
 * Two dialogs over the import and export functions: one previews the sites of a source and imports
 * the ticked ones, the other writes ticked stored sites to a FileZilla list. The import dialog
 * turns on plan_: loadSource fills it, showPlan draws a row for each entry in the same order,
 * ticks are written back by row index, and importChosen hands it to ApplyImport. Each dialog
 * closes as accepted only after its work succeeded; after a failure or with nothing ticked it
 * stays open. The Run functions at the end show them modally.
 */
#include "profiles/site_import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "profiles/profile_store.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// The order must match the header labels and the texts given to each row in showPlan. ColNotes
// stays last because showPlan sizes the columns before it and the last one stretches.
enum Column { ColName, ColHost, ColProtocol, ColUser, ColPassword, ColNotes, ColumnCount };

// SFTP is settled first, so a Security value in such a profile is not shown. Values outside 1 to 3
// read as plain FTP.
QString protocolText(const SiteProfile& p) {
  if (p.IsSftp()) return QStringLiteral("SFTP");
  switch (p.Security) {
    case 1: return QStringLiteral("FTP (TLS when offered)");
    case 2: return QStringLiteral("FTP over TLS");
    case 3: return QStringLiteral("FTPS (implicit)");
    default: return QStringLiteral("FTP");
  }
}

// The slash in the test keeps "/home/ab" from matching "/home/abc/x". It also stays in the result:
// "/home/ab/.netrc" becomes "~/.netrc".
QString shortPath(const QString& path) {
  const QString home = QDir::homePath();
  return path.startsWith(home + u'/') ? u'~' + path.sliced(home.size()) : path;
}

// The kinds a file of the user's choice can be read as.
const ImportFormat kFormats[] = {ImportFormat::FileZilla, ImportFormat::WinScp, ImportFormat::OpenSsh,
                                 ImportFormat::Netrc};

}  // namespace

TfrmImportSites::TfrmImportSites(ProfileStore& store, const QList<ImportSource>& found, QWidget* parent)
    : QDialog(parent), store_(store) {
  setObjectName(QStringLiteral("frmImportSites"));
  setWindowTitle(QStringLiteral("Import sites"));
  resize(760, 460);

  cbxSource_ = new QComboBox(this);
  cbxSource_->setObjectName(QStringLiteral("cbxSource"));
  // The item data tells the entries apart for sourceChosen: none for this prompt, format and path
  // for a source that was found, format alone where the user must still pick a file.
  cbxSource_->addItem(QStringLiteral("Choose where the sites come from..."));
  for (const ImportSource& s : found)
    cbxSource_->addItem(QStringLiteral("%1: %2").arg(ImportFormatName(s.format), shortPath(s.path)),
                        QVariantList{int(s.format), s.path});
  for (ImportFormat f : kFormats)
    cbxSource_->addItem(QStringLiteral("%1 from a file of your choice...").arg(ImportFormatName(f)), QVariantList{int(f)});

  lblNotes_ = new QLabel(this);
  lblNotes_->setObjectName(QStringLiteral("lblNotes"));
  lblNotes_->setWordWrap(true);
  // The notes come from reading a foreign file; as plain text, any markup in them is shown and not
  // rendered.
  lblNotes_->setTextFormat(Qt::PlainText);

  lvSites_ = new QTreeWidget(this);
  lvSites_->setObjectName(QStringLiteral("lvSites"));
  lvSites_->setRootIsDecorated(false);
  lvSites_->setColumnCount(ColumnCount);
  lvSites_->setHeaderLabels({QStringLiteral("Site"), QStringLiteral("Host"), QStringLiteral("Protocol"),
                             QStringLiteral("User"), QStringLiteral("Password"), QStringLiteral("Notes")});
  lvSites_->header()->setStretchLastSection(true);
  // Fires for changes in any column, so others than the check box column are ignored. The row
  // number serves as index into plan_, which holds only while rows keep the plan's order; sorting
  // the list would tick the wrong sites.
  connect(lvSites_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    const int row = lvSites_->indexOfTopLevelItem(item);
    if (column == ColName && row >= 0 && row < plan_.size()) plan_[row].chosen = item->checkState(ColName) == Qt::Checked;
  });

  cbxDesktop_ = new QCheckBox(QStringLiteral("Give each imported site a button on the bar (otherwise they are "
                                             "alternate sites, in the bar's menus)"),
                              this);
  cbxDesktop_->setObjectName(QStringLiteral("cbxDesktop"));

  auto* buttons = new QDialogButtonBox(this);
  btnImport_ = buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::AcceptRole);
  btnImport_->setObjectName(QStringLiteral("btnImport"));
  // showPlan enables it once a source has given at least one site.
  btnImport_->setEnabled(false);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (importChosen()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Sites of another program are read, never changed there. Passwords are "
                                         "kept protected, as those of the sites made here."),
                          this));
  l->addWidget(cbxSource_);
  l->addWidget(lvSites_, 1);
  l->addWidget(lblNotes_);
  l->addWidget(cbxDesktop_);
  l->addWidget(buttons);
  // activated comes from the user's choice alone, so setCurrentIndex in loadSource does not start
  // a second load. It also comes when the current entry is picked again, which allows another file
  // to be chosen.
  connect(cbxSource_, &QComboBox::activated, this, &TfrmImportSites::sourceChosen);
}

void TfrmImportSites::sourceChosen(int index) {
  const QVariantList data = cbxSource_->itemData(index).toList();
  if (data.isEmpty()) return;
  const auto format = ImportFormat(data[0].toInt());
  QString path = data.size() > 1 ? data[1].toString() : QString();
  if (path.isEmpty()) {
    path = UiServices::instance().chooseFile(this, QStringLiteral("Import sites: %1").arg(ImportFormatName(format)),
                                             false, {});
    // Without a path, plan_ and the preview stay as they were.
    if (path.isEmpty()) return;
  }
  loadSource(format, path);
}

bool TfrmImportSites::loadSource(ImportFormat format, const QString& path) {
  // The list says which source the preview shows.
  for (int i = 0; i < cbxSource_->count(); ++i) {
    const QVariantList data = cbxSource_->itemData(i).toList();
    // Only entries for found sources carry a path and can match. For a file picked by hand the
    // selection is left alone.
    if (data.size() > 1 && data[0].toInt() == int(format) && data[1].toString() == path) cbxSource_->setCurrentIndex(i);
  }
  const ImportReading reading = ReadImportFile(format, path);
  // Cleared before the error is looked at, so a failed reading empties the preview and disables
  // Import instead of leaving the previous source's sites on offer.
  plan_.clear();
  if (reading.error.isEmpty()) plan_ = PlanImport(store_, reading.sites);
  QStringList notes = reading.notes;
  if (reading.error.isEmpty() && reading.sites.isEmpty()) notes.prepend(QStringLiteral("No site was found in it."));
  lblNotes_->setText(notes.join(u'\n'));
  // Drawn before the error message, so the list behind it no longer shows the old sites.
  showPlan();
  if (!reading.error.isEmpty()) {
    UiServices::instance().error(this, reading.error);
    return false;
  }
  return true;
}

void TfrmImportSites::showPlan() {
  // Filling the rows would emit itemChanged for each setter and run the handler that writes to
  // plan_. Signals stay blocked until this method returns.
  const QSignalBlocker quiet(lvSites_);
  lvSites_->clear();
  for (const ImportCandidate& c : plan_) {
    const SiteProfile& p = c.site.profile;
    QStringList notes;
    if (!c.duplicateOf.isEmpty()) notes << QStringLiteral("Already here as \"%1\".").arg(c.duplicateOf);
    // A site without a name in the source also counts as renamed, but there is no old name to
    // show.
    if (c.renamed && !p.Name.isEmpty()) notes << QStringLiteral("Renamed from \"%1\".").arg(p.Name);
    notes << c.site.notes;
    QString password = QStringLiteral("none");
    // Only the kind of login is shown, not the password itself. A password takes precedence over a
    // key file when the profile has both.
    if (!p.Password.isEmpty())
      password = QStringLiteral("kept, protected");
    else if (!p.KeyFile.isEmpty())
      password = QStringLiteral("key file");
    // Creating the item with the list as parent appends it and gives the list ownership, so row i
    // stands for plan_[i].
    auto* item = new QTreeWidgetItem(lvSites_, {c.name, p.Host, protocolText(p), p.User, password, notes.join(u' ')});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ColName, c.chosen ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(ColNotes, notes.join(u'\n'));
    if (c.renamed) {
      QFont f = item->font(ColName);
      f.setItalic(true);
      item->setFont(ColName, f);
      item->setToolTip(ColName, QStringLiteral("Renamed from \"%1\"").arg(p.Name));
    }
    // Grey marks a duplicate but does not lock it: the row can still be ticked to import a second
    // copy.
    if (!c.duplicateOf.isEmpty())
      for (int col = 0; col < ColumnCount; ++col) item->setForeground(col, palette().brush(QPalette::Disabled, QPalette::Text));
  }
  for (int col = 0; col < ColNotes; ++col) lvSites_->resizeColumnToContents(col);
  // Depends on there being rows, not ticks; importChosen deals with a plan in which nothing is
  // ticked.
  btnImport_->setEnabled(!plan_.isEmpty());
}

bool TfrmImportSites::importChosen() {
  const ImportOutcome outcome = ApplyImport(store_, plan_, cbxDesktop_->isChecked());
  if (!outcome.error.isEmpty()) {
    UiServices::instance().error(this, outcome.error);
    return false;
  }
  // ApplyImport reports neither an error nor an addition when no row was chosen. Returning false
  // keeps the dialog open for another try.
  if (outcome.added == 0) {
    UiServices::instance().inform(this, QStringLiteral("No site is ticked, so nothing was imported."));
    return false;
  }
  added_ += outcome.added;
  // What was added is no longer offered: a second Import would double it.
  plan_ = PlanImport(store_, {});
  showPlan();
  UiServices::instance().inform(this, outcome.added == 1 ? QStringLiteral("1 site was imported.")
                                                         : QStringLiteral("%1 sites were imported.").arg(outcome.added));
  return true;
}

TfrmExportSites::TfrmExportSites(ProfileStore& store, QWidget* parent) : QDialog(parent), store_(store) {
  setObjectName(QStringLiteral("frmExportSites"));
  setWindowTitle(QStringLiteral("Export sites"));
  resize(520, 420);
  lvSites_ = new QTreeWidget(this);
  lvSites_->setObjectName(QStringLiteral("lvSites"));
  lvSites_->setRootIsDecorated(false);
  lvSites_->setHeaderLabels({QStringLiteral("Site"), QStringLiteral("Host")});
  for (int n = 1; n <= store_.count(); ++n) {
    const QString name = store_.name(n).trimmed();
    if (name.isEmpty()) continue;
    auto* item = new QTreeWidgetItem(lvSites_, {name, store_.file().readString(name, u"Host")});
    // Blank names are skipped above, so a row's position is not its profile number: if number 2 is
    // blank, the second row is number 3. exportTo reads the number back from here.
    item->setData(0, Qt::UserRole, n);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
  }
  lvSites_->resizeColumnToContents(0);
  cbxPasswords_ = new QCheckBox(QStringLiteral("Include passwords (readable by anyone who gets the file)"), this);
  cbxPasswords_->setObjectName(QStringLiteral("cbxPasswords"));
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* go = buttons->addButton(QStringLiteral("&Export..."), QDialogButtonBox::AcceptRole);
  go->setObjectName(QStringLiteral("btnExport"));
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    const QString path = UiServices::instance().chooseFile(
        this, QStringLiteral("Export sites to a FileZilla site list"), true, QDir::homePath() + QStringLiteral("/sitemanager.xml"));
    // An empty path or a failed export leaves the dialog open with its ticks.
    if (!path.isEmpty() && exportTo(path)) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("The ticked sites are written as a FileZilla site list."), this));
  l->addWidget(lvSites_, 1);
  l->addWidget(cbxPasswords_);
  l->addWidget(buttons);
}

bool TfrmExportSites::exportTo(const QString& path) {
  QList<int> numbers;
  for (int i = 0; i < lvSites_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSites_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) numbers.append(item->data(0, Qt::UserRole).toInt());
  }
  // This comes after the file was chosen, but before anything is written to it.
  if (numbers.isEmpty()) {
    UiServices::instance().inform(this, QStringLiteral("No site is ticked, so nothing was exported."));
    return false;
  }
  const QString problem = vantrel::ExportSites(store_, numbers, cbxPasswords_->isChecked(), path);
  if (!problem.isEmpty()) {
    UiServices::instance().error(this, problem);
    return false;
  }
  return true;
}

int RunImportSites(ProfileStore& store, QWidget* parent, std::optional<ImportSource> start) {
  TfrmImportSites dialog(store, FindImportSources(QDir::homePath()), parent);
  // Loading before exec() means the dialog opens with its preview filled; if the source can't be
  // read, the message comes first.
  if (start) dialog.loadSource(start->format, start->path);
  dialog.exec();
  // The count is returned whatever way the dialog was closed, and is 0 after Cancel without an
  // import.
  return dialog.added();
}

void RunExportSites(ProfileStore& store, QWidget* parent) {
  TfrmExportSites dialog(store, parent);
  dialog.exec();
}

}  // namespace vantrel
