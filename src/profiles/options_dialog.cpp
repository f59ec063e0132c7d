/*
 * Builds the tabbed dialog for the program options, fills it from the ProfileStore and writes it
 * back on OK. The constructor creates every widget, then makes the connections, and calls load()
 * last, because load() and updateEnabling() touch widgets on several pages. While the dialog is
 * open the widgets hold the state; save() gathers them into one ProgramSettings and passes it to
 * the store, then sees to the file activation, the keyring page and the start-up entry. A
 * StoreWriteError on the way is shown and leaves the dialog open.
 */
#include "profiles/options_dialog.h"

#include "profiles/keyring_option.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "edit/file_activation.h"
#include "platform/program_folder.h"
#include "ui/ui_services.h"
#include "ui/window_helpers.h"

namespace vantrel {

namespace {

// designChecked holds only until load() puts the stored value in at the end of the constructor.
// The page is the parent, so it deletes the box.
QCheckBox* check(QWidget* page, const char* name, const QString& text, bool designChecked) {
  auto* box = new QCheckBox(text, page);
  box->setObjectName(QLatin1String(name));
  box->setChecked(designChecked);
  return box;
}

// Hands the new page's layout back through the reference. The constructor reuses one variable for
// all pages, so whatever belongs on a page must be added before the next call points the variable
// at another layout.
QWidget* page(QTabWidget* tabs, const QString& title, QVBoxLayout*& layout) {
  auto* w = new QWidget(tabs);
  layout = new QVBoxLayout(w);
  tabs->addTab(w, title);
  return w;
}

}  // namespace

TfrmOptions::TfrmOptions(ProfileStore& store, DialUpService& dialUp, AutostartEntry autostart, QWidget* parent)
    : QDialog(parent), store_(store), dialUp_(dialUp), autostart_(std::move(autostart)) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Program options"));
  setFixedSize(375, 305);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  pages_ = new QTabWidget(this);
  pages_->setAccessibleName(QStringLiteral("Option pages"));
  QVBoxLayout* l = nullptr;

  QWidget* ui = page(pages_, QStringLiteral("Interface"), l);
  cbxKeepOnTop_ = check(ui, "cbxKeepOnTop", QStringLiteral("Keep on top of all applications."), true);
  cbxTrayBar_ = check(ui, "cbxTrayBar", QStringLiteral("Execute as a Traybar application."), false);
  cbxToolTips_ = check(ui, "cbxToolTips", QStringLiteral("Tool-Tips active."), true);
  cbxBalloonShape_ = check(ui, "cbxBalloonShape", QStringLiteral("Balloon shaped ToolTips."), true);
  cbxTile_ = check(ui, "cbxTile", QStringLiteral("Tile Images on the application's surface."), true);
  for (QWidget* w : {cbxKeepOnTop_, cbxTrayBar_, cbxToolTips_, cbxBalloonShape_, cbxTile_}) l->addWidget(w);
  cbxBalloonShape_->setContentsMargins(18, 0, 0, 0);
  l->addStretch();

  QWidget* transfer = page(pages_, QStringLiteral("Transfer"), l);
  cbxLowerCase_ =
      check(transfer, "cbxLowerCase", QStringLiteral("Automatically convert filnames to Lowercase during file send..."), false);
  auto* asciiNote = new QLabel(QStringLiteral("During \"Auto-detect\", files with these extensions should be considered "
                                              "for ASCII type transfers ( delimited with semicolons ):"),
                               transfer);
  asciiNote->setWordWrap(true);
  edtASCIIMode_ = new QLineEdit(QStringLiteral(".txt;.html;.htm;.c;.bat;.p;.cgi"), transfer);
  edtASCIIMode_->setObjectName(QStringLiteral("edtASCIIMode"));
  // Wider than the page: broken at a blank to fit the dialog less the
  // margins of tabs and page.
  WrapCheckBoxText(cbxLowerCase_, 375 - 56);
  l->addWidget(cbxLowerCase_);
  l->addSpacing(8);
  l->addWidget(asciiNote);
  l->addWidget(edtASCIIMode_);
  cbxDoubleClick_ = new QComboBox(transfer);
  cbxDoubleClick_->setObjectName(QStringLiteral("cbxDoubleClick"));
  // The enum value travels as item data. load() finds the item with findData() and save() reads
  // currentData(), so the order of the list can change without changing what is stored.
  for (FileActivation a : {FileActivation::Download, FileActivation::View, FileActivation::Edit})
    cbxDoubleClick_->addItem(FileActivationCaption(a), int(a));
  auto* doubleClick = new QFormLayout;
  doubleClick->addRow(QStringLiteral("Double-click on a file:"), cbxDoubleClick_);
  l->addSpacing(8);
  l->addLayout(doubleClick);
  edtSimultaneous_ = new QSpinBox(transfer);
  edtSimultaneous_->setObjectName(QStringLiteral("edtSimultaneous"));
  // The same limits as the qBound() calls on this setting in ProfileStore::readSettings() and
  // writeSettings(); a wider range here would be cut back to 10 when saved.
  edtSimultaneous_->setRange(1, 10);
  edtSimultaneous_->setValue(ProgramSettings{}.SimultaneousTransfers);
  edtSimultaneous_->setToolTip(QStringLiteral("Files a site sends or fetches at once, each on a connection of its own"));
  auto* simultaneousRow = new QHBoxLayout;
  auto* simultaneousLabel = new QLabel(QStringLiteral("Simultaneous transfers:"), transfer);
  simultaneousLabel->setBuddy(edtSimultaneous_);
  simultaneousRow->addWidget(simultaneousLabel);
  simultaneousRow->addWidget(edtSimultaneous_);
  simultaneousRow->addStretch();
  l->addSpacing(8);
  l->addLayout(simultaneousRow);
  // Three states: partly checked, the default, verifies the files where a
  // wrong byte costs most (1 MiB and more, and resumed ones).
  cbxVerify_ = check(transfer, "cbxVerify", QStringLiteral("Verify files with the server's checksum"), false);
  // Needed whatever state load() sets: without it, a box loaded as checked or unchecked could not
  // be clicked to the partial state.
  cbxVerify_->setTristate(true);
  cbxVerify_->setCheckState(Qt::PartiallyChecked);
  cbxVerify_->setToolTip(QStringLiteral("Where the server offers a checksum (HASH, XSHA256, XSHA1, XMD5, XCRC): "
                                        "checked, every file; partly checked, files of 1 MiB and more and resumed "
                                        "ones; unchecked, none"));
  l->addWidget(cbxVerify_);
  l->addStretch();

  QWidget* connection = page(pages_, QStringLiteral("Connection"), l);
  cbxNoDial_ = check(connection, "cbxNoDial", QStringLiteral("Do not automatically dial up to the internet !"), true);
  edtEntry_ = new QComboBox(connection);
  edtEntry_->setObjectName(QStringLiteral("edtEntry"));
  // Must come before the lineEdit() calls below: a combo box that is not editable has no line edit
  // and returns null.
  edtEntry_->setEditable(true);
  edtEntry_->setAccessibleName(QStringLiteral("Dial-up entry"));
  edtEntry_->lineEdit()->setAccessibleName(QStringLiteral("Dial-up entry"));
  edtEntry_->lineEdit()->installEventFilter(this);
  edtUser_ = new QLineEdit(connection);
  edtUser_->setObjectName(QStringLiteral("edtUser"));
  edtPassword_ = new QLineEdit(connection);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  MakePasswordField(edtPassword_);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Dialup Entry:"), edtEntry_);
  form->addRow(QStringLiteral("Username:"), edtUser_);
  form->addRow(QStringLiteral("Password:"), edtPassword_);
  l->addWidget(cbxNoDial_);
  l->addLayout(form);
  // The note only explains. The fields themselves are disabled by updateEnabling(), which asks
  // Available() again.
  if (!dialUp_.Available()) {
    auto* note = new QLabel(QStringLiteral("Dial-up networking is not available on this system."), connection);
    note->setObjectName(QStringLiteral("lblNoDialUp"));
    note->setEnabled(false);
    l->addWidget(note);
  }
  l->addStretch();

  QWidget* settings = page(pages_, QStringLiteral("Settings"), l);
  cbAutoStart_ = check(settings, "cbAutoStart", QStringLiteral("Start vantrel automatically on system boot."), true);
  cbAutoStart_->setToolTip(QStringLiteral("Shall vantrel open on your desktop when your computer is switched on...?"));
  cbxSoundClicks_ = check(settings, "cbxSoundClicks", QStringLiteral("Sound \"click\" omn mouse-down events."), true);
  cbxSoundClicks_->setToolTip(QStringLiteral("Sound \"click\" on mouse-down events..."));
  l->addWidget(cbAutoStart_);
  l->addWidget(cbxSoundClicks_);
  l->addStretch();

  // This page keeps its choice to itself until save() calls its apply(), so it is not part of
  // ProgramSettings.
  keyring_ = new KeyringOption(store_, pages_);
  pages_->addTab(keyring_, QStringLiteral("Security"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("buttons"));
  // save() can throw, and an exception must not leave a slot and pass through Qt's event loop, so
  // it is caught here. The early return skips accept(): the dialog stays open with everything the
  // user entered.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    try {
      save();
    } catch (const StoreWriteError& e) {
      UiServices::instance().error(this, QString::fromUtf8(e.what()));
      return;
    }
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* root = new QVBoxLayout(this);
  root->addWidget(pages_);
  root->addWidget(buttons);

  // toggled, not clicked, so that the dependent fields also follow the setChecked() calls in
  // load(). The connection is made only now, when all the widgets that updateEnabling() uses
  // exist.
  connect(cbxToolTips_, &QCheckBox::toggled, this, &TfrmOptions::updateEnabling);
  connect(cbxNoDial_, &QCheckBox::toggled, this, &TfrmOptions::updateEnabling);
  // clicked is emitted for the user's action but not for setChecked(), so loading the settings
  // does not bring up the notice. The notice comes at the click; the start-up entry itself changes
  // only in save().
  connect(cbAutoStart_, &QCheckBox::clicked, this, [this](bool checked) {
    if (!loaded_) return;
    UiServices::instance().inform(
        this, checked ? QStringLiteral("NOTE! Settings change: \r\rvantrel will open automatically upon system boot !")
                      : QStringLiteral("NOTE! Settings change: \r\rvantrel will NOT open automatically upon system boot "
                                       "!\rYou will have to open vantrel manually when you need it's services."));
  });
  load();
}

void TfrmOptions::load() {
  loaded_ = false;
  const ProgramSettings s = store_.readSettings();
  cbxKeepOnTop_->setChecked(s.KeepOnTop);
  cbxTrayBar_->setChecked(s.TraybarExec);
  cbxToolTips_->setChecked(s.ToolTips);
  cbxBalloonShape_->setChecked(s.BalloonShape);
  cbxTile_->setChecked(s.TileImages);
  cbxLowerCase_->setChecked(s.LowerCaseNames);
  edtASCIIMode_->setText(s.AsciiExtensions);
  cbxNoDial_->setChecked(s.NoAutoDial);
  edtEntry_->setEditText(s.DialEntry);
  edtUser_->setText(s.DialUser);
  edtPassword_->setText(s.DialPassword);
  cbAutoStart_->setChecked(s.StartWithSystem);
  cbxSoundClicks_->setChecked(s.SoundClick);
  cbxDoubleClick_->setCurrentIndex(cbxDoubleClick_->findData(int(ReadFileActivation(store_))));
  edtSimultaneous_->setValue(s.SimultaneousTransfers);
  // The setting is a number with three meanings: above 0 is checked, 0 is unchecked, below 0 is
  // partly checked. save() maps them back to 1, 0 and -1.
  cbxVerify_->setCheckState(s.VerifyChecksums > 0    ? Qt::Checked
                            : s.VerifyChecksums == 0 ? Qt::Unchecked
                                                     : Qt::PartiallyChecked);
  // Called explicitly because toggled is emitted only on a change: a stored value equal to the one
  // the box was built with sends no signal, and the dependent fields would keep their initial
  // state.
  updateEnabling();
  loaded_ = true;
  pages_->setCurrentIndex(0);
}

// Derives the enabled state from the boxes and the dial-up service alone, so it can be called at
// any time. A disabled field keeps its content, and save() still writes it.
void TfrmOptions::updateEnabling() {
  cbxBalloonShape_->setEnabled(cbxToolTips_->isChecked());
  const bool dialUp = dialUp_.Available();
  cbxNoDial_->setEnabled(dialUp);
  // The casts give the list one element type; QComboBox* and QLineEdit* together would not let the
  // compiler deduce it.
  for (QWidget* w : {static_cast<QWidget*>(edtEntry_), static_cast<QWidget*>(edtUser_),
                     static_cast<QWidget*>(edtPassword_)})
    w->setEnabled(dialUp && !cbxNoDial_->isChecked());
}

void TfrmOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  cbxKeepOnTop_->setFocus(Qt::ActiveWindowFocusReason);
  // clear() also empties the edit field, and adding items to an empty box selects the first of
  // them. The text is therefore kept here and put back afterwards; otherwise showing the dialog
  // would replace the stored entry with the first in the list.
  const QString text = edtEntry_->currentText();
  edtEntry_->clear();
  edtEntry_->addItems(dialUp_.Entries());
  edtEntry_->setEditText(text);
}

bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtEntry_->lineEdit() && event->type() == QEvent::FocusOut) entryLeft();
  return QDialog::eventFilter(watched, event);
}

// Fills in the user name and password known for the entry, over whatever the fields held. With no
// entry, or one without credentials, both fields stay as they are.
void TfrmOptions::entryLeft() {
  const QString entry = edtEntry_->currentText();
  if (entry.isEmpty()) return;
  QString user, password;
  if (!dialUp_.Credentials(entry, user, password)) return;
  edtUser_->setText(user);
  edtPassword_->setText(password);
}

void TfrmOptions::save() {
  // Starts from the defaults, not from the stored settings. A field added to ProgramSettings must
  // be copied here too, or each OK would write its default over the stored value.
  ProgramSettings s;
  s.LowerCaseNames = cbxLowerCase_->isChecked();
  s.KeepOnTop = cbxKeepOnTop_->isChecked();
  s.TraybarExec = cbxTrayBar_->isChecked();
  s.ToolTips = cbxToolTips_->isChecked();
  s.BalloonShape = cbxBalloonShape_->isChecked();
  s.TileImages = cbxTile_->isChecked();
  s.NoAutoDial = cbxNoDial_->isChecked();
  s.DialEntry = edtEntry_->currentText();
  s.DialUser = edtUser_->text();
  s.DialPassword = edtPassword_->text();
  s.AsciiExtensions = edtASCIIMode_->text();
  s.StartWithSystem = cbAutoStart_->isChecked();
  s.SoundClick = cbxSoundClicks_->isChecked();
  s.SimultaneousTransfers = edtSimultaneous_->value();
  // -1 makes writeSettings() remove the key instead of storing a number, so the partly checked
  // state is read back as the program's default.
  s.VerifyChecksums = cbxVerify_->checkState() == Qt::Checked     ? 1
                      : cbxVerify_->checkState() == Qt::Unchecked ? 0
                                                                  : -1;
  store_.writeSettings(s);  // a refused write raises before the start-up entry is touched
  WriteFileActivation(store_, FileActivation(cbxDoubleClick_->currentData().toInt()));
  // Comes after writeSettings(), so the dial-up password above was stored under the keyring choice
  // in force until now.
  keyring_->apply();
  // Runs at each OK, not only when the box changed, so the entry is written again with the path of
  // the program as it runs now.
  if (s.StartWithSystem)
    autostart_.write(QCoreApplication::applicationFilePath(), programFolder());
  else
    autostart_.remove();
}

}  // namespace vantrel
