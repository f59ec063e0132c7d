// A site window on FTP over TLS (vsftpd with a certificate of the test's
// own) and on a server with MLSD and UTF8 (pyftpdlib): the certificate
// question, the trust file, the lock, the log line; MLSD listings, and the
// plain conversation of a profile without the "Security" key.
#include <QLabel>

#include "profiles/certificate_trust.h"
#include "profiles/plain_ftp_consent.h"
#include "ui/certificate_question.h"
#include "site_fixture.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

bool listed(TfrmBrowsSite* w) { return w->ListingState == 1; }

class SiteTls : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    certificate = MakeTestCertificate(keys.path());
    ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
    WriteText(served.filePath("readme.txt"), "hello\n");
    vs = std::make_unique<VsftpdServer>(served.path(), true, VsftpdTlsConfig(certificate));
    if (!vs->running()) GTEST_SKIP() << vs->error().toStdString();
  }
  int tlsSite(const QString& name, int security = 1) {
    return addSite(name, vs->port(), [&](SiteProfile& p) {
      p.User = vs->user();
      p.Password = vs->password();
      p.Passive = true;
      p.Security = security;
    });
  }
  QString trustFile() const { return CertificateTrust::PathBeside(host.WindowStatePath); }

  QTemporaryDir keys, served;
  TestCertificate certificate;
  std::unique_ptr<VsftpdServer> vs;
};

TEST_F(SiteTls, AskedOnceTrustedAlwaysAndAskedAgainWhenTheCertificateChanged) {
  ui.ui->certificateAnswers = {UiServices::CertificateAnswer::Always};
  const int number = tlsSite("Secure");
  TfrmBrowsSite* w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return listed(w); })) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(names(w), QStringList{"readme.txt"});
  // vsftpd's FEAT has no MLST: the folder is listed by LIST.
  EXPECT_TRUE(commandsSince(w, 0).contains("FEAT"));
  EXPECT_TRUE(commandsSince(w, 0).contains("LIST"));
  EXPECT_FALSE(commandsSince(w, 0).contains("MLSD"));
  ASSERT_EQ(ui.ui->certificateQuestions.size(), 1);
  const QString& question = ui.ui->certificateQuestions[0];
  for (const char* part : {"127.0.0.1", "self-signed", "Subject:", "Issuer:", "Valid from", "SHA-256"})
    EXPECT_TRUE(question.contains(part)) << part << "\n" << question.toStdString();
  EXPECT_FALSE(question.contains("CHANGED"));
  EXPECT_EQ(logLines(w).filter(QRegularExpression("^! TLS: TLSv1\\.[23], cipher ")).size(), 1);
  auto* lock = w->findChild<QLabel*>("lblLock");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisibleTo(w));
  EXPECT_TRUE(lock->toolTip().startsWith("Protected by TLS: TLSv1."));
  // Only the fingerprint is kept, under host and port.
  const QByteArray trust = readFile(trustFile());
  EXPECT_TRUE(trust.contains(QStringLiteral("127.0.0.1:%1=").arg(vs->port()).toUtf8())) << trust.constData();
  CloseAllConnections();

  // Trusted always: no question the next time.
  w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return listed(w); }));
  EXPECT_EQ(ui.ui->certificateQuestions.size(), 1);
  EXPECT_TRUE(logLines(w).contains("! The certificate is one you trust always"));
  CloseAllConnections();

  // The server now shows another certificate: asked again, told it changed;
  // refused, the session ends before the login.
  IniFile(trustFile()).writeString(u"Certificates", QStringLiteral("127.0.0.1:%1").arg(vs->port()),
                                   u"00:11:22");
  w = open(number);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 2; })) << logLines(w).join('\n').toStdString();
  ASSERT_EQ(ui.ui->certificateQuestions.size(), 2);
  EXPECT_TRUE(ui.ui->certificateQuestions[1].contains("CHANGED"));
  // Both fingerprints are shown: the one trusted before and the new one.
  EXPECT_TRUE(ui.ui->certificateQuestions[1].contains("fingerprint trusted before:\r00:11:22\r"))
      << ui.ui->certificateQuestions[1].toStdString();
  EXPECT_TRUE(logLines(w).filter(QRegularExpression("^> USER")).isEmpty());
  EXPECT_FALSE(w->findChild<QLabel*>("lblLock")->isVisibleTo(w));
  EXPECT_TRUE(logLines(w).join('\n').contains("certificate was refused"));
}

TEST_F(SiteTls, PlainProfileOfTheOriginalIsRefusedByATlsOnlyServer) {
  // No "Security" key: plain FTP, as before; vsftpd insists on TLS.
  const int number = tlsSite("Old", -1);
  ASSERT_EQ(store->read(number).Security, -1);
  TfrmBrowsSite* w = open(number, true);
  ASSERT_TRUE(WaitUntil([&] { return w->ListingState == 2; }));
  EXPECT_TRUE(ui.ui->certificateQuestions.isEmpty());
  EXPECT_FALSE(logLines(w).contains("> AUTH TLS"));
  EXPECT_FALSE(logLines(w).contains("> FEAT"));
}

// "TLS when offered" on a server without TLS (pyftpdlib): the user is asked
// before USER; the loopback exemption is turned off here, since every test
// server is on loopback.
class SitePlainFallback : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    PlainFtpConsent::ForgetThisRun();
    WriteText(served.filePath("plain.txt"), "plain");
    server = std::make_unique<PyFtpServer>(served.path());
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    number = addSite("Plain", server->port(), [&](SiteProfile& p) {
      p.Passive = true;
      p.Security = 1;
    });
  }
  void TearDown() override {
    SiteWindowFixture::TearDown();
    PlainFtpConsent::ForgetThisRun();
    PlainFtpConsent::SetLoopbackExempt(true);
  }
  // Opens the site and waits until it listed (1) or failed (2).
  TfrmBrowsSite* openAndSettle() {
    TfrmBrowsSite* w = open(number);
    EXPECT_TRUE(WaitUntil([&] { return w->ListingState != 0; })) << logLines(w).join('\n').toStdString();
    return w;
  }
  static bool sentUser(TfrmBrowsSite* w) { return !logLines(w).filter(QRegularExpression("^> USER")).isEmpty(); }
  QString trustFile() const { return CertificateTrust::PathBeside(host.WindowStatePath); }

  QTemporaryDir served;
  std::unique_ptr<PyFtpServer> server;
  int number = 0;
};

TEST_F(SitePlainFallback, AskedBeforeTheLoginCancelConnectAnywayAndAlways) {
  PlainFtpConsent::SetLoopbackExempt(false);
  const QString question = QString::fromLatin1(kPlainFtpQuestion) + QStringLiteral("\n127.0.0.1:%1").arg(server->port());

  // Cancel: nothing of the login crosses the network.
  TfrmBrowsSite* w = openAndSettle();
  ASSERT_EQ(ui.ui->plainFtpQuestions, QStringList{question});
  EXPECT_EQ(w->ListingState, 2);
  EXPECT_TRUE(logLines(w).contains("> AUTH TLS"));
  EXPECT_FALSE(sentUser(w)) << logLines(w).join('\n').toStdString();
  EXPECT_FALSE(logLines(w).filter(QString::fromLatin1(kPlainFtpQuestion)).isEmpty());
  CloseAllConnections();

  // Connect anyway: this session, and no question again in this run.
  ui.ui->plainFtpAnswers = {UiServices::PlainFtpAnswer::ConnectAnyway};
  w = openAndSettle();
  EXPECT_EQ(w->ListingState, 1) << logLines(w).join('\n').toStdString();
  EXPECT_EQ(names(w), QStringList{"plain.txt"});
  EXPECT_TRUE(logLines(w).contains("! The server offers no FTP over TLS: this session is not protected"));
  CloseAllConnections();
  w = openAndSettle();
  EXPECT_EQ(w->ListingState, 1);
  EXPECT_EQ(ui.ui->plainFtpQuestions.size(), 2);
  EXPECT_FALSE(readFile(trustFile()).contains("PlainFtp"));
  CloseAllConnections();

  // Always for this server: kept beside the certificate trust, so a later
  // run is not asked either.
  PlainFtpConsent::ForgetThisRun();
  ui.ui->plainFtpAnswers = {UiServices::PlainFtpAnswer::Always};
  w = openAndSettle();
  EXPECT_EQ(w->ListingState, 1);
  EXPECT_EQ(ui.ui->plainFtpQuestions.size(), 3);
  EXPECT_TRUE(readFile(trustFile()).contains(QStringLiteral("127.0.0.1:%1=1").arg(server->port()).toUtf8()));
  CloseAllConnections();
  PlainFtpConsent::ForgetThisRun();
  w = openAndSettle();
  EXPECT_EQ(w->ListingState, 1);
  EXPECT_EQ(ui.ui->plainFtpQuestions.size(), 3);
  EXPECT_TRUE(logLines(w).contains("! No FTP over TLS: plain FTP to this server is accepted always"));
}

TEST_F(SitePlainFallback, LoopbackIsNotAskedButTheLogSaysIt) {
  TfrmBrowsSite* w = openAndSettle();
  EXPECT_EQ(w->ListingState, 1) << logLines(w).join('\n').toStdString();
  EXPECT_TRUE(ui.ui->plainFtpQuestions.isEmpty());
  EXPECT_FALSE(logLines(w).filter(QRegularExpression("^! No FTP over TLS on the loopback address 127\\.0\\.0\\.1")).isEmpty())
      << logLines(w).join('\n').toStdString();
}

class SiteFeatures : public SiteWindowFixture {
 protected:
  void SetUp() override {
    SiteWindowFixture::SetUp();
    QDir(served.path()).mkpath("folder with spaces");
    WriteText(served.filePath("name with spaces.txt"), "12345");
    WriteText(served.filePath("Grüße.txt"), "utf8");
    QFile::link(served.filePath("name with spaces.txt"), served.filePath("link"));
    server = std::make_unique<PyFtpServer>(served.path());
    ASSERT_TRUE(server->running()) << server->error().toStdString();
  }
  QTemporaryDir served;
  std::unique_ptr<PyFtpServer> server;
};

TEST_F(SiteFeatures, NewProfilesListByMlsdOldOnesByList) {
  for (const int security : {0, -1}) {
    SCOPED_TRACE(security);
    const int number = addSite(QStringLiteral("F%1").arg(security + 1), server->port(), [&](SiteProfile& p) {
      p.Passive = true;
      p.Security = security;
    });
    TfrmBrowsSite* w = open(number);
    ASSERT_TRUE(WaitUntil([&] { return listed(w); })) << logLines(w).join('\n').toStdString();
    const QStringList commands = commandsSince(w, 0);
    EXPECT_EQ(commands.contains("MLSD"), security >= 0) << commands.join(", ").toStdString();
    EXPECT_EQ(commands.contains("OPTS UTF8 ON"), security >= 0);
    EXPECT_EQ(commands.contains("LIST"), security < 0);
    QStringList shown = names(w);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Grüße.txt", "folder with spaces", "link", "name with spaces.txt"}));
    const auto rows = w->lvFilesModel->rows();
    for (const FileRow& r : rows)
      if (r.Name == "name with spaces.txt") {
        EXPECT_EQ(r.Size, "5");
      }
    CloseAllConnections();
  }
}

}  // namespace
}  // namespace vantrel::testing
