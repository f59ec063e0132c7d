// The bar's popup menus: mnuButtons, AlternateMenu and the tray's mnuSite,
// and the commands behind them.
#include <QApplication>
#include <QMenu>

#include "app/bar_messages.h"
#include "app/bar_pictures.h"
#include "app/vantrel_main.h"
#include "profiles/manual_connect.h"
#include "profiles/site_import_dialog.h"
#include "profiles/site_manager.h"
#include "site/open_sites.h"
#include "ui/about_window.h"
#include "ui/help_pages.h"
#include "ui/local_browser.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"

namespace vantrel {

// The tag does double duty: it is stored as the item's data and it selects the picture through
// BarMenuPicture, which gives an empty icon for a tag it does not know. The item is returned
// unconnected, so the caller must hook up triggered itself.
QAction* TfrmVantrelMain::addCommand(QMenu* menu, int tag, const QString& caption, const QKeySequence& shortcut) {
  QAction* item = menu->addAction(BarMenuPicture(tag), caption);
  item->setData(tag);
  if (!shortcut.isEmpty()) {
    item->setShortcut(shortcut);
    item->setShortcutVisibleInContextMenu(true);
    // The short-cuts work while the bar is the active window, menu closed.
    item->setShortcutContext(Qt::WindowShortcut);
    // The bar must own the action as well as the menu: a window short-cut on an action that sits
    // only in a closed popup would have no active window to fire from.
    addAction(item);
  }
  return item;
}

// Creates the three menus and wires their fixed commands; the site items come from
// addAlternateItem. Modify and Delete take no argument: they read buttonsMenuTag_ when triggered,
// so that field must name the pressed button's profile before mnuButtons_ is shown.
void TfrmVantrelMain::buildMenus() {
  mnuButtons_ = new QMenu(this);
  mnuButtons_->setObjectName(QStringLiteral("mnuButtons"));
  connect(addCommand(mnuButtons_, TagCancel, QStringLiteral("Cancel")), &QAction::triggered, this,
          [] { ClickSound(); });
  mnuButtons_->addSeparator();
  mnuAlternateSites_ = new QMenu(QStringLiteral("Alternate sites"), mnuButtons_);
  mnuAlternateSites_->setObjectName(QStringLiteral("mnuAlternateSites"));
  QAction* alternates = mnuButtons_->addMenu(mnuAlternateSites_);
  alternates->setData(int(TagAlternateSites));
  alternates->setIcon(BarMenuPicture(TagAlternateSites));
  // The pictures are refreshed just before the submenu appears, because a profile's picture can
  // change without the items being rebuilt.
  connect(mnuAlternateSites_, &QMenu::aboutToShow, this, [this] {
    ClickSound();
    refreshAlternatePictures(mnuAlternateSites_);
  });
  connect(addCommand(mnuAlternateSites_, TagManualConnection, QStringLiteral("Manual FTP connection")),
          &QAction::triggered, this, &TfrmVantrelMain::manualConnection);
  mnuAlternateSites_->addSeparator();
  mnuButtons_->addSeparator();
  QAction* modify = addCommand(mnuButtons_, TagModifyProfile, QStringLiteral("Modify profile"));
  QAction* remove = addCommand(mnuButtons_, TagDeleteProfile, QStringLiteral("Delete profile"));
  connect(modify, &QAction::triggered, this, &TfrmVantrelMain::modifyProfile);
  connect(remove, &QAction::triggered, this, &TfrmVantrelMain::deleteProfile);
  mnuButtons_->addSeparator();
  // addProfile makes no click of its own, unlike modifyProfile and deleteProfile, so the lambda
  // adds it here.
  connect(addCommand(mnuButtons_, TagAddProfile, QStringLiteral("Add a new profile"), QKeySequence(QStringLiteral("Ctrl+N"))),
          &QAction::triggered, this, [this] {
            ClickSound();
            addProfile();
          });
  // Sites in and out, next to adding one; they take the picture of "Add".
  QAction* importItem = addCommand(mnuButtons_, TagImportSites, QStringLiteral("Import sites\u2026"));
  QAction* exportItem = addCommand(mnuButtons_, TagExportSites, QStringLiteral("Export sites\u2026"));
  importItem->setIcon(BarMenuPicture(TagAddProfile));
  exportItem->setIcon(BarMenuPicture(TagAddProfile));
  // Wrapped in a lambda because importSites takes an optional start source, which the checked flag
  // of triggered must not be matched against.
  connect(importItem, &QAction::triggered, this, [this] { importSites(); });
  connect(exportItem, &QAction::triggered, this, &TfrmVantrelMain::exportSites);
  mnuButtons_->addSeparator();
  connect(addCommand(mnuButtons_, TagGeneralOptions, QStringLiteral("General Options"), QKeySequence(QStringLiteral("Ctrl+O"))),
          &QAction::triggered, this, &TfrmVantrelMain::generalOptions);
  connect(addCommand(mnuButtons_, TagAbout, QStringLiteral("About vantrel"), QKeySequence(QStringLiteral("Ctrl+A"))),
          &QAction::triggered, this, &TfrmVantrelMain::showAbout);
  connect(addCommand(mnuButtons_, TagHelp, QStringLiteral("Help"), QKeySequence(QStringLiteral("F1"))),
          &QAction::triggered, this, &TfrmVantrelMain::openHelp);
  mnuButtons_->addSeparator();
  connect(addCommand(mnuButtons_, TagLocalExplorer, QStringLiteral("Open internal, local explorer"),
                     QKeySequence(QStringLiteral("Ctrl+E"))),
          &QAction::triggered, this, [this] {
            ClickSound();
            TfrmBrowser::Open(store_);
          });
  mnuButtons_->addSeparator();
  connect(addCommand(mnuButtons_, TagCloseAllSites, QStringLiteral("Close all currently open sites"),
                     QKeySequence(QStringLiteral("Ctrl+Q"))),
          &QAction::triggered, this, [] {
            ClickSound();
            CloseAllConnections();
          });
  connect(addCommand(mnuButtons_, TagCloseApplication, QStringLiteral("Close Application"),
                     QKeySequence(QStringLiteral("Ctrl+X"))),
          &QAction::triggered, this, [this] {
            ClickSound();
            close();
          });
  // Tag 0 (no button pressed yet) or the tag of a profile removed since
  // names no profile: the two commands then have nothing to work on.
  connect(mnuButtons_, &QMenu::aboutToShow, this, [this, modify, remove] {
    const bool named = buttonsMenuTag_ > 0 && !store_.name(buttonsMenuTag_).isEmpty();
    modify->setEnabled(named);
    remove->setEnabled(named);
  });

  AlternateMenu_ = new QMenu(this);
  AlternateMenu_->setObjectName(QStringLiteral("AlternateMenu"));
  connect(addCommand(AlternateMenu_, TagCancel, QStringLiteral("Cancel")), &QAction::triggered, this,
          [] { ClickSound(); });
  AlternateMenu_->addSeparator();
  connect(addCommand(AlternateMenu_, TagManualConnection, QStringLiteral("Manual FTP connection")),
          &QAction::triggered, this, &TfrmVantrelMain::manualConnection);
  AlternateMenu_->addSeparator();
  connect(AlternateMenu_, &QMenu::aboutToShow, this, [this] { refreshAlternatePictures(AlternateMenu_); });

  mnuSite_ = new QMenu(this);
  mnuSite_->setObjectName(QStringLiteral("mnuSite"));
  QAction* open = mnuSite_->addAction(TrayMenuPicture(0), QStringLiteral("&Open"));
  open->setData(1);
  // The default action only changes how Open is drawn; it does not make the menu trigger it by
  // itself.
  mnuSite_->setDefaultAction(open);
  connect(open, &QAction::triggered, this, [this] {
    ClickSound();
    RestoreFromTray();
  });
  QAction* closeAll = mnuSite_->addAction(TrayMenuPicture(1), QStringLiteral("Close &All Connections"));
  closeAll->setData(2);
  connect(closeAll, &QAction::triggered, this, [] {
    ClickSound();
    CloseAllConnections();
  });
  QAction* quit = mnuSite_->addAction(TrayMenuPicture(2), QStringLiteral("&Close Application"));
  quit->setData(3);
  connect(quit, &QAction::triggered, this, [this] {
    ClickSound();
    close();
  });
}

// The profile number is kept twice: as the item's data, where refreshAlternatePictures looks for
// it, and in the handler, which sends it on as the message's WParam.
void TfrmVantrelMain::addAlternateItem(QMenu* menu, int number, const QString& name) {
  QString caption = name;
  // A single ampersand would be taken as a mnemonic mark, so "R&D" becomes "R&&D" and is drawn as
  // "R&D". replace() changes the string in place, hence the copy of name.
  QAction* item = menu->addAction(caption.replace(u'&', QStringLiteral("&&")));
  item->setData(number);
  connect(item, &QAction::triggered, this, [this, item, number] {
    ClickSound();
    // Posted rather than sent, so the site opens after the menu's own handler has returned. The
    // event queue owns the message, and its Source turns null if the item is deleted before
    // delivery.
    QCoreApplication::postEvent(this, new BarMessage(BarMsgOpenFromMenu, number, item));
  });
}

void TfrmVantrelMain::refreshAlternatePictures(QMenu* menu) {
  // Read from the store each time the menu is drawn, as the editor may have
  // given the profile another picture since the last build.
  const IniDocument doc = store_.file().read();
  // Works on a mixed menu: separators and fixed commands are passed over, and only items whose
  // data is a profile number get a new icon.
  for (QAction* item : menu->actions()) {
    const int tag = item->data().toInt();
    // Profile numbers run from 1 to 9999. An item without data, such as a separator, reads as 0,
    // and command tags such as 100020 lie above the range. Widening it would let command pictures
    // be overwritten.
    if (tag < 1 || tag > 9999) continue;
    // Two lookups: tag 12 reads key Site12 in section Main, which gives the profile's name, and
    // that name is the section holding ImageIndex. A profile without that key gets picture 1.
    const QString name = doc.readString(u"Main", QStringLiteral("Site%1").arg(tag), {});
    item->setIcon(SitePictures().value(doc.readInteger(name, u"ImageIndex", 1)));
  }
}

// Shared frame for the commands that change profiles or options. The window object lives only for
// this call, so the operation must finish its work before returning; what it changed is then read
// from the two flags.
void TfrmVantrelMain::withManagementWindow(const std::function<void(TfrmSelect&)>& operation) {
  applyHints();
  TfrmSelect select(store_, *dialUp_, AutostartEntry(), this);
  select.FromBarMenu = true;
  select.SetBar(this);
  // The bar leaves the always-on-top layer so that it does not cover the dialogs of the operation.
  // TopmostOn must follow on each path that gets past the operation.
  TopmostOff();
  try {
    // Catching the failed write here lets TopmostOn and the flag checks below still run, so
    // changes made before the failure reach the bar too.
    operation(select);
  } catch (const StoreWriteError& e) {
    UiServices::instance().error(this, QString::fromUtf8(e.what()));
  }
  TopmostOn();
  // The rebuild is posted because this code may be running inside the handler of a menu item; it
  // waits until that handler is done and select is gone. Changed options are applied at once.
  if (select.ProfilesChanged) QCoreApplication::postEvent(this, new BarMessage(BarMsgRebuild));
  if (select.OptionsChanged) optionsChanged();
}

void TfrmVantrelMain::modifyProfile() {
  ClickSound();
  // Copied before the editor opens, so the operation stays with this profile even if
  // buttonsMenuTag_ changes meanwhile.
  const int number = buttonsMenuTag_;
  // Tag 0 (or a removed profile) would have the editor write a profile under
  // a number no list shows.
  if (number < 1 || store_.name(number).isEmpty()) return;
  withManagementWindow([number](TfrmSelect& select) { select.EditProfile(number); });
}

void TfrmVantrelMain::deleteProfile() {
  ClickSound();
  const int number = buttonsMenuTag_;
  // The menu's enabled state dates from the moment it was shown, so the number is checked against
  // the store again before anything is removed.
  if (number < 1 || store_.name(number).isEmpty()) return;
  withManagementWindow([number](TfrmSelect& select) { select.RemoveProfile(number); });
}

void TfrmVantrelMain::addProfile() {
  withManagementWindow([](TfrmSelect& select) { select.AddProfile(0 /* desktop */); });
}

// start is handed on unchanged, and an empty one names no source. The bar is rebuilt only when at
// least one site was added; a result of 0 leaves the buttons as they are.
void TfrmVantrelMain::importSites(std::optional<ImportSource> start) {
  ClickSound();
  TopmostOff();
  const int added = RunImportSites(store_, this, start);
  TopmostOn();
  if (added > 0) QCoreApplication::postEvent(this, new BarMessage(BarMsgRebuild));
}

void TfrmVantrelMain::exportSites() {
  ClickSound();
  TopmostOff();
  RunExportSites(store_, this);
  TopmostOn();
}

void TfrmVantrelMain::generalOptions() {
  ClickSound();
  // A change reaches the bar through select.OptionsChanged, which withManagementWindow turns into
  // optionsChanged().
  withManagementWindow([](TfrmSelect& select) { select.ShowOptions(); });
}

}  // namespace vantrel

namespace vantrel {

// The connection code knows nothing of the bar or the open windows; it asks and acts through the
// two hooks. openSite posts its message without a source item, so it returns at once and the
// window opens from the event loop.
void TfrmVantrelMain::manualConnection() {
  TopmostOff();
  ManualConnectionHooks hooks;
  hooks.isOpen = [](int number) { return OpenSiteWindows().find(number) != nullptr; };
  hooks.openSite = [this](int number) {
    QCoreApplication::postEvent(this, new BarMessage(BarMsgOpenFromMenu, number));
  };
  ManualFtpConnection(store_, hooks, this);
  TopmostOn();
}

void TfrmVantrelMain::showAbout() {
  ClickSound();
  TopmostOff();
  ShowAbout(this);
  TopmostOn();
}

void TfrmVantrelMain::openHelp() {
  ClickSound();
  // The page opener takes the bar out of the always-on-top layer itself
  // while its error is up.
  OpenHelpPage(this, kMainHelpPage);
}

}  // namespace vantrel
