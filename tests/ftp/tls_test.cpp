// FTP over TLS against real servers: vsftpd with a certificate of the
// fixture's own, TLS required for logins and data, and data connections
// that must resume the control connection's TLS session.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "ftp/ftp_client.h"
#include "support/files.h"
#include "support/ftp_servers.h"

namespace vantrel::testing {
namespace {

// The seed is fixed, so a failure repeats with the same bytes. A longer result also begins with
// the bytes of a shorter one: randomBytes(1) is the first byte of randomBytes(16384).
QByteArray randomBytes(qsizetype n) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(4217);
  for (qsizetype i = 0; i < n; ++i) out[i] = char(rng.generate() & 0xFF);
  return out;
}

// Kept an aggregate so that the instantiations can write TlsMode{false, true} for explicit TLS
// with passive data connections.
struct TlsMode {
  bool implicit;
  bool passive;
};

// Gives each test its own certificate, vsftpd and client, set up but not yet connected, so a test
// can still change the settings before Connect(). The log holds the displayed lines and asked
// holds every certificate the client wanted a decision on.
class VsftpdTls : public ::testing::TestWithParam<TlsMode> {
 protected:
  void SetUp() override {
    // The certificate comes first because the server's configuration is built from it. Failing to
    // make one fails the test, while a vsftpd that does not run only skips it.
    certificate = MakeTestCertificate(keys.path());
    ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
    vs = std::make_unique<VsftpdServer>(remote.path(), true, VsftpdTlsConfig(certificate, GetParam().implicit));
    if (!vs->running()) GTEST_SKIP() << vs->error().toStdString();
    ftp.HostName = "127.0.0.1";
    ftp.Port = QString::number(vs->port());
    ftp.UserName = vs->user();
    ftp.PassWord = vs->password();
    ftp.Passive = GetParam().passive;
    ftp.Security = GetParam().implicit ? TFtpSecurity::ftpSecurityImplicit : TFtpSecurity::ftpSecurityExplicit;
    ftp.Timeout = 30;
    ftp.OnDisplay = [this](TCustomFtpClient*, QString& m) { log << m; };
    ftp.OnVerifyCertificate = [this](TCustomFtpClient*, const TlsCertificateInfo& info) {
      asked << info;
      // Accepts the self-signed certificate, which would otherwise end the session before the
      // login.
      return true;
    };
  }
  QString failure() const { return ftp.ErrorMessage() + "\n" + log.join('\n'); }
  QString localPath(const QString& name) const { return QDir(local.path()).filePath(name); }
  QString remotePath(const QString& name) const { return QDir(remote.path()).filePath(name); }

  // Destruction runs backwards from here: the client goes first, then the server, and only then
  // the directories with its keys and files.
  QTemporaryDir keys, remote, local;
  TestCertificate certificate;
  std::unique_ptr<VsftpdServer> vs;
  TFtpClient ftp;
  QStringList log;
  QList<TlsCertificateInfo> asked;
};

TEST_P(VsftpdTls, LoginListingAndByteIdenticalTransfers) {
  ASSERT_TRUE(ftp.Connect()) << failure().toStdString();
  EXPECT_TRUE(ftp.Protected());
  EXPECT_TRUE(ftp.DataProtected());
  EXPECT_TRUE(ftp.TlsDescription().startsWith("TLSv1.")) << ftp.TlsDescription().toStdString();
  EXPECT_EQ(log.filter("! TLS: TLSv1.").size(), 1) << failure().toStdString();
  // With implicit TLS the handshake comes before any FTP command, so there is no AUTH TLS to look
  // for.
  if (!GetParam().implicit) {
    // The login goes only after the TLS handshake and the data protection.
    const qsizetype auth = log.indexOf("> AUTH TLS"), prot = log.indexOf("> PROT P"), user = log.indexOf(QRegularExpression("> USER .*"));
    // indexOf gives -1 for a missing line, so this chain also proves that all three were sent:
    // without PROT P, for example, auth < prot would compare against -1 and fail.
    EXPECT_TRUE(auth >= 0 && auth < prot && prot < user) << failure().toStdString();
  }
  // The fixture's certificate is self-signed: the host was asked once.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].Subject.contains("localhost")) << asked[0].Subject.toStdString();
  EXPECT_EQ(asked[0].Port, vs->port());
  // 32 groups of two characters with a separator between them: 32 * 3 - 1 = 95.
  EXPECT_EQ(asked[0].Fingerprint.size(), 32 * 3 - 1);
  EXPECT_FALSE(asked[0].Problem.isEmpty());

  writeFile(remotePath("listed file.txt"), "abc");
  // The listing is fetched in ASCII type, so one session covers both types. TypeSet() follows each
  // SetBinary() to tell the server.
  ftp.SetBinary(false);
  ASSERT_TRUE(ftp.TypeSet());
  ftp.LocalFileName = localPath("ftpdir.txt");
  ftp.HostFileName.clear();
  ASSERT_TRUE(ftp.Dir()) << failure().toStdString();
  EXPECT_TRUE(readFile(localPath("ftpdir.txt")).contains("listed file.txt"));
  EXPECT_TRUE(ftp.DataSessionResumed());

  // Back to binary before the transfers: ASCII type may rewrite line ends, and random bytes
  // contain such values.
  ftp.SetBinary(true);
  ASSERT_TRUE(ftp.TypeSet());
  // The sizes cover an empty file, a single byte, exactly the most plaintext one TLS record may
  // carry, and a long file that is no multiple of it. They also rise: the names are reused and the
  // seed is fixed, so a file left over from the round before is too short and fails the
  // comparison.
  for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(16384), qsizetype(5'000'001)}) {
    SCOPED_TRACE(size);
    const QByteArray bytes = randomBytes(size);
    writeFile(localPath("up"), bytes);
    ftp.LocalFileName = localPath("up");
    ftp.HostFileName = "stored";
    ASSERT_TRUE(ftp.Put()) << failure().toStdString();
    EXPECT_EQ(readFile(remotePath("stored")), bytes);
    EXPECT_EQ(ftp.ZeroCopyBytes(), 0);  // encrypted data never takes the kernel path
    // HostFileName is still "stored", so this fetches back what was just uploaded, into a separate
    // local file.
    ftp.LocalFileName = localPath("down");
    ASSERT_TRUE(ftp.Get()) << failure().toStdString();
    EXPECT_EQ(readFile(localPath("down")), bytes);
    EXPECT_TRUE(ftp.DataSessionResumed());
  }
  ASSERT_TRUE(ftp.Quit()) << failure().toStdString();
  // One listing and eight transfers later the count is still one: the data connections did not ask
  // about the certificate again.
  EXPECT_EQ(asked.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, VsftpdTls,
                         ::testing::Values(TlsMode{false, true}, TlsMode{false, false}, TlsMode{true, true},
                                           TlsMode{true, false}),
                         [](const ::testing::TestParamInfo<TlsMode>& info) {
                           return std::string(info.param.implicit ? "implicit" : "explicit") +
                                  (info.param.passive ? "_passive" : "_active");
                         });

// A suite of its own, because a TEST_P on VsftpdTls would run in all four modes, and these tests
// need explicit TLS only.
class VsftpdExplicit : public VsftpdTls {};

TEST_P(VsftpdExplicit, ARefusedCertificateEndsTheSessionBeforeTheLogin) {
  // Replaces the accepting handler from SetUp() and still records the question, so the test can
  // tell a refusal from never having been asked.
  ftp.OnVerifyCertificate = [this](TCustomFtpClient*, const TlsCertificateInfo& info) {
    asked << info;
    return false;
  };
  EXPECT_FALSE(ftp.Connect());
  EXPECT_EQ(asked.size(), 1);
  EXPECT_TRUE(ftp.ErrorMessage().contains("certificate was refused")) << failure().toStdString();
  // PBSZ comes before PROT and the login, so finding neither it nor USER shows that nothing was
  // sent past the handshake.
  EXPECT_TRUE(log.filter(QRegularExpression("^> (USER|PBSZ)")).isEmpty()) << failure().toStdString();
  EXPECT_FALSE(ftp.Connected());
  // Without a handler to ask, an unverified certificate is refused too.
  ftp.OnVerifyCertificate = nullptr;
  EXPECT_FALSE(ftp.Connect());
  EXPECT_TRUE(ftp.ErrorMessage().contains("certificate was refused"));
}

TEST_P(VsftpdExplicit, PlainFtpIsRefusedByTheServer) {
  ftp.Security = TFtpSecurity::ftpSecurityNone;
  EXPECT_FALSE(ftp.Connect());
  // Without TLS there is no handshake and so no certificate to ask about; the refusal comes from
  // the server.
  EXPECT_TRUE(asked.isEmpty());
}

// One data mode is enough, since these sessions end before any data connection is opened.
INSTANTIATE_TEST_SUITE_P(Passive, VsftpdExplicit, ::testing::Values(TlsMode{false, true}));

// A server without AUTH TLS: "when offered" goes on in plain FTP, "required"
// stops before the login.
TEST(PlainServer, SecurityOneFallsBackAndSecurityTwoRefuses) {
  QTemporaryDir root;
  PyFtpServer server(root.path());
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  writeFile(QDir(root.path()).filePath("a.txt"), "plain");
  for (const TFtpSecurity security : {TFtpSecurity::ftpSecurityExplicitOptional, TFtpSecurity::ftpSecurityExplicit}) {
    // A fresh client and log for each setting, so the AUTH TLS line found below belongs to this
    // round.
    TFtpClient ftp;
    QStringList log;
    ftp.OnDisplay = [&](TCustomFtpClient*, QString& m) { log << m; };
    ftp.HostName = "127.0.0.1";
    ftp.Port = QString::number(server.port());
    ftp.UserName = PyFtpServer::user();
    ftp.PassWord = PyFtpServer::password();
    ftp.Passive = true;
    ftp.Security = security;
    const bool connected = ftp.Connect();
    EXPECT_TRUE(log.contains("> AUTH TLS"));
    // No OnPlainFallback is set here, so the optional setting goes on without asking. The download
    // shows that the session works in plain FTP after the refused AUTH TLS.
    if (security == TFtpSecurity::ftpSecurityExplicitOptional) {
      ASSERT_TRUE(connected) << ftp.ErrorMessage().toStdString();
      EXPECT_FALSE(ftp.Protected());
      EXPECT_TRUE(log.contains("! The server offers no FTP over TLS: this session is not protected"));
      QTemporaryDir local;
      ftp.LocalFileName = QDir(local.path()).filePath("a.txt");
      ftp.HostFileName = "a.txt";
      ASSERT_TRUE(ftp.Get()) << ftp.ErrorMessage().toStdString();
      EXPECT_EQ(readFile(ftp.LocalFileName), "plain");
    } else {
      EXPECT_FALSE(connected);
      EXPECT_TRUE(ftp.ErrorMessage().contains("requires FTP over TLS")) << ftp.ErrorMessage().toStdString();
      // The password follows USER, so without that line no part of the login has left the client.
      EXPECT_TRUE(log.filter(QRegularExpression("^> USER")).isEmpty()) << log.join('\n').toStdString();
      EXPECT_FALSE(ftp.Connected());
    }
  }
}

// The engine waits for OnPlainFallback before USER: refused, the session
// ends there; accepted, the login follows.
TEST(PlainServer, TheFallbackHookDecidesBeforeTheLogin) {
  QTemporaryDir root;
  PyFtpServer server(root.path());
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    TFtpClient ftp;
    QStringList log;
    QStringList asked;
    ftp.OnDisplay = [&](TCustomFtpClient*, QString& m) { log << m; };
    // The checks inside run while Connect() is waiting for the answer, which is the only moment
    // that shows what had been sent before the decision.
    ftp.OnPlainFallback = [&](TCustomFtpClient*, const QString& host, const QString& address, quint16 port) {
      asked << QStringLiteral("%1 %2 %3").arg(host, address).arg(port);
      // Nothing of the login went out while the user is asked.
      EXPECT_TRUE(log.filter(QRegularExpression("^> (USER|PASS)")).isEmpty());
      return accept;
    };
    // A name rather than an address, so that the host and the resolved address passed to the hook
    // differ and can be told apart.
    ftp.HostName = "localhost";
    ftp.Port = QString::number(server.port());
    ftp.UserName = PyFtpServer::user();
    ftp.PassWord = PyFtpServer::password();
    ftp.Security = TFtpSecurity::ftpSecurityExplicitOptional;
    const bool connected = ftp.Connect();
    // Must stop the test on failure, because asked[0] is read next.
    ASSERT_EQ(asked.size(), 1);
    // localhost may resolve to IPv4 or IPv6, so both loopback addresses are accepted; the anchors
    // keep anything else out of the text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^localhost (127\\.0\\.0\\.1|::1) %1$").arg(server.port()))
                    .match(asked[0])
                    .hasMatch())
        << asked[0].toStdString();
    EXPECT_EQ(connected, accept) << ftp.ErrorMessage().toStdString();
    // Holds both ways: accepted, USER must be in the log; refused, it must not.
    EXPECT_EQ(!log.filter(QRegularExpression("^> USER")).isEmpty(), accept) << log.join('\n').toStdString();
    if (!accept) {
      EXPECT_TRUE(ftp.ErrorMessage().startsWith("534 ")) << ftp.ErrorMessage().toStdString();
      EXPECT_FALSE(ftp.Connected());
    }
  }
}

// A second implementation (pyftpdlib, TLS required) over IPv6, with the
// features a new profile asks for: MLSD and UTF-8 names, both data modes.
TEST(PyftpdlibTls, ExtendedDataCommandsMlsdAndUtf8UnderTls) {
  QTemporaryDir keys, remote, local;
  const TestCertificate certificate = MakeTestCertificate(keys.path());
  ASSERT_TRUE(certificate.error.isEmpty()) << certificate.error.toStdString();
  QProcess server;
  QString error;
  const quint16 port = StartPythonFtpServer(server,
                                            {QStringLiteral(FTP_SERVER_SCRIPT), "--root", remote.path(), "--address",
                                             "::1", "--certificate", certificate.certificateFile, "--key",
                                             certificate.keyFile},
                                            error);
  ASSERT_GT(port, 0) << error.toStdString();
  const QByteArray bytes = randomBytes(700'000);
  // The name has letters outside ASCII, so listing and fetching it depend on both sides using
  // UTF-8.
  writeFile(QDir(remote.path()).filePath("Grüße über TLS.bin"), bytes);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive);
    TFtpClient ftp;
    QStringList log;
    ftp.OnDisplay = [&](TCustomFtpClient*, QString& m) { log << m; };
    ftp.OnVerifyCertificate = [](TCustomFtpClient*, const TlsCertificateInfo&) { return true; };
    // An IPv6 address is given in brackets, which keep its colons apart from a port.
    ftp.HostName = "[::1]";
    ftp.Port = QString::number(port);
    ftp.UserName = PyFtpServer::user();
    ftp.PassWord = PyFtpServer::password();
    ftp.Passive = passive;
    ftp.Security = TFtpSecurity::ftpSecurityExplicit;
    ftp.AskFeatures = true;
    ftp.Timeout = 20;
    ASSERT_TRUE(ftp.Connect()) << (ftp.ErrorMessage() + '\n' + log.join('\n')).toStdString();
    EXPECT_TRUE(ftp.DataProtected());
    EXPECT_TRUE(log.contains("> OPTS UTF8 ON"));
    ftp.LocalFileName = QDir(local.path()).filePath("listing.txt");
    ftp.HostFileName.clear();
    ASSERT_TRUE(ftp.Dir()) << ftp.ErrorMessage().toStdString();
    EXPECT_TRUE(log.contains("> MLSD"));
    // PASV and PORT have room only for IPv4 addresses, so over IPv6 the extended commands are
    // needed. In EPRT the 2 means IPv6; the port that follows is left out of the match because it
    // varies.
    EXPECT_FALSE(log.filter(passive ? "> EPSV" : "> EPRT |2|::1|").isEmpty());
    // An MLSD line ends its facts with a semicolon and a space before the name. The file is
    // compared as raw bytes, so the name must be in UTF-8 and the CRLF kept.
    EXPECT_TRUE(readFile(ftp.LocalFileName).contains("; Grüße über TLS.bin\r\n"));
    ASSERT_TRUE(ftp.TypeSet());  // binary: pyftpdlib starts in ASCII
    ftp.LocalFileName = QDir(local.path()).filePath("down.bin");
    ftp.HostFileName = "Grüße über TLS.bin";
    ASSERT_TRUE(ftp.Get()) << ftp.ErrorMessage().toStdString();
    EXPECT_EQ(readFile(ftp.LocalFileName), bytes);
    // LocalFileName still points to down.bin, so the bytes just downloaded go up again under a new
    // name and must equal the original.
    ftp.HostFileName = "zurück.bin";
    ASSERT_TRUE(ftp.Put()) << ftp.ErrorMessage().toStdString();
    EXPECT_EQ(readFile(QDir(remote.path()).filePath("zurück.bin")), bytes);
    ASSERT_TRUE(ftp.Quit());
  }
  StopProcess(server);
}

}  // namespace
}  // namespace vantrel::testing
