/*
 * Builds a small fixed-size menu window and carries out its commands. A command opens a child
 * dialog or a question, writes an accepted result to the profile store and sets a flag for the
 * owner to read afterwards. Edit and Remove first pop up one shared menu of sites, rebuilt from
 * the INI file, and removeMode_ decides what the chosen number is used for. Button commands that
 * may write run through safely, which turns a refused write into an error box. Showing the window
 * clears the flags, so they must be read before it is shown again.
 */
#include "profiles/site_manager.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/program_folder.h"
#include "profiles/options_dialog.h"
#include "profiles/site_editor.h"
#include "ui/help_pages.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"
#include "ui/welcome_window.h"
#include "ui/window_helpers.h"
#include "upgrade/upgrade_hooks.h"
#include "upgrade/upgrade_window.h"

namespace vantrel {

// The store and the dial-up service are held by reference and must outlive the window; the
// autostart entry is moved into it.
TfrmSelect::TfrmSelect(ProfileStore& store, DialUpService& dialUp, AutostartEntry autostart, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      store_(store),
      dialUp_(dialUp),
      autostart_(std::move(autostart)) {
  setObjectName(QStringLiteral("frmSelect"));
  setFixedSize(244, 286);
  setStyleSheet(QStringLiteral(
      "#frmSelect { background: #ffffe1; border: 1px solid #b8b07a; }"
      // Its own buttons only: the windows it opens keep the desktop's look.
      // Dark text on the pale fill whatever the desktop's palette: light
      // text of a dark palette could not be read on it.
      "#frmSelect > QPushButton { border: 1px solid #b8b07a; border-radius: 12px; background: #fffbd0; "
      "color: #202020; padding: 4px 10px; }"
      "#frmSelect > QPushButton:hover { color: palette(highlight); }"
      "#frmSelect > QPushButton:pressed { background: #f2ebb0; }"
      "#frmSelect > QToolButton { border: none; }"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 8, 10, 10);
  root->setSpacing(6);

  auto* top = new QHBoxLayout;
  auto* btnHelp = new QToolButton(this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  btnHelp->setIcon(MenuPicture(5));
  btnHelp->setToolTip(QStringLiteral("Help"));
  btnHelp->setAccessibleName(QStringLiteral("Help"));
  auto* speedButton1 = new QToolButton(this);
  speedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  speedButton1->setIcon(MenuPicture(8));
  speedButton1->setPopupMode(QToolButton::InstantPopup);
  speedButton1->setAccessibleName(QStringLiteral("More"));
  speedButton1->setAccessibleDescription(QStringLiteral("Upgrade vantrel, Welcome"));
  auto* more = new QMenu(speedButton1);
  more->addAction(MenuPicture(8), QStringLiteral("Upgrade vantrel"), this, &TfrmSelect::OpenUpgrade);
  more->addAction(MenuPicture(9), QStringLiteral("Welcome..."), this, [this] {
    ClickSound();
    // Shown for reading only: "StopWelcome" is the start-up window's to change.
    TfrmWelcome welcome(false, this);
    runModal(welcome);
  });
  speedButton1->setMenu(more);
  auto* btnCloseApp = new QToolButton(this);
  btnCloseApp->setObjectName(QStringLiteral("btnCloseApp"));
  btnCloseApp->setIcon(MenuPicture(6));
  btnCloseApp->setToolTip(QStringLiteral("Close vantrel"));
  btnCloseApp->setAccessibleName(QStringLiteral("Close vantrel"));
  top->addWidget(btnHelp);
  top->addWidget(speedButton1);
  top->addStretch();
  top->addWidget(btnCloseApp);
  root->addLayout(top);

  btnAddSite_ = addButton("btnAddSite", QStringLiteral("Add a new DESKTOP site"),
                          QStringLiteral("Add a new Site Profile to appear on your desktop"));
  btnNewAlternate_ = addButton("btnNewAlternate", QStringLiteral("Add a new alternate site"),
                               QStringLiteral("Add a new Site Profile for alternate connection methods"));
  btnEditSite_ = addButton("btnEditSite", QStringLiteral("Edit an existing site configuration"),
                           QStringLiteral("Edit an existing Site Profile"));
  btnRemove_ = addButton("btnRemove", QStringLiteral("Remove a site profile"),
                         QStringLiteral("Remove an existing Site Profile"));
  btnOptions_ = addButton("btnOptions", QStringLiteral("General Options"),
                          QStringLiteral("General Application options/settings"));
  QPushButton* btnQuit = addButton("btnQuit", QStringLiteral("Close Vantrel"), QStringLiteral("Close vantrel"));
  QPushButton* btnClose = addButton("btnClose", QStringLiteral("Back"), QStringLiteral("Back to Main Window"));
  QFont bold = btnClose->font();
  bold.setBold(true);
  btnClose->setFont(bold);
  // The layout follows the order of this list. addButton only creates a button, so one left out
  // here would have no place in the window.
  for (QPushButton* b : {btnAddSite_, btnNewAlternate_, btnEditSite_, btnRemove_, btnOptions_, btnQuit, btnClose})
    root->addWidget(b);
  // These three are not made by addButton, so the filter that plays the click sound is installed
  // on them here.
  for (QWidget* w : std::initializer_list<QWidget*>{btnHelp, speedButton1, btnCloseApp}) w->installEventFilter(this);

  // Cancel and the separator are the two fixed entries, at indexes 0 and 1. rebuildMenu replaces
  // everything from index 2 on, so another fixed entry added here would need that start index
  // raised.
  editMenu_ = new QMenu(this);
  editMenu_->setObjectName(QStringLiteral("editMenu"));
  QAction* cancel = editMenu_->addAction(MenuPicture(4), QStringLiteral("&Cancel"));
  cancel->setData(kCancelTag);
  // The event filter is not installed on the menus, so their entries play the click sound
  // themselves.
  connect(cancel, &QAction::triggered, this, [] { ClickSound(); });
  editMenu_->addSeparator();
  // The sites are read again just before each showing, so the menu follows profiles added, renamed
  // or removed since the last one.
  connect(editMenu_, &QMenu::aboutToShow, this, &TfrmSelect::rebuildMenu);

  connect(btnAddSite_, &QPushButton::clicked, this, [this] { safely([this] { AddProfile(0, btnAddSite_); }); });
  connect(btnNewAlternate_, &QPushButton::clicked, this,
          [this] { safely([this] { AddProfile(1, btnNewAlternate_); }); });
  // Opening the menu writes nothing; the guard against a refused write is in itemChosen, which
  // runs once a site is picked.
  connect(btnEditSite_, &QPushButton::clicked, this, [this] { popupMenu(btnEditSite_, false); });
  connect(btnRemove_, &QPushButton::clicked, this, [this] { popupMenu(btnRemove_, true); });
  connect(btnOptions_, &QPushButton::clicked, this, [this] { safely([this] { ShowOptions(btnOptions_); }); });
  // Closing gives the same rejected result as Back, so CloseRequested is what tells the owner that
  // the whole program should end.
  auto quit = [this] {
    CloseRequested = true;
    close();
  };
  connect(btnQuit, &QPushButton::clicked, this, quit);
  connect(btnCloseApp, &QToolButton::clicked, this, quit);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QToolButton::clicked, this, &TfrmSelect::openHelp);
}

QPushButton* TfrmSelect::addButton(const char* name, const QString& caption, const QString& hint) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  b->setCursor(Qt::PointingHandCursor);
  // Enter presses the button that has the keyboard, as on a menu.
  b->setAutoDefault(true);
  b->installEventFilter(this);
  return b;
}

// The press is only listened to and then handed on, so the button still gets it. A button pressed
// from the keyboard makes no sound here.
bool TfrmSelect::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) ClickSound();
  return QDialog::eventFilter(watched, event);
}

void TfrmSelect::showEvent(QShowEvent* event) {
  // A window that only serves the bar's menus is never shown and does not pass here; its flags
  // keep what its operations set.
  CloseRequested = ProfilesChanged = OptionsChanged = false;
  applyToolTips();
  QDialog::showEvent(event);
  // The first command has the keyboard: Enter adds a site, Tab moves on.
  btnAddSite_->setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmSelect::applyToolTips() {
  // The windows it opens are its children and follow it.
  SetToolTipsShown(this, store_.readSettings().ToolTips);
}

// Beside a button, the new window's top right corner lands on the button's centre. With this
// window at 500,300, a button at top 60, 224 wide and 28 high, and a new window 400 wide, x is 500
// + 112 - 400 = 212 and y is 300 + 60 + 14 = 374. The source must be a direct child, as its
// geometry is taken relative to this window. Without a bar or a visible source the window is only
// kept on screen.
void TfrmSelect::place(QWidget* window, QWidget* source) {
  if (FromBarMenu && bar_) {
    window->move(bar_->geometry().topLeft());
  } else if (source && isVisible()) {
    const QRect b = source->geometry();
    const QPoint origin = geometry().topLeft();
    window->move(origin.x() + b.width() / 2 - window->width(), origin.y() + b.top() + b.height() / 2);
  }
  KeepFormOnScreen(window);
}

// Whether to lower is decided once, before exec, so topmost is given back only where it was taken
// away.
int TfrmSelect::runModal(QDialog& dialog) {
  // The always-on-top window must not hide the one it opened.
  const bool lower = !FromBarMenu && isVisible();
  if (lower) SetWindowTopmost(this, false);
  const int result = dialog.exec();
  if (lower) SetWindowTopmost(this, true);
  return result;
}

// The editor is placed and passed to the hook before it runs. Cancel returns before the store is
// touched, and the flag is set only after add has returned, so a write that throws leaves it
// unchanged.
void TfrmSelect::AddProfile(int kind, QWidget* source) {
  TfrmNewSite editor(kind, 1, this);
  place(&editor, source);
  if (OnEditorCreated) OnEditorCreated(editor);
  if (runModal(editor) != QDialog::Accepted) return;
  store_.add(editor.Profile());
  ProfilesChanged = true;
}

void TfrmSelect::EditProfile(int number, QWidget* source) {
  const SiteProfile stored = store_.read(number);
  // The stored Desktop flag picks the kind of editor, so editing starts from the kind the site
  // already has.
  TfrmNewSite editor(stored.Desktop ? TfrmNewSite::DesktopSite : TfrmNewSite::AlternateSite, stored.ImageIndex, this);
  editor.LoadProfile(stored);
  place(&editor, source ? source : btnEditSite_);
  if (OnEditorCreated) OnEditorCreated(editor);
  if (runModal(editor) != QDialog::Accepted) return;
  store_.replace(number, editor.Profile());
  ProfilesChanged = true;
}

// The question comes first; a refusal leaves both the store and the flag as they were.
void TfrmSelect::RemoveProfile(int number) {
  if (!UiServices::instance().confirm(this, QStringLiteral("Are you sure you want to remove the site profile ?")))
    return;
  store_.remove(number);
  ProfilesChanged = true;
}

void TfrmSelect::ShowOptions(QWidget* source) {
  TfrmOptions options(store_, dialUp_, autostart_, this);
  place(&options, source);
  runModal(options);
  // The setting may have been changed in the dialog, so it is read again and applied at once.
  applyToolTips();
  OptionsChanged = true;  // whether confirmed or not: the bar reloads either way
}

void TfrmSelect::rebuildMenu() {
  // This is a copy of the list, so removing entries does not shift the indexes of the loop.
  // removeAction only detaches an action, hence the separate deletion.
  const QList<QAction*> actions = editMenu_->actions();
  for (int i = 2; i < actions.size(); ++i) {
    editMenu_->removeAction(actions[i]);
    actions[i]->deleteLater();
  }
  const IniDocument doc = store_.file().read();
  const int count = doc.readInteger(u"Main", u"NumSites", 0);
  const QList<QIcon>& pictures = SitePictures();
  // The number kept with an entry is the site's number in the file, not its place in the menu.
  // With NumSites 3 and an empty Site2, the menu shows two sites numbered 1 and 3.
  for (int n = 1; n <= count; ++n) {
    const QString name = doc.readString(u"Main", QStringLiteral("Site%1").arg(n), {});
    if (name.isEmpty()) continue;
    const int picture = doc.readInteger(name, u"ImageIndex", 1);
    // A picture index outside the list gives an entry without an icon instead of reading past the
    // end.
    QAction* item = editMenu_->addAction(picture >= 0 && picture < pictures.size() ? pictures[picture] : QIcon(), name);
    item->setData(n);
    connect(item, &QAction::triggered, this, [this, n] { itemChosen(n); });
  }
}

void TfrmSelect::popupMenu(QPushButton* from, bool remove) {
  // The mode must be set first: popup returns at once, and the choice arrives later in itemChosen.
  removeMode_ = remove;
  editMenu_->popup(geometry().topLeft() + from->geometry().topLeft() + QPoint(10, 10));
}

// Only StoreWriteError is caught; an exception of another type passes through to the caller.
void TfrmSelect::safely(const std::function<void()>& operation) {
  // A refused write is reported here: it must not cross Qt's event dispatch.
  try {
    operation();
  } catch (const StoreWriteError& e) {
    UiServices::instance().error(this, QString::fromUtf8(e.what()));
  }
}

void TfrmSelect::itemChosen(int number) {
  ClickSound();
  safely([&] {
    if (removeMode_)
      RemoveProfile(number);
    else
      EditProfile(number, btnEditSite_);
  });
}

void TfrmSelect::OpenUpgrade() {
  ClickSound();
  TfrmUpgradeInfo upgrade(this);
  runModal(upgrade);
  if (!upgrade.UpgradeAccepted) return;
  // The window kept the release only after its signature verified.
  QString problem;
  // The program is ended only once the release has started. When the start fails, the user sees
  // the reason and the program goes on running.
  if (!StartRelease(upgrade.ReleasePath(), &problem)) {
    UiServices::instance().error(this, QStringLiteral("Unable to start the upgrade %1:\r\r   %2")
                                           .arg(upgrade.ReleasePath(), problem));
    return;
  }
  upgradeHooks().endProgram();
}

void TfrmSelect::openHelp() { OpenHelpPage(this, QLatin1String(kMainHelpPage)); }

}  // namespace vantrel
