/*
 * Builds the welcome dialog and runs it at start-up. ShowWelcomeAtStartup reads the stored flag
 * first, shows the dialog modally and, once it has closed, asks it whether to write that flag.
 * Links activated inside the dialog go through OpenLink, which sends help pages to the help window
 * code and web addresses to UiServices, where a failure may be reported after the dialog itself
 * has gone.
 */
#include "ui/welcome_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/program_folder.h"
#include "profiles/profile_store.h"
#include "ui/help_pages.h"
#include "ui/link_label.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses the format and could take markup
// in the text for rich text. Wrapping is needed to fit the fixed width of the window.
QLabel* paragraph(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Both strings are read through QLatin1String, so they must stay within Latin-1. A target
// containing "://" is opened as a web address, any other as a help page.
struct Link {
  const char* caption;
  const char* target;
};

// Local pages are named as the program has always named them, relative to
// its folder; they are the pages the help commands open.
const Link kLinks[] = {
    {"How vantrel works: the bar, sites, options", "Help\\tarnMainHelp.html"},
    {"Working in a site window: transfers, drag and drop", "Help\\tarnSiteHelp.html"},
    {"vantrel on the web: www.corvane.example", "http://www.corvane.example/vantrel"},
};

}  // namespace

TfrmWelcome::TfrmWelcome(bool withCheckBox, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmWelcome"));
  setWindowTitle(QStringLiteral("Welcome to vantrel from Corvane"));
  setFixedSize(486, 408);

  auto* heading = new QLabel(QStringLiteral("Welcome to vantrel from Corvane Ltd !"), this);
  heading->setObjectName(QStringLiteral("lblHeading"));
  QFont big = heading->font();
  big.setBold(true);
  // Scaled from the label's own font, so the heading follows the desktop's font size: 10 pt
  // becomes 13.5 pt.
  big.setPointSizeF(big.pointSizeF() * 1.35);
  heading->setFont(big);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 12);
  root->setSpacing(8);
  root->addWidget(heading);
  root->addWidget(paragraph(
      QStringLiteral("We do hope you will enjoy vantrel. This FTP client is a very different approach to ease access "
                     "to your FTP servers and information sites. The application sits on your desktop, available "
                     "for dragging and dropping of files at all times. "),
      this));
  root->addWidget(paragraph(
      QStringLiteral("Each site you set up gets a button on the bar at the right edge of your screen. Drop files or "
                     "folders on a button to upload them to that site; press the button to open the site in its own "
                     "window, where a double-click downloads a file and files can be dragged out onto your desktop "
                     "or into any folder."),
      this));
  root->addWidget(paragraph(
      QStringLiteral("To begin, press the Menu button at the top of the bar and choose \"Add a new DESKTOP site\". "
                     "A right click on the bar opens its menu with every other command."),
      this));
  root->addSpacing(4);
  int i = 0;
  for (const Link& link : kLinks) {
    auto* label = new LinkLabel(QLatin1String(link.caption), this);
    label->setObjectName(QStringLiteral("lblLink%1").arg(++i));
    label->setToolTip(QLatin1String(link.target));
    label->SetLinkColourAtRest(true);
    // A copy for the lambda to hold, as the link is activated long after this loop has ended.
    const QString target = QLatin1String(link.target);
    connect(label, &LinkLabel::activated, this, [this, target] { OpenLink(this, target); });
    root->addWidget(label);
  }
  root->addStretch();

  RzCheckBox1_ = new QCheckBox(QStringLiteral("Don't show this again"), this);
  RzCheckBox1_->setObjectName(QStringLiteral("RzCheckBox1"));
  // The box is created in either case and merely hidden, so DontShowAgain can read it without a
  // null check.
  RzCheckBox1_->setVisible(withCheckBox);
  auto* btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(RzCheckBox1_);
  bottom->addStretch();
  bottom->addWidget(btnOK);
  root->addLayout(bottom);

  // The fixed size set above makes rect() final before the first show, so the centre can be worked
  // out here.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  btnOK->setFocus(Qt::OtherFocusReason);
}

// Asked after exec() has returned, when the dialog and its children are no longer visible.
// isHidden() still tells whether the box itself was hidden by the constructor; isVisible() would
// be false in both cases.
bool TfrmWelcome::DontShowAgain() const { return !RzCheckBox1_->isHidden() && RzCheckBox1_->isChecked(); }

QString TfrmWelcome::LinkError(const QString& link) {
  return QStringLiteral(
             "Unable to open the requested page on the Inernet !\r\rPlease open this location in your Browser:\r\r  ") +
         link;
}

void TfrmWelcome::OpenLink(QWidget* parent, const QString& link) {
  // Help targets are reduced to their file name: "Help\tarnMainHelp.html" becomes
  // "Help/tarnMainHelp.html", then "tarnMainHelp.html". The backslash is replaced first because
  // QFileInfo does not split at it on every platform.
  if (!link.contains(QStringLiteral("://"))) {
    // A help page: it opens in any case, in the program's own help window
    // when the desktop has no browser.
    OpenHelpPage(parent, QFileInfo(QString(link).replace(u'\\', u'/')).fileName());
    return;
  }
  // The failure callback may run after the window was deleted; the QPointer then reads as null
  // instead of dangling. The link is captured by value for the same reason.
  QPointer<QWidget> owner(parent);
  UiServices::instance().openUrlOr(QUrl(link), [owner, link] { UiServices::instance().error(owner, LinkError(link)); });
}

void ShowWelcomeAtStartup(ProfileStore& store, QWidget* parent) {
  if (store.readFlag(QStringLiteral("History"), QStringLiteral("StopWelcome"))) return;
  TfrmWelcome welcome(true, parent);
  welcome.exec();
  // The result of exec() is not looked at: a checked box counts whether the window was closed with
  // OK or from its title bar.
  if (!welcome.DontShowAgain()) return;
  try {
    store.writeFlag(QStringLiteral("History"), QStringLiteral("StopWelcome"), true);
  } catch (const StoreWriteError& e) {
    // A failed write is shown to the user and goes no further, so start-up continues.
    UiServices::instance().error(parent, QString::fromUtf8(e.what()));
  }
}

}  // namespace vantrel
