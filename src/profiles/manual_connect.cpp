/*
 * Asks for the details of a one-off connection, turns them into a temporary SiteProfile and opens
 * it under a free number from 1000 to 1010. ManualFtpConnection() drives this: it checks for a
 * free number, runs the dialog and hands Profile() to OpenTemporarySite(), which writes the
 * profile before it calls openSite. The dialog first fills its fields with defaults, then lays the
 * stored values over them, and done() saves them again after Connect and Cancel alike. Object
 * names double as keys of the stored state, so saving and restoring have to agree on them. The
 * number 0 stands for failure throughout.
 */
#include "profiles/manual_connect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "profiles/security_choice.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"
#include "ui/window_placement.h"
#include "profiles/protocol_fields.h"

namespace vantrel {

namespace {

// What an anonymous login customarily sends as its password.
const QString kAnonymousPassword = QStringLiteral("guest@example.com");

// Eleven is kLastSiteNumber - kFirstManualSiteNumber + 1, that is 1010 - 1000 + 1; the wording has
// to follow if either constant changes.
const QString kTooMany = QStringLiteral(
    "Eleven manual connections are open already.\r\rPlease close the site window of one of them before you "
    "open another.");

// The name becomes part of the stored key: "edtHost" is kept as "edtHost_Text". Renaming a field
// therefore loses the value saved under its old name. The text is the default that stays when
// nothing is stored.
QLineEdit* field(QWidget* parent, const char* name, const QString& text = {}) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  return e;
}

// The stored form of a check box's state, as the window-state file has
// always kept boolean properties.
QString boolText(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }
// Accepts "True" and "False" in any case as well as "1" and "0"; other text, such as "yes" or an
// empty string, gives def.
bool textBool(const QString& text, bool def) {
  if (text.compare(u"True", Qt::CaseInsensitive) == 0 || text == u"1") return true;
  if (text.compare(u"False", Qt::CaseInsensitive) == 0 || text == u"0") return false;
  return def;
}

}  // namespace

// The field pointers have no initial value in the class, so each widget has to exist before
// restoreState(), ApplyPasswordDisplay() or the event filter uses it.
TfrmManualConnect::TfrmManualConnect(WindowStateFile state, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), state_(std::move(state)) {
  setObjectName(QStringLiteral("frmManualConnect"));
  setWindowTitle(QStringLiteral("Manual Connect"));
  setFixedSize(329, 446);  // the protocol row included

  auto* heading = new QLabel(QStringLiteral("Manual connection to a FTP site..."), this);
  heading->setObjectName(QStringLiteral("lblHeading"));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  edtHost_ = field(this, "edtHost");
  edtUser_ = field(this, "edtUser", QStringLiteral("anonymous"));
  edtPassword_ = field(this, "edtPassword", kAnonymousPassword);
  MakePasswordField(edtPassword_);
  edtPort_ = field(this, "edtPort", QStringLiteral("21"));
  edtPort_->setAccessibleName(QStringLiteral("Port"));
  edtTimeOut_ = field(this, "edtTimeOut", QStringLiteral("60"));
  edtTimeOut_->setToolTip(QStringLiteral("Time-out in seconds"));
  cbxSecurity_ = MakeSecurityChoice(this, edtPort_);
  cbxSecurity_->setCurrentIndex(1);
  cbxPassive_ = new QCheckBox(QStringLiteral("&Passive Mode..."), this);
  cbxPassive_->setObjectName(QStringLiteral("cbxPassive"));

  auto* site = new QFormLayout;
  // Takes the pointers as they are now, so the host, user, port, security and passive widgets have
  // to be created above this line.
  protocol_ = new ProtocolFields(this, {edtHost_, edtUser_, edtPort_, nullptr, {cbxSecurity_, cbxPassive_}}, false);
  protocol_->addProtocolRow(site);
  site->addRow(QStringLiteral("Host:"), edtHost_);
  site->addRow(QStringLiteral("Login user:"), edtUser_);
  site->addRow(QStringLiteral("Password:"), edtPassword_);
  auto* portRow = new QHBoxLayout;
  edtPort_->setFixedWidth(60);
  edtTimeOut_->setFixedWidth(60);
  portRow->addWidget(edtPort_);
  portRow->addStretch();
  // The time-out stands beside the port; a label says what the number is.
  auto* lblTimeOut = new QLabel(QStringLiteral("Timeout:"), this);
  lblTimeOut->setBuddy(edtTimeOut_);
  portRow->addWidget(lblTimeOut);
  portRow->addWidget(edtTimeOut_);
  site->addRow(QStringLiteral("Port:"), portRow);
  site->addRow(QStringLiteral("Security:"), cbxSecurity_);
  site->addRow(cbxPassive_);

  auto* proxyBox = new QGroupBox(QStringLiteral("Proxy Settings"), this);
  proxyBox->setObjectName(QStringLiteral("grpProxy"));
  edtProxy_ = field(proxyBox, "edtProxy");
  edtProxyUser_ = field(proxyBox, "edtProxyUser");
  edtProxyPassword_ = field(proxyBox, "edtProxyPassword");
  MakePasswordField(edtProxyPassword_);
  edtProxyPort_ = field(proxyBox, "edtProxyPort", QStringLiteral("21"));
  edtProxyPort_->setFixedWidth(60);
  cbxProxyType_ = new QComboBox(proxyBox);
  cbxProxyType_->setObjectName(QStringLiteral("cbxProxyType"));
  // The order matters: Profile() stores the index as ProxyType, 0 for connect-through and 1 for
  // authentication. The wording matters too, because the saved state holds the text and
  // restoreState() looks the entry up by it.
  cbxProxyType_->addItems(
      {QStringLiteral("A normal, connect-through Proxy"), QStringLiteral("A Proxy needing Authentication")});
  auto* proxy = new QFormLayout(proxyBox);
  proxy->addRow(QStringLiteral("Proxy host:"), edtProxy_);
  proxy->addRow(QStringLiteral("Login user:"), edtProxyUser_);
  proxy->addRow(QStringLiteral("Password:"), edtProxyPassword_);
  proxy->addRow(QStringLiteral("Port:"), edtProxyPort_);
  // The type's texts need the frame's whole width.
  auto* lblProxyType = new QLabel(QStringLiteral("Proxy type:"), proxyBox);
  lblProxyType->setBuddy(cbxProxyType_);
  proxy->addRow(lblProxyType);
  proxy->addRow(cbxProxyType_);

  auto* btnConnect = new QPushButton(QStringLiteral("&Connect"), this);
  btnConnect->setObjectName(QStringLiteral("btnConnect"));
  // Enter in a field triggers Connect. Cancel gives up autoDefault below, as a focused
  // auto-default button would otherwise take over as the default.
  btnConnect->setDefault(true);
  auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  connect(btnConnect, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnConnect);
  buttons->addWidget(btnCancel);

  auto* root = new QVBoxLayout(this);
  root->addWidget(heading);
  root->addLayout(site);
  root->addWidget(proxyBox);
  root->addStretch();
  root->addLayout(buttons);

  // Focus changes arrive at the line edits, not at the dialog, so the dialog has to watch these
  // two to know when to update the password's display.
  edtUser_->installEventFilter(this);
  edtPassword_->installEventFilter(this);

  // Centring comes before restoreState(), so that it cannot override a placement restored there.
  // primaryScreen() is null when no screen is present.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  restoreState();
  // A restored password is not shown in clear before the rule has run.
  ApplyPasswordDisplay();
  edtHost_->setFocus(Qt::OtherFocusReason);
}

TfrmManualConnect::~TfrmManualConnect() = default;

// The display is updated on leaving the user field or entering the password field, not at each
// keystroke, so a half-typed name does not switch it. The event is passed on to the base class, so
// the fields still handle their focus as usual.
bool TfrmManualConnect::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == edtUser_ && event->type() == QEvent::FocusOut) ||
      (watched == edtPassword_ && event->type() == QEvent::FocusIn))
    ApplyPasswordDisplay();
  return QDialog::eventFilter(watched, event);
}

void TfrmManualConnect::ApplyPasswordDisplay() {
  // Case is ignored but spaces are not: "Anonymous" shows the password, while "anonymous " with a
  // trailing space or an empty user name masks it.
  const bool anonymous = edtUser_->text().toLower() == u"anonymous";
  edtPassword_->setEchoMode(anonymous ? QLineEdit::Normal : QLineEdit::Password);
}

// Reads the widgets as they stand, so it also works after exec() has returned, as long as the
// dialog object exists. Numeric text that cannot be parsed falls back to a default instead of
// failing: an empty port gives 21.
SiteProfile TfrmManualConnect::Profile() const {
  SiteProfile p;
  p.Name = QStringLiteral("Temporary ") + edtHost_->text();
  p.Temporary = true;
  p.Desktop = false;
  p.Host = edtHost_->text();
  p.User = edtUser_->text();
  p.Password = edtPassword_->text();
  // The port fields' texts, read back as every reader of the store reads them.
  p.Port = parseIniInteger(edtPort_->text()).value_or(21);
  p.Proxy = edtProxy_->text();
  p.ProxyUser = edtProxyUser_->text();
  p.ProxyPassword = edtProxyPassword_->text();
  p.ProxyPort = parseIniInteger(edtProxyPort_->text()).value_or(21);
  // A combo box without a selection reports -1, which is stored as 0.
  p.ProxyType = qMax(0, cbxProxyType_->currentIndex());
  p.ImageIndex = 0;
  p.Passive = cbxPassive_->isChecked();
  p.AutoLocate = false;
  bool ok = false;
  // Decimal digits are required here, unlike in the port fields: "0x1E" gives the default of 60
  // seconds, whereas "0x15" as a port is read as 21.
  const int timeout = edtTimeOut_->text().toInt(&ok);
  p.TimeOut = ok ? timeout : 60;
  p.AutoReconnect = false;
  p.Security = qMax(0, cbxSecurity_->currentIndex());
  // For other protocols the field keeps the value a new SiteProfile starts with.
  if (protocol_->protocol() == SiteProtocol::Sftp) p.Protocol = QStringLiteral("SFTP");
  return p;
}

// Overwrites a default only where a value is stored. Presence is checked in one snapshot of the
// file, and a stored empty text counts as present, so a field the user cleared comes back empty
// rather than with its default.
void TfrmManualConnect::restoreState() {
  const QString section = QLatin1String(kStateSection);
  RestoreWindowPlacement(this, state_, section);
  const IniDocument doc = state_.file().read();
  auto stored = [&](const char* component, const char* property) {
    return doc.value(section, QLatin1String(component) + u'_' + QLatin1String(property));
  };
  auto text = [&](QLineEdit* e) {
    if (stored(e->objectName().toLatin1(), "Text")) e->setText(state_.readProperty(section, e->objectName(), "Text"));
  };
  // Presence is checked on the raw entry, but the text has to come through readSecretProperty(),
  // the counterpart of the writeSecretProperty() call in saveState().
  auto secret = [&](QLineEdit* e) {
    if (stored(e->objectName().toLatin1(), "Text"))
      e->setText(state_.readSecretProperty(section, e->objectName(), "Text"));
  };
  for (QLineEdit* e : {edtHost_, edtUser_, edtPort_, edtTimeOut_, edtProxy_, edtProxyUser_, edtProxyPort_}) text(e);
  secret(edtPassword_);
  secret(edtProxyPassword_);
  if (const auto v = stored("cbxPassive", "Checked")) cbxPassive_->setChecked(textBool(*v, false));
  // Clamped to the indexes 0 to 3: a stored "9" selects 3 and "-2" selects 0, while text that is
  // no number selects 1, the constructor's choice.
  if (const auto v = stored("cbxSecurity", "ItemIndex")) {
    const QSignalBlocker quiet(cbxSecurity_);  // the stored port text stays
    cbxSecurity_->setCurrentIndex(qBound(0, parseIniInteger(*v).value_or(1), 3));
  }
  if (const auto v = stored("cbxProxyType", "Text")) {
    // findText() gives -1 for a text that is not in the list; the current selection then stays.
    const int i = cbxProxyType_->findText(*v);
    if (i >= 0) cbxProxyType_->setCurrentIndex(i);
  }
}

// One try block covers the whole sequence, so the first refused write skips those after it, and
// entries not reached keep their earlier values.
void TfrmManualConnect::saveState() {
  const QString section = QLatin1String(kStateSection);
  try {
    SaveWindowPlacement(this, state_, section);
    for (QLineEdit* e : {edtHost_, edtPort_, edtProxy_, edtProxyPort_, edtProxyUser_, edtTimeOut_, edtUser_})
      state_.writeProperty(section, e->objectName(), QStringLiteral("Text"), e->text());
    state_.writeSecretProperty(section, edtPassword_->objectName(), QStringLiteral("Text"), edtPassword_->text());
    state_.writeSecretProperty(section, edtProxyPassword_->objectName(), QStringLiteral("Text"),
                               edtProxyPassword_->text());
    state_.writeProperty(section, QStringLiteral("cbxPassive"), QStringLiteral("Checked"),
                         boolText(cbxPassive_->isChecked()));
    state_.writeProperty(section, QStringLiteral("cbxSecurity"), QStringLiteral("ItemIndex"),
                         QString::number(cbxSecurity_->currentIndex()));
    state_.writeProperty(section, QStringLiteral("cbxProxyType"), QStringLiteral("Text"),
                         cbxProxyType_->currentText());
  } catch (const StoreWriteError&) {
    // The values of the next connection are a convenience; this one goes on.
  }
}

// Accepting, rejecting and closing the dialog all end here, which makes it the one place to save.
// The flag keeps a repeated call from saving twice.
void TfrmManualConnect::done(int result) {
  if (!saved_) {
    saved_ = true;
    saveState();
  }
  QDialog::done(result);
}

// With 1000 and 1001 open it returns 1002. An empty isOpen counts all numbers as free and gives
// 1000. As valid numbers start at 1000, 0 is free to mean that none is left.
int ManualSiteNumber(const std::function<bool(int)>& isOpen) {
  for (int n = kFirstManualSiteNumber; n <= kLastSiteNumber; ++n)
    if (!isOpen || !isOpen(n)) return n;
  return 0;
}

int ManualFtpConnection(ProfileStore& store, const ManualConnectionHooks& hooks, QWidget* parent,
                        WindowStateFile state) {
  ClickSound();
  UiServices& ui = UiServices::instance();
  // Refused before anything is typed.
  if (ManualSiteNumber(hooks.isOpen) == 0) {
    ui.error(parent, kTooMany);
    return 0;
  }
  TfrmManualConnect dialog(std::move(state), parent);
  // The constructor has already restored the stored values, so the hook sees them and can replace
  // them before exec() starts.
  if (hooks.onDialogCreated) hooks.onDialogCreated(dialog);
  if (dialog.exec() != QDialog::Accepted) return 0;
  QString problem;
  // The dialog is a local object and still alive here, so its fields can be read after it has
  // closed.
  const int number = OpenTemporarySite(store, dialog.Profile(), hooks, &problem);
  if (number == 0) ui.error(parent, problem);
  return number;
}

int OpenTemporarySite(ProfileStore& store, const SiteProfile& profile, const ManualConnectionHooks& hooks,
                      QString* error) {
  // Checked again after the dialog, as a window may have opened or closed
  // meanwhile.
  const int number = ManualSiteNumber(hooks.isOpen);
  if (number == 0) {
    if (error) *error = kTooMany;
    return 0;
  }
  try {
    // Written before openSite is called, because the window receives nothing but the number and
    // the profile has to be in the store by then. A refused write ends in the handler, and no
    // window is asked for.
    store.writeTemporary(number, profile);
  } catch (const StoreWriteError& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return 0;
  }
  // Without an openSite hook the profile is still written and its number returned.
  if (hooks.openSite) hooks.openSite(number);
  return number;
}

}  // namespace vantrel
