/*
 * Builds the about window: a painted title strip above the animation, the name, the version, the
 * contact lines and two buttons. The constructor creates the widgets and layouts once; afterwards
 * the window reacts to clicks, sending a contact line through ContactTarget to openUrl, Help to
 * OpenHelpPage and OK to accept. The widgets are children of the dialog or of its frame and are
 * destroyed with it.
 */
#include "ui/about_window.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/help_pages.h"
#include "ui/link_label.h"
#include "ui/ui_services.h"

namespace vantrel {

namespace {

// The title strip: the window's name on a gradient.
class GradientTitle : public QWidget {
 public:
  GradientTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("pnlTitle"));
    setFixedHeight(28);
  }

 protected:
  // The gradient runs from 0 to the present width, so it is made anew on each paint. The text
  // keeps 10 pixels clear on both sides.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1d, 0x4f, 0x91));
    g.setColorAt(1, QColor(0x9c, 0xc3, 0xee));
    p.fillRect(rect(), g);
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QString text_;
};

}  // namespace

// The test runs on an upper-case copy and so ignores case, while the text comes back as written:
// one with "Http:" in it passes through, "name" becomes "mailto:name".
QString TfrmAbout::ContactTarget(const QString& text) {
  return text.toUpper().contains(u"HTTP:") ? text : QStringLiteral("mailto:") + text;
}

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About vantrel"));
  // Has to come before the centring at the end, which takes the size from rect().
  setFixedSize(349, 220);

  auto* animation = new TAnimation(this);
  auto* name = new QLabel(QLatin1String(kProgramName), this);
  name->setObjectName(QStringLiteral("lblName"));
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.25);
  name->setFont(big);
  auto* version = new QLabel(QLatin1String(kVersionLine), this);
  version->setObjectName(QStringLiteral("lblVersion"));

  auto* maker = new QFrame(this);
  maker->setObjectName(QStringLiteral("pnlMaker"));
  maker->setFrameShape(QFrame::StyledPanel);
  maker->setFrameShadow(QFrame::Sunken);
  auto* address = new QLabel(QStringLiteral("Corvane Ltd, 12 Harbour Row, Kestrel Bay"), maker);
  address->setObjectName(QStringLiteral("lblAddress"));
  auto* block = new QVBoxLayout(maker);
  block->setContentsMargins(8, 4, 8, 4);
  block->setSpacing(1);
  block->addWidget(address);
  int i = 0;
  for (const char* contact : {"http://www.corvane.example/vantrel", "vantrel@corvane.example",
                              "support@corvane.example"}) {
    auto* line = new LinkLabel(QLatin1String(contact), maker);
    // The counter is raised before use, so the names run from lblContact1 to lblContact3.
    line->setObjectName(QStringLiteral("lblContact%1").arg(++i));
    // The target is worked out from the label's text at the click, not stored here.
    connect(line, &LinkLabel::activated, this, [line] {
      // A contact line that cannot be opened is of no further concern.
      UiServices::instance().openUrl(QUrl(ContactTarget(line->text())));
    });
    block->addWidget(line);
  }

  auto* btnHelp = new QPushButton(QStringLiteral("&Help"), this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  // Otherwise Help would become the default button, and take the Return key from OK, as soon as it
  // has the focus.
  btnHelp->setAutoDefault(false);
  auto* btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenHelpPage(this, QLatin1String(kMainHelpPage)); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addWidget(animation, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addWidget(name);
  titles->addWidget(version);
  head->addLayout(titles, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 6, 10, 8);
  body->setSpacing(6);
  body->addLayout(head);
  body->addWidget(maker);
  body->addStretch();
  body->addLayout(buttons);
  auto* root = new QVBoxLayout(this);
  // No margins here, so that the title strip reaches the window's edges; `body` brings its own.
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(new GradientTitle(QStringLiteral("About vantrel"), this));
  root->addLayout(body, 1);

  // Centres the window in the screen area left free by panels. Without a primary screen the
  // position is left to the window system.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  btnOK->setFocus(Qt::OtherFocusReason);
}

// exec returns only when the window is closed, so a dialog on the stack lives long enough and is
// destroyed on return.
void ShowAbout(QWidget* parent) {
  TfrmAbout about(parent);
  about.exec();
}

}  // namespace vantrel
