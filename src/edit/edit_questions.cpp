/*
 * Asks the two questions of remote editing in message boxes and hands out the object that asks
 * them. One static pointer holds that object, which is made on first use unless another was
 * installed before. Callers get a plain reference and never own it.
 */
#include "edit/edit_questions.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace vantrel {

namespace {

class DesktopEditQuestions : public RemoteEditQuestions {
 public:
  Changed askChanged(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("editChangedQuestion"));
    QPushButton* upload = box.addButton(QStringLiteral("Upload"), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    QPushButton* always =
        box.addButton(QStringLiteral("Upload without asking for this file until the window closes"), QMessageBox::YesRole);
    box.setDefaultButton(upload);
    // Escape and closing the box count as this button, so a dismissed question uploads nothing.
    box.setEscapeButton(later);
    // The editor has the focus when it saves: the question must come up
    // where the user sees it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec runs its own event loop: timers and other events go on while the box is open, so
    // callers must look at their state again afterwards.
    box.exec();
    if (box.clickedButton() == upload) return Changed::Upload;
    if (box.clickedButton() == always) return Changed::UploadWithoutAsking;
    return Changed::NotNow;
  }

  Conflict askConflict(QWidget* parent, const QString& text, const QString& besideName) override {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("editConflictQuestion"));
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite the server's copy"), QMessageBox::DestructiveRole);
    QPushButton* beside = box.addButton(QStringLiteral("Save mine beside it as ") + besideName, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter never replaces someone else's change.
    box.setDefaultButton(beside);
    box.setEscapeButton(cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    if (box.clickedButton() == overwrite) return Conflict::Overwrite;
    if (box.clickedButton() == beside) return Conflict::SaveBeside;
    return Conflict::Cancel;
  }
};

std::unique_ptr<RemoteEditQuestions>& current() {
  static std::unique_ptr<RemoteEditQuestions> questions;
  return questions;
}

}  // namespace

RemoteEditQuestions& RemoteEditQuestions::instance() {
  // Also the case after install(nullptr), which brings the message boxes back on the next call.
  if (!current()) current() = std::make_unique<DesktopEditQuestions>();
  return *current();
}

// reset deletes the former object, so a reference taken from instance() earlier must not be used
// after this.
void RemoteEditQuestions::install(RemoteEditQuestions* questions) { current().reset(questions); }

}  // namespace vantrel
