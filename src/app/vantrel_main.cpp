#include "app/vantrel_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "profiles/autostart_entry.h"
#include "profiles/dialup_check.h"
#include "profiles/site_manager.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"

namespace vantrel {

TfrmVantrelMain::TfrmVantrelMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::Tool),
      folders_(settleProgramFolders()),
      dialUp_(CreateSystemDialUpService()) {
  setObjectName(QStringLiteral("frmVantrelMain"));
  setWindowTitle(QString());
  setToolTip(QStringLiteral("Corvane's Vantrel"));

  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("pnlTopBar"));
  strip->setFixedHeight(29);
  strip->setAutoFillBackground(true);
  QPalette caption = strip->palette();
  caption.setColor(QPalette::Window, caption.color(QPalette::Highlight));
  strip->setPalette(caption);
  btnNewSite_ = new QToolButton(strip);
  btnNewSite_->setObjectName(QStringLiteral("btnNewSite"));
  btnNewSite_->setToolTip(QStringLiteral("Menu"));
  btnNewSite_->setIcon(MenuPicture(3));
  btnNewSite_->setAutoRaise(true);
  btnNewSite_->setGeometry(3, 3, 19, 25);
  btnNewSite_->setIconSize(QSize(17, 17));
  connect(btnNewSite_, &QToolButton::pressed, this, [] { ClickSound(); });
  connect(btnNewSite_, &QToolButton::clicked, this, &TfrmVantrelMain::btnNewSiteClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(strip);
  layout->addStretch();

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  constexpr int kBarWidth = 45;
  setGeometry(screen.right() - kBarWidth + 1, screen.top(), kBarWidth, screen.height());
  DialledByProgram = false;
  loadBarSettings();
}

TfrmVantrelMain::~TfrmVantrelMain() = default;

void TfrmVantrelMain::loadBarSettings() {
  settings_ = store_.readSettings();
  SetClickSoundEnabled(settings_.SoundClick);
  topmost(settings_.KeepOnTop);
}

void TfrmVantrelMain::topmost(bool on) {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on && settings_.KeepOnTop);
  if (visible) show();
}

void TfrmVantrelMain::btnNewSiteClick() {
  TfrmSelect select(store_, *dialUp_, AutostartEntry(), this);
  select.SetBar(this);
  const QRect b = btnNewSite_->geometry();
  select.move(x() + b.width() / 2 - select.width(), y() + b.top() + b.height() / 2);
  KeepFormOnScreen(&select);
  topmost(false);
  select.exec();
  topmost(true);
  if (select.CloseRequested) {
    close();
    return;
  }
  if (select.OptionsChanged) loadBarSettings();
}

void TfrmVantrelMain::closeEvent(QCloseEvent* event) {
  topmost(false);
  if (!UiServices::instance().confirm(this, QStringLiteral("Are you sure you want to close Vantrel ?\r"))) {
    topmost(true);
    event->ignore();
    return;
  }
  DialUpHost host = DesktopDialUpHost([this] { topmost(false); }, [this] { topmost(true); });
  HangUpAtExit(settings_, *dialUp_, host);
  QWidget::closeEvent(event);
  // A tool window does not count as the last window of the application, so
  // the bar ends the run itself. Not quit(): Qt would ask every window,
  // the bar included, to close once more.
  QCoreApplication::exit(0);
}

}  // namespace vantrel
