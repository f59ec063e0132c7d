// Questions about a server's security, met by a window's transfer queue:
// what the window's session accepted is taken silently, a question is asked
// once per run, and a refusal is final: the run's waiting entries fail
// with it, and nothing connects again to ask again.
#include "profiles/certificate_trust.h"
#include "profiles/plain_ftp_consent.h"
#include "support/ssh_server.h"
#include "transfer_fixture.h"
#include "transfers/site_queue.h"
#include "transfers/transfer_queue.h"
#include "ui/certificate_question.h"

namespace vantrel::testing {
namespace {

class QuestionsOnce : public SiteWindowFixture {
 protected:
  void simultaneous(int n) {
    ProgramSettings s = store->readSettings();
    s.SimultaneousTransfers = n;
    store->writeSettings(s);
  }
  void filesToFetch() {
    for (int i = 0; i < 3; ++i) WriteText(served.filePath(QStringLiteral("f%1.bin").arg(i)), PatternBytes(5000, i));
  }
  // A queue of its own, whose sessions ask through the window's kind of
  // questions, as a window's queue does; three files to fetch.
  std::unique_ptr<TransferQueue> queueFor(const SiteProfile& profile, SecurityAnswers* answers) {
    auto q = std::make_unique<TransferQueue>(profile);
    q->SetLimit(2);
    q->SetWorkFolder(local.path());
    q->SetRetryDelays({100, 200, 300});
    q->PrepareEngine = [this, answers](TCustomFtpClient& engine) {
      AskAboutCertificates(engine, nullptr, CertificateTrust::PathBeside(host.WindowStatePath), answers, true);
    };
    QObject::connect(q.get(), &TransferQueue::LogLine, [this](const QString& line) { log << line; });
    QObject::connect(q.get(), &TransferQueue::Dialogue, [this](int, const QString& line) { dialogue << line; });
    for (int i = 0; i < 3; ++i)
      q->AddDownload(QStringLiteral("/f%1.bin").arg(i), local.filePath(QStringLiteral("f%1.bin").arg(i)), 5000);
    return q;
  }
  void expectAllFailedOnce(TransferQueue& q, const QString& reason) {
    ASSERT_TRUE(WaitUntil([&] { return !q.Running(); }, 60000));
    EXPECT_EQ(q.Totals().Failed, 3);
    for (const QueueEntry& e : q.Entries()) EXPECT_TRUE(e.Reason.contains(reason)) << e.Reason.toStdString();
    EXPECT_TRUE(log.filter("Trying again").isEmpty()) << log.join('\n').toStdString();
  }

  QTemporaryDir served, local;
  QStringList log, dialogue;
};

// FTP over TLS: "Trust this time" in the window, and the queue's three
// sessions take that certificate without a question.
TEST_F(QuestionsOnce, QueueSessionsTakeTheCertificateTheWindowTrustedThisTime) {
  QTemporaryDir keys;
  const TestCertificate certificate = MakeTestCertificate(keys.path());
  ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
  filesToFetch();
  VsftpdServer vs(served.path(), true, VsftpdTlsConfig(certificate));
  if (!vs.running()) GTEST_SKIP() << vs.error().toStdString();
  simultaneous(3);
  ui.ui->certificateAnswers = {UiServices::CertificateAnswer::ThisTime};
  TfrmBrowsSite* w = open(addSite("Secure", vs.port(), [&](SiteProfile& p) {
    p.User = vs.user();
    p.Password = vs.password();
    p.Passive = true;
    p.Security = 1;
  }));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; })) << logLines(w).join('\n').toStdString();
  selectNames(w, {"f0.bin", "f1.bin", "f2.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return !w->Transfers()->Queue().Running(); }, 60000));
  EXPECT_EQ(w->Transfers()->Queue().Totals().Failed, 0) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(FileBytes(local.filePath("f2.bin")), PatternBytes(5000, 2));
  EXPECT_EQ(ui.ui->certificateQuestions.size(), 1);
  EXPECT_FALSE(logLines(w).filter("The certificate was accepted in this window").isEmpty())
      << logLines(w).join('\n').toStdString();
}

// A certificate nobody accepted yet, refused: asked once for the run, and
// every file of it fails with that reason, none tried again.
TEST_F(QuestionsOnce, ARefusedCertificateIsAskedOnceAndFailsTheRun) {
  QTemporaryDir keys;
  const TestCertificate certificate = MakeTestCertificate(keys.path());
  ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
  filesToFetch();
  VsftpdServer vs(served.path(), true, VsftpdTlsConfig(certificate));
  if (!vs.running()) GTEST_SKIP() << vs.error().toStdString();
  SiteProfile p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = vs.port();
  p.User = vs.user();
  p.Password = vs.password();
  p.Passive = true;
  p.Security = 1;
  p.TimeOut = 30;
  TCustomFtpClient windowEngine;
  auto q = queueFor(p, &SecurityAnswers::Of(windowEngine));
  expectAllFailedOnce(*q, "certificate was refused");
  EXPECT_EQ(ui.ui->certificateQuestions.size(), 1);
}

// "TLS when offered" on a server without it: the plain-FTP question,
// cancelled, is asked once and fails the run.
TEST_F(QuestionsOnce, ARefusedPlainFtpQuestionIsAskedOnceAndFailsTheRun) {
  filesToFetch();
  PyFtpServer py(served.path());
  ASSERT_TRUE(py.running()) << py.error().toStdString();
  PlainFtpConsent::ForgetThisRun();
  PlainFtpConsent::SetLoopbackExempt(false);
  SiteProfile p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = py.port();
  p.User = PyFtpServer::user();
  p.Password = PyFtpServer::password();
  p.Passive = true;
  p.Security = 1;
  p.TimeOut = 30;
  TCustomFtpClient windowEngine;
  auto q = queueFor(p, &SecurityAnswers::Of(windowEngine));
  expectAllFailedOnce(*q, "no FTP over TLS");
  PlainFtpConsent::SetLoopbackExempt(true);
  EXPECT_EQ(ui.ui->plainFtpQuestions.size(), 1);
  EXPECT_TRUE(dialogue.filter(QRegularExpression("> USER")).isEmpty());
}

// SFTP: the server's host key changed after the window accepted it; the
// queue's session refuses it, naming both, and the run fails at once
// instead of trying again as after a network fault.
TEST_F(QuestionsOnce, AChangedHostKeyFailsTheRunWithoutRetries) {
  const QByteArray oldHome = qgetenv("HOME");
  QTemporaryDir userHome;
  qputenv("HOME", QFile::encodeName(userHome.path()));
  qunsetenv("SSH_AUTH_SOCK");
  struct Restore {
    QByteArray home;
    ~Restore() { qputenv("HOME", home); }
  } restore{oldHome};
  filesToFetch();
  SshServer server(served.path());
  if (!server.running()) GTEST_SKIP() << server.error().toStdString();
  QProcess::execute(QStringLiteral("chown"), {"-R", server.user(), served.path()});
  simultaneous(2);
  ui.ui->hostKeyAnswers = {UiServices::HostKeyAnswer::ThisTime};
  TfrmBrowsSite* w = open(addSite("Over SSH", server.port(), [&](SiteProfile& p) {
    p.Protocol = QStringLiteral("SFTP");
    p.User = server.user();
    p.Password = server.password();
    p.RemoteDir = served.path();
    p.AutoLocate = false;
    p.AutoReconnect = false;
    p.TimeOut = 30;
  }));
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 1; }, 60000)) << logLines(w).join('\n').toStdString();
  ASSERT_TRUE(server.replaceHostKey());
  TransferQueue& queue = w->Transfers()->Queue();
  queue.SetRetryDelays({100, 200, 300});
  selectNames(w, {"f0.bin", "f1.bin", "f2.bin"});
  ui.ui->folders.push_back(local.path());
  w->btnDownload->click();
  Pump(20);
  ASSERT_TRUE(WaitUntil([&] { return !queue.Running(); }, 60000));
  EXPECT_EQ(queue.Totals().Failed, 3);
  for (const QueueEntry& e : queue.Entries()) EXPECT_TRUE(e.Reason.contains("HAS CHANGED")) << e.Reason.toStdString();
  EXPECT_TRUE(logLines(w).filter("Trying again").isEmpty()) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(ui.ui->hostKeyQuestions.size(), 1);
}

}  // namespace
}  // namespace vantrel::testing
