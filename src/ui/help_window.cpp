/*
 * Shows help pages in a single text browser window, taking each page from the help folder or,
 * failing that, from the built-in resources. Show finds or creates the window and loads a page;
 * openLink then handles clicks, keeping file and qrc links in the window and passing others to
 * UiServices. Both locate pages through pageUrl, so the source is chosen anew for each page
 * loaded.
 */
#include "ui/help_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/help_pages.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// The window deletes itself on close and may also die with its owner; the QPointer then turns
// null, which tells Show to create another.
QPointer<TfrmHelp>& current() {
  static QPointer<TfrmHelp> window;
  return window;
}

QUrl pageUrl(const QString& page) {
  const QString local = HelpFolder() + u'/' + page;
  if (QFileInfo::exists(local)) return QUrl::fromLocalFile(local);
  // The resources must be registered before the browser loads a qrc address.
  EnsureHelpResources();
  return QUrl(QStringLiteral("qrc:/Help/") + page);
}

}  // namespace

TfrmHelp::TfrmHelp(QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmHelp"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Vantrel Help"));
  tbHelp_ = new QTextBrowser(this);
  tbHelp_->setObjectName(QStringLiteral("tbHelp"));
  tbHelp_->setAccessibleName(QStringLiteral("Help page"));
  // The pages are written for a light page, whatever the desktop's palette.
  QPalette page = tbHelp_->palette();
  page.setColor(QPalette::Base, Qt::white);
  page.setColor(QPalette::Text, QColor(32, 32, 32));
  page.setColor(QPalette::Link, QColor(0, 0, 204));
  tbHelp_->setPalette(page);
  // Links are followed here only between the help pages; anything else goes
  // to the desktop, and says so when nothing takes it.
  tbHelp_->setOpenLinks(false);
  // With setOpenLinks off a click loads nothing by itself, so openLink has to do all the
  // navigation.
  connect(tbHelp_, &QTextBrowser::anchorClicked, this, &TfrmHelp::openLink);

  btnBack_ = new QPushButton(QStringLiteral("&Back"), this);
  btnBack_->setObjectName(QStringLiteral("btnBack"));
  btnBack_->setAccessibleName(QStringLiteral("Back"));
  btnBack_->setEnabled(false);
  connect(btnBack_, &QPushButton::clicked, tbHelp_, &QTextBrowser::backward);
  connect(tbHelp_, &QTextBrowser::backwardAvailable, btnBack_, &QPushButton::setEnabled);
  btnClose_ = new QPushButton(QStringLiteral("&Close"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  btnClose_->setAccessibleName(QStringLiteral("Close"));
  connect(btnClose_, &QPushButton::clicked, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  auto* root = new QVBoxLayout(this);
  root->addWidget(tbHelp_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnBack_);
  buttons->addStretch();
  buttons->addWidget(btnClose_);
  root->addLayout(buttons);
  setTabOrder(tbHelp_, btnBack_);
  setTabOrder(btnBack_, btnClose_);

  resize(640, 520);
  // Centres the window: on a 1920 by 1080 available area the centres are (959, 539) and (319,
  // 259), so it moves to (640, 280). Without a screen the position is left alone.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmHelp::~TfrmHelp() = default;

TfrmHelp* TfrmHelp::Current() { return current(); }

TfrmHelp* TfrmHelp::Show(const QString& page) {
  // Opened from a modal window (the welcome window at start), the help
  // window belongs to it: any other window would be blocked while it is up.
  QWidget* modal = QApplication::activeModalWidget();
  // A window with a different owner is replaced, not reparented. Deleting it clears the QPointer,
  // so the next line creates the new one.
  if (current() && current()->parentWidget() != modal) delete current();
  if (!current()) current() = new TfrmHelp(modal);
  TfrmHelp* window = current();
  window->tbHelp_->setSource(pageUrl(page), QTextDocument::HtmlResource);
  window->show();
  window->raise();
  window->activateWindow();
  window->tbHelp_->setFocus(Qt::OtherFocusReason);
  return window;
}

QUrl TfrmHelp::source() const { return tbHelp_->source(); }

void TfrmHelp::openLink(const QUrl& url) {
  // A relative link is resolved against the page on show, so "tarnSiteHelp.html#a" takes that
  // page's scheme and folder.
  const QUrl target = tbHelp_->source().resolved(url);
  if (target.isLocalFile() || target.scheme() == u"qrc") {
    // Another help page (or a place in this one).
    const QString page = QFileInfo(target.path()).fileName();
    // Only the file name is kept, and pageUrl looks it up again, so a built-in page can lead to
    // one on disk and the reverse. A link within the same page just scrolls, without a reload.
    if (page != QFileInfo(tbHelp_->source().path()).fileName()) {
      QUrl next = pageUrl(page);
      // pageUrl builds the address from the name alone, so the fragment has to be put back.
      next.setFragment(target.fragment());
      tbHelp_->setSource(next, QTextDocument::HtmlResource);
    } else {
      tbHelp_->scrollToAnchor(target.fragment());
    }
    return;
  }
  // If the window is gone when the callback runs, the message gets a null parent instead of a
  // dangling one.
  QPointer<TfrmHelp> self(this);
  UiServices::instance().openUrlOr(target, [self, target] {
    UiServices::instance().error(self, QStringLiteral("Unable to open %1: no program on this desktop takes it.")
                                           .arg(target.toString()));
  });
}

}  // namespace vantrel
