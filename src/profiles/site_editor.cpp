#include "profiles/site_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "profiles/certificate_trust.h"
#include "profiles/profile_store.h"
#include "profiles/security_choice.h"
#include "ui/certificate_question.h"
#include "ui/pictures.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "profiles/protocol_fields.h"
#include "sftp/engine_factory.h"
#include "sftp/sftp_client.h"
#include "ui/host_key_question.h"

namespace vantrel {

namespace {

QLineEdit* field(QWidget* parent, const char* name, const QString& text = {}) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

bool filled(const QLineEdit* e) { return !e->text().trimmed().isEmpty(); }

// Digits only: every other typed character, Backspace included, is refused.
// Keys that type nothing (Tab, Enter, Escape, Delete, the arrows) and
// shortcuts (Ctrl+A, Ctrl+C, Alt+H) keep their meaning.
bool refusedInNumberField(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Backspace) return true;
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = key.text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return true;
  return false;
}

QWidget* framedPage(QStackedWidget* stack, const char* name, const QString& caption, const QString& heading,
                    QFormLayout*& form) {
  auto* pageWidget = new QWidget(stack);
  pageWidget->setObjectName(QLatin1String(name));
  auto* outer = new QVBoxLayout(pageWidget);
  auto* title = new QLabel(heading, pageWidget);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  outer->addWidget(title);
  auto* frame = new QGroupBox(caption, pageWidget);
  form = new QFormLayout(frame);
  outer->addWidget(frame, 1);
  stack->addWidget(pageWidget);
  return pageWidget;
}

}  // namespace

TfrmNewSite::TfrmNewSite(int kind, int initialPicture, QWidget* parent)
    : QDialog(parent), kind_(kind), initialPicture_(initialPicture), ftp_(CreateEngine(SiteProtocol::Ftp, this)) {
  setObjectName(QStringLiteral("frmNewSite"));
  setFixedWidth(370);
  setMinimumHeight(428);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ftp_->Timeout = 15;
  ftp_->OnRequestDone = [this](TCustomFtpClient*, TFtpRequest, quint16 error) {
    if (error != 0) testFailed_ = true;
  };

  // The pages have no tabs: only the buttons move between them.
  pages_ = new QStackedWidget(this);
  QFormLayout* form = nullptr;

  QWidget* name = framedPage(pages_, "tsName", QStringLiteral("[ Name and properties ]"),
                             QStringLiteral("FTP Site connection parameters..."), form);
  edtName_ = field(name, "edtName");
  edtHost_ = field(name, "edtHost");
  edtUser_ = field(name, "edtUser");
  edtPassword_ = field(name, "edtPassword");
  MakePasswordField(edtPassword_);
  edtPort_ = field(name, "edtPort", QStringLiteral("21"));
  edtPort_->setAccessibleName(QStringLiteral("Port"));
  edtTimeOut_ = field(name, "edtTimeOut", QStringLiteral("60"));
  btnTestConnection_ = button(name, "btnTestConnection", QStringLiteral("Check"));
  cbxSecurity_ = MakeSecurityChoice(name, edtPort_);
  cbxSecurity_->setCurrentIndex(1);  // a new site uses TLS where the server has it
  cbxPassive_ = new QCheckBox(QStringLiteral("&Passive Mode..."), name);
  cbxPassive_->setObjectName(QStringLiteral("cbxPassive"));
  cbxAutoLocate_ =
      new QCheckBox(QStringLiteral("On connect - Automatically go to the location of last visit."), name);
  cbxAutoLocate_->setObjectName(QStringLiteral("cbxAutoLocate"));
  cbxAutoLocate_->setChecked(true);
  edtRemoteDir_ = field(name, "edtRemoteDir");
  btnCheckValidation_ = button(name, "btnCheckValidation", QStringLiteral("Check"));
  protocol_ = new ProtocolFields(name, {edtHost_, edtUser_, edtPort_, edtRemoteDir_, {cbxSecurity_, cbxPassive_}}, true);
  form->addRow(QStringLiteral("Site name/description:"), edtName_);
  protocol_->addProtocolRow(form);
  form->addRow(QStringLiteral("Host:"), edtHost_);
  form->addRow(QStringLiteral("Login user:"), edtUser_);
  form->addRow(QStringLiteral("Password:"), edtPassword_);
  protocol_->addKeyFileRow(form);
  auto* portRow = new QHBoxLayout;
  edtPort_->setFixedWidth(60);
  edtTimeOut_->setFixedWidth(60);
  portRow->addWidget(edtPort_);
  portRow->addStretch();
  auto* timeoutRow = new QHBoxLayout;
  timeoutRow->addWidget(edtTimeOut_);
  timeoutRow->addStretch();
  timeoutRow->addWidget(btnTestConnection_);
  form->addRow(QStringLiteral("Port:"), portRow);
  form->addRow(QStringLiteral("Timeout:"), timeoutRow);
  form->addRow(QStringLiteral("Security:"), cbxSecurity_);
  form->addRow(cbxPassive_);
  form->addRow(cbxAutoLocate_);
  // A real path needs the page's whole width: the label goes above the field.
  auto* dirRow = new QHBoxLayout;
  dirRow->addWidget(edtRemoteDir_, 1);
  dirRow->addWidget(btnCheckValidation_);
  lblRemoteDir_ = new QLabel(QStringLiteral("Remote Directory:"), name);
  lblRemoteDir_->setObjectName(QStringLiteral("lblRemoteDir"));
  lblRemoteDir_->setBuddy(edtRemoteDir_);
  form->addRow(lblRemoteDir_);
  form->addRow(dirRow);

  QWidget* proxy = framedPage(pages_, "tsProxy", QStringLiteral("[ Proxy settings ]"),
                              QStringLiteral("Proxy connection settings ..."), form);
  edtProxy_ = field(proxy, "edtProxy");
  edtProxyUser_ = field(proxy, "edtProxyUser");
  edtProxyPassword_ = field(proxy, "edtProxyPassword");
  MakePasswordField(edtProxyPassword_);
  edtProxyPort_ = field(proxy, "edtProxyPort", QStringLiteral("21"));
  btnCheckProxy_ = button(proxy, "btnCheckProxy", QStringLiteral("Check"));
  cbxProxyType_ = new QComboBox(proxy);
  cbxProxyType_->setObjectName(QStringLiteral("cbxProxyType"));
  cbxProxyType_->addItems({QStringLiteral("A normal, connect-through Proxy"),
                           QStringLiteral("A Proxy needing Authentication")});
  form->addRow(QStringLiteral("Proxy host:"), edtProxy_);
  form->addRow(QStringLiteral("Login user:"), edtProxyUser_);
  form->addRow(QStringLiteral("Password:"), edtProxyPassword_);
  auto* proxyPortRow = new QHBoxLayout;
  edtProxyPort_->setFixedWidth(60);
  proxyPortRow->addWidget(edtProxyPort_);
  proxyPortRow->addStretch();
  proxyPortRow->addWidget(btnCheckProxy_);
  form->addRow(QStringLiteral("Port:"), proxyPortRow);
  form->addRow(QStringLiteral("Proxy type:"), cbxProxyType_);

  QWidget* various =
      framedPage(pages_, "tsVarious", QStringLiteral("[ Various settings ]"), QStringLiteral("Other settings..."), form);
  cbxAutoConnect_ = new QCheckBox(QStringLiteral("Automatic reconnect on sudden disconnect."), various);
  cbxAutoConnect_->setObjectName(QStringLiteral("cbxAutoConnect"));
  lvImages_ = new QListWidget(various);
  lvImages_->setObjectName(QStringLiteral("lvImages"));
  lvImages_->setIconSize(QSize(32, 32));
  form->addRow(cbxAutoConnect_);
  edtSimultaneous_ = new QSpinBox(various);
  edtSimultaneous_->setObjectName(QStringLiteral("edtSimultaneous"));
  edtSimultaneous_->setRange(0, 10);
  // 0: whatever Program options say, now and after they change.
  edtSimultaneous_->setSpecialValueText(QStringLiteral("Program option"));
  edtSimultaneous_->setToolTip(QStringLiteral("Files this site sends or fetches at once; some servers take only one "
                                              "connection per user"));
  form->addRow(QStringLiteral("Simultaneous transfers:"), edtSimultaneous_);
  form->addRow(new QLabel(QStringLiteral("Select button image:"), various));
  form->addRow(lvImages_);

  btnCancel_ = button(this, "btnCancel", QStringLiteral("Cancel"));
  btnBack_ = button(this, "btnBack", QStringLiteral("&Back"));
  btnForward_ = button(this, "btnForward", QStringLiteral("&Forward"));
  btnFinish_ = button(this, "btnFinish", QStringLiteral("Finis&h"));
  btnBack_->setEnabled(false);
  btnFinish_->setEnabled(false);
  btnForward_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnCancel_);
  buttons->addStretch();
  buttons->addWidget(btnBack_);
  buttons->addWidget(btnForward_);
  buttons->addWidget(btnFinish_);

  auto* root = new QVBoxLayout(this);
  root->addWidget(pages_, 1);
  root->addLayout(buttons);
  // Wider than the page: broken at a blank to fit the dialog less the
  // margins of page, frame and form.
  WrapCheckBoxText(cbxAutoLocate_, 370 - 72);
  // The protocol and key file rows and the check box's second line need
  // more height than the page had: the dialog is as tall as its rows need
  // (known once the style has polished them) rather than cutting the check
  // box's text off.
  root->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnForward_, &QPushButton::clicked, this, [this] { goTo(pages_->currentIndex() + 1); });
  connect(btnBack_, &QPushButton::clicked, this, [this] { goTo(pages_->currentIndex() - 1); });
  connect(btnFinish_, &QPushButton::clicked, this, &TfrmNewSite::finish);
  connect(btnTestConnection_, &QPushButton::clicked, this, [this] { ConnectionTest(TestMode::Login); });
  connect(btnCheckProxy_, &QPushButton::clicked, this, [this] { ConnectionTest(TestMode::Proxy); });
  connect(btnCheckValidation_, &QPushButton::clicked, this, [this] { ConnectionTest(TestMode::LoginAndFolder); });
  for (QLineEdit* e : {edtHost_, edtUser_, edtPassword_, edtPort_, edtTimeOut_, edtRemoteDir_, edtProxyPort_, edtProxy_,
                       edtProxyUser_, edtProxyPassword_})
    connect(e, &QLineEdit::textChanged, this, &TfrmNewSite::updateChecks);
  connect(cbxAutoLocate_, &QCheckBox::toggled, this, &TfrmNewSite::updateChecks);
  connect(protocol_, &ProtocolFields::protocolChanged, this, [this] {
    // The proxy page's settings are for FTP proxies only.
    const bool ftp = protocol_->protocol() == SiteProtocol::Ftp;
    for (QWidget* w : std::initializer_list<QWidget*>{edtProxy_, edtProxyUser_, edtProxyPassword_, edtProxyPort_,
                                                      cbxProxyType_})
      w->setEnabled(ftp);
    updateChecks();
  });
  for (QLineEdit* e : {edtPort_, edtTimeOut_, edtProxyPort_}) e->installEventFilter(this);
  updateChecks();
}

TfrmNewSite::~TfrmNewSite() {
  // The test's session ends with the editor.
  ftp_->OnRequestDone = nullptr;
  if (ftp_->Connected()) ftp_->Abort();
}

bool TfrmNewSite::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (refusedInNumberField(*key)) {
      UiServices::instance().beep(70, 100);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmNewSite::finish() {
  // A name the store would not read back would leave a profile that opens
  // empty, or none at all: the user chooses another one here.
  const QString problem = ProfileNameProblem(edtName_->text());
  if (problem.isEmpty()) {
    accept();
    return;
  }
  UiServices::instance().error(this, problem);
  goTo(0);
  edtName_->setFocus(Qt::OtherFocusReason);
  edtName_->selectAll();
}

void TfrmNewSite::goTo(int page) {
  if (page < 0 || page >= pages_->count()) return;
  pages_->setCurrentIndex(page);
  btnBack_->setEnabled(page > 0);
  const bool last = page == pages_->count() - 1;
  btnForward_->setEnabled(!last);
  if (last) btnFinish_->setEnabled(true);  // and stays so
  // Enter moves on, and on the last page finishes; the keyboard starts at
  // the page's first field rather than wherever the hidden page left it.
  btnForward_->setDefault(!last);
  btnFinish_->setDefault(last);
  QWidget* first[] = {edtName_, edtProxy_, cbxAutoConnect_};
  first[page]->setFocus(Qt::TabFocusReason);
}

void TfrmNewSite::updateChecks() {
  // Over SSH a key may log in where no password is given.
  const bool login = filled(edtHost_) && filled(edtUser_) &&
                     (filled(edtPassword_) || (protocol_ && protocol_->protocol() == SiteProtocol::Sftp));
  btnTestConnection_->setEnabled(login);
  btnCheckValidation_->setEnabled(login && filled(edtRemoteDir_));
  btnCheckProxy_->setEnabled(filled(edtProxy_) && filled(edtProxyUser_) && filled(edtProxyPassword_));
  const bool dir = !cbxAutoLocate_->isChecked();
  edtRemoteDir_->setEnabled(dir);
  lblRemoteDir_->setEnabled(dir);
}

void TfrmNewSite::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  setWindowTitle(kind_ == AlternateSite ? QStringLiteral("Edit Alternate site properties")
                                        : QStringLiteral("Edit Desktop site properties"));
  fillImages();
}

void TfrmNewSite::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The dialog is as large as its rows and pictures need, which it knows
  // only once shown (and again when the protocol changes its rows): grown
  // where it stood, beside the bar at the screen's edge, its buttons went
  // past the edge, out of reach.
  if (isVisible()) QTimer::singleShot(0, this, [this] { KeepFormOnScreen(this); });
}

void TfrmNewSite::fillImages() {
  if (lvImages_->count() == 0) {
    const QList<QIcon>& pictures = SitePictures();
    for (int i = 0; i < pictures.size(); ++i) new QListWidgetItem(pictures[i], QString::number(i), lvImages_);
    if (initialPicture_ >= 0 && initialPicture_ < lvImages_->count()) {
      lvImages_->setCurrentRow(initialPicture_);
      lvImages_->scrollToItem(lvImages_->item(initialPicture_));
    }
  }
}

void TfrmNewSite::LoadProfile(const SiteProfile& p) {
  kind_ = p.Desktop ? DesktopSite : AlternateSite;
  initialPicture_ = p.ImageIndex;
  edtName_->setText(p.Name);
  protocol_->setProtocol(p.IsSftp() ? SiteProtocol::Sftp : SiteProtocol::Ftp);
  protocol_->setKeyFile(p.KeyFile);
  keptPassphrase_ = p.KeyPassphrase;
  loadedKeyFile_ = p.KeyFile;
  edtHost_->setText(p.Host);
  edtUser_->setText(p.User);
  edtPassword_->setText(p.Password);
  edtPort_->setText(QString::number(p.Port));
  edtRemoteDir_->setText(p.RemoteDir);
  edtProxy_->setText(p.Proxy);
  edtProxyUser_->setText(p.ProxyUser);
  edtProxyPassword_->setText(p.ProxyPassword);
  edtProxyPort_->setText(QString::number(p.ProxyPort));
  cbxProxyType_->setCurrentIndex(p.ProxyType >= 0 && p.ProxyType < cbxProxyType_->count() ? p.ProxyType : -1);
  cbxPassive_->setChecked(p.Passive);
  {
    const QSignalBlocker quiet(cbxSecurity_);  // the stored port stays as it is
    cbxSecurity_->setCurrentIndex(qBound(0, p.Security, 3));
  }
  cbxAutoLocate_->setChecked(p.AutoLocate);
  edtTimeOut_->setText(QString::number(p.TimeOut));
  cbxAutoConnect_->setChecked(p.AutoReconnect);
  edtSimultaneous_->setValue(p.SimultaneousTransfers);
  updateChecks();
}

SiteProfile TfrmNewSite::Profile() {
  SiteProfile p;
  p.Name = edtName_->text();
  p.Desktop = kind_ == DesktopSite;
  p.Host = edtHost_->text();
  p.User = edtUser_->text();
  p.Password = edtPassword_->text();
  bool ok = false;
  const int port = edtPort_->text().toInt(&ok);
  p.Port = ok ? port : 21;
  p.RemoteDir = edtRemoteDir_->text();
  p.Proxy = edtProxy_->text();
  p.ProxyUser = edtProxyUser_->text();
  p.ProxyPassword = edtProxyPassword_->text();
  const int proxyPort = edtProxyPort_->text().toInt(&ok);
  p.ProxyPort = ok ? proxyPort : 21;
  p.ProxyType = qMax(0, cbxProxyType_->currentIndex());
  // No picture selected: the list's item 1.
  fillImages();
  if (!lvImages_->currentItem() || !lvImages_->currentItem()->isSelected()) lvImages_->setCurrentRow(1);
  p.ImageIndex = qMax(0, lvImages_->currentRow());
  p.Passive = cbxPassive_->isChecked();
  p.AutoLocate = cbxAutoLocate_->isChecked();
  const int timeout = edtTimeOut_->text().toInt(&ok);
  p.TimeOut = ok ? timeout : 60;
  p.AutoReconnect = cbxAutoConnect_->isChecked();
  p.Security = qMax(0, cbxSecurity_->currentIndex());
  // An FTP site writes no "Protocol" key, as before the key existed.
  p.Protocol = protocol_->protocol() == SiteProtocol::Sftp ? QStringLiteral("SFTP") : QString();
  p.KeyFile = protocol_->keyFile();
  // A kept passphrase belongs to its key file.
  if (p.KeyFile == loadedKeyFile_) p.KeyPassphrase = keptPassphrase_;
  p.SimultaneousTransfers = edtSimultaneous_->value();
  return p;
}

void TfrmNewSite::ConnectionTest(TestMode mode) {
  // No second test can start from inside the wait of the first.
  for (QPushButton* b : {btnTestConnection_, btnCheckValidation_, btnCheckProxy_}) b->setEnabled(false);
  struct Reenable {
    TfrmNewSite* editor;
    ~Reenable() { editor->updateChecks(); }
  } reenable{this};
  UiServices& ui = UiServices::instance();
  // A second check starts afresh: the session of the first would make the
  // engine refuse to connect again.
  if (ftp_->Connected() || ftp_->State() != TFtpState::ftpIdle) ftp_->Abort();
  const bool sftp = protocol_->protocol() == SiteProtocol::Sftp;
  if (IsSftpEngine(ftp_) != sftp) {
    // The test speaks the protocol the page shows.
    ftp_->OnRequestDone = nullptr;
    ftp_->deleteLater();
    ftp_ = CreateEngine(protocol_->protocol(), this);
    ftp_->Timeout = 15;
    ftp_->OnRequestDone = [this](TCustomFtpClient*, TFtpRequest, quint16 error) {
      if (error != 0) testFailed_ = true;
    };
  }
  if (auto* ssh = qobject_cast<TSftpClient*>(ftp_)) {
    ssh->KeyFile = protocol_->keyFile();
    if (ssh->KeyFile == loadedKeyFile_) ssh->KeyPassphrase = keptPassphrase_;
  }
  AskAboutSshSecrets(*ftp_, this);
  ftp_->HostName = edtHost_->text();
  ftp_->UserName = edtUser_->text();
  ftp_->PassWord = edtPassword_->text();
  ftp_->Port = edtPort_->text();
  ftp_->Security = TFtpSecurity(qMax(0, cbxSecurity_->currentIndex()));
  AskAboutCertificates(*ftp_, this, CertificateTrust::DefaultPath());
  if (!sftp && !edtProxy_->text().trimmed().isEmpty()) {
    ftp_->UserName = edtUser_->text() + u'@' + edtHost_->text() + u':' + edtPort_->text();
    ftp_->HostName = edtProxy_->text();
    ftp_->Port = edtProxyPort_->text();
  }
  testFailed_ = false;
  if (!ftp_->Connect() || testFailed_) {
    ui.beep(60, 200);
    ui.error(this, QStringLiteral("Unable to connect !"));
    return;
  }
  if (mode == TestMode::LoginAndFolder) {
    testFailed_ = false;
    ftp_->HostDirName = edtRemoteDir_->text();
    if (!ftp_->Cwd() || testFailed_) {
      ui.beep(60, 200);
      ui.error(this, QStringLiteral("Unable to locate remote directory:\r\r    \"") + edtRemoteDir_->text() + u'"');
      return;
    }
  }
  for (int hz : {500, 650, 800}) ui.beep(hz, 100);
  ui.inform(this, QStringLiteral("Connect successful !"));
}

}  // namespace vantrel
