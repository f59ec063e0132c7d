#pragma once

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/program_folder.h"
#include "profiles/dialup_service.h"
#include "profiles/profile_store.h"
#include "profiles/site_import.h"
#include "site/site_host.h"

class QAction;
class QFrame;
class QMenu;
class QSystemTrayIcon;
class QToolButton;

namespace vantrel {

class OpenUpServer;
class TfrmSelect;

// The desktop bar: a narrow tool window along the right edge of the screen,
// above other windows while "KeepOnTop" is on, with a button per desktop
// profile and one for all alternate profiles; the application's main window.
class TfrmVantrelMain : public QWidget {
  Q_OBJECT

 public:
  // Menu tags of the fixed commands.
  enum MenuTag {
    TagCancel = 10001,
    TagAlternateSites = 10002,
    TagModifyProfile = 10003,
    TagDeleteProfile = 10004,
    TagAddProfile = 10005,
    TagGeneralOptions = 10006,
    TagAbout = 10007,
    TagHelp = 10008,
    TagLocalExplorer = 10009,
    TagCloseAllSites = 100010,
    TagCloseApplication = 100011,
    TagManualConnection = 100020,
    TagImportSites = 100030,
    TagExportSites = 100031,
  };

  // startUrls: ftp:// and sftp:// addresses to open once the bar has
  // started up. A start for them asks none of the first start's questions
  // (settings, a first profile, the welcome window): the user came for the
  // folder, and the next start of the program's own asks them.
  explicit TfrmVantrelMain(QWidget* parent = nullptr, QStringList startUrls = {});
  ~TfrmVantrelMain() override;

  const ProgramFolders& folders() const { return folders_; }
  ProfileStore& store() { return store_; }
  const ProgramSettings& settings() const { return settings_; }

  void RebuildButtons();
  void LoadBarSettings();
  void TopmostOn();
  void TopmostOff();

  // To the tray (or, where the desktop has none, to the task bar), with
  // the explanatory note unless withNote is false or it was turned off.
  void MinimizeToTray(bool withNote);
  void RestoreFromTray();
  bool InTray() const { return inTray_; }

  // The "Menu" button: the site management window beside the bar.
  void btnNewSiteClick();

  QMenu* ButtonsMenu() const { return mnuButtons_; }
  QMenu* AlternateMenu() const { return AlternateMenu_; }
  QMenu* TrayMenu() const { return mnuSite_; }
  // The profile number of the site button pressed last (0 before the first).
  int ButtonsMenuTag() const { return buttonsMenuTag_; }
  // The site buttons and the alternate-sites button, top to bottom.
  QList<QToolButton*> Buttons() const;

  // Files dropped on the site button of profile `number`: asks for the
  // remote folder and hands the paths to the site window's upload batch.
  // False when the user cancelled or nothing could be handed over.
  bool DropOnSiteButton(int number, QToolButton* button, const QStringList& paths);

 signals:
  // The close question was answered Yes and the bar has closed.
  void closed();

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFace();
  void buildMenus();
  void buildTray();
  QAction* addCommand(QMenu* menu, int tag, const QString& caption, const QKeySequence& shortcut = {});
  void addAlternateItem(QMenu* menu, int number, const QString& name);
  void refreshAlternatePictures(QMenu* menu);
  QToolButton* createSiteButton(int number, const QString& name, const QString& host, int imageIndex, int row);
  QToolButton* createAlternateButton(int firstNumber, int row);
  void layoutBar(int placed);
  bool firstRunQuestions();
  void applyHints();
  void applyTiles();
  void placeAtRightEdge();
  void restoreWindowState();
  void saveWindowState();

  void startupState();
  void openSite(int number, QToolButton* button);
  // Finds or creates the site window of the profile and shows it.
  void OpenSiteWindow(int profileNumber);
  // What the site windows borrow from the bar.
  SiteHost siteHost();
  // Commands of the menus that open the informational windows.
  void manualConnection();
  void showAbout();
  void openHelp();
  QString openUp();

  // Menu commands.
  void modifyProfile();
  void deleteProfile();
  void addProfile();
  // "Import sites…" and "Export sites…"; start: a source found at the
  // first start.
  void importSites(std::optional<ImportSource> start = std::nullopt);
  void exportSites();
  void generalOptions();
  void withManagementWindow(const std::function<void(TfrmSelect&)>& operation);
  void optionsChanged();

  void siteButtonEntered(QToolButton* button);
  void siteButtonLeft(QToolButton* button);
  void setButtonColour(QToolButton* button, const QColor& colour);
  bool siteButtonDropEvent(QToolButton* button, QEvent* event);

  ProgramFolders folders_;
  ProfileStore store_;
  std::unique_ptr<DialUpService> dialUp_;
  ProgramSettings settings_;

  QWidget* pnlTopBar_;
  QToolButton* btnNewSite_;
  QToolButton* btnAbout_;
  QToolButton* btnTray_;
  QFrame* pnlFace_;
  QWidget* CoolBar1_;
  QList<QPointer<QToolButton>> buttons_;

  QMenu* mnuButtons_;
  QMenu* mnuAlternateSites_;  // the "Alternate sites" submenu of mnuButtons
  QMenu* AlternateMenu_;
  QMenu* mnuSite_;
  QSystemTrayIcon* tray_;
  OpenUpServer* openUpServer_;
  int buttonsMenuTag_ = 0;

  QIcon hoverBackup_;
  bool hoverSaved_ = false;
  QPointer<QToolButton> hoverButton_;
  bool shownOnce_ = false;
  bool openUpTried_ = false;
  int buildNumber_ = 0;
  bool inTray_ = false;
  bool inTaskBar_ = false;  // minimised to the task bar for want of a tray
  bool dropInProgress_ = false;
  QString dragSourceDir_;  // folder of the first path of the drag over a button
  QString lastOpenUp_;
  QStringList startUrls_;
  const bool linkStart_;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace vantrel
