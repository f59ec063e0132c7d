/*
 * Keeps the protocol box, port, key file row and FTP-only widgets of a server page in step. The
 * user's choice and setProtocol() meet in applyProtocol(), which greys widgets, remembers the
 * protocol in shown_ and emits protocolChanged(); only a choice made in the box may also move the
 * port. Text edited in the host field goes to takeAddress(), which spreads an FTP or SFTP address
 * over the page's fields.
 */
#include "profiles/protocol_fields.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

namespace vantrel {

ProtocolFields::ProtocolFields(QWidget* page, const Fields& fields, bool withKeyFile)
    : QObject(page), fields_(fields) {
  protocol_ = new QComboBox(page);
  protocol_->setObjectName(QStringLiteral("cbxProtocol"));
  protocol_->addItems({QStringLiteral("FTP"), QStringLiteral("SFTP (over SSH)")});
  // Connected after the items are added: the first item moves the index from -1 to 0, which would
  // run applyProtocol() before the key file row exists.
  connect(protocol_, &QComboBox::currentIndexChanged, this, [this] { applyProtocol(true); });
  if (withKeyFile) {
    keyRow_ = new QWidget(page);
    auto* row = new QHBoxLayout(keyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    keyFile_ = new QLineEdit(keyRow_);
    keyFile_->setObjectName(QStringLiteral("edtKeyFile"));
    keyFile_->setAccessibleName(QStringLiteral("Key file"));
    keyFile_->setPlaceholderText(QStringLiteral("ssh-agent and ~/.ssh keys are tried first"));
    browse_ = new QPushButton(QStringLiteral("&Browse..."), keyRow_);
    browse_->setObjectName(QStringLiteral("btnBrowseKeyFile"));
    row->addWidget(keyFile_, 1);
    row->addWidget(browse_);
    connect(browse_, &QPushButton::clicked, this, [this, page] {
      const QString start = keyFile_->text().isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : keyFile_->text();
      const QString chosen = QFileDialog::getOpenFileName(page, QStringLiteral("Private key file"), start);
      if (!chosen.isEmpty()) keyFile_->setText(chosen);
    });
  }
  // Unlike textChanged, textEdited stays silent on setText(), so takeAddress() does not call
  // itself when it writes the bare host back.
  if (fields_.Host)
    connect(fields_.Host, &QLineEdit::textEdited, this, [this](const QString& text) { takeAddress(text); });
  applyProtocol(false);
}

namespace {

// Tab follows the form from top to bottom: the rows made after the page's
// fields go where they are shown, not at the end of the chain.
void PlaceBefore(QWidget* widget, QWidget* next) {
  // The focus chain is a ring: arriving back at next means there is no other Tab stop. Otherwise
  // the new widget is linked in as previous, widget, next.
  QWidget* previous = next->previousInFocusChain();
  while (previous && previous != next && !(previous->focusPolicy() & Qt::TabFocus))
    previous = previous->previousInFocusChain();
  if (previous && previous != next && previous != widget) QWidget::setTabOrder(previous, widget);
  QWidget::setTabOrder(widget, next);
}

}  // namespace

void ProtocolFields::addProtocolRow(QFormLayout* form) {
  form->addRow(QStringLiteral("P&rotocol:"), protocol_);
  if (fields_.Host) PlaceBefore(protocol_, fields_.Host);
}

void ProtocolFields::addKeyFileRow(QFormLayout* form) {
  if (!keyRow_) return;
  form->addRow(QStringLiteral("&Key file:"), keyRow_);
  if (fields_.Port) {
    // Each call inserts directly before the port, so this order gives edit, button, port.
    PlaceBefore(keyFile_, fields_.Port);
    PlaceBefore(browse_, fields_.Port);
  }
}

SiteProtocol ProtocolFields::protocol() const {
  return protocol_->currentIndex() == 1 ? SiteProtocol::Sftp : SiteProtocol::Ftp;
}

void ProtocolFields::setProtocol(SiteProtocol protocol) {
  {
    // Unblocked, the index change would run applyProtocol(true), and a profile stored as SFTP on
    // port 21 would lose that port.
    const QSignalBlocker quiet(protocol_);
    protocol_->setCurrentIndex(protocol == SiteProtocol::Sftp ? 1 : 0);
  }
  applyProtocol(false);
}

QString ProtocolFields::keyFile() const { return keyFile_ ? keyFile_->text().trimmed() : QString(); }

void ProtocolFields::setKeyFile(const QString& path) {
  if (keyFile_) keyFile_->setText(path);
}

void ProtocolFields::applyProtocol(bool adjustPort) {
  const SiteProtocol now = protocol();
  const bool sftp = now == SiteProtocol::Sftp;
  if (adjustPort && fields_.Port && now != shown_) {
    // A port the user chose stays; one still at the other protocol's
    // default (or FTP's implicit-TLS port) follows the protocol.
    const QString port = fields_.Port->text().trimmed();
    // Choosing SFTP replaces 21, 990 or an empty field but leaves 2121; going back to FTP replaces
    // only 22 or an empty field.
    const bool otherDefault = sftp ? (port == u"21" || port == u"990" || port.isEmpty()) : (port == u"22" || port.isEmpty());
    if (otherDefault) fields_.Port->setText(QString::number(DefaultPort(now)));
  }
  shown_ = now;
  for (QWidget* w : fields_.FtpOnly)
    if (w) w->setEnabled(!sftp);
  if (keyRow_) keyRow_->setEnabled(sftp);
  emit protocolChanged();
}

bool ProtocolFields::takeAddress(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype scheme = trimmed.indexOf(QLatin1String("://"));
  // Rejects a plain host name (-1) and text with nothing before the separator (0).
  if (scheme <= 0) return false;
  const QUrl url(trimmed, QUrl::TolerantMode);
  const QString kind = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (kind != u"sftp" && kind != u"ftp")) return false;
  const SiteProtocol protocol = kind == u"sftp" ? SiteProtocol::Sftp : SiteProtocol::Ftp;
  {
    const QSignalBlocker quiet(protocol_);
    protocol_->setCurrentIndex(protocol == SiteProtocol::Sftp ? 1 : 0);
  }
  applyProtocol(false);
  // An IPv6 address goes into the field as the engine takes it.
  QString host = url.host();
  if (host.contains(u':')) host = u'[' + host + u']';
  fields_.Host->setText(host);
  if (fields_.User && !url.userName().isEmpty()) fields_.User->setText(url.userName());
  // Written even over a port the user chose: the address's own port, or the protocol's default
  // when it names none.
  if (fields_.Port) fields_.Port->setText(QString::number(url.port(DefaultPort(protocol))));
  if (fields_.RemoteDir && !url.path().isEmpty() && url.path() != u"/") fields_.RemoteDir->setText(url.path());
  return true;
}

}  // namespace vantrel
