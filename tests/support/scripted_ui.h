#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>
#include <QDrag>
#include <QMimeData>
#include <deque>
#include <functional>

#include "transfers/existing_file_dialog.h"
#include "ui/ui_services.h"

namespace vantrel::testing {

// Answers questions from a queue and records every message, beep and launch
// (files by path, links by their text; files opened as plain text apart).
class ScriptedUi : public UiServices {
 public:
  std::deque<bool> answers;  // confirm() answers; No when empty
  QStringList asked, informed, errors, opened, openedAsText;
  QList<QPair<int, int>> beeps;
  int clicks = 0;
  bool openSucceeds = false;
  bool openAsTextSucceeds = false;
  // Answers of the folder and file dialogs, in turn; cancelled when empty.
  std::deque<QString> folders;
  std::deque<QStringList> files;
  QStringList dialogTitles;
  // askCertificate() answers; Refuse when empty.
  std::deque<CertificateAnswer> certificateAnswers;
  QStringList certificateQuestions;
  // askPlainFtp() answers; Cancel when empty. Each question is recorded as
  // its text, a line break and the server.
  std::deque<PlainFtpAnswer> plainFtpAnswers;
  QStringList plainFtpQuestions;
  // Drags the program ran, and the target that takes each in turn: it may
  // read the data, and answers the effect it chose. A drag is released over
  // nothing when there is none.
  int drags = 0;
  std::deque<std::function<Qt::DropAction(const QMimeData*)>> dropTargets;

  Qt::DropAction runDrag(QDrag* drag, Qt::DropActions, Qt::DropAction) override {
    ++drags;
    Qt::DropAction effect = Qt::IgnoreAction;
    if (!dropTargets.empty()) {
      const auto target = std::move(dropTargets.front());
      dropTargets.pop_front();
      effect = target(drag->mimeData());
    }
    drag->deleteLater();
    return effect;
  }
  bool confirm(QWidget*, const QString& text) override {
    asked << text;
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // Questions asked with Yes and Cancel; they are in `asked` too and take
  // their answers from `answers`.
  QStringList askedOrCancel;
  bool confirmOrCancel(QWidget* parent, const QString& text) override {
    askedOrCancel << text;
    return confirm(parent, text);
  }
  // Yes/Cancel questions whose default is Cancel; in `asked` too, answered
  // from `answers`.
  QStringList askedCancelFirst;
  bool confirmCancelFirst(QWidget* parent, const QString& text) override {
    askedCancelFirst << text;
    return confirm(parent, text);
  }
  CertificateAnswer askCertificate(QWidget*, const QString& text) override {
    certificateQuestions << text;
    if (certificateAnswers.empty()) return CertificateAnswer::Refuse;
    const CertificateAnswer a = certificateAnswers.front();
    certificateAnswers.pop_front();
    return a;
  }
  PlainFtpAnswer askPlainFtp(QWidget*, const QString& text, const QString& server) override {
    plainFtpQuestions << text + u'\n' + server;
    if (plainFtpAnswers.empty()) return PlainFtpAnswer::Cancel;
    const PlainFtpAnswer a = plainFtpAnswers.front();
    plainFtpAnswers.pop_front();
    return a;
  }
  // askHostKey() answers; Refuse when empty.
  std::deque<HostKeyAnswer> hostKeyAnswers;
  QStringList hostKeyQuestions;
  HostKeyAnswer askHostKey(QWidget*, const QString& text) override {
    hostKeyQuestions << text;
    if (hostKeyAnswers.empty()) return HostKeyAnswer::Refuse;
    const HostKeyAnswer a = hostKeyAnswers.front();
    hostKeyAnswers.pop_front();
    return a;
  }
  // askSecret() answers; cancelled when empty.
  std::deque<SecretAnswer> secretAnswers;
  QList<SecretQuestion> secretQuestions;
  SecretAnswer askSecret(QWidget*, const SecretQuestion& question) override {
    secretQuestions << question;
    if (secretAnswers.empty()) return {};
    const SecretAnswer a = secretAnswers.front();
    secretAnswers.pop_front();
    return a;
  }
  void inform(QWidget*, const QString& text) override { informed << text; }
  void error(QWidget*, const QString& text) override { errors << text; }
  void beep(int hz, int ms) override { beeps.append({hz, ms}); }
  void click() override { ++clicks; }
  bool openFile(const QString& path) override {
    opened << path;
    return openSucceeds;
  }
  bool openAsText(const QString& path) override {
    openedAsText << path;
    return openAsTextSucceeds;
  }
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return openSucceeds;
  }
  QString chooseFolder(QWidget*, const QString& title) override {
    dialogTitles << title;
    if (folders.empty()) return {};
    QString f = folders.front();
    folders.pop_front();
    return f;
  }
  QStringList chooseFilesAndFolders(QWidget*, const QString& title) override {
    dialogTitles << title;
    if (files.empty()) return {};
    QStringList f = files.front();
    files.pop_front();
    return f;
  }
  // chooseFile() answers, in turn; cancelled when empty.
  std::deque<QString> chosenFiles;
  QString chooseFile(QWidget*, const QString& title, bool, const QString&) override {
    dialogTitles << title;
    if (chosenFiles.empty()) return {};
    QString f = chosenFiles.front();
    chosenFiles.pop_front();
    return f;
  }
  // choose() answers; without one, the Yes/No answers of confirm() stand in.
  std::deque<int> choices;
  QList<QStringList> choiceButtons;
  int choose(QWidget* parent, const QString& text, const QStringList& buttons) override {
    choiceButtons << buttons;
    if (choices.empty()) return UiServices::choose(parent, text, buttons);
    asked << text;
    const int c = choices.front();
    choices.pop_front();
    return c;
  }
};

// Answers the question before a transfer replaces a file from a queue and
// records each question; an empty queue cancels, so that no test replaces a
// file it did not mean to.
class ScriptedExistingFiles : public ExistingFileQuestions {
 public:
  std::deque<ExistingFileAnswer> answers;
  QList<ExistingFileQuestion> asked;
  QStringList askedNames() const {
    QStringList out;
    for (const ExistingFileQuestion& q : asked) out << q.Name;
    return out;
  }
  ExistingFileAnswer ask(QWidget*, const ExistingFileQuestion& question) override {
    asked << question;
    if (answers.empty()) return {ExistingFileAction::Cancel, false};
    const ExistingFileAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Installs a ScriptedUi (and scripted existing-file answers) for the life of
// a test.
struct ScriptedUiScope {
  ScriptedUi* ui = new ScriptedUi;
  ScriptedExistingFiles* existing = new ScriptedExistingFiles;
  ScriptedUiScope() {
    UiServices::install(ui);
    ExistingFileQuestions::install(existing);
  }
  ~ScriptedUiScope() {
    UiServices::install(new ScriptedUi);
    ExistingFileQuestions::install(new ScriptedExistingFiles);
  }
};

}  // namespace vantrel::testing
