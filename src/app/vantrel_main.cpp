#include "app/vantrel_main.h"

#include <QDir>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <utility>

#include "app/bar_messages.h"
#include "app/bar_pictures.h"
#include "app/bar_queue_marks.h"
#include "app/drag_cursors.h"
#include "app/ftp_url_launch.h"
#include "dragout/dragout_fs.h"
#include "app/instance_guard.h"
#include "app/message_form.h"
#include "app/splash_form.h"
#include "app/temp_folder.h"
#include "platform/private_files.h"
#include "platform/program_folder.h"
#include "profiles/autostart_entry.h"
#include "profiles/dialup_check.h"
#include "profiles/options_dialog.h"
#include "profiles/site_manager.h"
#include "profiles/window_state_file.h"
#include "site/open_sites.h"
#include "ui/help_pages.h"
#include "transfers/close_question.h"
#include "ui/welcome_window.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "ui/window_placement.h"

namespace vantrel {

namespace {

constexpr int kStripHeight = 29;
constexpr int kPanelLeft = 6;
constexpr int kPanelTop = 6;
constexpr int kPanelWidth = 48;
constexpr int kButtonPitch = 26;
constexpr int kButtonWidth = 36;
constexpr int kButtonHeight = 25;
constexpr char kStateSection[] = "SavedWindows_Main";
constexpr char kTrayNote[] =
    "This option minimizes the application to the tray bar on the left of the screen's bottom.";

// The application's hint display: tool tips on or off for every window, and
// the balloon look (a rounded note in the hint colours) while on.
class HintSwitch : public QObject {
 public:
  static void apply(bool toolTips, bool balloon) {
    static HintSwitch* filter = [] {
      auto* f = new HintSwitch;
      qApp->installEventFilter(f);
      return f;
    }();
    filter->on_ = toolTips;
    QPalette pal = QToolTip::palette();
    if (balloon) {
      pal.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
      pal.setColor(QPalette::ToolTipText, Qt::black);
    } else {
      pal = QApplication::palette();
    }
    QToolTip::setPalette(pal);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override { return !on_ && event->type() == QEvent::ToolTip; }

 private:
  bool on_ = true;
};

bool isSiteButton(QObject* o) { return o->property("siteButton").toBool(); }

}  // namespace

TfrmVantrelMain::TfrmVantrelMain(QWidget* parent, QStringList startUrls)
    : QWidget(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint),
      dialUp_(CreateSystemDialUpService()),
      startUrls_(std::move(startUrls)),
      linkStart_(!startUrls_.isEmpty()) {
  setObjectName(QStringLiteral("frmVantrelMain"));
  SetApplicationTitle(QStringLiteral("Vantrel - Corvane"));
  folders_ = settleProgramFolders();
  // Files of earlier versions were readable by every local user.
  TightenStoredFiles();
  CleanTempFolder(folders_.Temp, programFolder());
  // A crash leaves its drag-out mount behind; file managers would list it.
  DragOutFs::CleanStaleMounts(DragOutFs::DefaultBaseFolder());
  // Written only where no installed copy is read instead.
  InstallHelpPages(HelpFolder());

  setWindowTitle(QString());
  setToolTip(QStringLiteral("Corvane's Vantrel"));
  // The bar is rarely the active window (it never asks for the focus), and
  // its buttons are told apart by their tool tips.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  buildFace();
  buildMenus();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  resize(45, screen.height());
  placeAtRightEdge();

  RebuildButtons();
  LoadBarSettings();
  applyHints();
  DialledByProgram = false;
  buildTray();
  LoadDragCursors();
  restoreWindowState();
  TrackBarFrame(this);

  openUpServer_ = new OpenUpServer(
      [this] {
        BarMessage message(BarMsgOpenUp);
        QCoreApplication::sendEvent(this, &message);
        return lastOpenUp_;
      },
      this);
  openUpServer_->setUrlHandler([this](const QString& url) { return OpenFtpUrlOnBar(*this, url); });
}

TfrmVantrelMain::~TfrmVantrelMain() = default;


void TfrmVantrelMain::buildFace() {
  pnlTopBar_ = new QWidget(this);
  pnlTopBar_->setObjectName(QStringLiteral("pnlTopBar"));
  pnlTopBar_->setAutoFillBackground(true);
  auto stripButton = [this](const char* name, const QString& hint, const QIcon& icon, QRect place) {
    auto* b = new QToolButton(pnlTopBar_);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setGeometry(place);
    b->setIconSize(QSize(place.width() - 2, place.width() - 2));
    b->installEventFilter(this);
    return b;
  };
  btnNewSite_ = stripButton("btnNewSite", QStringLiteral("Menu"), MenuPicture(3), QRect(3, 3, 19, 25));
  btnAbout_ = stripButton("btnAbout", QStringLiteral("About vantrel"), MenuPicture(10), QRect(24, 3, 13, 25));
  btnTray_ = stripButton("btnTray", QStringLiteral("Minimize to tray"),
                         style()->standardIcon(QStyle::SP_TitleBarMinButton), QRect(38, 3, 18, 25));
  connect(btnAbout_, &QToolButton::clicked, this, &TfrmVantrelMain::showAbout);
  connect(btnNewSite_, &QToolButton::clicked, this, &TfrmVantrelMain::btnNewSiteClick);
  connect(btnTray_, &QToolButton::clicked, this, [this] { MinimizeToTray(true); });

  pnlFace_ = new QFrame(this);
  pnlFace_->setObjectName(QStringLiteral("pnlFace"));
  pnlFace_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlFace_->setLineWidth(2);
  pnlFace_->setAutoFillBackground(true);
  CoolBar1_ = new QWidget(pnlFace_);
  CoolBar1_->setObjectName(QStringLiteral("CoolBar1"));
  CoolBar1_->setAutoFillBackground(true);
  CoolBar1_->move(kPanelLeft, kPanelTop);
  for (QWidget* surface : {pnlTopBar_, static_cast<QWidget*>(pnlFace_), CoolBar1_}) surface->installEventFilter(this);
}

void TfrmVantrelMain::applyTiles() {
  const bool tiles = settings_.TileImages;
  const QColor caption = QApplication::palette().color(QPalette::Highlight);
  auto fill = [](QWidget* w, const QBrush& brush) {
    QPalette pal = w->palette();
    pal.setBrush(QPalette::Window, brush);
    w->setPalette(pal);
  };
  fill(pnlTopBar_, tiles ? CaptionTile() : QBrush(caption));
  fill(pnlFace_, tiles ? FaceTile() : QApplication::palette().window());
  fill(CoolBar1_, tiles ? PanelTile() : QApplication::palette().window());
}

void TfrmVantrelMain::buildTray() {
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(SitePictures().value(1));
  tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
  tray_->setToolTip(QStringLiteral("Vantrel"));
  tray_->setContextMenu(mnuSite_);
  // Desktops that report a single click only (most of Linux's trays) restore
  // on it as well as on the double-click.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
}

void TfrmVantrelMain::placeAtRightEdge() {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  move(screen.right() - width() + 1, screen.top());
}

QList<QToolButton*> TfrmVantrelMain::Buttons() const {
  QList<QToolButton*> list;
  for (const QPointer<QToolButton>& b : buttons_)
    if (b) list << b;
  return list;
}

void TfrmVantrelMain::RebuildButtons() {
  auto trim = [](QMenu* menu, int keep) {
    const QList<QAction*> items = menu->actions();
    for (int i = keep; i < items.size(); ++i) {
      menu->removeAction(items[i]);
      items[i]->deleteLater();
    }
  };
  trim(AlternateMenu_, 4);
  trim(mnuAlternateSites_, 2);
  // A rebuild can run while a button's own event is on the stack (a menu
  // command of its popup menu), so the old buttons go later.
  for (const QPointer<QToolButton>& b : buttons_) {
    if (!b) continue;
    b->hide();
    b->deleteLater();
  }
  buttons_.clear();
  hoverSaved_ = false;

  // The questions run modal loops, in which a rebuild posted earlier can
  // run: the newest build then stands and this one ends.
  const int build = ++buildNumber_;
  const bool ended = firstRunQuestions();
  if (build != buildNumber_) return;
  if (ended) {
    layoutBar(0);
    return;
  }

  const IniDocument doc = store_.file().read();
  const int count = doc.readInteger(u"Main", u"NumSites", 0);
  int placed = 0;
  bool alternateButton = false;
  for (int n = 1; n <= count; ++n) {
    const QString name = doc.readString(u"Main", QStringLiteral("Site%1").arg(n), {});
    if (name.isEmpty() || doc.readBool(name, u"Temporary", false)) continue;
    if (doc.readBool(name, u"Desktop", true)) {
      buttons_ << createSiteButton(n, name, doc.readString(name, u"Host", {}), doc.readInteger(name, u"ImageIndex", 1),
                                   placed++);
      continue;
    }
    if (!alternateButton) {
      buttons_ << createAlternateButton(n, placed++);
      alternateButton = true;
    }
    addAlternateItem(AlternateMenu_, n, name);
    addAlternateItem(mnuAlternateSites_, n, name);
  }
  layoutBar(placed);
}

QToolButton* TfrmVantrelMain::createSiteButton(int number, const QString& name, const QString& host, int imageIndex,
                                              int row) {
  auto* b = new QToolButton(CoolBar1_);
  b->setObjectName(QStringLiteral("btnSite%1").arg(number));
  b->setProperty("tag", number);
  b->setProperty("siteButton", true);
  b->setIcon(SitePictures().value(imageIndex));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(name + QStringLiteral(" - location: ") + host);
  // A picture only: a screen reader says the site's name (and the tool tip,
  // with the host, as its description).
  b->setAccessibleName(name);
  b->setAutoRaise(true);
  b->setGeometry(kPanelLeft, row * kButtonPitch + kPanelTop, kButtonWidth, kButtonHeight);
  b->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(b, &QWidget::customContextMenuRequested, this,
          [this, b](const QPoint& at) { mnuButtons_->popup(b->mapToGlobal(at)); });
  connect(b, &QToolButton::clicked, this, [this, b, number] {
    QCoreApplication::postEvent(this, new BarMessage(BarMsgOpenFromButton, number, b));
  });
  b->setAcceptDrops(true);
  b->installEventFilter(this);
  b->show();
  b->raise();
  return b;
}

QToolButton* TfrmVantrelMain::createAlternateButton(int firstNumber, int row) {
  auto* b = new QToolButton(CoolBar1_);
  b->setObjectName(QStringLiteral("btnAlternate"));
  b->setProperty("tag", firstNumber);
  b->setIcon(MenuPicture(7));  // imgAlternate
  b->setIconSize(QSize(16, 16));
  b->setToolTip(QStringLiteral("Alternate Sites dropdown menu..."));
  b->setAccessibleName(QStringLiteral("Alternate Sites"));
  b->setAutoRaise(true);
  b->setMenu(AlternateMenu_);
  b->setPopupMode(QToolButton::MenuButtonPopup);
  b->setGeometry(kPanelLeft, row * kButtonPitch + kPanelTop, kButtonWidth, kButtonHeight);
  b->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(b, &QWidget::customContextMenuRequested, this,
          [this, b](const QPoint& at) { AlternateMenu_->popup(b->mapToGlobal(at)); });
  b->installEventFilter(this);
  b->show();
  b->raise();
  return b;
}

void TfrmVantrelMain::layoutBar(int placed) {
  const int panelHeight = placed == 0 ? 25 : placed * kButtonPitch + 12;
  CoolBar1_->resize(kPanelWidth, panelHeight);
  const int clientHeight = panelHeight + kStripHeight + kPanelTop + 5;
  const int clientWidth = kPanelWidth + 2 * kPanelLeft;
  pnlTopBar_->setGeometry(0, 0, clientWidth, kStripHeight);
  pnlFace_->setGeometry(0, kStripHeight, clientWidth, clientHeight - kStripHeight);
  // The bar grows to the left: it keeps its right edge, so that the first
  // build (45 to 60 pixels wide) leaves it touching the screen's edge.
  const int right = x() + width();
  setFixedSize(clientWidth, clientHeight);
  move(right - clientWidth, y());
}

bool TfrmVantrelMain::firstRunQuestions() {
  if (linkStart_) return false;
  UiServices& ui = UiServices::instance();
  // Before the bar is shown the questions stand in the middle of the
  // screen, where the splash window would cover them.
  QWidget* owner = isVisible() ? this : nullptr;
  const bool settingsAsked = store_.readFlag(QStringLiteral("History"), QStringLiteral("SettingsDone"));
  if (settingsAsked && store_.count() > 0) return false;
  // The bar steps out of the always-on-top layer only while a question is
  // up: toggling it on every rebuild would make it flicker.
  TopmostOff();
  TSplashForm* splash = TSplashForm::Shared();
  const bool splashShown = splash && splash->isVisible();
  if (splashShown) splash->hide();
  auto done = [&](bool endBuild) {
    if (splashShown && TSplashForm::Shared() == splash) splash->show();
    TopmostOn();
    return endBuild;
  };
  try {
    if (!settingsAsked) {
      // Written first: the question comes once, whatever happens next.
      store_.writeFlag(QStringLiteral("History"), QStringLiteral("SettingsDone"), true);
      if (ui.confirm(owner, QStringLiteral("You have yet to open the Settings dialog !\r\rThe settings dialog allows "
                                           "you to configure the application\rto your needs\r\rDo you want to open "
                                           "the settings dialog now ?"))) {
        TfrmOptions options(store_, *dialUp_, AutostartEntry(), owner);
        options.exec();
      }
    }
  } catch (const StoreWriteError& e) {
    ui.error(owner, QString::fromUtf8(e.what()));
  }
  if (store_.count() == 0) {
    const QString question = QStringLiteral("There are not site profiles currently defined.\r\rDo you want to create a "
                                            "site profile ?");
    // Sites another program keeps are one more answer: brought in, not typed again.
    const QList<ImportSource> sources = FindImportSources(QDir::homePath());
    QStringList buttons{QStringLiteral("&Yes")};
    if (!sources.isEmpty()) buttons << QStringLiteral("&Import from %1...").arg(ImportFormatName(sources.first().format));
    buttons << QStringLiteral("&No");
    const int answer = sources.isEmpty() ? (ui.confirm(owner, question) ? 0 : 1) : ui.choose(owner, question, buttons);
    if (answer == 0) addProfile();
    if (answer == 1 && !sources.isEmpty()) importSites(sources.first());
    if (answer < buttons.size() - 1 && store_.count() > 0) {
      QCoreApplication::postEvent(this, new BarMessage(BarMsgRebuild));
      return done(true);
    }
  }
  return done(false);
}

void TfrmVantrelMain::LoadBarSettings() {
  settings_ = store_.readSettings();
  SetClickSoundEnabled(settings_.SoundClick);
  applyTiles();
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != settings_.KeepOnTop)
    SetWindowTopmost(this, settings_.KeepOnTop);
}

void TfrmVantrelMain::applyHints() { HintSwitch::apply(settings_.ToolTips, settings_.ToolTips && settings_.BalloonShape); }

void TfrmVantrelMain::TopmostOn() {
  if (!settings_.KeepOnTop) return;
  SetWindowTopmost(this, true);
  // Shown again if it was hidden, but never before its first show and never
  // out of the tray: the tray icon is its way back there.
  if (shownOnce_ && !inTray_ && !isVisible()) show();
}

void TfrmVantrelMain::TopmostOff() {
  if (!settings_.KeepOnTop) return;
  SetWindowTopmost(this, false);
  if (shownOnce_ && !inTray_ && !isVisible()) show();
}

void TfrmVantrelMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The menus' short-cuts need a focused widget in the active bar, and
  // keyboard users a place to start from.
  if (!focusWidget()) btnNewSite_->setFocus(Qt::ActiveWindowFocusReason);
  if (shownOnce_) return;
  shownOnce_ = true;
  QCoreApplication::postEvent(this, new BarMessage(BarMsgStartupState));
}

void TfrmVantrelMain::customEvent(QEvent* event) {
  auto* message = dynamic_cast<BarMessage*>(event);
  if (!message) return QWidget::customEvent(event);
  switch (message->Number) {
    case BarMsgStartupState:
      startupState();
      break;
    case BarMsgRebuild:
      RebuildButtons();
      break;
    case BarMsgOpenFromButton:
      openSite(message->WParam, qobject_cast<QToolButton*>(message->Source.data()));
      break;
    case BarMsgOpenFromMenu:
      openSite(message->WParam, nullptr);
      break;
    case BarMsgOpenUp:
      lastOpenUp_ = openUp();
      break;
    default:
      QWidget::customEvent(event);
  }
}

void TfrmVantrelMain::startupState() {
  // The splash stays on top of everything: closed first, it cannot cover
  // the welcome window's text.
  TSplashForm::CloseShared();
  TopmostOff();
  if (!linkStart_) ShowWelcomeAtStartup(store_, this);
  TopmostOn();
  if (settings_.TraybarExec && !inTray_) MinimizeToTray(false);
  // A new instance reaches the bar once it has started up: until then it
  // has nothing to bring out and is told nothing.
  if (!openUpTried_) {
    openUpTried_ = true;
    openUpServer_->listen();
  }
  for (const QString& url : std::exchange(startUrls_, {})) OpenFtpUrlOnBar(*this, url);
}

QString TfrmVantrelMain::openUp() {
  if (inTray_) {
    RestoreFromTray();
    return QStringLiteral("restored");
  }
  show();
  raise();
  activateWindow();
  return QStringLiteral("raised");
}

void TfrmVantrelMain::openSite(int number, QToolButton* button) {
  QPointer<QToolButton> pressed(button);
  if (pressed) {
    setButtonColour(pressed, Qt::red);
    pressed->repaint();
    QCoreApplication::processEvents();
  }
  OpenSiteWindow(number);
  if (pressed) setButtonColour(pressed, QColor());
  dropInProgress_ = false;
}

SiteHost TfrmVantrelMain::siteHost() {
  SiteHost host;
  host.ProgramFolder = programFolder();
  host.Store = &store_;
  host.Bar = this;
  host.BarTopmost = [this](bool on) { on ? TopmostOn() : TopmostOff(); };
  host.DialUpCheck = [this] {
    vantrel::DialUpCheck(settings_, *dialUp_,
                         DesktopDialUpHost([this] { TopmostOff(); }, [this] { TopmostOn(); }));
  };
  return host;
}

void TfrmVantrelMain::OpenSiteWindow(int profileNumber) {
  try {
    WatchSiteQueue(*this, vantrel::OpenSiteWindow(siteHost(), profileNumber, dropInProgress_), profileNumber);
  } catch (const DialError& e) {
    // No line, no window: the user hears why and the bar goes on.
    TSplashForm::CloseShared();
    TopmostOff();
    UiServices::instance().error(this, QString::fromUtf8(e.what()));
    TopmostOn();
  }
}

void TfrmVantrelMain::setButtonColour(QToolButton* button, const QColor& colour) {
  button->setProperty("colour", colour.isValid() ? colour.name() : QString());
  if (!colour.isValid()) {
    button->setAutoFillBackground(false);
    button->setPalette(QPalette());
    return;
  }
  QPalette pal = button->palette();
  pal.setColor(QPalette::Window, colour);
  pal.setColor(QPalette::Button, colour);
  button->setPalette(pal);
  button->setAutoFillBackground(true);
}

void TfrmVantrelMain::siteButtonEntered(QToolButton* button) {
  // An enter without the leave before it (a popup menu took the mouse) must
  // not save the hover glyph as the button's own.
  if (hoverSaved_ && hoverButton_ != button && hoverButton_) siteButtonLeft(hoverButton_);
  if (!hoverSaved_) {
    hoverBackup_ = button->icon();
    hoverSaved_ = true;
    hoverButton_ = button;
  }
  button->setIcon(HoverGlyph());
  setButtonColour(button, Qt::yellow);
}

void TfrmVantrelMain::siteButtonLeft(QToolButton* button) {
  if (button->property("colour").toString() == QColor(Qt::yellow).name()) setButtonColour(button, QColor());
  if (hoverSaved_ && hoverButton_ == button) {
    button->setIcon(hoverBackup_);
    hoverBackup_ = QIcon();
    hoverSaved_ = false;
  }
}

bool TfrmVantrelMain::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (isSiteButton(watched)) {
    auto* button = static_cast<QToolButton*>(watched);
    if (siteButtonDropEvent(button, event)) return true;
    if (type == QEvent::Enter) {
      siteButtonEntered(button);
    } else if (type == QEvent::Leave) {
      siteButtonLeft(button);
    } else if (type == QEvent::MouseButtonPress) {
      ClickSound();
      buttonsMenuTag_ = button->property("tag").toInt();
    } else if (type == QEvent::KeyPress) {
      // Keyboard users open a site with Enter as with Space.
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        buttonsMenuTag_ = button->property("tag").toInt();
        button->click();
        return true;
      }
    }
    return false;
  }
  if (watched->objectName() == QLatin1String("btnAlternate")) {
    if (type == QEvent::MouseButtonPress) ClickSound();
    return false;
  }
  if (watched == btnNewSite_ || watched == btnAbout_ || watched == btnTray_) {
    if (type != QEvent::MouseButtonPress) return false;
    ClickSound();
    if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
    mnuButtons_->popup(frameGeometry().topLeft());
    return true;
  }
  if (watched == pnlTopBar_ || watched == pnlFace_ || watched == CoolBar1_) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        ClickSound();
        if (mouse->button() != Qt::LeftButton) return false;
        // The window manager moves the window where it can; elsewhere the
        // bar follows the mouse itself.
        if (windowHandle() && windowHandle()->startSystemMove()) return true;
        dragging_ = true;
        dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
      case QEvent::MouseMove:
        if (!dragging_) return false;
        move(mouse->globalPosition().toPoint() - dragOffset_);
        return true;
      case QEvent::MouseButtonRelease:
        if (!dragging_) return false;
        dragging_ = false;
        return true;
      case QEvent::ContextMenu:
        if (watched == pnlTopBar_) return false;
        mnuButtons_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      default:
        return false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmVantrelMain::MinimizeToTray(bool withNote) {
  try {
    if (withNote && !store_.readFlag(QStringLiteral("Status"), QStringLiteral("MainMinimizeMessage"))) {
      TopmostOff();
      TfrmMessage note(this);
      note.SetText(QLatin1String(kTrayNote));
      note.exec();
      TopmostOn();
      store_.writeFlag(QStringLiteral("Status"), QStringLiteral("MainMinimizeMessage"), note.DontShowAgain());
    }
  } catch (const StoreWriteError& e) {
    UiServices::instance().error(this, QString::fromUtf8(e.what()));
  }
  inTray_ = true;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
    hide();
    return;
  }
  // No tray on this desktop: a tool window has no task-bar button, so the
  // bar becomes a plain window while it waits there.
  inTaskBar_ = true;
  setWindowFlag(Qt::Tool, false);
  showMinimized();
}

void TfrmVantrelMain::RestoreFromTray() {
  inTray_ = false;
  tray_->hide();
  if (inTaskBar_) {
    inTaskBar_ = false;
    setWindowFlag(Qt::Tool, true);
  }
  showNormal();
  raise();
  activateWindow();
}

void TfrmVantrelMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Out of the task bar by its own button: back to the tool window.
  if (event->type() == QEvent::WindowStateChange && inTaskBar_ && !isMinimized() && isVisible())
    QTimer::singleShot(0, this, [this] {
      if (inTaskBar_) RestoreFromTray();
    });
}

void TfrmVantrelMain::btnNewSiteClick() {
  applyHints();
  TfrmSelect select(store_, *dialUp_, AutostartEntry(), this);
  select.SetBar(this);
  const QRect b = btnNewSite_->geometry();
  select.move(x() + b.width() / 2 - select.width(), y() + b.top() + b.height() / 2);
  KeepFormOnScreen(&select);
  TopmostOff();
  select.exec();
  TopmostOn();
  if (select.CloseRequested)
    close();
  else if (select.ProfilesChanged)
    QCoreApplication::postEvent(this, new BarMessage(BarMsgRebuild));
  if (select.OptionsChanged) optionsChanged();
}

void TfrmVantrelMain::optionsChanged() {
  LoadBarSettings();
  applyHints();
  QCoreApplication::postEvent(this, new BarMessage(BarMsgStartupState));
}

void TfrmVantrelMain::restoreWindowState() {
  QScreen* s = screen();
  const auto placement = WindowStateFile().restorePlacement(QLatin1String(kStateSection), s->size(),
                                                           qRound(s->logicalDotsPerInch()));
  if (!placement || placement->NormalPosition.isNull()) return;
  move(placement->NormalPosition.topLeft());
  KeepFormOnScreen(this);
}

void TfrmVantrelMain::saveWindowState() {
  QScreen* s = screen();
  WindowPlacement placement;
  placement.NormalPosition = frameGeometry();
  try {
    WindowStateFile().savePlacement(QLatin1String(kStateSection), placement, s->size(),
                                    qRound(s->logicalDotsPerInch()));
  } catch (const StoreWriteError&) {
    // The position is a convenience; closing goes on.
  }
}

void TfrmVantrelMain::closeEvent(QCloseEvent* event) {
  TopmostOff();
  // Transfers under way: the question says so, and Cancel is its default.
  const int underWay = TransferCloseQuestion::UnderWayEverywhere();
  QWidget* parent = isVisible() ? this : nullptr;
  const bool go =
      underWay > 0
          ? UiServices::instance().confirmCancelFirst(parent, TransferCloseQuestion::Text(underWay))
          : UiServices::instance().confirmOrCancel(parent, QStringLiteral("Are you sure you want to close Vantrel ?\r"));
  if (!go) {
    TopmostOn();
    event->ignore();
    return;
  }
  if (underWay > 0) TransferCloseQuestion::AgreeEverywhere();
  // Every site says QUIT before the line may be hung up.
  CloseAllConnections();
  DialUpHost host = DesktopDialUpHost([this] { TopmostOff(); }, [this] { TopmostOn(); });
  HangUpAtExit(settings_, *dialUp_, host);
  ProgramInstanceMarker().release();
  saveWindowState();
  hoverBackup_ = QIcon();
  hoverSaved_ = false;
  tray_->hide();
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace vantrel
