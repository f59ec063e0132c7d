/*
 * Gives the program its questions, file choosers, sounds and desktop calls through one replaceable
 * object. Callers reach it by UiServices::instance(), which makes the desktop set on first use
 * unless install() has put another in its place. The questions block until they are answered and
 * turn the pressed button into the result; a question closed without a choice counts as a refusal,
 * or as the last button in choose().
 */
#include "ui/ui_services.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtMath>
#include <array>
#include <memory>

#include "fileops/text_application.h"
#include "platform/program_folder.h"
#include "transfers/upload_dialog.h"
#include "ui/desktop_open.h"

namespace vantrel {

namespace {

// Owns the services in use. As a static inside a function it exists before the first caller needs
// it, whatever the order of start-up.
std::unique_ptr<UiServices>& current() {
  static std::unique_ptr<UiServices> services;
  return services;
}

// The program's texts break lines with CR, as their original did.
QString shown(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'); }


// Keeps just two things between calls: the loaded click sound and the folder of the last choice,
// which all three choosers share.
class DesktopServices : public UiServices {
  static bool ask(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton preferred = QMessageBox::Yes) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), shown(text), buttons, parent);
    box.setObjectName(QStringLiteral("question"));
    box.setDefaultButton(preferred);
    // A question with no window of the program behind it (a second
    // instance asks before it has any) must still take the keyboard, or
    // Return and Escape go elsewhere.
    QTimer::singleShot(0, &box, [&box, preferred] {
      // Runs once exec() has its event loop going and the box is on the screen. The box is the
      // timer's context, so the captured reference cannot outlive it.
      box.raise();
      box.activateWindow();
      if (QAbstractButton* first = box.button(preferred)) first->setFocus(Qt::ActiveWindowFocusReason);
    });
    // No, Cancel and Escape all come back as false; a caller cannot tell them apart.
    return box.exec() == QMessageBox::Yes;
  }

 public:
  bool confirm(QWidget* parent, const QString& text) override {
    return ask(parent, text, QMessageBox::Yes | QMessageBox::No);
  }
  bool confirmOrCancel(QWidget* parent, const QString& text) override {
    return ask(parent, text, QMessageBox::Yes | QMessageBox::Cancel);
  }
  bool confirmCancelFirst(QWidget* parent, const QString& text) override {
    // Cancel is the default here, so a hasty Return does not consent.
    return ask(parent, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
  }
  void inform(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, QCoreApplication::applicationName(), shown(text));
  }
  void error(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, QCoreApplication::applicationName(), shown(text));
  }

  CertificateAnswer askCertificate(QWidget* parent, const QString& text) override {
    return CertificateAnswer(askTrust(parent, text, QStringLiteral("certificateQuestion"),
                                      {QStringLiteral("Trust always"), QStringLiteral("Trust this time"),
                                       QStringLiteral("Refuse")}));
  }

  HostKeyAnswer askHostKey(QWidget* parent, const QString& text) override {
    return HostKeyAnswer(askTrust(parent, text, QStringLiteral("hostKeyQuestion"),
                                  {QStringLiteral("Trust &always"), QStringLiteral("&This time only"),
                                   QStringLiteral("&Refuse")}));
  }

  SecretAnswer askSecret(QWidget* parent, const SecretQuestion& question) override {
    // The dialog lives on the stack and owns its widgets, so the answer has to be read from them
    // before this function returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("secretQuestion"));
    dialog.setWindowTitle(question.Title.isEmpty() ? QCoreApplication::applicationName() : question.Title);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(question.Text, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(question.Echo ? QLineEdit::Normal : QLineEdit::Password);
    label->setBuddy(edit);
    layout->addWidget(edit);
    // Stays null when keeping is not offered, and the answer then says not to keep.
    QCheckBox* keep = nullptr;
    if (question.OfferKeep) {
      keep = new QCheckBox(QStringLiteral("&Keep the passphrase with this site"), &dialog);
      layout->addWidget(keep);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    SecretAnswer answer;
    answer.Ok = dialog.exec() == QDialog::Accepted;
    // The text is filled in even after Cancel, so callers must go by Ok.
    answer.Text = edit->text();
    answer.Keep = keep && keep->isChecked();
    return answer;
  }

  PlainFtpAnswer askPlainFtp(QWidget* parent, const QString& text, const QString& server) override {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), shown(text), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("plainFtpQuestion"));
    box.setInformativeText(server);
    // Above the "Connecting FTP Site" notice, which stays on top.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* once = box.addButton(QStringLiteral("Connect anyway"), QMessageBox::AcceptRole);
    QPushButton* always = box.addButton(QStringLiteral("Always for this server"), QMessageBox::YesRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both cancel: an unprotected connection takes a deliberate click.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // The buttons are compared by pointer; their roles only govern how the box arranges them.
    if (box.clickedButton() == once) return PlainFtpAnswer::ConnectAnyway;
    if (box.clickedButton() == always) return PlainFtpAnswer::Always;
    return PlainFtpAnswer::Cancel;
  }

  void beep(int frequencyHz, int durationMs) override {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Without an output, or with one that does not take this format, the beep is silently left
    // out.
    if (device.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(22050);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return;
    // The tone is played to its end before the next one, as the speaker beep was.
    const int samples = format.sampleRate() * durationMs / 1000;
    // Buffer and sink are on the heap because the tone goes on playing after this function has
    // returned.
    auto* pcm = new QBuffer;
    // Two bytes per sample: 100 ms at 22050 Hz are 2205 samples, or 4410 bytes.
    QByteArray data(samples * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(data.data());
    // A sine wave with a peak of 9000, well below the 32767 that 16 bits allow.
    for (int i = 0; i < samples; ++i)
      out[i] = qint16(9000 * qSin(2 * M_PI * frequencyHz * i / format.sampleRate()));
    pcm->setData(data);
    pcm->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(device, format);
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink, pcm](QAudio::State state) {
      // Idle means that the buffer has been played out. Both objects go by deleteLater, since the
      // sink is still sending this signal, and the buffer must last as long as the sink reads from
      // it.
      if (state == QAudio::IdleState || state == QAudio::StoppedState) {
        sink->deleteLater();
        pcm->deleteLater();
      }
    });
    sink->start(pcm);
  }

  void click() override {
    if (QMediaDevices::defaultAudioOutput().isNull()) return;
    // The sound is loaded at the first click and kept, so later clicks need not read the file
    // again.
    if (!click_) {
      click_ = std::make_unique<QSoundEffect>();
      click_->setSource(QUrl::fromLocalFile(shippedFile(QStringLiteral("click.wav"))));
    }
    click_->play();
  }

  bool openFile(const QString& path) override {
    // A missing file gives false without troubling the desktop.
    return QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }

  bool openAsText(const QString& path) override { return OpenWithPlainTextApplication(path); }

  bool openUrl(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }

  void openFileOr(const QString& path, std::function<void()> failed) override {
    // For a missing file `failed` runs before this call returns; otherwise it is passed on to
    // OpenOnDesktop, and the reason that comes back is dropped.
    if (!QFileInfo::exists(path)) {
      failed();
      return;
    }
    OpenOnDesktop(QUrl::fromLocalFile(path), [failed](const QString&) { failed(); });
  }
  void openUrlOr(const QUrl& url, std::function<void()> failed) override {
    OpenOnDesktop(url, [failed](const QString&) { failed(); });
  }

  // Both dialogs open where the user last chose something, at first in the
  // home folder (never the program's own working folder).
  QString chooseFolder(QWidget* parent, const QString& title) override {
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, startFolder());
    // A cancelled dialog returns an empty path and must not wipe out the remembered folder.
    if (!chosen.isEmpty()) lastFolder_ = chosen;
    return chosen;
  }

  QStringList chooseFilesAndFolders(QWidget* parent, const QString& title) override {
    TdlgSelectFiles dialog(parent, title);
    dialog.setDirectory(startFolder());
    if (dialog.exec() != QDialog::Accepted) return {};
    QStringList out;
    // Names that do not exist are left out, so the result can be empty even after the dialog was
    // accepted.
    for (const QString& path : dialog.Chosen())
      if (QFileInfo::exists(path)) out << QFileInfo(path).absoluteFilePath();
    // Remembers the folder that holds the first choice: after picking the folder /a/b the next
    // dialog opens in /a, whereas chooseFolder would remember /a/b itself.
    if (!out.isEmpty()) lastFolder_ = QFileInfo(out.first()).absolutePath();
    return out;
  }

  QString chooseFile(QWidget* parent, const QString& title, bool forWriting, const QString& suggested) override {
    // Hidden files (~/.netrc, ~/.ssh/config) are what an import looks for.
    QFileDialog dialog(parent, title, suggested.isEmpty() ? startFolder() : suggested);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    // Hidden is added to the dialog's own filter, not put in its place, so ordinary files remain
    // listed.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setAcceptMode(forWriting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which saving needs; opening insists on an
    // existing file.
    dialog.setFileMode(forWriting ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
  }

  int choose(QWidget* parent, const QString& text, const QStringList& buttons) override {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), shown(text), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("question"));
    QList<QAbstractButton*> made;
    // The last button gets the reject role and serves as Escape; the first is the default for
    // Return. Callers should therefore put the way out last.
    for (qsizetype i = 0; i < buttons.size(); ++i)
      made.append(box.addButton(buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    if (!made.isEmpty()) {
      box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
      box.setEscapeButton(made.last());
    }
    box.exec();
    const qsizetype chosen = made.indexOf(box.clickedButton());
    // The result is the index in `buttons`. With three buttons, a box closed without a click gives
    // 2, the last; an empty list gives -1.
    return chosen < 0 ? int(buttons.size()) - 1 : int(chosen);
  }

 private:
  // The certificate and host-key questions: a warning on top of the
  // "Connecting" notice, with Refuse as default and Escape. Labels are
  // always, this time, refuse; the answer counts Refuse 0, ThisTime 1,
  // Always 2, as both answer types do.
  static int askTrust(QWidget* parent, const QString& text, const QString& name,
                      const std::array<QString, 3>& labels) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), shown(text), QMessageBox::NoButton,
                    parent);
    box.setObjectName(name);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* always = box.addButton(labels[0], QMessageBox::AcceptRole);
    QPushButton* once = box.addButton(labels[1], QMessageBox::YesRole);
    QPushButton* refuse = box.addButton(labels[2], QMessageBox::RejectRole);
    box.setDefaultButton(refuse);
    box.setEscapeButton(refuse);
    box.exec();
    // The numbers run against the order of the labels: labels[0] is 2 and labels[2] is 0. The
    // callers cast them straight to their answer types, so they must stay in step with those.
    if (box.clickedButton() == always) return 2;
    if (box.clickedButton() == once) return 1;
    // Whatever is not one of the two consenting buttons counts as a refusal.
    return 0;
  }

  QString startFolder() const { return lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_; }

  std::unique_ptr<QSoundEffect> click_;
  QString lastFolder_;
};

}  // namespace

Qt::DropAction UiServices::runDrag(QDrag* drag, Qt::DropActions effects, Qt::DropAction preferred) {
  // exec() returns only when the drag is over, with the action that was carried out.
  return drag->exec(effects, preferred);
}

UiServices& UiServices::instance() {
  // Made on demand, so a set installed beforehand means that the desktop one is never built.
  if (!current()) current().reset(createDesktopServices());
  return *current();
}

// Takes ownership and deletes the former set, so references obtained from instance() end here.
// After a null, the next instance() makes the desktop set again.
void UiServices::install(UiServices* services) { current().reset(services); }

// The caller owns the result; instance() puts it straight into current().
UiServices* createDesktopServices() { return new DesktopServices; }

}  // namespace vantrel

namespace vantrel {

namespace {
// One switch for the whole program, on at the start. Only ClickSound() heeds it; a direct call of
// click() on the services plays regardless.
bool clickEnabled = true;
}

void ClickSound() {
  if (clickEnabled) UiServices::instance().click();
}

void SetClickSoundEnabled(bool on) { clickEnabled = on; }

}  // namespace vantrel
